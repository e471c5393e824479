// Vehicle connectors: the coupling points of a machine, the rules that let an implement couple,
// coupling and uncoupling, the rigid auxiliary coupling, the notifications to the machine actions,
// the per-frame update and the save chunk.
#include <cmath>
#include <cstring>

#include "core/system/log.h"
#include "engine/render/skeleton.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/savecontext.h"


namespace
{
const TName kConnectorClass = TName::FromText("TVehicleConnector");

// Dots the third matrix rows, the two z axes. CheckConnect reads only the sign: positive when both
// face the same way, 0 at right angles, negative when opposed.
float DotZ(const TMatrix& a, const TMatrix& b)
{
    return a.m[2][0] * b.m[2][0] + a.m[2][1] * b.m[2][1] + a.m[2][2] * b.m[2][2];
}

// Accepts a null joint or one without a node, so optional joints can be passed unchecked.
void Hide(TDynamicsJoint* joint)
{
    if (joint && joint->pNode)
        joint->pNode->SetVisible(0, 0);
}

void Show(TDynamicsJoint* joint)
{
    if (joint && joint->pNode)
        joint->pNode->SetVisible(1, 0);
}
}  // namespace

// Clears a joint's body B (identity frame) and hides its node.
void __ReleaseJoint(TDynamicsJoint* joint)
{
    if (!joint)
        return;
    // A null body B is also how CheckConnect tells that the auxiliary joint is free again.
    joint->SetBodyB(nullptr, TMatrix::cIdentity);
    Hide(joint);
}

TVehicleConnector::TVehicleConnector()
    : Id{kRefConnector, 0}, unused14(0), ptoJoint(-1), Hydraulics(), AuxConnector(), pVehicle(nullptr),
      pExtension(nullptr), flags(0), pSkeleton(nullptr), _Status(mcsDisconnected), Hook(), pAttachedWith(nullptr),
      pExtAttachment(nullptr), SaveState(), pTradeStorage(nullptr), side(0), kind(0), pPrev(nullptr), pNext(nullptr),
      hydraulicsStrength(0.0f), reserved()
{
    className = kConnectorClass;
    // Joint indices start at -1, meaning no joint, because 0 is a usable index: the save code
    // tests for >= 0.
    Hydraulics.TopLink.aJoint[0] = Hydraulics.TopLink.aJoint[1] = -1;
    // OnSaveGame writes this matrix when there is no skeleton or joint to read a transform from.
    Hydraulics.TopLink.mtxbackup = TMatrix::cIdentity;
    Hydraulics.DrawBar.joint = -1;
    Hydraulics.drawBarHingeJoint = -1;
    Hydraulics.armJoint = -1;
    Hydraulics.armFactor = 1.0f;
    Hydraulics.armLength = 1.0f;
    Hydraulics.pivotHeight = 0.5f;
    Hydraulics.minHeight = 0.2f;
    Hydraulics.maxHeight = 1.2f;
}

// ---------------------------------------------------------------------------
// Owner and lists

TMachine TVehicleConnector::Owner() const
{
    // The vehicle takes precedence over the extension. With neither set the result is an empty
    // machine, whose sync id is -1.
    return pVehicle ? TMachine{pVehicle, nullptr} : TMachine{nullptr, pExtension};
}

int32_t TVehicleConnector::OwnerSyncId() const
{
    return __MachineSyncId(Owner());
}

TNode* TVehicleConnector::OwnerNode() const
{
    return pVehicle ? pVehicle->GetNode() : pExtension ? pExtension->GetNode() : nullptr;
}

void TVehicleConnector::OnVisibilityChanged(int visible)
{
    // Links this connector into the manager's active list or takes it out. __CouplingClusterLoad
    // calls this with 1 for visible connectors once the old links are cleared.
    if (TGameLogicManager* g = gGameLogicManager)
        __SetActiveLinked(g->active.connectors, this, visible);
}

// ---------------------------------------------------------------------------
// Notifications

void TVehicleConnector::Notify(int code, TExtensionAttachment* attachment)
{
    // The owner's actions hear the code when the owner is a vehicle. For a connector carried by an
    // extension, only the actions of the attached extension are told.
    if (pVehicle)
        for (int i = 0; i < pVehicle->aMachineAction.count && i < kMachineActions; ++i)
            if (TMachineAction* action = pVehicle->aMachineAction[i])
                action->OnCouplingSignal(code);
    // Without an explicit attachment the recorded one is used, so a caller relying on that must
    // notify before it clears pExtAttachment, as Disconnect does.
    TExtensionAttachment* a = attachment ? attachment : pExtAttachment;
    if (a && a->pExtension)
        for (int i = 0; i < a->pExtension->aMachineAction.count && i < kMachineActions; ++i)
            if (TMachineAction* action = a->pExtension->aMachineAction[i])
                action->OnCouplingSignal(code);
}

// ---------------------------------------------------------------------------
// Coupling

int TVehicleConnector::CheckConnect(TExtensionAttachment* a)
{
    // The rules run in order and the first one broken decides: its message is logged and its
    // number, 1 to 7, returned. 0 means the implement may couple.
    if (_Status != mcsDisconnected)
        return __CouplingLog("locaLogMsgUnableToConnectExtensionAlreadyConnected"), 1;
    // This works one way: an auxiliary attachment needs an auxiliary connector, while an ordinary
    // attachment passes here on either sort.
    if ((a->flags & kAttachmentAuxiliary) && !(flags & kConnectorAuxiliary))
        return __CouplingLog("locaLogMsgUnableToConnectExtensionIncompatible"), 2;
    // Side 2 on the attachment fits any connector. With connector side 0, an attachment of side 1
    // is refused with 3, and sides 0 and 2 pass.
    if (a->side != side && a->side != 2)
        return __CouplingLog("locaLogMsgUnableToConnectExtensionWrongSide"), 3;
    if (!a->Hydraulics.pAuxNode && AuxConnector.pAuxFixJoint)
        return __CouplingLog("locaLogMsgUnableToConnectExtensionIncompatible"), 4;
    // Kind 1 skips the distance and angle rules, as does a pair in which either node is missing.
    if (kind != 1 && pNode && a->GetNode())
    {
        const TMatrix& mine = pNode->GetWorldMatrix();
        const TMatrix& theirs = a->GetNode()->GetWorldMatrix();
        // A distance of exactly 7.0 still passes.
        if (__CouplingDistance(mine.GetTranslation(), theirs.GetTranslation()) > 7.0f)
            return __CouplingLog("locaLogMsgUnableToConnectExtensionTooFarAway"), 5;
        // Axes at right angles give 0 and pass; more than a quarter turn apart is refused.
        if (DotZ(mine, theirs) < 0.0f)
            return __CouplingLog("locaLogMsgUnableToConnectIncorrectAngle"), 6;
    }
    // An auxiliary connector is also taken when the connector it shares with is connected, or when
    // its own fixed joint already holds a body.
    if ((flags & kConnectorAuxiliary) &&
        ((AuxConnector.pSharedAuxCon && AuxConnector.pSharedAuxCon->_Status == mcsConnected) ||
         (AuxConnector.pAuxFixJoint && AuxConnector.pAuxFixJoint->GetBodyB())))
        return __CouplingLog("locaLogMsgUnableToConnectExtensionAlreadyConnected"), 7;
    return 0;
}

int TVehicleConnector::Connect(TExtensionAttachment* a)
{
    if (!a)
        return 1;
    // A client only asks: the host's completion records the attachment, so a refused request
    // leaves nothing behind.
    if (__IsCouplingClient())
    {
        __SendCoupling(kRequestThreePoint, OwnerSyncId(), a->SyncId(), Id, a->Id);
        return 0;
    }
    if (CheckConnect(a))
        return 0;
    pExtAttachment = a;
    if (flags & kConnectorLift)
        Lock(1);
    // A three-point attachment goes through the connecting sequence; for any other the machine
    // actions are just told that coupling begins.
    if (a->flags & kAttachmentThreePoint)
        StartConnecting();
    else
        Notify(scOnConnecting, a);
    // Reached on the host or without a session. __SendCoupling drops it when no session is active,
    // and a client ignores it as an echo in __ApplyCoupling.
    __SendCoupling(kRequestThreePoint, OwnerSyncId(), a->SyncId(), Id, a->Id);
    return 1;
}

void TVehicleConnector::Disconnect(int immediate)
{
    TExtensionAttachment* a = pExtAttachment;
    if (!a)
        return;
    // Stands before the client branch, so the collision is switched off on the asking client as
    // well as on the host.
    if (a->pExtension)
        __SetWorkerCollision(a->pExtension->GetNode(), 0);
    if (__IsCouplingClient())
    {
        // No second machine is named: the host's connector already knows its attachment.
        __SendCoupling(kRequestUncouple, OwnerSyncId(), -1, Id, TCouplingRef{0, 0});
        return;
    }
    // The lift counts as still when it rests at either end, not while it moves.
    const bool liftStill = Hydraulics.MovingState == msUp || Hydraulics.MovingState == msDown;
    // The gradual way out needs all four conditions. A connected three-point implement with the
    // lift at msDown starts the sequence and stays recorded; with the lift at msMovingUp it is
    // released at once below.
    if (!immediate && (a->flags & kAttachmentThreePoint) && _Status == mcsConnected && liftStill)
    {
        StartDisconnecting();
        return;
    }
    // Must come before pExtAttachment is cleared, since Notify finds the implement's actions
    // through it.
    Notify(scOnDisconnect);
    a->OnDisconnected();
    // Cleared before the hook is released, so a nested call to Disconnect would return at its
    // first test.
    pExtAttachment = nullptr;
    __ReleaseJoint(AuxConnector.pAuxFixJoint);
    // A coupling held by a hook is undone by the hook; the hydraulics and _Status are touched here
    // only when no hook holds it.
    if (pAttachedWith)
        pAttachedWith->Disconnect();
    else
    {
        HydraulicsDisconnect();
        SetTopLinkVisible(1);
        _Status = mcsDisconnected;
    }
}

void TVehicleConnector::Reset()
{
    // A reset lets go at once: a lowering sequence would be cut off half way and leave the
    // implement recorded on a disconnected connector.
    Disconnect(1);
    // Set here as well because Disconnect returns early when nothing is attached, and on a client
    // merely sends a request.
    _Status = mcsDisconnected;
    HydraulicsReset();
    Hide(AuxConnector.pAuxFixJoint);
}

void TVehicleConnector::AuxiliaryConnect(TExtensionAttachment* a)
{
    if (!a)
        return;
    if (__IsCouplingClient())
    {
        __SendCoupling(kRequestAuxiliary, OwnerSyncId(), a->SyncId(), Id, a->Id);
        return;
    }
    // Every part used below is checked before anything changes, so an incomplete pair is left as
    // it was.
    if (!a->Hydraulics.pAuxNode || !AuxConnector.pAuxFixJoint || !a->pBody || !a->pBody->pNode)
        return;
    TDynamicsBody* own = pVehicle ? pVehicle->pBody : pExtension ? pExtension->pBody : nullptr;
    // The implement is moved onto the owner's body first, because the joint is then bound with the
    // matrix read back from the moved node. Without an owner body it is bound where it stands.
    if (own && own->pNode)
        a->pBody->pNode->SetWorldMatrix(own->pNode->GetWorldMatrix(), TName());
    AuxConnector.pAuxFixJoint->SetBodyB(a->pBody, a->pBody->pNode->GetWorldMatrix());
    Show(AuxConnector.pAuxFixJoint);
    // Both records are marked coupled and point at each other at once; there is no waiting state
    // on this path.
    a->Status = kAttachmentCoupled;
    a->pVehConnector = this;
    _Status = mcsConnected;
    pExtAttachment = a;
    // Coupling begins and completes in this one call, so both signals go out, beginning first.
    Notify(scOnConnecting, a);
    Notify(scOnConnect, a);
}

void TVehicleConnector::_WorkerShaftRule(TExtensionAttachment* a)
{
    // Applies only while the vehicle has an AI driver whose node is visible.
    if (!pVehicle || !pVehicle->pAIDriver || !pVehicle->pAIDriver->pNode || !pVehicle->pAIDriver->pNode->IsVisible())
        return;
    // Only the vehicle's first connector starts the shaft.
    if (pVehicle->aVehicleConnector.count < 1 || pVehicle->aVehicleConnector[0] != this)
        return;
    // The flag is read from the extension's first attachment, which need not be the one passed in.
    // ConnectShaft then works on pExtAttachment, so that must already be recorded.
    TGameVehicleExtension* e = a ? a->pExtension : nullptr;
    if (e && e->aExtensionAttachment.count > 0 && e->aExtensionAttachment[0] &&
        (e->aExtensionAttachment[0]->flags & kAttachmentShaft))
        ConnectShaft();
}

// ---------------------------------------------------------------------------
// Shaft through the connector

int TVehicleConnector::IsShaftCoupled() const
{
    return pExtAttachment && pExtAttachment->IsShaftCoupled();
}

int TVehicleConnector::HoldsLowered()
{
    // Lowered means at rest at msDown; a lift still in msMovingDown does not count.
    return Holding() && _Status == mcsConnected && Hydraulics.MovingState == msDown;
}

void TVehicleConnector::ConnectShaft()
{
    // Does nothing when the shaft is already coupled, so repeated calls send no second request.
    if (pExtAttachment && !IsShaftCoupled())
        pExtAttachment->ShaftConnectRequest();
}

void TVehicleConnector::DisconnectShaft()
{
    if (__IsCouplingClient())
    {
        // With nothing attached the request carries -1 and an empty reference; the host acts on
        // the connector alone.
        __SendCoupling(kRequestShaftUncouple, OwnerSyncId(), pExtAttachment ? pExtAttachment->SyncId() : -1, Id,
                       pExtAttachment ? pExtAttachment->Id : TCouplingRef{0, 0});
        return;
    }
    if (IsShaftCoupled())
        pExtAttachment->ShaftDisconnect();
}

TMatrix TVehicleConnector::GetPowerTakeOffMatrix() const
{
    // Falls back in steps: identity without a skeleton, the bare joint transform without a
    // skeleton node, otherwise the joint placed in the world.
    TMatrix joint = TMatrix::cIdentity;
    if (!pSkeleton)
        return joint;
    pSkeleton->GetJointTransform(ptoJoint, joint);
    if (!pSkeleton->pNode)
        return joint;
    TMatrix world;
    world.SetProduct(joint, pSkeleton->pNode->GetWorldMatrix());
    return world;
}

void TVehicleConnector::PrepareStateSave()
{
    if (pVehicle && pVehicle->pProxy && pVehicle->GetNode())
        SaveState.Initialize(pVehicle->GetNode(), 0xF0);
}

// ---------------------------------------------------------------------------
// Frame

void TVehicleConnector::Update(float dt)
{
    // A hidden connector is not updated, so its hooks and hydraulics stand still too.
    if (!pNode || !pNode->IsVisible())
        return;
    // Makes the sharing mutual: if A names B and B names nobody, B now names A. CheckConnect can
    // then refuse from either side. A link already set is kept.
    if (TVehicleConnector* shared = AuxConnector.pSharedAuxCon)
        if (!shared->AuxConnector.pSharedAuxCon)
            shared->AuxConnector.pSharedAuxCon = this;
    for (int i = 0; i < Hook.aHook.count && i < kConnectorHooks; ++i)
        if (THook* hook = Hook.aHook[i])
            hook->Update(dt);
    UpdateHydraulics(dt);
}

// ---------------------------------------------------------------------------
// Save chunk

int TVehicleConnector::OnSaveGame(TGameSaveContext* context)
{
    TCouplingChunkIo io{context, "TVehicleConnector::OnSaveGame"};
    // An attachment without an extension has no slot to be found by at load, so it is let go
    // first.
    if (pExtAttachment && !pExtAttachment->pExtension)
        Disconnect(0);
    TVehicleConnectorHydraulics& h = Hydraulics;
    // The order and sizes of these writes are the chunk format; OnLoadGame must read them in the
    // same sequence.
    if (io.Put(&_Status, 4, "_Status") || io.Put(&h.angle, 4, "Hydraulics.angle") ||
        io.Put(&h.targetangle, 4, "Hydraulics.targetangle") || io.Put(&h.MovingState, 4, "Hydraulics.MovingState") ||
        io.Put(&h.DrawBar.visible, 4, "Hydraulics.DrawBar.visible") ||
        io.Put(&h.TopLink.visible, 4, "Hydraulics.TopLink.visible"))
        return 1;
    // The storage writes its own chunk in the middle of this one, and the loader expects it only
    // if the connector has a storage then too.
    if (pTradeStorage && context->RecurseSave(pTradeStorage))
    {
        LogError(io.method, "recursive save context write error (pTradeStorage)");
        return 1;
    }
    const int32_t isExtension = pExtAttachment ? 1 : 0;
    if (io.Put(&isExtension, 4, "isextension"))
        return 1;
    if (isExtension)
    {
        const int32_t isHook = pAttachedWith ? 1 : 0;
        int32_t hookIndex = -1;
        for (int i = 0; i < Hook.aHook.count && i < kConnectorHooks && pAttachedWith; ++i)
            if (Hook.aHook[i] == pAttachedWith)
                hookIndex = i;
        // A holding hook outside the connector's hooks cannot be named: the chunk is refused.
        if (isHook && (hookIndex < 0 || !pExtAttachment->pHookHitch))
            return io.Fail("i");
        // The implement is named by slot, not pointer. -1 stands for no extension.
        const int32_t id = pExtAttachment->pExtension ? pExtAttachment->pExtension->SlotIndex : -1;
        if (io.Put(&isHook, 4, "ishook") || io.Put(&id, 4, "id"))
            return 1;
        if (isHook)
        {
            // A hook coupling stores the hitch's two-byte reference and then the hook's index in
            // this connector.
            if (io.Put(&pExtAttachment->pHookHitch->Id, 2, "pExtAttachment->pHookHitch->Id") ||
                io.Put(&hookIndex, 4, "i"))
                return 1;
        }
        else if (io.Put(&pExtAttachment->Id, 2, "pExtAttachment->Id"))
            return 1;
    }
    // The top link's transforms, second joint then first.
    for (int k = 1; k >= 0; --k)
    {
        // A matrix is written for both joints even when one is missing, which keeps the chunk
        // length fixed.
        TMatrix transform = h.TopLink.mtxbackup;
        if (pSkeleton && h.TopLink.aJoint[k] >= 0)
            pSkeleton->GetJointTransform(h.TopLink.aJoint[k], transform);
        if (io.Put(&transform, 64, "Hydraulics.TopLink.mtxbackup"))
            return 1;
    }
    const int32_t isVehicle = pVehicle ? 1 : 0;
    if (io.Put(&isVehicle, 4, "isvehicle"))
        return 1;
    if (isVehicle)
        return io.PutState(SaveState, pVehicle->GetNode(), (flags & kConnectorReducedState) ? 0xF0 : 0x1F0);
    // A connector on an extension ends its chunk after the zero isvehicle mark.
    return 0;
}

int TVehicleConnector::OnLoadGame(TGameSaveContext* context)
{
    TCouplingChunkIo io{context, "TVehicleConnector::OnLoadGame"};
    TVehicleConnectorHydraulics& h = Hydraulics;
    const int32_t version = context->GetVersion();
    int32_t status = 0, moving = 0, dir = 0;
    // target starts from the present value, so a chunk older than version 5, which lacks it,
    // leaves the angle target as it is.
    float angle = 0, target = h.targetangle;
    // Version 5 added the target angle and dropped dir. An older dir is still read, to keep the
    // following fields in step, and then ignored.
    if (io.Get(&status, 4, "_Status") || io.Get(&angle, 4, "Hydraulics.angle") ||
        (version >= 5 && io.Get(&target, 4, "Hydraulics.targetangle")) ||
        io.Get(&moving, 4, "Hydraulics.MovingState") || (version < 5 && io.Get(&dir, 4, "dir")))
        return 1;
    // The range test relies on the order of both enums: a new state must lie between these ends or
    // its saves are refused.
    if (status < mcsDisconnected || status > mcsDisconnectingWaitAfter || moving < msDown || moving > msMovingDown)
        return io.Fail("_Status");
    int32_t drawBar = 0, topLink = 0, hasExtension = 0;
    if (io.Get(&drawBar, 4, "Hydraulics.DrawBar.visible") || io.Get(&topLink, 4, "Hydraulics.TopLink.visible"))
        return 1;
    if (pTradeStorage && context->RecurseLoad(pTradeStorage))
    {
        LogError(io.method, "recursive load context read error (pTradeStorage)");
        return 1;
    }
    if (io.Get(&hasExtension, 4, "hasextension"))
        return 1;
    // What the chunk couples is checked whole before anything is coupled. A coupling that cannot be
    // restored (its machine or part is gone) is logged and left out; the connector's own state is
    // still taken.
    THook* hook = nullptr;
    THookHitch* hitch = nullptr;
    TExtensionAttachment* attachment = nullptr;
    bool lost = false;
    if (hasExtension)
    {
        int32_t isHook = 0, machineId = -1, hookIndex = -1;
        TCouplingRef ref{0, 0};
        if (io.Get(&isHook, 4, "ishook") || io.Get(&machineId, 4, "machineid") || io.Get(&ref, 2, "cid") ||
            (isHook && io.Get(&hookIndex, 4, "hookid")))
            return 1;
        const TMachine machine = __MachineInSlot(machineId);
        const char* missing = nullptr;
        if (!machine.extension)
            missing = "machineid";
        else if (isHook)
        {
            // The hook is looked up in this connector, the hitch in the machine found by slot.
            if (hookIndex < 0 || hookIndex >= Hook.aHook.count || hookIndex >= kConnectorHooks ||
                !(hook = Hook.aHook[hookIndex]))
                missing = "hookid";
            else if (!(hitch = ref.GetHookHitch(machine)))
                missing = "cid";
        }
        else if (!(attachment = ref.GetExtensionAttachment(machine)))
            missing = "cid";
        if (missing)
        {
            // The result of Fail is dropped here on purpose of continuing: a lost coupling does
            // not end the load.
            io.Fail(missing);
            LogError(io.method, "the coupling to machine slot %d is not restored", int(machineId));
            // All three are cleared because the hook may have been found before its hitch turned
            // out to be missing; a leftover hook would be coupled to nothing below.
            hook = nullptr;
            hitch = nullptr;
            attachment = nullptr;
            lost = true;
        }
    }
    TMatrix transforms[2];
    if (version >= 6)
        for (int k = 1; k >= 0; --k)
            if (io.Get(&transforms[k], 64, "Hydraulics.TopLink.mtxbackup"))
                return 1;
    int32_t isVehicle = 0;
    if (io.Get(&isVehicle, 4, "isvehicle"))
        return 1;
    static TDynamicsStateSave image;
    if (isVehicle)
    {
        // Read before the vehicle is tested, so the whole image is consumed first.
        if (io.Get(&image, sizeof(image), "SaveState"))
            return 1;
        if (!pVehicle || SaveState.Read(&image, sizeof(image), pVehicle->GetNode()))
            return io.Fail("SaveState");
    }

    // Everything read and resolved: the state is taken.
    _Status = lost ? int32_t(mcsDisconnected) : status;
    h.angle = angle;
    h.targetangle = target;
    h.MovingState = moving;
    if (moving == msMovingUp)
        StartMovingUp(1);
    else if (moving == msMovingDown)
        StartMovingDown(1);
    // The top link stays held in just these two states; in any other it is released.
    if (_Status != mcsConnected && _Status != mcsDisconnectingWaitBefore)
        ReleaseTopLink();
    // Taken after ReleaseTopLink, so the saved visibility has the last word.
    h.DrawBar.visible = drawBar;
    h.TopLink.visible = topLink;
    if (hook)
    {
        pAttachedWith = hook;
        // The hitch must be set before the completion runs, as in the kDoneHookCouple case of
        // __ApplyCoupling.
        hook->pHookHitchAttached = hitch;
        hook->CoupleCompletion(hitch);
    }
    else if (attachment)
    {
        pExtAttachment = attachment;
        attachment->pVehConnector = this;
        // A coupling saved at the start of its sequence begins that sequence again; other states
        // go straight to the completed coupling.
        if (_Status == mcsConnectingWaitBefore)
            StartConnecting();
        else
            __OnConnect(attachment);
    }
    // Applied after the coupling, so the saved pose replaces whatever pose the coupling gave the
    // top link.
    if (version >= 6 && pSkeleton)
        for (int k = 1; k >= 0; --k)
            if (h.TopLink.aJoint[k] >= 0)
                pSkeleton->SetJointTransform(h.TopLink.aJoint[k], transforms[k]);
    if (isVehicle)
        SaveState.Restore(pVehicle->GetNode(), -1);
    return 0;
}
