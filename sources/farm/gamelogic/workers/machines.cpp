// The workers' questions and actions on the machinery's vehicle, implement and connector records.
// Placing and coupling an implement at a connector and uncoupling it are the machinery's connector
// and hook operations.
#include "farm/gamelogic/workers/machines.h"

#include "ageia/dynamics.h"
#include "core/system/log.h"
#include "engine/system/node.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/workers/aifield.h"

namespace
{
// Answers questions about vehicles and implements by searching the lists of gGameLogicManager and
// following pointers from a machine to its body, connectors, attachments and storages. Where a
// link is absent the answer is a fixed value such as null, 0, 1 or -1, and its meaning differs
// from function to function. The small lookups at the top do the range and null checks for the
// functions below. CoupleAtConnector is the largest action: it works out a placement, moves the
// implement there and then joins it. Nothing is stored here between calls.
bool IsGameVehicle(const TGameVehicle* vehicle)
{
    if (!gGameLogicManager || !vehicle)
        return false;
    for (int i = 0; i < gGameLogicManager->aGameVehicle.count; ++i)
        if (TGameVehicle::From(gGameLogicManager->aGameVehicle[i]) == vehicle)
            return true;
    return false;
}

TVehicleConnector* Connector(TGameVehicle* vehicle, int index)
{
    // The entry itself may be null even when the index is in range, so callers test the result in
    // either case.
    return vehicle && index >= 0 && index < vehicle->aVehicleConnector.count ? vehicle->aVehicleConnector[index]
                                                                               : nullptr;
}

TExtensionAttachment* FirstAttachment(TGameVehicleExtension* implement)
{
    return implement && implement->aExtensionAttachment.count > 0 ? implement->aExtensionAttachment[0] : nullptr;
}

TVector NodePosition(TDynamicsBody* body, TNode* node)
{
    // The body's node comes first and the machine's own node is the fallback. Row 3 of a world
    // matrix is its translation. With neither node the answer is the origin, which a caller cannot
    // tell from a machine standing there.
    if (body && body->GetNode())
        return body->GetNode()->GetWorldMatrix().GetRow(3);
    return node ? node->GetWorldMatrix().GetRow(3) : TVector(0, 0, 0, 1);
}
}  // namespace

TGameVehicle* WorkerPlayerVehicle()
{
    return gGameLogicManager ? TGameVehicle::From(gGameLogicManager->pVehicle) : nullptr;
}

TGameVehicle* WorkerSlotVehicle(int slot)
{
    // Refusing negative slots keeps a vehicle whose SlotIndex is negative from being matched.
    if (!gGameLogicManager || slot < 0)
        return nullptr;
    // A slot is not a list position: slot 3 may belong to the vehicle at index 0, hence the
    // search. The first match wins.
    for (int i = 0; i < gGameLogicManager->aGameVehicle.count; ++i)
    {
        TGameVehicle* v = TGameVehicle::From(gGameLogicManager->aGameVehicle[i]);
        if (v && v->SlotIndex == slot)
            return v;
    }
    return nullptr;
}

int WorkerVehicleCount()
{
    return gGameLogicManager ? gGameLogicManager->aGameVehicle.count : 0;
}

TGameVehicle* WorkerVehicleAt(int index)
{
    // The count is 0 without a manager, so this test also guards the use of gGameLogicManager
    // below: index 0 >= 0 returns null.
    if (index < 0 || index >= WorkerVehicleCount())
        return nullptr;
    return TGameVehicle::From(gGameLogicManager->aGameVehicle[index]);
}

int WorkerImplementCount()
{
    return gGameLogicManager ? gGameLogicManager->aGameVehicleExtension.count : 0;
}

TGameVehicleExtension* WorkerImplementAt(int index)
{
    if (index < 0 || index >= WorkerImplementCount())
        return nullptr;
    return TGameVehicleExtension::From(gGameLogicManager->aGameVehicleExtension[index]);
}

TGameVehicleExtension* ConnectorImplement(TGameVehicle* vehicle, int connector)
{
    // The implement whose attachment hangs on the connector (its own pExtension is the implement
    // that carries the connector, if any).
    TVehicleConnector* c = Connector(vehicle, connector);
    return c && c->pExtAttachment ? c->pExtAttachment->pExtension : nullptr;
}

int ConnectorState(TGameVehicle* vehicle, int connector)
{
    TVehicleConnector* c = Connector(vehicle, connector);
    return c ? c->_Status : 0;
}

void CoupleAtConnector(TGameVehicle* vehicle, TGameVehicleExtension* implement)
{
    TVehicleConnector* c = Connector(vehicle, 0);
    TExtensionAttachment* a = FirstAttachment(implement);
    // Checked before anything moves. The order matters: a non-null attachment proves that
    // implement is not null, which makes the GetNode call valid.
    if (!c || !a || !implement->GetNode())
    {
        LogError("CoupleAtConnector", "no connector or no attachment to couple");
        return;
    }
    // The root placement that puts the hitch on the connector's first hook, else 5 m behind the
    // connector point. The machine root as its body places it (the root node itself follows the
    // body later).
    TMatrix root = implement->GetNode()->GetWorldMatrix();
    if (implement->pBody && implement->pBody->GetNode())
    {
        // BodyOffset is the body's place relative to the root, so its inverse leads from the body
        // back to the root. With the body 1 m above the root and now at height 3, the root comes
        // out at height 2. The orthonormal inverse needs an offset without scale.
        TMatrix rootInBody;
        rootInBody.SetInverseOrthonormal(implement->BodyOffset);
        root.SetProduct(rootInBody, implement->pBody->GetNode()->GetWorldMatrix());
    }
    THookHitch* hitch = a->pHookHitch;
    THook* hook = c->Hook.aHook.count > 0 ? c->Hook.aHook[0] : nullptr;
    TMatrix placed;
    if (hitch && hitch->pNode && hook && hook->pNode)
    {
        // Takes the root relative to the hitch and applies that to the hook, so hitch and hook
        // coincide. If the root lies 2 m ahead of the hitch and the hook is at z = 10, facing the
        // same way, the root goes to z = 12.
        TMatrix rootInHitch;
        rootInHitch.SetProductInverse(root, hitch->pNode->GetWorldMatrix());
        placed.SetProduct(rootInHitch, hook->pNode->GetWorldMatrix());
    }
    else
    {
        // With no usable hook pair and no connector node there is nothing to place against, so the
        // implement stays where it is, uncoupled.
        if (!c->pNode)
            return;
        placed = c->pNode->GetWorldMatrix();
        // Row 2 is the connector's z axis. A connector at z = 20 facing +z puts the root at z =
        // 15, turned the same way as the connector.
        const TVector f = placed.GetRow(2), at = placed.GetRow(3);
        placed.SetRow(3, TVector(at.x - 5.0f * f.x, at.y - 5.0f * f.y, at.z - 5.0f * f.z, 1.0f));
    }
    // The placement comes before any Connect, so the parts are joined where they should hang and
    // not across a distance.
    implement->Reset(placed, 1, 1);
    implement->Reset(placed, 0, 0);
    if (hitch && c->Hook.aHook.count > 0)
    {
        // _Status is read again before each hook, so the first hook that changes it ends the
        // search. A connector that is already in use gets no Connect at all.
        for (int i = 0; i < c->Hook.aHook.count && c->_Status == mcsDisconnected; ++i)
            if (c->Hook.aHook[i])
                c->Hook.aHook[i]->Connect(hitch);
        return;
    }
    // Reached when the attachment has no hitch or the connector has no hooks; the connector then
    // takes the attachment directly.
    c->Connect(a);
}

void RestoreShopSpeeds(TGameVehicle* vehicle)
{
    if (!vehicle)
        return;
    vehicle->MaxSpeedField = vehicle->ShopItem.fieldSpeed;
    vehicle->MaxSpeedRoad = vehicle->ShopItem.roadSpeed;
    vehicle->MaxSpeedReverse = vehicle->ShopItem.reverseSpeed;
}

// ---- driving

int BodyMatrix(TGameVehicle* vehicle, TMatrix* world)
{
    // On a result of 1 the matrix is left unwritten, so callers must test the result before using
    // it.
    if (!vehicle || !vehicle->pBody || !vehicle->pBody->GetNode())
        return 1;
    *world = vehicle->pBody->GetNode()->GetWorldMatrix();
    return 0;
}

TVector BodyVelocity(TGameVehicle* vehicle)
{
    // A missing body reads as standing still.
    return vehicle && vehicle->pBody ? vehicle->pBody->GetLinearVelocity() : TVector(0, 0, 0, 0);
}

float SteeringLimit(TGameVehicle* vehicle)
{
    return vehicle && vehicle->pVehicle ? vehicle->pVehicle->steerLimit : 0.0f;
}

int WheelPosition(TGameVehicle* vehicle, int wheel, TVector* position)
{
    // The range is tested before aWheelBody is indexed. As in BodyMatrix, a result of 1 leaves the
    // output untouched.
    TDynamicsBody* body = vehicle && wheel >= 0 && wheel < kVehicleWheels ? vehicle->aWheelBody[wheel] : nullptr;
    if (!body || !body->GetNode())
        return 1;
    *position = body->GetNode()->GetWorldMatrix().GetRow(3);
    return 0;
}

int CannotMeasureSteering(TGameVehicle* vehicle)
{
    // Only filled to satisfy WheelPosition; what counts is whether each of the three wheels is
    // found.
    TVector wheel;
    for (int i = 0; i < 3; ++i)
        if (WheelPosition(vehicle, i, &wheel))
            return 1;
    return SteeringLimit(vehicle) > 0.0f ? 0 : 1;
}

void ShowFirstLight(TGameVehicle* vehicle, int on)
{
    if (vehicle && vehicle->aLightNode[0])
        vehicle->aLightNode[0]->SetVisible(on, 1);
}

TVector BodyPosition(TGameVehicle* vehicle)
{
    return vehicle ? NodePosition(vehicle->pBody, vehicle->GetNode()) : TVector(0, 0, 0, 1);
}

TVector BodyPosition(TGameVehicleExtension* implement)
{
    return implement ? NodePosition(implement->pBody, implement->GetNode()) : TVector(0, 0, 0, 1);
}

int IsFreeImplement(TGameVehicleExtension* implement)
{
    // pTowingVehicle is the only link tested, so other kinds of coupling do not make an implement
    // unavailable here.
    return implement && implement->Active && implement->GetNode() && implement->GetNode()->IsVisible() &&
                   !implement->pTowingVehicle
               ? 1
               : 0;
}

// ---- work

int AttachmentState(TGameVehicleExtension* implement)
{
    TExtensionAttachment* a = FirstAttachment(implement);
    return a ? a->Status : 0;
}

int SlotState(TGameVehicleExtension* implement, int slot)
{
    TMachineAction* action =
        implement && slot >= 0 && slot < kWorkerSlots ? implement->AI.aMachineAction[slot] : nullptr;
    return action ? action->State : -1;
}

int ControlNamedAction(TGameVehicle* vehicle, const char* name, int control)
{
    if (!vehicle)
        return 1;
    // Built once, so the loop compares names without making a new one for each action.
    const TName wanted(name);
    for (int i = 0; i < vehicle->aMachineAction.count; ++i)
    {
        TMachineAction* action = vehicle->aMachineAction[i];
        if (action && action->name == wanted)
        {
            // Only the first action of that name is controlled. The 0 returned below means the
            // control was passed on; what Control made of it is not reported. A null vehicle gave
            // 1 above.
            action->Control(control, 2, nullptr, 0);
            return 0;
        }
    }
    return 2;
}

int HydraulicsState(TGameVehicle* vehicle)
{
    TVehicleConnector* c = Connector(vehicle, 0);
    // The connected flag is tested first, so a MovingState left on unconnected hydraulics is not
    // reported.
    return c && c->Hydraulics.connected ? c->Hydraulics.MovingState : -1;
}

int AttachmentStorageEmpty(TGameVehicleExtension* implement)
{
    TExtensionAttachment* a = FirstAttachment(implement);
    if (!a || !a->pTradeStorage)
        return -1;
    // An exact comparison: a remainder of 0.01 still counts as holding something. Callers should
    // compare with 1, since the -1 for no storage is also true in a plain condition.
    return a->pTradeStorage->amount == 0.0f ? 1 : 0;
}

int ConnectorStorageFull(TGameVehicle* vehicle)
{
    TVehicleConnector* c = Connector(vehicle, 0);
    if (!c || !c->pTradeStorage)
        return -1;
    // The same three answers as AttachmentStorageEmpty, so here too -1 must not be taken for yes.
    return c->pTradeStorage->isFull(nullptr) ? 1 : 0;
}

TAIField* WorkedField(TGameVehicle* vehicle)
{
    // The list search comes first because it compares addresses only; CurrentField is read once
    // the vehicle is known to be in the list, so a stale pointer is not followed.
    return IsGameVehicle(vehicle) ? vehicle->CurrentField : nullptr;
}
