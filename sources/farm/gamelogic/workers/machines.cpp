// The workers' default view of the machines: the machinery's vehicle, implement and connector
// records. Placing and coupling an implement at a connector and uncoupling it are the machinery's
// connector and hook operations.
#include <cstring>

#include "ageia/dynamics.h"
#include "core/system/log.h"
#include "engine/system/node.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/machineseams.h"
#include "farm/gamelogic/workers/aiagent.h"

namespace
{
TWorkerMachines sMachines;

TGameVehicle* AsVehicle(void* machine)
{
    return static_cast<TGameVehicle*>(machine);
}

bool IsVehicle(void* machine)
{
    if (!gGameLogicManager || !machine)
        return false;
    for (int i = 0; i < gGameLogicManager->aGameVehicle.count; ++i)
        if (static_cast<void*>(gGameLogicManager->aGameVehicle[i]) == machine)
            return true;
    return false;
}

TVehicleConnector* Connector(void* vehicle, int index)
{
    TGameVehicle* v = AsVehicle(vehicle);
    return v && index >= 0 && index < v->aVehicleConnector.count ? v->aVehicleConnector[index] : nullptr;
}

TGameVehicleExtension* AsImplement(void* machine)
{
    return static_cast<TGameVehicleExtension*>(machine);
}

TExtensionAttachment* FirstAttachment(void* implement)
{
    TGameVehicleExtension* e = AsImplement(implement);
    return e && e->aExtensionAttachment.count > 0 ? e->aExtensionAttachment[0] : nullptr;
}

TMachineAction* SlotAction(void* implement, int slot)
{
    TGameVehicleExtension* e = AsImplement(implement);
    return e && slot >= 0 && slot < kWorkerSlots ? e->AI.aMachineAction[slot] : nullptr;
}

}  // namespace

TWorkerMachines* gWorkerMachines = &sMachines;

void* TWorkerMachines::PlayerVehicle()
{
    return gGameLogicManager ? static_cast<void*>(gGameLogicManager->pVehicle) : nullptr;
}

uint32_t TWorkerMachines::GetFlags(void* vehicle)
{
    return vehicle ? AsVehicle(vehicle)->Flags : 0;
}

void TWorkerMachines::SetFlags(void* vehicle, uint32_t flags)
{
    if (vehicle)
        AsVehicle(vehicle)->Flags = flags;
}

int TWorkerMachines::SlotIndex(void* machine)
{
    if (!machine)
        return -1;
    return IsVehicle(machine) ? AsVehicle(machine)->SlotIndex
                              : static_cast<TGameVehicleExtension*>(machine)->SlotIndex;
}

void* TWorkerMachines::SlotVehicle(int slot)
{
    if (!gGameLogicManager || slot < 0)
        return nullptr;
    for (int i = 0; i < gGameLogicManager->aGameVehicle.count; ++i)
    {
        auto* v = reinterpret_cast<TGameVehicle*>(gGameLogicManager->aGameVehicle[i]);
        if (v && v->SlotIndex == slot)
            return v;
    }
    return nullptr;
}

void TWorkerMachines::ShowDriver(void* vehicle, int show)
{
    if (vehicle)
        AsVehicle(vehicle)->ShowDriver(show);
}

void TWorkerMachines::Deactivate(void* vehicle)
{
    if (vehicle)
        AsVehicle(vehicle)->Deactivate();
}

void TWorkerMachines::RestoreShopSpeeds(void* vehicle)
{
    if (!vehicle)
        return;
    TGameVehicle* v = AsVehicle(vehicle);
    v->MaxSpeedField = v->ShopItem.fieldSpeed;
    v->MaxSpeedRoad = v->ShopItem.roadSpeed;
    v->MaxSpeedReverse = v->ShopItem.reverseSpeed;
}

TNode* TWorkerMachines::MachineNode(void* machine)
{
    if (!machine)
        return nullptr;
    return IsVehicle(machine) ? AsVehicle(machine)->GetNode() : static_cast<TGameVehicleExtension*>(machine)->GetNode();
}

int TWorkerMachines::ConnectorCount(void* vehicle)
{
    return vehicle ? AsVehicle(vehicle)->aVehicleConnector.count : 0;
}

void* TWorkerMachines::ConnectorImplement(void* vehicle, int connector)
{
    // The implement whose attachment hangs on the connector (its own pExtension is the implement
    // that carries the connector, if any).
    TVehicleConnector* c = Connector(vehicle, connector);
    return c && c->pExtAttachment ? c->pExtAttachment->pExtension : nullptr;
}

int TWorkerMachines::ConnectorState(void* vehicle, int connector)
{
    TVehicleConnector* c = Connector(vehicle, connector);
    return c ? c->_Status : 0;
}

void TWorkerMachines::CoupleAtConnector(void* vehicle, void* implement)
{
    TVehicleConnector* c = Connector(vehicle, 0);
    TExtensionAttachment* a = FirstAttachment(implement);
    TGameVehicleExtension* e = AsImplement(implement);
    if (!c || !a || !e->GetNode())
    {
        LogError("TWorkerMachines", "CoupleAtConnector: no connector or no attachment to couple");
        return;
    }
    // The root placement that puts the hitch on the connector's first hook, else 5 m behind the
    // connector point.
    // The machine root as its body places it (the root node itself follows the body later).
    TMatrix root = e->GetNode()->GetWorldMatrix();
    if (e->pBody && e->pBody->GetNode())
    {
        TMatrix rootInBody;
        rootInBody.SetInverseOrthonormal(e->BodyOffset);
        root.SetProduct(rootInBody, e->pBody->GetNode()->GetWorldMatrix());
    }
    THookHitch* hitch = a->pHookHitch;
    THook* hook = c->Hook.aHook.count > 0 ? c->Hook.aHook[0] : nullptr;
    TMatrix placed;
    if (hitch && hitch->pNode && hook && hook->pNode)
    {
        TMatrix rootInHitch;
        rootInHitch.SetProductInverse(root, hitch->pNode->GetWorldMatrix());
        placed.SetProduct(rootInHitch, hook->pNode->GetWorldMatrix());
    }
    else
    {
        if (!c->pNode)
            return;
        placed = c->pNode->GetWorldMatrix();
        const TVector f = placed.GetRow(2), at = placed.GetRow(3);
        placed.SetRow(3, TVector(at.x - 5.0f * f.x, at.y - 5.0f * f.y, at.z - 5.0f * f.z, 1.0f));
    }
    e->Reset(placed, 1, 1);
    e->Reset(placed, 0, 0);
    if (hitch && c->Hook.aHook.count > 0)
    {
        for (int i = 0; i < c->Hook.aHook.count && c->_Status == mcsDisconnected; ++i)
            if (c->Hook.aHook[i])
                c->Hook.aHook[i]->Connect(hitch);
        return;
    }
    c->Connect(a);
}

void TWorkerMachines::Disconnect(void* vehicle, int connector)
{
    if (TVehicleConnector* c = Connector(vehicle, connector))
        c->Disconnect(0);
}

void TWorkerMachines::EnterVehicle(void* vehicle)
{
    if (gGameLogicManager)
        gGameLogicManager->EnterVehicle(static_cast<TGameVehicle*>(vehicle));
}

// ---- driving

int TWorkerMachines::BodyMatrix(void* vehicle, TMatrix* world)
{
    TGameVehicle* v = AsVehicle(vehicle);
    if (!v || !v->pBody || !v->pBody->GetNode())
        return 1;
    *world = v->pBody->GetNode()->GetWorldMatrix();
    return 0;
}

TVector TWorkerMachines::BodyVelocity(void* vehicle)
{
    TGameVehicle* v = AsVehicle(vehicle);
    return v && v->pBody ? v->pBody->GetLinearVelocity() : TVector(0, 0, 0, 0);
}

float TWorkerMachines::SteeringLimit(void* vehicle)
{
    TGameVehicle* v = AsVehicle(vehicle);
    return v && v->pVehicle ? v->pVehicle->steerLimit : 0.0f;
}

int TWorkerMachines::WheelPosition(void* vehicle, int wheel, TVector* position)
{
    TGameVehicle* v = AsVehicle(vehicle);
    TDynamicsBody* body = v && wheel >= 0 && wheel < kVehicleWheels ? v->aWheelBody[wheel] : nullptr;
    if (!body || !body->GetNode())
        return 1;
    *position = body->GetNode()->GetWorldMatrix().GetRow(3);
    return 0;
}

void TWorkerMachines::DriveInput(void* vehicle, const TVehicle2Input& input)
{
    if (TGameVehicle* v = AsVehicle(vehicle); v && v->pVehicle)
        v->pVehicle->SetInput(input);
}

void TWorkerMachines::SetSpeedLimits(void* vehicle, float kmh)
{
    if (TGameVehicle* v = AsVehicle(vehicle))
        v->MaxSpeedField = v->MaxSpeedRoad = kmh;
}

void TWorkerMachines::ShowFirstLight(void* vehicle, int on)
{
    TGameVehicle* v = AsVehicle(vehicle);
    if (v && v->aLightNode[0])
        v->aLightNode[0]->SetVisible(on, 1);
}

int TWorkerMachines::VehicleCount()
{
    return gGameLogicManager ? gGameLogicManager->aGameVehicle.count : 0;
}

void* TWorkerMachines::VehicleAt(int index)
{
    return index >= 0 && index < VehicleCount() ? static_cast<void*>(gGameLogicManager->aGameVehicle[index]) : nullptr;
}

int TWorkerMachines::ImplementCount()
{
    return gGameLogicManager ? gGameLogicManager->aGameVehicleExtension.count : 0;
}

void* TWorkerMachines::ImplementAt(int index)
{
    return index >= 0 && index < ImplementCount() ? static_cast<void*>(gGameLogicManager->aGameVehicleExtension[index])
                                                  : nullptr;
}

TVector TWorkerMachines::BodyPosition(void* machine)
{
    if (!machine)
        return TVector(0, 0, 0, 1);
    TDynamicsBody* body = IsVehicle(machine) ? AsVehicle(machine)->pBody : AsImplement(machine)->pBody;
    if (body && body->GetNode())
        return body->GetNode()->GetWorldMatrix().GetRow(3);
    TNode* node = MachineNode(machine);
    return node ? node->GetWorldMatrix().GetRow(3) : TVector(0, 0, 0, 1);
}

int TWorkerMachines::IsFreeImplement(void* implement)
{
    TGameVehicleExtension* e = AsImplement(implement);
    return e && e->Active && e->GetNode() && e->GetNode()->IsVisible() && !e->pTowingVehicle ? 1 : 0;
}

// ---- work

TImplementWorkerSettings* TWorkerMachines::WorkerSettings(void* implement)
{
    return implement ? &AsImplement(implement)->AI : nullptr;
}

int TWorkerMachines::AttachmentState(void* implement)
{
    TExtensionAttachment* a = FirstAttachment(implement);
    return a ? gCouplingSeam->AttachmentStatus(a) : 0;
}

int TWorkerMachines::SlotState(void* implement, int slot)
{
    TMachineAction* action = SlotAction(implement, slot);
    return action ? action->State : -1;
}

void TWorkerMachines::ControlSlot(void* implement, int slot, int argument, int toggle)
{
    if (implement)
        AsImplement(implement)->ControlSlotAction(slot, argument, toggle);
}

int TWorkerMachines::ControlNamedAction(void* vehicle, const char* name, int control)
{
    TGameVehicle* v = AsVehicle(vehicle);
    if (!v)
        return 1;
    const TName wanted(name);
    for (int i = 0; i < v->aMachineAction.count; ++i)
    {
        TMachineAction* action = v->aMachineAction[i];
        if (action && action->name == wanted)
        {
            gCouplingSeam->ActionControl(action, control, 2, nullptr, 0);
            return 0;
        }
    }
    return 2;
}

int TWorkerMachines::HydraulicsState(void* vehicle)
{
    TVehicleConnector* c = Connector(vehicle, 0);
    return c && c->Hydraulics.connected ? c->Hydraulics.MovingState : -1;
}

int TWorkerMachines::AttachmentStorageEmpty(void* implement)
{
    TExtensionAttachment* a = FirstAttachment(implement);
    if (!a || !a->pTradeStorage)
        return -1;
    return gMachineActionServices->StorageAmount(a->pTradeStorage) == 0.0f ? 1 : 0;
}

int TWorkerMachines::ConnectorStorageFull(void* vehicle)
{
    TVehicleConnector* c = Connector(vehicle, 0);
    if (!c || !c->pTradeStorage)
        return -1;
    return gMachineActionServices->StorageIsFull(c->pTradeStorage) ? 1 : 0;
}

void* TWorkerMachines::WorkedField(void* vehicle)
{
    return IsVehicle(vehicle) ? AsVehicle(vehicle)->CurrentField : nullptr;
}
