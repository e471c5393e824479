// Extension attachments: the implement's side of a coupling with its power shaft, hoses, support
// wheels, the dirt passed along the chain of coupled implements, and its save chunk.
#include <cmath>
#include <cstring>

#include "core/system/core.h"
#include "core/system/log.h"
#include "engine/render/skeleton.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// Looked up once during static initialisation; each attachment's constructor stamps this name on
// its node.
const TName kAttachmentClass = TName::FromText("TExtensionAttachment");

TMatrix RotationZ(float degrees)
{
    TMatrix m = TMatrix::cIdentity;
    m.SetRotationZ(degrees);
    return m;
}

float GameTime()
{
    return gTimer ? gTimer->gameTime : 0.0f;
}
}  // namespace

// ---------------------------------------------------------------------------
// Shaft motion

void TShaftMotion::Set(const TMatrix& m0, float time0, const TMatrix& m1, float time1)
{
    // Both poses are packed the same way, so index 0 is the start key and index 1 the end key.
    // Only rotation and translation are kept; GetMatrix rebuilds the matrix from those two, so any
    // scale must not be expected to survive the round trip.
    const TMatrix* m[2] = {&m0, &m1};
    const float t[2] = {time0, time1};
    for (int i = 0; i < 2; ++i)
    {
        key[i].rotation.SetMatrix(*m[i]);
        key[i].unused6 = 0;
        const TVector p = m[i]->GetTranslation();
        key[i].position[0] = p.x;
        key[i].position[1] = p.y;
        key[i].position[2] = p.z;
        key[i].time = t[i];
    }
}

void TShaftMotion::GetMatrix(TMatrix& out, float time) const
{
    TMatrix m[2];
    for (int i = 0; i < 2; ++i)
    {
        key[i].rotation.GetMatrix(m[i]);
        m[i].SetTranslation(TVector(key[i].position[0], key[i].position[1], key[i].position[2], 1));
    }
    // The interpolator is built afresh from the stored keys on each call, so nothing is cached and
    // a later Set takes effect at once.
    TMotionInterpolator interpolator;
    interpolator.Set(m[0], key[0].time, m[1], key[1].time);
    interpolator.GetMatrix(out, time);
}

// ---------------------------------------------------------------------------
// Record

TExtensionAttachment::TExtensionAttachment()
    : Id{kRefAttachment, 0}, unused18(0), Shaft(), Cable(), Hydraulics(), aHoseJoint{-1, -1, -1}, maxHeight(1.0f),
      minHeight(0.2f), couplingHeight(0.5f), couplingPitch(0.0f), pExtension(nullptr), flags(0), pSkeleton(nullptr),
      pBody(nullptr), pHookHitch(nullptr), pVehConnector(nullptr), touchdownCount(0), aWheel(), aWheelJoint(),
      pTradeStorage(nullptr), Status(kAttachmentFree), aTerrainScanner(), SaveState(), side(2), pPrev(nullptr),
      pNext(nullptr), reserved()
{
    node.className = kAttachmentClass;
    // Value-initialising Shaft leaves these at 0, which the rest of the code accepts as a usable
    // joint record. They have to be set to -1 so that the ">= 0" tests treat an attachment without
    // shaft joints as having none; aHoseJoint starts at -1 for the same reason.
    Shaft.modifier = -1;
    Shaft.modifierend = -1;
    Shaft.aLastSent[0] = Shaft.aLastSent[1] = TMatrix::cIdentity;
}

int32_t TExtensionAttachment::SyncId() const
{
    // An attachment is identified on the network by the extension it belongs to; the message's
    // separate Id then tells which coupling on that machine is meant.
    return __MachineSyncId(TMachine{nullptr, pExtension});
}

void TExtensionAttachment::Disconnect()
{
    // The request goes through the connector, so both sides can let go. An attachment that is
    // still being pulled in is not coupled yet and is left alone here; Reset is the path that
    // disconnects whatever the status.
    if (Status == kAttachmentCoupled && pVehConnector)
        pVehConnector->Disconnect(0);
}

void TExtensionAttachment::OnConnected()
{
    Status = kAttachmentCoupled;
    BrakeWheels(0);
    if (pExtension && pVehConnector && pVehConnector->pVehicle)
        pExtension->CopyLightsFrom(pVehConnector->pVehicle);
}

void TExtensionAttachment::OnDisconnected()
{
    // The connector pointer is dropped first, so from here on the shaft code sees no partner. The
    // returning branch of _UpdateShaft needs only the rest pose, which lets the shaft swing home
    // after the tractor has gone.
    pVehConnector = nullptr;
    Status = kAttachmentFree;
    Shaft.Status = kShaftReturning;
    Shaft.ispower = 0;
    BrakeWheels(1);
    if (pExtension)
        pExtension->HideLights();
}

void TExtensionAttachment::BrakeWheels(int parked)
{
    // The loop is bounded by the list's count and by the fixed capacity, and empty slots are
    // skipped. Parked wheels get 100 against 0.01 when rolling, and the wheel joints below 1000
    // against 0.001, so a free implement holds its place while a coupled one follows with little
    // resistance.
    for (int i = 0; i < aWheel.count && i < kAttachmentWheels; ++i)
        if (aWheel[i])
            aWheel[i]->SetWheelValue(1, parked ? 100.0f : 0.01f, 0, 0, 0, 0);
    for (int i = 0; i < aWheelJoint.count && i < kAttachmentWheels; ++i)
        if (aWheelJoint[i])
            aWheelJoint[i]->SetMotor(0.0f, parked ? 1000.0f : 0.001f, -1);
}

void TExtensionAttachment::AddDirt(float amount)
{
    if (!pExtension)
        return;
    // Dirt stays within 0 to 1: 0.95 plus 0.1 gives 1, and a negative amount cleans down to 0 at
    // the lowest.
    pExtension->dirt = std::fmin(1.0f, std::fmax(0.0f, pExtension->dirt + amount));
    // The same unclamped amount travels on to whatever is coupled to this implement's own
    // connectors, each of which clamps its own total. The recursion ends at an implement with
    // nothing coupled behind it; the test against this keeps an attachment from calling itself.
    for (int i = 0; i < pExtension->aVehicleConnector.count && i < kVehicleConnectors; ++i)
        if (TVehicleConnector* c = pExtension->aVehicleConnector[i])
            if (c->pExtAttachment && c->pExtAttachment != this)
                c->pExtAttachment->AddDirt(amount);
}

void TExtensionAttachment::OnVisible(int visible)
{
    TGameLogicManager* g = gGameLogicManager;
    if (!g)
        return;
    auto& list = g->active.attachments;
    if (visible)
    {
        __LinkActive(list, this);
        // The wheels are set again from the current status when the implement appears. Anything
        // but fully coupled counts as parked, including one still being pulled in.
        BrakeWheels(Status != kAttachmentCoupled);
    }
    else
        __UnlinkActive(list, this);
}

void TExtensionAttachment::Reset()
{
    if (pVehConnector)
        pVehConnector->Disconnect(1);
    // This must follow the disconnect: OnDisconnected leaves the shaft returning, and ShaftReset
    // overrides that by snapping it to the rest pose and marking it parked.
    ShaftReset();
    if (pTradeStorage)
        gCouplingServices->ClearStorage(pTradeStorage);
}

void TExtensionAttachment::PrepareStateSave()
{
    if (pExtension && pExtension->pProxy && pExtension->GetNode())
        SaveState.Initialize(pExtension->GetNode(), 0x1F0);
}

void TExtensionAttachment::Update(float dt)
{
    // Shaft and hoses move only while the node is visible, so a returning or connecting shaft
    // pauses when hidden and carries on from the same pose later.
    TNode* n = GetNode();
    if (!n || !n->IsVisible())
        return;
    if (flags & kAttachmentShaft)
        _UpdateShaft(dt);
    if (flags & kAttachmentThreePoint)
        _HoseStep();
}

// ---------------------------------------------------------------------------
// Skeleton space

TMatrix TExtensionAttachment::_Joint(int record) const
{
    // Without a skeleton the result is identity, so callers that need a real pose have to check
    // pSkeleton themselves, as _UpdateShaft does through hasEnd and hasRoot.
    TMatrix m = TMatrix::cIdentity;
    if (pSkeleton)
        pSkeleton->GetJointTransform(record, m);
    return m;
}

void TExtensionAttachment::_SetJoint(int record, const TMatrix& pose)
{
    if (pSkeleton)
        pSkeleton->SetJointTransform(record, pose);
}

TMatrix TExtensionAttachment::_ToSkeleton(const TMatrix& world) const
{
    if (!pSkeleton || !pSkeleton->pNode)
        return world;
    TMatrix out;
    TMatrix inverse;
    // Joint poses are relative to the skeleton's node, so a world pose is multiplied by the
    // inverse of the node's matrix, with the pose on the left. With an unrotated node at x = 10, a
    // world x of 12 becomes 2, and _ToWorld turns it back into 12.
    inverse.SetInverse(pSkeleton->pNode->GetWorldMatrix());
    out.SetProduct(world, inverse);
    return out;
}

TMatrix TExtensionAttachment::_ToWorld(const TMatrix& skeletonSpace) const
{
    if (!pSkeleton || !pSkeleton->pNode)
        return skeletonSpace;
    TMatrix out;
    out.SetProduct(skeletonSpace, pSkeleton->pNode->GetWorldMatrix());
    return out;
}

// ---------------------------------------------------------------------------
// Shaft

void TExtensionAttachment::ShaftConnectRequest()
{
    // A client only sends the request, with -1 and an empty reference if there is no connector,
    // and leaves its shaft status untouched. Elsewhere the status changes here, and _UpdateShaft
    // moves the shaft over the following frames.
    if (__IsCouplingClient())
    {
        TVehicleConnector* c = pVehConnector;
        __SendCoupling(gPendingCouplingAction, c ? c->OwnerSyncId() : -1, SyncId(), c ? c->Id : TCouplingRef{0, 0},
                       Id);
        return;
    }
    Shaft.Status = kShaftConnecting;
}

void TExtensionAttachment::ShaftConnected()
{
    // Reached from _UpdateShaft once the shaft end arrives at the power take-off. The host
    // announces the result, then the status is set before the connector is notified, so a script
    // handler already finds the shaft coupled.
    if (__IsCouplingHost())
    {
        TVehicleConnector* c = pVehConnector;
        __SendCoupling(kDoneShaftConnect, c ? c->OwnerSyncId() : -1, SyncId(), c ? c->Id : TCouplingRef{0, 0}, Id);
    }
    Shaft.Status = kShaftCoupled;
    if (pVehConnector)
        pVehConnector->Notify(scOnShaftConnect, this);
}

void TExtensionAttachment::ShaftDisconnect()
{
    // Only the status and power change here; the joint stays where it is and _UpdateShaft brings
    // it back gradually. Power is cut as well, so the shaft stops turning on its way.
    Shaft.Status = kShaftReturning;
    Shaft.ispower = 0;
    if (pVehConnector)
        pVehConnector->Notify(scOnShaftDisconnect, this);
}

void TExtensionAttachment::ShaftPark()
{
    if (__IsCouplingHost())
    {
        TVehicleConnector* c = pVehConnector;
        __SendCoupling(kDoneShaftPark, c ? c->OwnerSyncId() : -1, SyncId(), c ? c->Id : TCouplingRef{0, 0}, Id);
    }
    Shaft.Status = kShaftParked;
}

void TExtensionAttachment::ShaftReset()
{
    // The joint jumps to the rest pose with no swing. A pending resetRequest is cleared too,
    // otherwise the next update would send the parked shaft returning again.
    if (Shaft.modifier >= 0 && Shaft.pDisconnectedPose)
        _SetJoint(Shaft.modifier, _ToSkeleton(Shaft.pDisconnectedPose->GetWorldMatrix()));
    Shaft.Status = kShaftParked;
    Shaft.resetRequest = 0;
}

// A result of 0 or less makes _UpdateShaft let go: -5 without a connector, 0 if the connector has
// no power take-off, -2 if the shaft is too short or too long. A result of 1 means it may stay.
int TExtensionAttachment::ShaftCheck()
{
    TVehicleConnector* c = pVehConnector;
    if (!c)
        return -5;
    if (!(c->flags & kConnectorPowerTakeOff))
        return 0;
    // Length is tested only once coupled. While connecting, the end is still travelling, so the
    // limits are not applied to it.
    if (Shaft.modifier < 0 || Shaft.Status != kShaftCoupled || Shaft.modifierend < 0)
        return 1;
    // The length is the distance from the take-off to the shaft's root, both in world space. With
    // limits of 0.5 and 1.5, a distance of 1.6 in a tight turn yields -2, while exactly 1.5 still
    // holds.
    const TVector pto = c->GetPowerTakeOffMatrix().GetTranslation();
    const TVector root = _ToWorld(_Joint(Shaft.modifierend)).GetTranslation();
    const float d = __CouplingDistance(pto, root);
    if (d < Shaft.minLength || d > Shaft.maxLength)
    {
        __CouplingLog("locaShaftAutoDisconnected");
        return -2;
    }
    return 1;
}

void TExtensionAttachment::_UpdateShaft(float dt)
{
    // The request is consumed here, once, and before the client branch, so it works on both sides
    // of a network game.
    if (Shaft.resetRequest)
    {
        Shaft.Status = kShaftReturning;
        Shaft.ispower = 0;
        Shaft.resetRequest = 0;
    }
    if (Shaft.ispower)
    {
        // The angle grows by 400 degrees per second: at dt 0.02 a step is 8, so 356 becomes 364
        // and wraps to 4. One subtraction is enough as long as a step stays below 360.
        Shaft.angle += dt * 400.0f;
        if (Shaft.angle > 360.0f)
            Shaft.angle -= 360.0f;
    }
    // Clients do not run the state machine below. They replay the received motion keys, index 0
    // for the shaft end and 1 for the root, and skip a motion whose target time is still zero.
    if (__IsCouplingClient())
    {
        const int joints[2] = {Shaft.modifier, Shaft.modifierend};
        for (int i = 0; i < 2; ++i)
            if (Shaft.aMotion[i].GetTargetTime() > 0.0f && joints[i] >= 0)
            {
                TMatrix pose;
                Shaft.aMotion[i].GetMatrix(pose, GameTime());
                _SetJoint(joints[i], pose);
            }
        return;
    }
    const bool hasEnd = Shaft.modifier >= 0 && pSkeleton;
    const bool hasRoot = Shaft.modifierend >= 0 && pSkeleton;
    if (Shaft.Status == kShaftReturning && Shaft.pDisconnectedPose && hasEnd)
    {
        const TMatrix current = _Joint(Shaft.modifier);
        const TMatrix rest = _ToSkeleton(Shaft.pDisconnectedPose->GetWorldMatrix());
        if (__CouplingDistance(current.GetTranslation(), rest.GetTranslation()) > 0.05f)
        {
            TMatrix next;
            // Each step covers a share of what is left, about 3 percent at dt 0.02, so the
            // movement slows near the goal and would never quite arrive. The distance thresholds
            // here and in the connecting branch finish it with a snap.
            TMatrix::Interpolate(next, dt * 1.5f, current, rest);
            // A straight path home could push the end into the root, so a point closer than
            // minLength is moved outwards along the line from the root. With minLength 0.5 and a
            // distance of 0.4, k is 1.25 and the end lands at 0.5. A distance of zero has no
            // direction and is skipped.
            if (hasRoot)
            {
                const TVector root = _Joint(Shaft.modifierend).GetTranslation();
                TVector p = next.GetTranslation();
                const float d = __CouplingDistance(p, root);
                if (d < Shaft.minLength && d > 0.0f)
                {
                    const float k = Shaft.minLength / d;
                    next.SetTranslation(
                        TVector(root.x + (p.x - root.x) * k, root.y + (p.y - root.y) * k, root.z + (p.z - root.z) * k, 1));
                }
            }
            _SetJoint(Shaft.modifier, next);
            if (__CouplingDistance(next.GetTranslation(), rest.GetTranslation()) <= 0.1f)
            {
                _SetJoint(Shaft.modifier, rest);
                Shaft.Status = kShaftParked;
            }
        }
        else
        {
            _SetJoint(Shaft.modifier, rest);
            Shaft.Status = kShaftParked;
        }
    }
    else if (Shaft.Status == kShaftCoupled || Shaft.Status == kShaftConnecting)
    {
        // The check runs before any movement, because only a positive result promises a connector
        // with a power take-off to aim at.
        if (ShaftCheck() <= 0)
            ShaftDisconnect();
        // A shaft that just let go swings back from the next frame on.
        else if (pVehConnector && hasEnd)
        {
            const TMatrix pto = _ToSkeleton(pVehConnector->GetPowerTakeOffMatrix());
            const TMatrix spin = hasRoot ? RotationZ(Shaft.angle) : TMatrix::cIdentity;
            TMatrix target;
            // The spin is the left factor, so it turns the shaft about the take-off's own Z axis
            // and leaves the position unchanged. Distances to the target therefore do not depend
            // on the angle.
            target.SetProduct(spin, pto);
            const TMatrix current = _Joint(Shaft.modifier);
            // A coupled shaft is placed exactly on the take-off each frame without easing, since
            // any lag would show as a gap while the tractor moves.
            if (Shaft.Status == kShaftCoupled)
                _SetJoint(Shaft.modifier, target);
            else if (__CouplingDistance(current.GetTranslation(), target.GetTranslation()) > 0.1f)
            {
                TMatrix next;
                TMatrix::Interpolate(next, dt * 1.5f, current, target);
                if (__CouplingDistance(next.GetTranslation(), target.GetTranslation()) < 0.2f)
                {
                    _SetJoint(Shaft.modifier, target);
                    ShaftConnected();
                }
                else
                    _SetJoint(Shaft.modifier, next);
            }
            else
            {
                _SetJoint(Shaft.modifier, target);
                ShaftConnected();
            }
        }
    }
    if (hasRoot && pSkeleton->pSkeletonPose && pSkeleton->pSkeletonData)
    {
        // A controller record and a skeleton joint are different indices, so the record is
        // translated first. The root is then rebuilt from its rest pose and the absolute angle;
        // turning the current pose instead would add the angle up frame after frame.
        const int joint = pSkeleton->pSkeletonPose->controllers[Shaft.modifierend].joint;
        TMatrix rest = joint >= 0 && joint < pSkeleton->pSkeletonData->jointCount
                           ? pSkeleton->pSkeletonData->joints[joint].rest
                           : TMatrix::cIdentity;
        TMatrix turned;
        turned.SetProduct(RotationZ(Shaft.angle), rest);
        _SetJoint(Shaft.modifierend, turned);
    }
}

void TExtensionAttachment::_HoseStep()
{
    TVehicleConnector* c = pVehConnector;
    // Both hose ends must have joints, while the third joint, which follows the top link, is
    // optional. Poses are set anew on each update, as the connector moves relative to the
    // implement's skeleton.
    if (!c || !(flags & kAttachmentHoses) || aHoseJoint[0] < 0 || aHoseJoint[1] < 0)
        return;
    if (c->AuxConnector.pAuxConNode1)
        _SetJoint(aHoseJoint[0], _ToSkeleton(c->AuxConnector.pAuxConNode1->GetWorldMatrix()));
    if (c->AuxConnector.pAuxConNode2)
        _SetJoint(aHoseJoint[1], _ToSkeleton(c->AuxConnector.pAuxConNode2->GetWorldMatrix()));
    if (aHoseJoint[2] >= 0)
        _SetJoint(aHoseJoint[2], _ToSkeleton(c->Hydraulics.TopLink.mtxbackup));
}

// ---------------------------------------------------------------------------
// Save chunk

int TCouplingChunkIo::Fail(const char* what)
{
    LogError(method, context->saving ? "save context write error (%s)" : "load context read error (%s)", what);
    return 1;
}

int TCouplingChunkIo::Put(const void* data, int n, const char* what)
{
    // The chunk helpers return 0 on success and 1 on failure, so calls can be chained with || and
    // stop at the first one that fails.
    return context->GetStream()->Write(data, n) == n ? 0 : Fail(what);
}

int TCouplingChunkIo::Get(void* data, int n, const char* what)
{
    if (context->GetStream()->Read(data, n) == n)
        return 0;
    // Only a short read marks the context with an error code; a failed write is logged and
    // reported through the return value.
    context->SetError(kSaveErrorShortRead);
    return Fail(what);
}

int TCouplingChunkIo::PutState(TDynamicsStateSave& state, TNode* root, uint32_t flags)
{
    // The state is captured from the node at this moment and written as a raw memory image, so a
    // save can be read only by a build where the structure has the same size and layout.
    state.Initialize(root, flags);
    state.Save(root, -1);
    return Put(&state, sizeof(TDynamicsStateSave), "SaveState");
}

int TCouplingChunkIo::GetState(TDynamicsStateSave& state, TNode* root)
{
    // One static buffer serves all calls, so this must not run on two threads at once. The image
    // is read before root is checked, which means a chunk that holds a state fails to load if the
    // attachment has no extension.
    static TDynamicsStateSave image;
    if (Get(&image, sizeof(image), "SaveState"))
        return 1;
    if (!root || state.Read(&image, sizeof(image), root))
        return Fail("SaveState");
    state.Restore(root, -1);
    return 0;
}

int TExtensionAttachment::OnSaveGame(TGameSaveContext* context)
{
    TCouplingChunkIo io{context, "TExtensionAttachment::OnSaveGame"};
    const int32_t isConnector = pVehConnector ? 1 : 0, isExtension = pExtension ? 1 : 0;
    // The order and the 4-byte sizes are the file format: four values, the trade storage if there
    // is one, the extension flag, then the state. OnLoadGame must read in the same sequence.
    if (io.Put(&isConnector, 4, "isvehconnector") || io.Put(&Status, 4, "Status") ||
        io.Put(&Shaft.ispower, 4, "Shaft.ispower") || io.Put(&Shaft.Status, 4, "Shaft.Status"))
        return 1;
    // The chunk does not record whether a storage follows. Saving and loading both decide by
    // pTradeStorage, so it has to be set up alike before loading, or later reads start at the
    // wrong place.
    if (pTradeStorage && gCouplingServices->SaveStorage(pTradeStorage, context))
    {
        LogError(io.method, "recursive save context write error (pTradeStorage)");
        return 1;
    }
    if (io.Put(&isExtension, 4, "isextension"))
        return 1;
    if (isExtension)
        return io.PutState(SaveState, pExtension->GetNode(), (flags & kAttachmentReducedState) ? 0xF0 : 0x1F0);
    return 0;
}

int TExtensionAttachment::OnLoadGame(TGameSaveContext* context)
{
    TCouplingChunkIo io{context, "TExtensionAttachment::OnLoadGame"};
    // The values go into locals first, so a short read among these four leaves the attachment's
    // members as they were. isConnector is read to keep the stream position right.
    int32_t isConnector = 0, tmpStatus = 0, power = 0, shaftStatus = 0, isExtension = 0;
    if (io.Get(&isConnector, 4, "isvehconnector") || io.Get(&tmpStatus, 4, "tmpStatus") ||
        io.Get(&power, 4, "Shaft.ispower") || io.Get(&shaftStatus, 4, "Shaft.Status"))
        return 1;
    // Pulled in or let go half way: free; a coupling comes back through the connector's chunk.
    if (tmpStatus == kAttachmentPulling || tmpStatus == 6)
        Status = kAttachmentFree;
    Shaft.ispower = power;
    Shaft.Status = shaftStatus;
    if (pTradeStorage && gCouplingServices->LoadStorage(pTradeStorage, context))
    {
        LogError(io.method, "recursive load context read error (pTradeStorage)");
        return 1;
    }
    if (io.Get(&isExtension, 4, "isextension"))
        return 1;
    if (isExtension)
        return io.GetState(SaveState, pExtension ? pExtension->GetNode() : nullptr);
    return 0;
}
