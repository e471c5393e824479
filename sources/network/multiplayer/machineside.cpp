// The session's machines: the level's game vehicles and implements, and the machines' way to send
// their messages through the session.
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
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "network/multiplayer/multiplayer.h"

// A shop item record travels in the buy messages as it is stored.
static_assert(sizeof(TMachineShopItem) == kShopItemBytes);

// The one instance is built on the first call and lives until the program ends, so callers may
// keep the reference.
TMachineryMessageSide& __GetMachineryMessageSide()
{
    static TMachineryMessageSide sSide;
    return sSide;
}

// What the machines send through the session: coupling requests and completions (message 107),
// lift stops (the player message, 110) and machine action requests (108). Outside a multiplayer game
// the senders send nothing.
void TMachinerySession::SendCoupling(const TMachineCouplingMessage& m)
{
    // Both coupling references travel in packed form; Couple takes such packed values and restores
    // them with TCouplingRef::Unpack.
    TServerMachineCoupling::Send(m.type, m.machine1, m.machine2, m.ref1.Packed(), m.ref2.Packed());
}

void TMachinerySession::SendPlayerMessage(const TPlayerMessage& m)
{
    TServerMessage::Send(m.kind, m.value1, m.value2);
}

void TMachinerySession::SendAction(int32_t syncId, int32_t actionId, int32_t control, int32_t source)
{
    TServerMachineAction::Send(syncId, actionId, control, source);
}

TMachinerySession& MachinerySession()
{
    static TMachinerySession session;
    return session;
}

namespace
{
// The machine of the level's list whose proxy is the object (a machine (T) with `pProxy`), or null.
template <class T, class R>
T* FindByProxy(const MArray<R>& list, TSyncObject* object)
{
    // The object is tested in the loop condition, so a null object makes no pass and returns null
    // instead of matching a machine that has no proxy.
    for (int i = 0; object && i < list.GetCount(); ++i)
    {
        T* machine = T::From(list[i]);
        if (machine->GetSyncObject() == object)
            return machine;
    }
    return nullptr;
}

// The proxy record of the game logic's list at the index, or null.
void* ProxyRecord(TMachineProxies list, int index)
{
    // Only the lower bound is tested here; each list checks the index against its own count below.
    // A list other than kVehicles means the implements.
    if (!gGameLogicManager || index < 0)
        return nullptr;
    if (list == TMachineProxies::kVehicles)
        return index < gGameLogicManager->aGameVehicleProxy.GetCount() ? gGameLogicManager->aGameVehicleProxy[index]
                                                                        : nullptr;
    return index < gGameLogicManager->aGameVehicleExtensionProxy.GetCount()
               ? gGameLogicManager->aGameVehicleExtensionProxy[index]
               : nullptr;
}

// The machine actions of the object's vehicle or implement: their number through `count` (a
// count from the machine's data never reaches beyond the list's room).
TMachineAction* const* Actions(TSyncObject* object, int* count)
{
    // Vehicles and implements keep their actions in the same array type, so one pointer serves
    // both. The stored count is clamped: -2 becomes 0, and kMachineActions + 5 becomes
    // kMachineActions.
    SArray<TMachineAction*, kMachineActions>* list = nullptr;
    if (TGameVehicle* v = TMachineryMessageSide::FindVehicle(object))
        list = &v->aMachineAction;
    else if (TGameVehicleExtension* e = TMachineryMessageSide::FindImplement(object))
        list = &e->aMachineAction;
    *count = list ? (list->count < 0 ? 0 : (list->count > kMachineActions ? kMachineActions : list->count)) : 0;
    // Null goes together with a count of 0, so a caller that checks its index against the count
    // never reads through it.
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

TSyncObject* TMachineryMessageSide::GetLocalVehicle()
{
    TGameRecord<137>* vehicle = gGameLogicManager ? gGameLogicManager->pVehicle : nullptr;
    return vehicle ? TGameVehicle::From(vehicle)->GetSyncObject() : nullptr;
}

TSyncObject* TMachineryMessageSide::GetAttachedImplement(TSyncObject* vehicle)
{
    TGameVehicle* v = FindVehicle(vehicle);
    // Null both when the object is no vehicle of the level and when nothing is coupled at
    // connector 0.
    TGameVehicleExtension* e = v ? v->GetCoupledExtension(0) : nullptr;
    return e ? e->GetSyncObject() : nullptr;
}

int TMachineryMessageSide::GetProxyCount(TMachineProxies list)
{
    if (!gGameLogicManager)
        return 0;
    return list == TMachineProxies::kVehicles ? gGameLogicManager->aGameVehicleProxy.GetCount()
                                              : gGameLogicManager->aGameVehicleExtensionProxy.GetCount();
}

TSyncObject* TMachineryMessageSide::GetProxy(TMachineProxies list, int index)
{
    void* record = ProxyRecord(list, index);
    if (!record)
        return nullptr;
    // The proxy is itself a synchronised object, so it is returned directly; each list needs its
    // own conversion from the record.
    if (list == TMachineProxies::kVehicles)
        return TGameVehicleProxy::OfRecord(record);
    return TGameVehicleExtensionProxy::OfRecord(record);
}

bool TMachineryMessageSide::IsProxyIdle(TMachineProxies list, int index)
{
    void* record = ProxyRecord(list, index);
    // A missing record, or below a proxy without its machine, counts as idle.
    if (!record)
        return true;
    TDynamicsBody* body = nullptr;
    if (list == TMachineProxies::kVehicles)
    {
        TGameVehicle* vehicle = TGameVehicleProxy::OfRecord(record)->pVehicle;
        if (!vehicle)
            return true;
        body = vehicle->pBody;
    }
    else
    {
        TGameVehicleExtension* implement = TGameVehicleExtensionProxy::OfRecord(record)->pVehicleExtension;
        if (!implement)
            return true;
        body = implement->pBody;
    }
    // A machine that exists but has no body is not idle, unlike a missing machine, which is.
    return body && body->IsSleeping();
}

int TMachineryMessageSide::CreateMachine(const uint8_t* record)
{
    TMachineShopItem item;
    // A nonzero result from Take means the record was refused, and nothing is spawned.
    if (item.Take(record, kShopItemBytes, "TMachineryMessageSide::CreateMachine"))
        return 1;
    return MachinerySystem.SpawnMachine(1, item, nullptr);
}

int TMachineryMessageSide::AcceptPurchase(int buyer, uint8_t* record)
{
    static const char* const kMethod = "TMachineryMessageSide::AcceptPurchase";
    TMachineShopItem item;
    float price = 0.0f;
    // The manager is tested first because the payment below needs its status. The check fills in
    // both the item and the price, and a nonzero result refuses the purchase.
    if (!gGameLogicManager || __CheckPurchase(record, kShopItemBytes, &item, &price, kMethod))
        return 1;
    // Buyer 0 skips the payment here; for other buyers the price comes off the farm's money.
    if (buyer != 0)
    {
        const TName reason(item.IsVehicle() ? "locaMsgVehicle" : "locaMsgExtension");
        // The balance is compared before anything is spent: with 500 in hand and a price of 800,
        // SpendMoney isn't called. A balance equal to the price passes, and a nonzero result from
        // SpendMoney still refuses.
        if (gGameLogicManager->status.money < price || gGameLogicManager->status.SpendMoney(price, reason, item.name))
        {
            LogError(kMethod, "player %d: not enough money for '%s'", buyer, item.name.GetString());
            return 1;
        }
    }
    // The checked item replaces the caller's record, so later steps work from what was validated
    // and paid for. A refused purchase never gets this far. The sizes match by the static_assert
    // at the top.
    memcpy(record, &item, kShopItemBytes);
    return 0;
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
    // An unknown machine has a count of 0, so every index fails before the null list is touched.
    // Slots within the count may also be null.
    if (index >= 0 && index < count && actions[index])
        actions[index]->Control(value1, value2, machine, 1);
}

namespace
{
TMachine MachineOf(TSyncObject* object)
{
    // Both searches run, and the one that finds nothing leaves its member null; an object unknown
    // to the level gives a pair of nulls.
    return TMachine{TMachineryMessageSide::FindVehicle(object), TMachineryMessageSide::FindImplement(object)};
}
}  // namespace

int TMachineryMessageSide::GetKeyBlocks(TSyncObject* vehicle, TInputActionState* blocks[kKeyBlocksPerVehicle])
{
    // Cleared before the search, so the caller sees two nulls when the vehicle isn't found.
    blocks[0] = blocks[1] = nullptr;
    TGameVehicle* v = FindVehicle(vehicle);
    if (!v)
        return 0;
    blocks[0] = &v->InputState;
    blocks[1] = v->pVehicle ? &v->pVehicle->keyState : nullptr;
    // The blocks fill from the front, so the number returned is also how many leading entries are
    // valid: 2 with a drive model, otherwise 1.
    return blocks[1] ? 2 : 1;
}

// ---------------------------------------------------------------------------
// Couplings

namespace
{
// The request a host performs, or the completion a client applies.
int RequestOrDone(int request, int done)
{
    // The role of this machine decides, not the operation that arrived: a client gets the
    // completion, a host the request.
    return __IsCouplingClient() ? done : request;
}
}  // namespace

int TMachineryMessageSide::Couple(int operation, TSyncObject* a, uint16_t referenceA, TSyncObject* b,
                                  uint16_t referenceB)
{
    const TCouplingRef refA = TCouplingRef::Unpack(referenceA);
    const TCouplingRef refB = TCouplingRef::Unpack(referenceB);
    const TMachine machineA = MachineOf(a);
    // Some operations concern one machine only, so b may be null; the branches that need a second
    // part return 1 without it.
    const TMachine machineB = b ? MachineOf(b) : TMachine{nullptr, nullptr};
    switch (operation)
    {
    case kRequestHook:
    case kDoneHookCouple:
    {
        THook* hook = refA.GetHook(machineA);
        THookHitch* hitch = b ? refB.GetHookHitch(machineB) : nullptr;
        if (!hook || !hitch)
            return 1;
        // Both hook operations end here and are translated by role: a client applies
        // kDoneHookCouple, a host performs kRequestHook.
        __ApplyCoupling(RequestOrDone(kRequestHook, kDoneHookCouple), nullptr, hook, nullptr, hitch);
        return 0;
    }
    case kDoneHookDisconnect:
    {
        THook* hook = refA.GetHook(machineA);
        if (!hook)
            return 1;
        __ApplyCoupling(kDoneHookDisconnect, nullptr, hook, nullptr, nullptr);
        return 0;
    }
    case kRequestThreePoint:
    case kRequestAuxiliary:
    case kDoneHydraulicConnect:
    {
        TVehicleConnector* connector = refA.GetVehicleConnector(machineA);
        TExtensionAttachment* attachment = b ? refB.GetExtensionAttachment(machineB) : nullptr;
        if (!connector || !attachment)
            return 1;
        // The operation is passed on as it came, without the translation by role that hooks get.
        __ApplyCoupling(operation, connector, nullptr, attachment, nullptr);
        return 0;
    }
    case kRequestUncouple:
    case kDoneHydraulicDisconnect:
    case kRequestShaftUncouple:
    {
        TVehicleConnector* connector = refA.GetVehicleConnector(machineA);
        if (!connector)
            return 1;
        // A shaft uncoupling keeps its own operation. The other two are translated by role:
        // kRequestUncouple becomes kDoneHydraulicDisconnect on a client, and on a host either one
        // becomes kRequestUncouple.
        const int type =
            operation == kRequestShaftUncouple ? kRequestShaftUncouple : RequestOrDone(kRequestUncouple, kDoneHydraulicDisconnect);
        __ApplyCoupling(type, connector, nullptr, nullptr, nullptr);
        return 0;
    }
    case kRequestShaft:
    case kDoneShaftConnect:
    case kDoneShaftPark:
    {
        // For shafts the first reference names the implement's attachment, not a vehicle
        // connector, and the second machine plays no part.
        TExtensionAttachment* attachment = refA.GetExtensionAttachment(machineA);
        if (!attachment)
            return 1;
        __ApplyCoupling(operation, nullptr, nullptr, attachment, nullptr);
        return 0;
    }
    default:
        // An unknown operation changes nothing and reports failure.
        return 1;
    }
}

int TMachineryMessageSide::MoveHydraulics(TSyncObject* machine, int mode)
{
    TGameVehicle* v = FindVehicle(machine);
    if (!v)
        return 1;
    // The count is capped at the array's room; a negative one simply gives no pass, and the method
    // returns 1.
    const int count = v->aVehicleConnector.count < kVehicleConnectors ? v->aVehicleConnector.count : kVehicleConnectors;
    for (int i = 0; i < count; ++i)
    {
        TVehicleConnector* c = v->aVehicleConnector[i];
        // Slots may be null. The search stops at the first lift: with lifts at connectors 1 and 3,
        // only the one at 1 moves.
        if (c && (c->flags & kConnectorLift))
        {
            __ApplyLiftState(c, mode);
            return 0;
        }
    }
    return 1;
}
