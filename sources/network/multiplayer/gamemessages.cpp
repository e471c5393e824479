// The game's event messages: buying machines, couplings, machine actions, the day, doors and
// hydraulics, key states, trade storages and items, carrying and the players' bodies. A client
// sends its request to the server; the server carries it out or relays it to the other players.
// The server applies a client's request only to objects that client may move.
#include <climits>
#include <cstring>

#include "core/system/log.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/syncobject.h"
#include "network/multiplayer/farmmethods.h"
#include "network/multiplayer/multiplayergame.h"
#include "network/multiplayer/sessionparts.h"

TLink<TMultiPlayerMachineMethods> gMultiPlayerMachines("TMultiPlayerMachineMethods");
TLink<TMultiPlayerEconomyMethods> gMultiPlayerEconomy("TMultiPlayerEconomyMethods");

namespace
{
TMultiPlayerMachineMethods* Machines()
{
    return gMultiPlayerMachines.operator->();
}

TMultiPlayerEconomyMethods* Economy()
{
    return gMultiPlayerEconomy.operator->();
}

// A message of the local player to the server; 1 outside a session.
template <class T, class Fill>
int SendFromLocalPlayer(int id, Fill fill)
{
    TMultiPlayerManager* m = Session();
    if (!m->IsActive())
        return 1;
    T message = __NewMessage<T>(id, m->localPlayerId);
    fill(message);
    message.SendToServer(int(sizeof(message)));
    return 0;
}

// The message under the id of its client form, to the slots the filter lets through.
template <class T>
void Relay(T message, int id, uint32_t filter, int playerId)
{
    message.id = uint16_t(id);
    message.SendToClients(filter, playerId, int(sizeof(message)));
}

// The object a player's request names: known, and controlled by that player (or, where `free` is
// set, by nobody).
TSyncObject* RequestTarget(int32_t syncIndex, int32_t playerId, bool free)
{
    TSyncObject* object = Session()->FindSyncObject(syncIndex);
    if (!object)
        return nullptr;
    const int32_t controller = object->GetControlPlayerId();
    return controller == playerId || (free && controller == -1) ? object : nullptr;
}

// A door change of ServerMessage and ClientMessage type 1: 0 done, 1 no such door.
int ApplyDoor(int32_t door, int32_t value)
{
    if (door < 0 || door >= Economy()->GetDoorCount())
        return 1;
    if (value != 0)
        Economy()->RequestDoorOpen(door);
    else
        Economy()->RequestDoorClose(door);
    return 0;
}

// A storage and sub-storage (0xFFFF: the storage itself, -1 to the economy) the economy keeps, and
// an amount whose units can be told: 0 and the sub-storage index, or 1.
int StorageOf(const TTradeSyncMessage& message, int* subStorage)
{
    const int storage = message.GetStorage();
    const int sub = message.GetSubStorage();
    if (storage >= Economy()->GetStorageCount() || message.amount == INT_MIN)
        return 1;
    if (sub != 0xFFFF && sub >= Economy()->GetSubStorageCount(storage))
        return 1;
    *subStorage = sub == 0xFFFF ? -1 : sub;
    return 0;
}

// The figure of the level whose synchronised object it is, or null.
TFPPlayer* FigureOf(TSyncObject* object)
{
    if (!gGameLogicManager || !object)
        return nullptr;
    for (int i = 0; i < gGameLogicManager->aFPPlayer.GetCount(); ++i)
    {
        TFPPlayer* figure = reinterpret_cast<TFPPlayer*>(gGameLogicManager->aFPPlayer[i]);
        if (figure->GetSyncObject() == object)
            return figure;
    }
    return nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------
// Buying machines

int TServerBuyMachine::Send(const TMachineShopItem& item)
{
    // The record travels as it is stored.
    return SendFromLocalPlayer<TServerBuyMachine>(
        kServerBuyMachine, [&](TServerBuyMachine& m) { memcpy(m.shopItem, static_cast<const void*>(&item), kShopItemBytes); });
}

int TServerBuyMachine::Process(TNetworkMessage* packet)
{
    // Everybody but the buyer creates the machine, the host's own connection included. The buyer is
    // the connection's player, and what is created is the level's machine with the buyer's checked
    // selection, paid by the farm.
    TServerBuyMachine message = Received<TServerBuyMachine>(packet);
    const int buyer = Session()->FindSenderSlot(int(packet->peerId));
    if (buyer < 0 || buyer != message.playerId || Machines()->AcceptPurchase(buyer, message.shopItem) != 0)
        return 1;
    Relay(message, kClientBuyMachine, kSendNotPlayer, message.playerId);
    return 0;
}

int TClientBuyMachine::Process(TNetworkMessage* packet)
{
    const TClientBuyMachine message = Received<TClientBuyMachine>(packet);
    if (!Session()->GetPlayer(uint32_t(message.playerId)))
        return 1;
    return Machines()->CreateMachine(message.shopItem);
}

// ---------------------------------------------------------------------------
// Couplings

int TServerMachineCoupling::Send(int operation, int syncIndexA, int syncIndexB, uint16_t referenceA,
                                 uint16_t referenceB)
{
    return SendFromLocalPlayer<TServerMachineCoupling>(kServerMachineCoupling, [&](TServerMachineCoupling& m) {
        m.operation = operation;
        m.syncIndexA = syncIndexA;
        m.syncIndexB = syncIndexB;
        m.referenceA = referenceA;
        m.referenceB = referenceB;
    });
}

namespace
{
// The coupling operations the messages carry: the requests a client sends (the server carries
// them out) and the completions of the host's machines that clients apply; whether they act on a
// second machine.
struct TCouplingOperation
{
    int operation;
    bool twoMachines;
};
const TCouplingOperation kCouplings[] = {
    {kCouplingHookConnect, true},          {kCouplingShaftRequest, false},       {kCouplingConnectorConnect, true},
    {kCouplingAttachInPlace, true},        {kCouplingUncoupleAll, false},        {kCouplingConnectorShaft, false},
    {kCouplingHookUncoupled, false},       {kCouplingHookCoupled, true},         {kCouplingHydraulicsCoupled, true},
    {kCouplingConnectorUncoupled, false},  {kCouplingShaftConnected, false},     {kCouplingShaftDisconnected, false},
};

// The entry of an operation within [first, last], or null.
const TCouplingOperation* FindCoupling(int operation, int first, int last)
{
    if (operation < first || operation > last)
        return nullptr;
    for (const TCouplingOperation& c : kCouplings)
        if (c.operation == operation)
            return &c;
    return nullptr;
}

// Carries out the operation on the machines' parts: 0 done, 1 when a part is missing.
int Couple(const TCouplingOperation& c, const TCouplingMessage& message, TSyncObject* a, TSyncObject* b)
{
    if (c.twoMachines && !b)
        return 1;
    return Machines()->Couple(c.operation, a, message.referenceA, c.twoMachines ? b : nullptr,
                              c.twoMachines ? message.referenceB : uint16_t(0));
}
}  // namespace

int TServerMachineCoupling::Process(TNetworkMessage* packet)
{
    const TServerMachineCoupling message = Received<TServerMachineCoupling>(packet);
    const TCouplingOperation* c = FindCoupling(message.operation, kCouplingHookConnect, kCouplingConnectorShaft);
    if (!c)
    {
        // The notices of the host's machines go to the other players; nobody else sends any.
        if (message.playerId != 0)
            return 1;
        Relay(message, kClientMachineCoupling, kSendRelay, message.playerId);
        return 0;
    }
    // A request: on the sender's machines, or on machines nobody drives.
    TSyncObject* a = RequestTarget(message.syncIndexA, message.playerId, true);
    TSyncObject* b = c->twoMachines ? RequestTarget(message.syncIndexB, message.playerId, true) : nullptr;
    if (!a || (c->twoMachines && !b))
        return 1;
    return Couple(*c, message, a, b);
}

int TClientMachineCoupling::Process(TNetworkMessage* packet)
{
    const TClientMachineCoupling message = Received<TClientMachineCoupling>(packet);
    const TCouplingOperation* c =
        FindCoupling(message.operation, kCouplingHookUncoupled, kCouplingShaftDisconnected);
    TMultiPlayerManager* m = Session();
    TSyncObject* a = c && m->GetPlayer(uint32_t(message.playerId)) ? m->FindSyncObject(message.syncIndexA) : nullptr;
    if (!a)
        return 1;
    return Couple(*c, message, a, c->twoMachines ? m->FindSyncObject(message.syncIndexB) : nullptr);
}

// ---------------------------------------------------------------------------
// Machine actions

int TServerMachineAction::Send(int syncIndex, int action, int value1, int value2)
{
    return SendFromLocalPlayer<TServerMachineAction>(kServerMachineAction, [&](TServerMachineAction& m) {
        m.syncIndex = syncIndex;
        m.action = action;
        m.value1 = value1;
        m.value2 = value2;
    });
}

int TServerMachineAction::Process(TNetworkMessage* packet)
{
    // The action's effect travels in the machine's synchronised state: nothing is relayed.
    const TServerMachineAction message = Received<TServerMachineAction>(packet);
    TSyncObject* object = RequestTarget(message.syncIndex, message.playerId, false);
    if (!object)
        return 1;
    const TName syncClass = object->GetSyncClass();
    if (syncClass != kVehicleClass && syncClass != kImplementClass)
        return 1;
    if (message.action < 0 || message.action >= Machines()->GetActionCount(object))
        return 1;
    Machines()->ControlAction(object, message.action, message.value1, message.value2);
    return 0;
}

// ---------------------------------------------------------------------------
// The day, doors and hydraulics

int TServerMessage::Send(int type, int index, int value)
{
    return SendFromLocalPlayer<TServerMessage>(kServerMessage, [&](TServerMessage& m) {
        m.type = type;
        m.index = index;
        m.value = value;
    });
}

int TServerMessage::Process(TNetworkMessage* packet)
{
    const TServerMessage message = Received<TServerMessage>(packet);
    switch (message.type)
    {
    case kMessageNextDay:
        if (gGameLogicManager)
            gGameLogicManager->status.NextDay();
        return 0;
    case kMessageDoor:
        if (message.index < 0 || message.index >= Economy()->GetDoorCount())
            return 1;
        // The host has moved its door already.
        if (message.playerId != 0)
            ApplyDoor(message.index, message.value);
        break;
    case kMessageHydraulics:
        // Only the player who drives the vehicle moves its hydraulics.
        if (!RequestTarget(message.index, message.playerId, false))
            return 1;
        break;
    default:
        return 1;
    }
    Relay(message, kClientMessage, kSendRelay, message.playerId);
    return 0;
}

int TClientMessage::Process(TNetworkMessage* packet)
{
    const TClientMessage message = Received<TClientMessage>(packet);
    if (!Session()->GetPlayer(uint32_t(message.playerId)))
        return 1;
    if (message.type == kMessageDoor)
        return ApplyDoor(message.index, message.value);
    if (message.type != kMessageHydraulics)
        return 1;
    TSyncObject* object = Session()->FindSyncObject(message.index);
    if (!object)
        return 1;
    return Machines()->MoveHydraulics(object, message.value != 0 ? 0 : 2);
}

// ---------------------------------------------------------------------------
// Key states

int TServerKeyInfo::Process(TNetworkMessage* packet)
{
    // The host drives remote players' vehicles and bodies with their keys.
    const TServerKeyInfo message = Received<TServerKeyInfo>(packet);
    if (message.blockCount < 0 || message.blockCount > kKeyBlocks)
        return 1;
    TSyncObject* object = RequestTarget(message.syncIndex, message.playerId, false);
    if (!object)
        return 1;
    const TName syncClass = object->GetSyncClass();
    if (syncClass == kVehicleClass)
    {
        // A vehicle whose drive model keeps no block of its own takes the first block alone.
        TInputActionState* blocks[kKeyBlocksPerVehicle] = {};
        Machines()->GetKeyBlocks(object, blocks);
        if (!blocks[0])
            return 1;
        for (TInputActionState* block : blocks)
            if (block)
                block->ClearBits(-1, 1);
        for (int i = 0; i < kKeyBlocksPerVehicle; ++i)
            if (blocks[i])
                blocks[i]->Merge(message.blocks[i]);
        return 0;
    }
    if (syncClass == kPlayerClass)
    {
        TFPPlayer* figure = FigureOf(object);
        if (!figure)
            return 1;
        figure->keyState.Merge(message.blocks[0]);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Trade storages and items

int TServerTradeSync::Send(int storage, int subStorage, int amount, uint32_t item)
{
    if (!Session()->IsActive())
        return 1;
    TServerTradeSync message = __NewMessage<TServerTradeSync>(kServerTradeSync, 0);
    message.SetStorage(storage, subStorage < 0 ? 0xFFFF : subStorage);
    message.amount = amount;
    message.item = item;
    message.SendToServer(int(sizeof(message)));
    return 0;
}

int TServerTradeSync::Process(TNetworkMessage* packet)
{
    // Every client applies it, the sender and the host's own connection included.
    const TServerTradeSync message = Received<TServerTradeSync>(packet);
    int subStorage = -1;
    if (StorageOf(message, &subStorage) != 0)
        return 1;
    TClientTradeSync relay;
    memcpy(static_cast<void*>(&relay), &message, sizeof(relay));
    relay.id = kClientTradeSync;
    relay.SendToClients(0, -1, int(sizeof(relay)));
    return 0;
}

int TClientTradeSync::Process(TNetworkMessage* packet)
{
    const TClientTradeSync message = Received<TClientTradeSync>(packet);
    int subStorage = -1;
    if (StorageOf(message, &subStorage) != 0)
        return 1;
    if (message.amount <= 0)
        Economy()->StorageRemove(message.GetStorage(), subStorage, -message.amount);
    else
        Economy()->StorageAdd(message.GetStorage(), subStorage, message.amount, TName::FromValue(int32_t(message.item)));
    return 0;
}

int TServerTradeItemSync::Send(const TMatrix& world, int itemId)
{
    TMultiPlayerManager* m = Session();
    if (!m->IsActive())
        return 1;
    TServerTradeItemSync message = __NewMessage<TServerTradeItemSync>(kServerTradeItemSync, 0);
    message.SetMatrix(world);
    message.itemId = itemId;
    message.senderId = m->localPlayerId;
    message.SendToServer(int(sizeof(message)));
    return 0;
}

int TServerTradeItemSync::Process(TNetworkMessage* packet)
{
    // The header holds the matrix: the sender is the slot of the connection it came from.
    TServerTradeItemSync message = Received<TServerTradeItemSync>(packet);
    const int sender = Session()->FindSenderSlot(int(packet->peerId));
    if (sender < 0)
        return 1;
    message.senderId = sender;
    TClientTradeItemSync relay;
    memcpy(static_cast<void*>(&relay), &message, sizeof(relay));
    relay.id = kClientTradeItemSync;
    relay.SendToClients(kSendRelay, sender, int(sizeof(relay)));
    return 0;
}

int TClientTradeItemSync::Process(TNetworkMessage* packet)
{
    const TClientTradeItemSync message = Received<TClientTradeItemSync>(packet);
    const TMatrix world = message.GetMatrix();
    if (!__IsFiniteMatrix(world))
    {
        LogError("TClientTradeItemSync::Process", "item %d: not a world matrix", message.itemId);
        return 1;
    }
    if (Economy()->PlaceItem(message.itemId, world) != 0)
    {
        LogMessage("TClientTradeItemSync::Process", "item: null ");
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Carrying

int TServerHoldSync::Send(TName itemClass, int itemId, int operation, int value, const TMatrix& world)
{
    TMultiPlayerManager* m = Session();
    if (!m->IsActive())
        return 1;
    TServerHoldSync message = __NewMessage<TServerHoldSync>(kServerHoldSync, m->localPlayerId);
    message.itemClass = itemClass;
    message.itemId = itemId;
    message.operation = operation;
    message.value = value;
    message.world = world;
    // The host's new items go to its clients, a client's carrying to the server.
    if (operation == kHoldCreate)
        message.SendToClients(kSendNotHost, m->localPlayerId, int(sizeof(message)));
    else
        message.SendToServer(int(sizeof(message)));
    return 0;
}

int TServerHoldSync::Process(TNetworkMessage* packet)
{
    const TServerHoldSync message = Received<TServerHoldSync>(packet);
    const int sender = message.playerId;
    if (!Session()->GetPlayer(uint32_t(sender)))
        return 1;
    switch (message.operation)
    {
    case kHoldCreate:
        // Only the host creates items (on a client: what came from the host).
        if (sender != 0 || !__IsFiniteMatrix(message.world))
            return 1;
        Economy()->CreateItem(message.itemClass, message.world, message.value, message.itemId);
        return 0;
    case kHoldCarry1:
    case kHoldCarry2:
        return Economy()->Carry(sender, message.operation, message.itemId, message.value);
    case kHoldRelease:
        Economy()->CarryRelease(sender);
        return 0;
    default:
        return 1;
    }
}

// ---------------------------------------------------------------------------
// Players' bodies

int TServerPlayerPos::Send(const TMatrix& world)
{
    return SendFromLocalPlayer<TServerPlayerPos>(kServerPlayerPos, [&](TServerPlayerPos& m) { m.world = world; });
}

int TServerPlayerPos::Process(TNetworkMessage* packet)
{
    const TServerPlayerPos message = Received<TServerPlayerPos>(packet);
    TFPPlayer* figure = FigureOf(Session()->GetPlayerObject(message.playerId));
    if (!figure || !__IsFiniteMatrix(message.world))
        return 1;
    // A guest's figure stays hidden on the host until its player first comes on foot: then the host
    // shows it and moves it with the input the player's sync brings.
    if (!figure->active)
        figure->Activate();
    figure->SetWorldMatrix(message.world);
    return 0;
}
