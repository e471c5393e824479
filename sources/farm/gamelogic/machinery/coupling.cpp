// Coupling, the common part: the references, the class registrations of the four records, the
// services around coupling, the multiplayer coupling messages, the console values, and the seam
// through which the machines reach the records.
#include "farm/gamelogic/machinery/coupling.h"

#include <cstring>

#include "core/system/core.h"
#include "core/system/log.h"
#include "engine/system/command.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"
#include "farm/gamelogic/machinery/machineseams.h"
#include "farm/gamelogic/syncobject.h"

namespace
{
// Class ids used as targets when the pointer members are registered below. They must agree with
// the ids of the classes those pointers refer to.
enum
{
    kClassNode = 18,
    kClassSkeleton = 53,
    kClassDynamicsBody = 80,
    kClassDynamicsGeometry = 79,
    kClassDynamicsJoint = 82,
    kClassGameVehicle = 137,
    kClassExtension = 139,
    kClassTerrainScanner = 156,
    kClassTradeStorage = 163,
};

// ---- console values ----

class TConnectionTimeVariable : public TVariable
{
public:
    // Ten is the default limit; __ConnectionTimeLimit overrides it while a tutorial runs.
    TConnectionTimeVariable() : TVariable("connection.time", "", 0) { value = TVariableValue::Float(10.0f); }
    // Nothing to do on a change, because the value is read afresh at each use.
    void OnChange() override {}
} sConnectionTime;

class THydraulicsDebugVariable : public TVariable
{
public:
    THydraulicsDebugVariable() : TVariable("hydraulics.debug", "show hydraulics state", 0)
    {
        // Zero, the default, leaves the display off.
        value = TVariableValue::Int(0);
    }
    void OnChange() override {}
} sHydraulicsDebug;

// ---- class members the cluster resolves ----

struct TCouplingMembers
{
    // Runs once, during static initialisation, through the object sCouplingMembers. It tells the
    // class system where the four records hold pointers to other objects, as offset, target class,
    // count and name. A pointer member added to a record needs its own line here if it is to be
    // resolved the same way.
    TCouplingMembers()
    {
        {
            using T = TVehicleConnector;
            TClassInfo* info = T::GetClassInfo();
            // Binds the class info, so the lines below give just the member's own data.
            auto add = [info](size_t offset, int target, int count, const char* name) {
                __AddReferenceMember(info, offset, target, count, name);
            };
            add(ONDA_RECORD_OFFSET(T, pNode), kClassNode, 1, "TNodeObject::pNode");
            add(ONDA_RECORD_OFFSET(T, Hydraulics.TopLink.pEndJoint), kClassDynamicsJoint, 1, "Hydraulics.TopLink.pEndJoint");
            add(ONDA_RECORD_OFFSET(T, Hydraulics.TopLink.pMainJoint), kClassDynamicsJoint, 1, "Hydraulics.TopLink.pMainJoint");
            add(ONDA_RECORD_OFFSET(T, Hydraulics.TopLink.pBodyTopLink), kClassDynamicsBody, 1,
                "Hydraulics.TopLink.pBodyTopLink");
            add(ONDA_RECORD_OFFSET(T, Hydraulics.pHydConJoint), kClassDynamicsJoint, 1, "Hydraulics.pHydConJoint");
            add(ONDA_RECORD_OFFSET(T, Hydraulics.pHydMainJoint), kClassDynamicsJoint, 1, "Hydraulics.pHydMainJoint");
            add(ONDA_RECORD_OFFSET(T, Hydraulics.pMainFixJoint), kClassDynamicsJoint, 1, "Hydraulics.pMainFixJoint");
            add(ONDA_RECORD_OFFSET(T, Hydraulics.pHydraulicsFixedJoint), kClassDynamicsJoint, 1,
                "Hydraulics.pHydraulicsFixedJoint");
            add(ONDA_RECORD_OFFSET(T, AuxConnector.pAuxConNode1), kClassNode, 1, "AuxConnector.pAuxConNode1");
            add(ONDA_RECORD_OFFSET(T, AuxConnector.pAuxConNode2), kClassNode, 1, "AuxConnector.pAuxConNode2");
            add(ONDA_RECORD_OFFSET(T, AuxConnector.pAuxFixJoint), kClassDynamicsJoint, 1, "AuxConnector.pAuxFixJoint");
            add(ONDA_RECORD_OFFSET(T, AuxConnector.pSharedAuxCon), kVehicleConnectorClassId, 1, "AuxConnector.pSharedAuxCon");
            add(ONDA_RECORD_OFFSET(T, pVehicle), kClassGameVehicle, 1, "pVehicle");
            add(ONDA_RECORD_OFFSET(T, pExtension), kClassExtension, 1, "pExtension");
            add(ONDA_RECORD_OFFSET(T, pSkeleton), kClassSkeleton, 1, "pSkeleton");
            // The run of pointers starts 4 bytes into the array object, past what precedes its
            // elements. A change to that array type's layout has to be followed here and at the
            // wheel arrays.
            add(ONDA_RECORD_OFFSET(T, Hook.aHook) + 4, kHookClassId, kConnectorHooks, "Hook.aHook");
            add(ONDA_RECORD_OFFSET(T, pTradeStorage), kClassTradeStorage, 1, "pTradeStorage");
        }
        {
            using T = TExtensionAttachment;
            TClassInfo* info = T::GetClassInfo();
            auto add = [info](size_t offset, int target, int count, const char* name) {
                __AddReferenceMember(info, offset, target, count, name);
            };
            // This record keeps its node pointer 4 bytes inside node, while the other three name
            // pNode directly.
            add(ONDA_RECORD_OFFSET(T, node) + 4, kClassNode, 1, "TNodeObject::pNode");
            add(ONDA_RECORD_OFFSET(T, Shaft.pDisconnectedPose), kClassNode, 1, "Shaft.pDisconnectedPose");
            add(ONDA_RECORD_OFFSET(T, Cable.pDisconnectedPose), kClassNode, 1, "Cable.pDisconnectedPose");
            add(ONDA_RECORD_OFFSET(T, Hydraulics.pLowNode), kClassNode, 1, "Hydraulics.pLowNode");
            add(ONDA_RECORD_OFFSET(T, Hydraulics.pHighNode), kClassNode, 1, "Hydraulics.pHighNode");
            add(ONDA_RECORD_OFFSET(T, Hydraulics.pAuxNode), kClassNode, 1, "Hydraulics.pAuxNode");
            add(ONDA_RECORD_OFFSET(T, pExtension), kClassExtension, 1, "pExtension");
            add(ONDA_RECORD_OFFSET(T, pSkeleton), kClassSkeleton, 1, "pSkeleton");
            add(ONDA_RECORD_OFFSET(T, pBody), kClassDynamicsBody, 1, "pBody");
            add(ONDA_RECORD_OFFSET(T, pHookHitch), kHookHitchClassId, 1, "pHookHitch");
            add(ONDA_RECORD_OFFSET(T, aWheel) + 4, kClassDynamicsGeometry, kAttachmentWheels, "aWheel");
            add(ONDA_RECORD_OFFSET(T, aWheelJoint) + 4, kClassDynamicsJoint, kAttachmentWheels, "aWheelJoint");
            add(ONDA_RECORD_OFFSET(T, pTradeStorage), kClassTradeStorage, 1, "pTradeStorage");
            // Two pointers from the member's own start, with no 4 byte step as for the wheel
            // arrays.
            add(ONDA_RECORD_OFFSET(T, aTerrainScanner), kClassTerrainScanner, 2, "aTerrainScanner");
        }
        {
            using T = THook;
            TClassInfo* info = T::GetClassInfo();
            auto add = [info](size_t offset, int target, int count, const char* name) {
                __AddReferenceMember(info, offset, target, count, name);
            };
            add(ONDA_RECORD_OFFSET(T, pNode), kClassNode, 1, "TNodeObject::pNode");
            // The hook's way back to the connector that carries it; the connector's own list is
            // registered as Hook.aHook.
            add(ONDA_RECORD_OFFSET(T, pConnector), kVehicleConnectorClassId, 1, "pConnector");
            add(ONDA_RECORD_OFFSET(T, pSkeleton), kClassSkeleton, 1, "pSkeleton");
            add(ONDA_RECORD_OFFSET(T, pConnectionJoint), kClassDynamicsJoint, 1, "pConnectionJoint");
        }
        {
            using T = THookHitch;
            TClassInfo* info = T::GetClassInfo();
            auto add = [info](size_t offset, int target, int count, const char* name) {
                __AddReferenceMember(info, offset, target, count, name);
            };
            add(ONDA_RECORD_OFFSET(T, pNode), kClassNode, 1, "TNodeObject::pNode");
            // The hitch points back at its attachment, which in turn registers pHookHitch, so the
            // pair can be walked from either end.
            add(ONDA_RECORD_OFFSET(T, pAttachment), kExtensionAttachmentClassId, 1, "pAttachment");
            add(ONDA_RECORD_OFFSET(T, pSkeleton), kClassSkeleton, 1, "pSkeleton");
            add(ONDA_RECORD_OFFSET(T, pDragBody), kClassDynamicsBody, 1, "pDragBody");
            add(ONDA_RECORD_OFFSET(T, pMainBody), kClassDynamicsBody, 1, "pMainBody");
        }
    }
} sCouplingMembers;

// The services in force until gCouplingServices is pointed elsewhere. The lookups work in full;
// the others mostly log once that they are not available.
TCouplingServices sDefaultServices;

// One error line per missing service for the process's life.
void Missing(const char* service, bool* said)
{
    // The flag belongs to the caller, a static in each service method, so one missing service does
    // not silence the message of another.
    if (*said)
        return;
    *said = true;
    LogError(service, "not available: coupling goes on without it");
}

// While a client applies the host's completions its operations run locally.
int sApplyingHost = 0;
}  // namespace

// constinit fixes the pointer before any constructor runs, so static initialisers in other places
// can already read it.
constinit TCouplingServices* gCouplingServices = &sDefaultServices;
// While null, SetWorkerCollision only logs that the service is missing.
constinit TWorkerCollisionHook gWorkerCollisionHook = nullptr;
// Holds the message type while __ApplyCoupling works on it, and goes back to its former value
// afterwards.
int32_t gPendingCouplingAction = 0;

TName TVehicleConnector::sSaveMarker = TName::FromText("TVehicleConnector");
TName TExtensionAttachment::sSaveMarker = TName::FromText("TExtensionAttachment");

TClassInfo* TVehicleConnector::GetClassInfo()
{
    // Builds the class from its id and prototype. The constructor of TCouplingMembers calls this
    // during static initialisation, so it must not depend on objects set up later.
    return __DefineGameRecordClass<kVehicleConnectorClassId>(GetPrototype());
}

TClassInfo* TExtensionAttachment::GetClassInfo()
{
    return __DefineGameRecordClass<kExtensionAttachmentClassId>(GetPrototype());
}

TClassInfo* THook::GetClassInfo()
{
    return __DefineGameRecordClass<kHookClassId>(GetPrototype());
}

TClassInfo* THookHitch::GetClassInfo()
{
    return __DefineGameRecordClass<kHookHitchClassId>(GetPrototype());
}

// ---------------------------------------------------------------------------
// Machines and references

SArray<TVehicleConnector*, kVehicleConnectors>* TMachine::Connectors() const
{
    // A vehicle comes before an extension; an empty machine gives null, which callers must test.
    if (vehicle)
        return &vehicle->aVehicleConnector;
    if (extension)
        return &extension->aVehicleConnector;
    return nullptr;
}

TVehicleConnector* TCouplingRef::GetVehicleConnector(const TMachine& machine) const
{
    if (kind != kRefConnector && kind != kRefHook)
        return nullptr;
    SArray<TVehicleConnector*, kVehicleConnectors>* connectors = machine.Connectors();
    // The index may come from a message or a save, so it is held against both the count in use and
    // the array's capacity.
    if (!connectors || Index() >= connectors->count || Index() >= kVehicleConnectors)
        return nullptr;
    // A hook reference yields null here and its connector is reached through GetHook instead.
    // __HandleCouplingMessage resolves one reference both ways and so gets a connector or a hook,
    // not both.
    return kind == kRefConnector ? (*connectors)[Index()] : nullptr;
}

THook* TCouplingRef::GetHook(const TMachine& machine) const
{
    if (kind != kRefHook)
        return nullptr;
    // The slot value carries two indices. Rewrapped as a connector reference, its Index picks the
    // connector, and Sub then picks the hook on it.
    TCouplingRef connectorRef{kRefConnector, slot};
    TVehicleConnector* c = connectorRef.GetVehicleConnector(machine);
    if (!c || Sub() >= c->Hook.aHook.count || Sub() >= kConnectorHooks)
        return nullptr;
    return c->Hook.aHook[Sub()];
}

TExtensionAttachment* TCouplingRef::GetExtensionAttachment(const TMachine& machine) const
{
    // Attachments belong to extensions, so a vehicle or an empty machine gives null.
    if ((kind != kRefAttachment && kind != kRefHookHitch) || !machine.extension)
        return nullptr;
    const auto& attachments = machine.extension->aExtensionAttachment;
    if (Index() >= attachments.count || Index() >= kExtensionAttachments)
        return nullptr;
    // As with connectors, a hitch reference gives null here and is resolved by GetHookHitch.
    return kind == kRefAttachment ? attachments[Index()] : nullptr;
}

THookHitch* TCouplingRef::GetHookHitch(const TMachine& machine) const
{
    if (kind != kRefHookHitch)
        return nullptr;
    // A hitch has no index of its own: it is the one hitch of the attachment in the same slot, or
    // null if that attachment has none.
    TCouplingRef attachmentRef{kRefAttachment, slot};
    TExtensionAttachment* a = attachmentRef.GetExtensionAttachment(machine);
    return a ? a->pHookHitch : nullptr;
}

// ---------------------------------------------------------------------------
// Services

void TCouplingServices::SendCoupling(const TMachineCouplingMessage&)
{
    static bool said = false;
    Missing("TServerMachineCoupling::Send", &said);
}

void TCouplingServices::SendPlayerMessage(const TPlayerMessage&)
{
    static bool said = false;
    Missing("TServerMessage::Send", &said);
}

TMachine TCouplingServices::FindSyncMachine(int32_t syncIndex)
{
    TMachine found;
    TGameLogicManager* g = gGameLogicManager;
    // The negative test matters: __MachineSyncId gives -1 for a machine without a sync object, so
    // a search for -1 would otherwise return the first such machine.
    if (!g || syncIndex < 0)
        return found;
    // Vehicles are searched first and the first match ends both loops, so the result holds at most
    // one machine.
    for (int i = 0; i < g->aGameVehicle.count && found.IsEmpty(); ++i)
    {
        TGameVehicle* v = TGameVehicle::From(g->aGameVehicle[i]);
        if (__MachineSyncId(TMachine{v, nullptr}) == syncIndex)
            found.vehicle = v;
    }
    for (int i = 0; i < g->aGameVehicleExtension.count && found.IsEmpty(); ++i)
    {
        TGameVehicleExtension* e = TGameVehicleExtension::From(g->aGameVehicleExtension[i]);
        if (__MachineSyncId(TMachine{nullptr, e}) == syncIndex)
            found.extension = e;
    }
    return found;
}

TMachine TCouplingServices::MachineInSlot(int32_t slot)
{
    // Without the machinery system the slots are the machines' own slot indices.
    TMachine found;
    TGameLogicManager* g = gGameLogicManager;
    // A negative slot, as saved for an attachment without an extension, finds nothing.
    if (!g || slot < 0)
        return found;
    // The same search order as FindSyncMachine, comparing slot indices instead of sync ids.
    for (int i = 0; i < g->aGameVehicle.count && found.IsEmpty(); ++i)
    {
        TGameVehicle* v = TGameVehicle::From(g->aGameVehicle[i]);
        if (v->SlotIndex == slot)
            found.vehicle = v;
    }
    for (int i = 0; i < g->aGameVehicleExtension.count && found.IsEmpty(); ++i)
    {
        TGameVehicleExtension* e = TGameVehicleExtension::From(g->aGameVehicleExtension[i]);
        if (e->SlotIndex == slot)
            found.extension = e;
    }
    return found;
}

void TCouplingServices::PlaySound(TName, TNode*)
{
    static bool said = false;
    Missing("TSoundPlayer::Play", &said);
}

void TCouplingServices::SetWorkerCollision(TNode* node, int on)
{
    // An installed hook takes over completely; the log line is for the case without one.
    if (gWorkerCollisionHook)
    {
        gWorkerCollisionHook(node, on);
        return;
    }
    static bool said = false;
    Missing("THiredWorker::SetCollision", &said);
}

void TCouplingServices::ClearStorage(TTradeStorage*)
{
    static bool said = false;
    Missing("TTradeStorage::Clear", &said);
}

int TCouplingServices::SaveStorage(TTradeStorage*, TGameSaveContext*)
{
    static bool said = false;
    Missing("TTradeStorage::OnSaveGame", &said);
    // Returns 1, the failure value of the save functions, because nothing was written.
    return 1;
}

int TCouplingServices::LoadStorage(TTradeStorage*, TGameSaveContext*)
{
    static bool said = false;
    Missing("TTradeStorage::OnLoadGame", &said);
    // Failure again, since the storage's data was not read.
    return 1;
}

// ---------------------------------------------------------------------------
// Roles and messages

bool __IsCouplingClient()
{
    // The host is player 0 and clients have higher ids. While a host completion is being applied
    // this answers false, so Disconnect and the like do the work locally instead of sending
    // another request. Player 2 thus normally asks, but acts during kDoneHydraulicDisconnect.
    return !sApplyingHost && gSession->IsActive() && gSession->GetLocalPlayerId() > 0;
}

bool __IsCouplingHost()
{
    return gSession->IsActive() && gSession->GetLocalPlayerId() == 0;
}

void __SendCoupling(int32_t type, int32_t machine1, int32_t machine2, TCouplingRef ref1, TCouplingRef ref2)
{
    // Silent without a session, and also while a completion is applied, so that the operations it
    // runs do not send messages of their own.
    if (!gSession->IsActive() || sApplyingHost)
        return;
    // Zeroed first, so any field not set below goes out as zero.
    TMachineCouplingMessage m{};
    m.id = kCouplingMessageId;
    m.size = sizeof(TMachineCouplingMessage);
    m.player = gSession->GetLocalPlayerId();
    m.type = type;
    m.machine1 = machine1;
    m.machine2 = machine2;
    m.ref1 = ref1;
    m.ref2 = ref2;
    gCouplingServices->SendCoupling(m);
}

int32_t __MachineSyncId(const TMachine& machine)
{
    // The sync id hangs on the machine's proxy. A machine without a proxy, or a proxy without a
    // sync object, has the id -1.
    void* proxy = machine.vehicle ? machine.vehicle->pProxy : machine.extension ? machine.extension->pProxy : nullptr;
    TSyncObject* sync = proxy ? gCouplingSeam->ProxySyncObject(proxy) : nullptr;
    return sync ? sync->GetSyncIndex() : -1;
}

void __CouplingLog(const char* key)
{
    // The key is a text name for the status log; without a game logic manager the message is
    // dropped.
    if (gGameLogicManager)
        gGameLogicManager->status.AddLogName(TName(key), 0, 0, 0);
}

float __ConnectionTimeLimit()
{
    // A running tutorial gives a fixed 20, whatever the console value says.
    if (gTutorialManager && gTutorialManager->IsRunning())
        return 20.0f;
    return sConnectionTime.GetValue().GetFloat();
}

int __HydraulicsDebug()
{
    return sHydraulicsDebug.GetValue().GetInt();
}

void __CouplingClusterLoad()
{
    TGameLogicManager* g = gGameLogicManager;
    if (!g)
        return;
    // Rebuilds the active lists in two passes. First both list heads and the links in all
    // connectors and attachments are emptied, so nothing left over can lead into the new lists.
    g->active.connectors = {nullptr, nullptr};
    g->active.attachments = {nullptr, nullptr};
    for (int i = 0; i < g->aVehicleConnector.count; ++i)
    {
        auto* c = reinterpret_cast<TVehicleConnector*>(g->aVehicleConnector[i]);
        c->pPrev = c->pNext = nullptr;
    }
    for (int i = 0; i < g->aExtensionAttachment.count; ++i)
    {
        auto* a = reinterpret_cast<TExtensionAttachment*>(g->aExtensionAttachment[i]);
        a->pPrev = a->pNext = nullptr;
    }
    // The drag links are likewise dropped.
    for (int i = 0; i < g->aHookHitch.count; ++i)
        reinterpret_cast<THookHitch*>(g->aHookHitch[i])->pDragLink = nullptr;
    // The second pass links the visible records again. It must follow the complete clearing,
    // because linking a record also writes to its neighbours, and a later clear would cut the
    // list.
    for (int i = 0; i < g->aVehicleConnector.count; ++i)
    {
        auto* c = reinterpret_cast<TVehicleConnector*>(g->aVehicleConnector[i]);
        if (c->pNode && c->pNode->IsVisible())
            c->OnVisibilityChanged(1);
    }
    for (int i = 0; i < g->aExtensionAttachment.count; ++i)
    {
        auto* a = reinterpret_cast<TExtensionAttachment*>(g->aExtensionAttachment[i]);
        if (a->GetNode() && a->GetNode()->IsVisible())
            a->OnVisible(1);
    }
}

// ---------------------------------------------------------------------------
// The message handlers

namespace
{
struct TApplying
{
    // A counter rather than a flag, so scopes may nest; the destructor lowers it on every way out
    // of the scope.
    TApplying() { ++sApplyingHost; }
    ~TApplying() { --sApplyingHost; }
};
}  // namespace

int __HandleCouplingMessage(const TMachineCouplingMessage& message)
{
    // Sync ids become local machines and each reference is tried as both of its possible kinds.
    // What does not resolve arrives as null, and __ApplyCoupling decides whether it can do without
    // it.
    const TMachine m1 = gCouplingServices->FindSyncMachine(message.machine1);
    const TMachine m2 = gCouplingServices->FindSyncMachine(message.machine2);
    return __ApplyCoupling(message.type, message.ref1.GetVehicleConnector(m1), message.ref1.GetHook(m1),
                           message.ref2.GetExtensionAttachment(m2), message.ref2.GetHookHitch(m2));
}

int __ApplyCoupling(int type, TVehicleConnector* connector, THook* hook, TExtensionAttachment* attachment,
                    THookHitch* hitch)
{
    // Messages that name just the connector, such as an uncoupling request with -1 as its second
    // machine, get the attachment the connector has recorded.
    if (!attachment && connector && connector->pExtAttachment)
        attachment = connector->pExtAttachment;
    // Saved rather than reset to zero, so a call nested inside another leaves the outer type in
    // place.
    const int32_t saved = gPendingCouplingAction;
    gPendingCouplingAction = type;
    // Stays 1 when the records a case needs were not found.
    int result = 1;
    // A client only applies completions: requests it sees are the host's own echo.
    if (type < kDoneHookDisconnect && __IsCouplingClient())
    {
        // This return skips the common end, so it has to put the saved type back itself.
        gPendingCouplingAction = saved;
        return 0;
    }
    // The split relies on the numbering: requests lie below kDoneHookDisconnect, and a new request
    // type must too, or clients would not ignore it.
    switch (type)
    {
    // Requests of a client, performed by the host.
    case kRequestHook:
        // The comma drops the operation's own result. 0 says that the records were found and the
        // operation called, not that the coupling was accepted: a Connect refused by CheckConnect
        // also gives 0.
        if (hook && hitch)
            result = (hook->Connect(hitch), 0);
        break;
    case kRequestShaft:
        if (attachment)
            result = (attachment->ShaftConnectRequest(), 0);
        break;
    case kRequestThreePoint:
        if (connector && attachment)
            result = (connector->Connect(attachment), 0);
        break;
    case kRequestAuxiliary:
        if (connector && attachment)
            result = (connector->AuxiliaryConnect(attachment), 0);
        break;
    case kRequestUncouple:
        // The reference's kind decides which of the two is set. Passing 0 lets a resting
        // three-point implement go through the lowering sequence.
        if (connector)
            result = (connector->Disconnect(0), 0);
        else if (hook)
            result = (hook->Disconnect(), 0);
        break;
    case kRequestShaftUncouple:
        if (connector)
            result = (connector->DisconnectShaft(), 0);
        break;
    // Completions of the host, applied by a client.
    default: {
        // Covers every completion below: for its lifetime the called operations run locally and
        // send nothing. Unknown types come here as well and leave the result at 1.
        TApplying applying;
        switch (type)
        {
        case kDoneHookDisconnect:
            if (hook)
                result = (hook->Disconnect(), 0);
            break;
        case kDoneHookCouple:
            if (hook && hitch)
            {
                // CoupleCompletion is called with the hitch already recorded on the hook, as in
                // the load code.
                hook->pHookHitchAttached = hitch;
                hook->CoupleCompletion(hitch);
                result = 0;
            }
            break;
        case kDoneHydraulicConnect:
            if (connector && attachment)
            {
                // A client's own Connect recorded nothing, so both directions of the link are set
                // here, before the hydraulics are told.
                connector->pExtAttachment = attachment;
                attachment->pVehConnector = connector;
                connector->HydraulicsConnected(attachment);
                result = 0;
            }
            break;
        case kDoneHydraulicDisconnect:
            // Immediate, because the host reports a finished uncoupling; with 0 the client could
            // start a lowering sequence of its own.
            if (connector)
                result = (connector->Disconnect(1), 0);
            break;
        case kDoneShaftConnect:
            if (attachment)
                result = (attachment->ShaftConnected(), 0);
            break;
        case kDoneShaftPark:
            if (attachment)
                result = (attachment->ShaftPark(), 0);
            break;
        default:
            break;
        }
    }
    }
    // Every case ends here, so the outer type is back in place before the caller goes on.
    gPendingCouplingAction = saved;
    return result;
}

int __HandleLiftStop(int32_t syncIndex, int32_t down)
{
    TMachine machine = gCouplingServices->FindSyncMachine(syncIndex);
    SArray<TVehicleConnector*, kVehicleConnectors>* connectors = machine.Connectors();
    // An unknown sync id gives an empty machine and so no list; the result is then 1.
    if (!connectors)
        return 1;
    for (int i = 0; i < connectors->count; ++i)
    {
        TVehicleConnector* c = (*connectors)[i];
        // The first connector with the lift flag takes the state and ends the search; later ones
        // are not touched. Any nonzero down means msDown.
        if (c && (c->flags & kConnectorLift))
            return __ApplyLiftState(c, down ? msDown : msUp);
    }
    return 1;
}

int __ApplyLiftState(TVehicleConnector* connector, int state)
{
    // Only the two resting states are accepted: msMovingUp or msMovingDown gives 1 and changes
    // nothing.
    if (!connector || (state != msDown && state != msUp))
        return 1;
    // Held while the state is set, so that SetMovingState sends no coupling message and does not
    // act as a client.
    TApplying applying;
    connector->SetMovingState(state);
    return 0;
}

// ---------------------------------------------------------------------------
// The machines' seam

int TCouplingRecordsSeam::ConnectorStatus(TVehicleConnector* c)
{
    // The methods of this seam use the record directly without a null test, so callers must pass
    // an existing one.
    return c->_Status;
}

TExtensionAttachment* TCouplingRecordsSeam::ConnectorAttachment(TVehicleConnector* c)
{
    return c->pExtAttachment;
}

TGameVehicle* TCouplingRecordsSeam::ConnectorVehicle(TVehicleConnector* c)
{
    return c->pVehicle;
}

void TCouplingRecordsSeam::ConnectorDisconnect(TVehicleConnector* c, int immediate)
{
    // Zero allows the lowering sequence, so the connector may still hold its implement when this
    // returns.
    c->Disconnect(immediate);
}

void TCouplingRecordsSeam::ConnectorReset(TVehicleConnector* c)
{
    c->Reset();
}

int TCouplingRecordsSeam::ConnectorHoldsLowered(TVehicleConnector* c)
{
    // Repeats the test of TVehicleConnector::HoldsLowered; a change to one has to be made in the
    // other.
    return c->Holding() && c->_Status == mcsConnected && c->Hydraulics.MovingState == msDown;
}

int TCouplingRecordsSeam::AttachmentStatus(TExtensionAttachment* a)
{
    return a->Status;
}

TGameVehicleExtension* TCouplingRecordsSeam::AttachmentExtension(TExtensionAttachment* a)
{
    return a->pExtension;
}

TVehicleConnector* TCouplingRecordsSeam::AttachmentConnector(TExtensionAttachment* a)
{
    // Null or stale links are not filtered: the caller gets the field as it stands.
    return a->pVehConnector;
}

void TCouplingRecordsSeam::AttachmentDisconnect(TExtensionAttachment* a)
{
    a->Disconnect();
}

void TCouplingRecordsSeam::AttachmentReset(TExtensionAttachment* a)
{
    a->Reset();
}

void TCouplingRecordsSeam::AttachmentAddDirt(TExtensionAttachment* a, float amount)
{
    a->AddDirt(amount);
}

void TCouplingRecordsSeam::AttachmentBrakeWheels(TExtensionAttachment* a, int parked)
{
    a->BrakeWheels(parked);
}

int TCouplingRecordsSeam::AttachmentShaftCoupled(TExtensionAttachment* a)
{
    // Compares against the one coupled state, so any other shaft state gives 0.
    return a->Shaft.Status == kShaftCoupled;
}
