// The game messages' machines: the level's game vehicles and implements, and the machines' way to
// send their messages through the session.
#include "network/multiplayer/machineside.h"

#include "ageia/dynamics.h"
#include "core/system/log.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "network/multiplayer/gamemessages.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineseams.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "network/multiplayer/multiplayer.h"

TMachineryMessageSide gMachineryMessageSide;

// What the machines send through the session: coupling requests and completions (message 107),
// lift stops (the player message, 110) and machine action requests (108). Installed when the
// program starts; outside a multiplayer game the machines send nothing.
namespace
{
class TSessionCouplingServices : public TCouplingServices
{
public:
    void SendCoupling(const TMachineCouplingMessage& m) override
    {
        TServerMachineCoupling::Send(m.type, m.machine1, m.machine2, m.ref1.Packed(), m.ref2.Packed());
    }
    void SendPlayerMessage(const TPlayerMessage& m) override { TServerMessage::Send(m.kind, m.value1, m.value2); }
};

class TSessionActionServices : public TMachineActionServices
{
public:
    void SendAction(int32_t syncId, int32_t actionId, int32_t control, int32_t source) override
    {
        TServerMachineAction::Send(syncId, actionId, control, source);
    }
};

TSessionCouplingServices sCoupling;
TSessionActionServices sActions;

// The session's objects of the machines' proxy records; other records go to the resolver before.
TSyncObject* (*sOtherRecords)(int classId, void* record) = nullptr;

TSyncObject* ResolveMachineRecord(int classId, void* record)
{
    if (classId == kGameVehicleProxyClassId)
        return record ? TGameVehicleProxy::OfRecord(record) : nullptr;
    if (classId == kGameVehicleExtensionProxyClassId)
        return record ? TGameVehicleExtensionProxy::OfRecord(record) : nullptr;
    return sOtherRecords ? sOtherRecords(classId, record) : nullptr;
}

struct TInstall
{
    TInstall()
    {
        gCouplingServices = &sCoupling;
        gMachineActionServices = &sActions;
        sOtherRecords = gSyncRecordResolver;
        gSyncRecordResolver = ResolveMachineRecord;
    }
} sInstall;
}  // namespace

namespace
{
TSyncObject* ProxyObject(void* proxy)
{
    return proxy ? gCouplingSeam->ProxySyncObject(proxy) : nullptr;
}

// The machine of the level's list whose proxy is the object (a machine (T) with `pProxy`), or null.
template <class T, class R>
T* FindByProxy(const MArray<R>& list, TSyncObject* object)
{
    for (int i = 0; object && i < list.GetCount(); ++i)
    {
        T* machine = T::From(list[i]);
        if (ProxyObject(machine->pProxy) == object)
            return machine;
    }
    return nullptr;
}

// The body of the machine when it is one of the list's, else null.
template <class T, class R>
TDynamicsBody* BodyIn(const MArray<R>& list, void* machine)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (static_cast<void*>(list[i]) == machine)
            return T::From(machine)->pBody;
    return nullptr;
}

// The machine actions of the object's vehicle or implement: their number through `count` (a
// count from the machine's data never reaches beyond the list's room).
TMachineAction* const* Actions(TSyncObject* object, int* count)
{
    SArray<TMachineAction*, kMachineActions>* list = nullptr;
    if (TGameVehicle* v = TMachineryMessageSide::FindVehicle(object))
        list = &v->aMachineAction;
    else if (TGameVehicleExtension* e = TMachineryMessageSide::FindImplement(object))
        list = &e->aMachineAction;
    *count = list ? (list->count < 0 ? 0 : (list->count > kMachineActions ? kMachineActions : list->count)) : 0;
    return list ? list->begin() : nullptr;
}
}  // namespace

TGameVehicle* TMachineryMessageSide::FindVehicle(TSyncObject* object)
{
    return gGameLogicManager ? FindByProxy<TGameVehicle>(gGameLogicManager->aGameVehicle, object) : nullptr;
}

TGameVehicleExtension* TMachineryMessageSide::FindImplement(TSyncObject* object)
{
    return gGameLogicManager ? FindByProxy<TGameVehicleExtension>(gGameLogicManager->aGameVehicleExtension, object)
                             : nullptr;
}

TSyncObject* TMachineryMessageSide::GetAttachedImplement(TSyncObject* vehicle)
{
    TGameVehicle* v = FindVehicle(vehicle);
    TGameVehicleExtension* e = v ? v->GetCoupledExtension(0) : nullptr;
    return e ? ProxyObject(e->pProxy) : nullptr;
}

int TMachineryMessageSide::CreateMachine(const void* shopItem)
{
    TMachineShopItem item;
    if (item.Take(shopItem, kShopItemBytes, "TMachineryMessageSide::CreateMachine"))
        return 1;
    return MachinerySystem.SpawnMachine(1, item, nullptr);
}

int TMachineryMessageSide::AcceptPurchase(int buyer, void* shopItem)
{
    static const char* const kMethod = "TMachineryMessageSide::AcceptPurchase";
    TMachineShopItem item;
    float price = 0.0f;
    if (!gGameLogicManager || __CheckPurchase(shopItem, kShopItemBytes, &item, &price, kMethod))
        return 1;
    if (buyer != 0)
    {
        const TName reason(item.IsVehicle() ? "locaMsgVehicle" : "locaMsgExtension");
        if (gGameLogicManager->status.money < price || gGameLogicManager->status.SpendMoney(price, reason, item.name))
        {
            LogError(kMethod, "player %d: not enough money for '%s'", buyer, item.name.GetString());
            return 1;
        }
    }
    memcpy(shopItem, &item, kShopItemBytes);
    return 0;
}

int TMachineryMessageSide::IsAtRest(void* machine)
{
    if (!machine || !gGameLogicManager)
        return 0;
    TDynamicsBody* body = BodyIn<TGameVehicle>(gGameLogicManager->aGameVehicle, machine);
    if (!body)
        body = BodyIn<TGameVehicleExtension>(gGameLogicManager->aGameVehicleExtension, machine);
    return body && body->IsSleeping() ? 1 : 0;
}

int TMachineryMessageSide::GetActionCount(TSyncObject* machine)
{
    int count = 0;
    Actions(machine, &count);
    return count;
}

void TMachineryMessageSide::ControlAction(TSyncObject* machine, int index, int value1, int value2)
{
    int count = 0;
    TMachineAction* const* actions = Actions(machine, &count);
    if (index >= 0 && index < count && actions[index])
        gCouplingSeam->ActionControl(actions[index], value1, value2, machine, 1);
}

namespace
{
TMachine MachineOf(TSyncObject* object)
{
    return TMachine{TMachineryMessageSide::FindVehicle(object), TMachineryMessageSide::FindImplement(object)};
}
}  // namespace

void* TMachineryMessageSide::GetHook(TSyncObject* machine, uint16_t reference)
{
    return TCouplingRef::Unpack(reference).GetHook(MachineOf(machine));
}

void* TMachineryMessageSide::GetHookHitch(TSyncObject* machine, uint16_t reference)
{
    return TCouplingRef::Unpack(reference).GetHookHitch(MachineOf(machine));
}

void* TMachineryMessageSide::GetVehicleConnector(TSyncObject* machine, uint16_t reference)
{
    return TCouplingRef::Unpack(reference).GetVehicleConnector(MachineOf(machine));
}

void* TMachineryMessageSide::GetExtensionAttachment(TSyncObject* machine, uint16_t reference)
{
    return TCouplingRef::Unpack(reference).GetExtensionAttachment(MachineOf(machine));
}

int TMachineryMessageSide::GetKeyBlocks(TSyncObject* vehicle, TInputActionState* blocks[kKeyBlocksPerVehicle])
{
    blocks[0] = blocks[1] = nullptr;
    TGameVehicle* v = FindVehicle(vehicle);
    if (!v)
        return 0;
    blocks[0] = &v->InputState;
    blocks[1] = v->pVehicle ? &v->pVehicle->keyState : nullptr;
    return blocks[1] ? 2 : 1;
}

// ---------------------------------------------------------------------------
// Couplings

namespace
{
TVehicleConnector* Connector(void* c)
{
    return static_cast<TVehicleConnector*>(c);
}

TExtensionAttachment* Attachment(void* a)
{
    return static_cast<TExtensionAttachment*>(a);
}

// The request a host performs, or the completion a client applies.
int RequestOrDone(int request, int done)
{
    return __IsCouplingClient() ? done : request;
}
}  // namespace

void TMachineryMessageSide::HookConnect(void* hook, void* hitch)
{
    __ApplyCoupling(RequestOrDone(kRequestHook, kDoneHookCouple), nullptr, static_cast<THook*>(hook), nullptr,
                    static_cast<THookHitch*>(hitch));
}

void TMachineryMessageSide::HookUncouple(void* hook)
{
    __ApplyCoupling(kDoneHookDisconnect, nullptr, static_cast<THook*>(hook), nullptr, nullptr);
}

void TMachineryMessageSide::ConnectorConnect(void* connector, void* attachment)
{
    __ApplyCoupling(kRequestThreePoint, Connector(connector), nullptr, Attachment(attachment), nullptr);
}

void TMachineryMessageSide::ConnectorConnectHydraulics(void* connector, void* attachment)
{
    __ApplyCoupling(kDoneHydraulicConnect, Connector(connector), nullptr, Attachment(attachment), nullptr);
}

void TMachineryMessageSide::ConnectorAttachInPlace(void* connector, void* attachment)
{
    __ApplyCoupling(kRequestAuxiliary, Connector(connector), nullptr, Attachment(attachment), nullptr);
}

void TMachineryMessageSide::ConnectorUncoupleAll(void* connector)
{
    __ApplyCoupling(RequestOrDone(kRequestUncouple, kDoneHydraulicDisconnect), Connector(connector), nullptr,
                    nullptr, nullptr);
}

void TMachineryMessageSide::ConnectorSwitchShaft(void* connector)
{
    __ApplyCoupling(kRequestShaftUncouple, Connector(connector), nullptr, nullptr, nullptr);
}

void TMachineryMessageSide::ShaftRequest(void* attachment)
{
    __ApplyCoupling(kRequestShaft, nullptr, nullptr, Attachment(attachment), nullptr);
}

void TMachineryMessageSide::ShaftConnect(void* attachment)
{
    __ApplyCoupling(kDoneShaftConnect, nullptr, nullptr, Attachment(attachment), nullptr);
}

void TMachineryMessageSide::ShaftDisconnect(void* attachment)
{
    __ApplyCoupling(kDoneShaftPark, nullptr, nullptr, Attachment(attachment), nullptr);
}

void* TMachineryMessageSide::GetHydraulicsConnector(TSyncObject* machine)
{
    TGameVehicle* v = FindVehicle(machine);
    if (!v)
        return nullptr;
    const int count = v->aVehicleConnector.count < kVehicleConnectors ? v->aVehicleConnector.count : kVehicleConnectors;
    for (int i = 0; i < count; ++i)
    {
        TVehicleConnector* c = v->aVehicleConnector[i];
        if (c && (c->flags & kConnectorLift))
            return c;
    }
    return nullptr;
}

void TMachineryMessageSide::MoveHydraulics(void* connector, int mode)
{
    __ApplyLiftState(Connector(connector), mode);
}
