// The game's event messages: a hosted session with raw clients in slots 1 and up, whose requests
// the server carries out, refuses or relays, and a client's handlers fed with what the host sends;
// the machines, the economy and the game are recording fakes.
#include <climits>
#include <cmath>

#include "engine/system/log_capture.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "multiplayer_fixture.h"
#include "network/multiplayer/machineside.h"
#include "network/multiplayer/texts.h"

namespace
{
// A coupling reference to the part in `slot`.
uint16_t Ref(int slot)
{
    return uint16_t(slot << 8);
}

TMatrix At(float x)
{
    TMatrix m;
    m.SetIdentity();
    m.m[3][0] = x;
    return m;
}

// The table of messages: every id the game registers, with its length and the side it is
// dispatched on; no other id has a row.
TEST(GameMessageTable, EveryMessageHasItsRowOnItsSide)
{
    gMultiPlayerGameManager->RegisterMessages();
    struct TRow
    {
        int id;
        uint32_t size;
        uint32_t flags;
    };
    const uint32_t c = kMessageToClient, s = kMessageToServer, v = kMessageVariable;
    const TRow rows[] = {
        {1, 64, c},     {2, 12, c},       {3, 44, c},       {4, 12, c},      {5, 76, c},     {6, 8, c},
        {7, 12, c},     {8, 12, c},       {9, 12, c},       {10, 400, c},    {11, 24, c},    {14, 20, c},
        {15, 1160, c | v}, {16, 36, c | v}, {17, 268, c},   {18, 32, c | v}, {19, 16, c},    {20, 76, c},
        {101, 12, s},   {102, 84, s | v}, {103, 12, s},     {104, 12, s},    {105, 12, s},   {106, 400, s},
        {107, 24, s},   {108, 24, s},     {110, 20, s},     {111, 8, s | v}, {112, 36, s | v}, {113, 268, s},
        {114, 208, s},  {115, 16, s},     {116, 76, s},     {117, 88, s | c}, {118, 72, s},
    };
    ASSERT_EQ(std::size(rows), 35u);
    int registered = 0;
    for (int id = 0; id < kMultiPlayerMessageIds; ++id)
        registered += gMultiPlayerManager->GetMessageEntry(id).handler != nullptr;
    EXPECT_EQ(registered, 35);
    for (const TRow& row : rows)
    {
        const TMultiPlayerMessageEntry& entry = gMultiPlayerManager->GetMessageEntry(row.id);
        SCOPED_TRACE(row.id);
        EXPECT_NE(entry.handler, nullptr);
        EXPECT_EQ(entry.size, row.size);
        EXPECT_EQ(entry.flags & (c | s | v), row.flags);
    }
}

// A hosted game with raw clients; the tractor and the plough are the first client's (slot 1 unless
// said otherwise), the trailer the second's, the cart nobody's; bodies are the players' objects.
class GameMessageTest : public MultiPlayerTest
{
protected:
    void SetUp() override
    {
        MultiPlayerTest::SetUp();
        tractor.syncClass = trailer.syncClass = TName("TGameVehicle");
        plough.syncClass = cart.syncClass = TName("TGameVehicleExtension");
        for (TTestSyncObject* o : {&tractor, &plough, &trailer, &cart})
            session->AddSyncObject(o);
        for (TTestSyncObject& body : bodies)
        {
            body.syncClass = TName("TFPPlayer");
            session->AddSyncObject(&body);
            session->AddPlayerObject(&body);
        }
    }
    // The host and `n` raw clients in slots 1..n; the machines given to their drivers.
    void Start(int n, int driver = 1, int other = 2)
    {
        Host();
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(SlotOf(Join()), i + 1);
        tractor.SetControlPlayerId(driver);
        plough.SetControlPlayerId(driver);
        trailer.SetControlPlayerId(other);
        for (int i = 0; i <= n; ++i)
            bodies[i].SetControlPlayerId(i);
    }
    TRawClient* Client(int slot) { return clients[size_t(slot - 1)]; }
    template <class T>
    void SendFrom(int slot, T message)
    {
        message.playerId = slot;
        Client(slot)->Send(message);
    }
    // Everything sent before a chat line from that slot (0: the host) has been handled by the
    // server and has reached every client, the host's own connection included.
    void Barrier(int slot)
    {
        const std::string text = "barrier " + std::to_string(++barriers);
        if (slot == 0)
        {
            SUniString<kChatCharacters> wide;
            __SetTextCut(wide, text.c_str());
            ASSERT_EQ(TServerChat::Send(wide.GetString()), 0);
        }
        else
        {
            TServerChat chat = __NewMessage<TServerChat>(kServerChat, slot);
            __SetTextCut(chat.text, text.c_str());
            Client(slot)->Send(chat);
        }
        ASSERT_TRUE(FrameUntil([&] {
            for (TRawClient* c : clients)
            {
                bool heard = false;
                for (const std::string& p : c->Received(kClientChat))
                {
                    TClientChat chat;
                    memcpy(static_cast<void*>(&chat), p.data(), sizeof(chat));
                    heard = heard || TRecordingGame::Narrow(chat.text.GetString()) == text;
                }
                if (!heard)
                    return false;
            }
            return game.Has("text " + text);
        }));
    }
    // The slots whose clients received messages with that id since the counts were taken.
    std::string Reached(int id, const std::vector<size_t>& before) const
    {
        std::string slots;
        for (size_t i = 0; i < clients.size(); ++i)
            if (clients[i]->Received(id).size() > before[i])
                slots += (slots.empty() ? "" : " ") + std::to_string(i + 1);
        return slots;
    }
    std::vector<size_t> Counts(int id) const
    {
        std::vector<size_t> counts;
        for (const TRawClient* c : clients)
            counts.push_back(c->Received(id).size());
        return counts;
    }

    TRecordingMachines machines;
    TRecordingEconomy economy;
    TTestSyncObject tractor, plough, trailer, cart;
    TTestSyncObject bodies[5];
    int barriers = 0;
};

TEST_F(GameMessageTest, ABoughtMachineIsCreatedByEveryoneButTheBuyer)
{
    Start(4);
    TServerBuyMachine buy = __NewMessage<TServerBuyMachine>(kServerBuyMachine, 3);
    for (int i = 0; i < kShopItemBytes; ++i)
        buy.shopItem[i] = uint8_t(i * 7);
    const std::vector<size_t> before = Counts(kClientBuyMachine);
    SendFrom(3, buy);
    Barrier(3);
    EXPECT_EQ(Reached(kClientBuyMachine, before), "1 2 4");
    const TClientBuyMachine relayed = Client(4)->Last<TClientBuyMachine>(kClientBuyMachine);
    EXPECT_EQ(relayed.playerId, 3);
    buy.shopItem[0] = 0xAC;  // what the host accepted
    EXPECT_EQ(memcmp(relayed.shopItem, buy.shopItem, kShopItemBytes), 0);
    // The host's own connection is one of the others.
    ASSERT_EQ(machines.created.size(), 1u);
    EXPECT_EQ(machines.created[0], std::string(reinterpret_cast<const char*>(buy.shopItem), kShopItemBytes));
    EXPECT_EQ(machines.calls.front(), "AcceptPurchase 3") << "the buyer is the sending connection's player";
}

TEST_F(GameMessageTest, ARefusedPurchaseReachesNobody)
{
    Start(3);
    machines.refusePurchase = 1;
    TServerBuyMachine buy = __NewMessage<TServerBuyMachine>(kServerBuyMachine, 2);
    const std::vector<size_t> before = Counts(kClientBuyMachine);
    SendFrom(2, buy);
    Barrier(2);
    EXPECT_EQ(Reached(kClientBuyMachine, before), "");
    EXPECT_TRUE(machines.created.empty());
}

TEST_F(GameMessageTest, TheDayDoorsAndHydraulicsGoWhereTheirTypeSays)
{
    Start(2, 2);
    struct TCase
    {
        const char* what;
        int from;  // 0: the host
        int type, index, value;
        const char* onHost;  // the game's or the economy's call on the host, "" none
        const char* reached;
    };
    const TCase cases[] = {
        {"sleeping", 1, kMessageNextDay, -1, -1, "NextDay", ""},
        {"a client's door", 2, kMessageDoor, 1, 0, "DoorClose 1", "1"},
        {"the host's door, moved already", 0, kMessageDoor, 3, 1, "", "1 2"},
        {"no such door", 2, kMessageDoor, 4, 1, "", ""},
        {"the driver's hydraulics", 2, kMessageHydraulics, 0, 1, "", "1"},
        {"another's hydraulics", 1, kMessageHydraulics, 0, 1, "", ""},
        {"an unknown type", 1, 7, 0, 0, "", ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        game.calls.clear();
        economy.calls.clear();
        const std::vector<size_t> before = Counts(kClientMessage);
        if (c.from == 0)
            ASSERT_EQ(TServerMessage::Send(c.type, c.index, c.value), 0);
        else
        {
            TServerMessage message = __NewMessage<TServerMessage>(kServerMessage, c.from);
            message.type = c.type;
            message.index = c.index;
            message.value = c.value;
            SendFrom(c.from, message);
        }
        Barrier(c.from);
        std::string calls;
        for (const std::string& line : economy.calls)
            calls += line;
        if (game.Has("NextDay"))
            calls += "NextDay";
        EXPECT_EQ(calls, c.onHost);
        EXPECT_EQ(Reached(kClientMessage, before), c.reached);
    }
    const TClientMessage relayed = Client(1)->Last<TClientMessage>(kClientMessage);
    EXPECT_EQ(relayed.playerId, 2);
    EXPECT_EQ(relayed.type, kMessageHydraulics);
}

TEST_F(GameMessageTest, CouplingRequestsRunOnTheServerOnlyForTheSendersMachines)
{
    Start(2);
    // The tractor and the plough are player 1's, the cart nobody's, the trailer player 2's.
    struct TCase
    {
        int op;
        const TTestSyncObject* a;
        const TTestSyncObject* b;
        int slotA, slotB;
        const char* call;
    };
    const TCase cases[] = {
        {kCouplingHookConnect, &tractor, &cart, 1, 0, "HookConnect hook 0/1 hitch 3/0"},
        {kCouplingShaftRequest, &plough, nullptr, 0, 0, "ShaftRequest attachment 1/0"},
        {kCouplingConnectorConnect, &tractor, &plough, 0, 1, "ConnectorConnect connector 0/0 attachment 1/1"},
        {kCouplingAttachInPlace, &cart, &plough, 1, 0, "ConnectorAttachInPlace connector 3/1 attachment 1/0"},
        {kCouplingUncoupleAll, &tractor, nullptr, 0, 0, "ConnectorUncoupleAll connector 0/0"},
        {kCouplingConnectorShaft, &tractor, nullptr, 1, 0, "ConnectorSwitchShaft connector 0/1"},
        // Another player's machine, a missing part, a missing machine.
        {kCouplingConnectorConnect, &tractor, &trailer, 0, 0, ""},
        {kCouplingUncoupleAll, &trailer, nullptr, 0, 0, ""},
        {kCouplingHookConnect, &tractor, &cart, 2, 0, ""},
        {kCouplingHookConnect, &tractor, nullptr, 0, 0, ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.op) + " " + c.call);
        machines.calls.clear();
        TServerMachineCoupling message = __NewMessage<TServerMachineCoupling>(kServerMachineCoupling, 1);
        message.operation = c.op;
        message.syncIndexA = const_cast<TTestSyncObject*>(c.a)->GetSyncIndex();
        message.syncIndexB = c.b ? const_cast<TTestSyncObject*>(c.b)->GetSyncIndex() : 99;
        message.referenceA = Ref(c.slotA);
        message.referenceB = Ref(c.slotB);
        SendFrom(1, message);
        Barrier(1);
        EXPECT_EQ(machines.calls, c.call[0] ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }
    EXPECT_TRUE(Client(2)->Received(kClientMachineCoupling).empty());

    // The host's machines tell the others what they did; a client's notice goes nowhere.
    const std::vector<size_t> before = Counts(kClientMachineCoupling);
    TServerMachineCoupling notice = __NewMessage<TServerMachineCoupling>(kServerMachineCoupling, 1);
    notice.operation = kCouplingHookCoupled;
    SendFrom(1, notice);
    Barrier(1);
    EXPECT_EQ(Reached(kClientMachineCoupling, before), "");
    machines.calls.clear();
    ASSERT_EQ(TServerMachineCoupling::Send(kCouplingHookCoupled, 0, 3, Ref(1), Ref(0)), 0);
    Barrier(0);
    EXPECT_EQ(Reached(kClientMachineCoupling, before), "1 2");
    const TClientMachineCoupling relayed = Client(2)->Last<TClientMachineCoupling>(kClientMachineCoupling);
    EXPECT_EQ(relayed.operation, kCouplingHookCoupled);
    EXPECT_EQ(relayed.syncIndexB, 3);
    EXPECT_EQ(relayed.referenceA, Ref(1));
    EXPECT_TRUE(machines.calls.empty());
}

TEST_F(GameMessageTest, TheMachinesSendThroughTheSession)
{
    Start(2);
    const std::vector<size_t> before = Counts(kClientMachineCoupling);
    TMachineCouplingMessage m{};
    m.type = kCouplingHookCoupled;
    m.machine1 = 0;
    m.machine2 = 3;
    m.ref1 = TCouplingRef{kRefHook, 9};
    m.ref2 = TCouplingRef{kRefHookHitch, 1};
    MachinerySession().SendCoupling(m);
    Barrier(0);
    EXPECT_EQ(Reached(kClientMachineCoupling, before), "1 2");
    const TClientMachineCoupling relayed = Client(2)->Last<TClientMachineCoupling>(kClientMachineCoupling);
    EXPECT_EQ(relayed.operation, kCouplingHookCoupled);
    EXPECT_EQ(relayed.syncIndexB, 3);
    EXPECT_EQ(relayed.referenceA, m.ref1.Packed());
    EXPECT_EQ(relayed.referenceB, m.ref2.Packed());
}

TEST_F(GameMessageTest, MachineActionsAndKeysReachOnlyTheSendersObjects)
{
    Start(2);
    struct TAction
    {
        const TTestSyncObject* object;
        int action;
        const char* call;
    };
    for (const TAction& c : {TAction{&plough, 2, "ControlAction #1 2 5 -6"}, TAction{&tractor, 3, ""},
                             TAction{&trailer, 0, ""}, TAction{&bodies[1], 0, ""}})
    {
        SCOPED_TRACE(c.call);
        machines.calls.clear();
        TServerMachineAction message = __NewMessage<TServerMachineAction>(kServerMachineAction, 1);
        message.syncIndex = const_cast<TTestSyncObject*>(c.object)->GetSyncIndex();
        message.action = c.action;
        message.value1 = 5;
        message.value2 = -6;
        SendFrom(1, message);
        Barrier(1);
        EXPECT_EQ(machines.calls, c.call[0] ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }

    // Keys: a vehicle's two blocks lose their down bits, then take the message's first and second
    // block (a vehicle whose drive model has no block of its own takes the first); a body's one
    // block takes the first. Action 0 is down, action 1 was pressed.
    struct TKeys
    {
        const char* what;
        const TTestSyncObject* object;
        int count;
        bool vehicle, body;
        int vehicleBlocks = 2;
    };
    const TKeys keys[] = {
        {"the driver's vehicle", &tractor, 2, true, false},
        {"the driver's vehicle without a drive model's block", &tractor, 1, true, false, 1},
        {"the player's body", &bodies[1], 1, false, true},
        {"seven blocks", &tractor, 7, false, false},
        {"another player's vehicle", &trailer, 2, false, false},
        {"another player's body", &bodies[2], 1, false, false},
    };
    for (const TKeys& c : keys)
    {
        SCOPED_TRACE(c.what);
        machines.keyBlocks = c.vehicleBlocks;
        for (TInputActionState* block : {&machines.keys[0], &machines.keys[1], &game.playerKeys})
        {
            *block = {};
            block->word[0] = 1 | 2 << 3;
        }
        TServerKeyInfo message = __NewMessage<TServerKeyInfo>(kServerKeyInfo, 1);
        message.syncIndex = const_cast<TTestSyncObject*>(c.object)->GetSyncIndex();
        message.blockCount = c.count;
        message.blocks[0].word[2] = 0x11;
        message.blocks[1].word[3] = 0x22;
        SendFrom(1, message);
        Barrier(1);
        const uint16_t untouched = 1 | 2 << 3;
        EXPECT_EQ(machines.keys[0].word[0], c.vehicle ? 2 << 3 : untouched);
        EXPECT_EQ(machines.keys[0].word[1], c.vehicle ? TInputActionState::kHoldsData : 0);
        EXPECT_EQ(machines.keys[0].word[2], c.vehicle ? 0x11 : 0);
        EXPECT_EQ(machines.keys[1].word[3], c.vehicle && c.vehicleBlocks > 1 ? 0x22 : 0);
        EXPECT_EQ(game.playerKeys.word[0], untouched);
        EXPECT_EQ(game.playerKeys.word[2], c.body ? 0x11 : 0);
        EXPECT_EQ(game.playerKeys.word[3], 0);
    }
}

TEST_F(GameMessageTest, StoragesItemsCarryingAndBodies)
{
    Start(2);
    // A storage change reaches every client, the sender and the host's own connection included,
    // even when it changes nothing; one the economy does not keep reaches nobody.
    struct TStorage
    {
        int storage, sub, amount;
        const char* onHost;
    };
    const TStorage storages[] = {
        {1, 0xFFFF, 0, "StorageRemove 1 -1 0"}, {2, 1, 5, "StorageAdd 2 1 5 77"}, {0, 0, -3, "StorageRemove 0 0 3"},
        {3, 0xFFFF, 1, ""}, {0, 2, 1, ""}, {0, 0xFFFF, INT_MIN, ""},
    };
    for (const TStorage& c : storages)
    {
        SCOPED_TRACE(std::to_string(c.storage) + " " + std::to_string(c.sub) + " " + std::to_string(c.amount));
        economy.calls.clear();
        const std::vector<size_t> before = Counts(kClientTradeSync);
        TServerTradeSync message = __NewMessage<TServerTradeSync>(kServerTradeSync, 0);
        message.SetStorage(c.storage, c.sub);
        message.amount = c.amount;
        message.item = 77;
        Client(2)->Send(message);
        Barrier(2);
        EXPECT_EQ(economy.calls, c.onHost[0] ? std::vector<std::string>{c.onHost} : std::vector<std::string>{});
        EXPECT_EQ(Reached(kClientTradeSync, before), c.onHost[0] ? "1 2" : "");
    }

    // A moved item goes to the other clients, naming the connection it came from.
    TServerTradeItemSync item = __NewMessage<TServerTradeItemSync>(kServerTradeItemSync, 0);
    item.SetMatrix(At(12.0f));
    item.itemId = 8;
    item.senderId = 9;
    Client(2)->Send(item);
    Barrier(2);
    ASSERT_EQ(Client(1)->Received(kClientTradeItemSync).size(), 1u);
    const TClientTradeItemSync moved = Client(1)->Last<TClientTradeItemSync>(kClientTradeItemSync);
    EXPECT_EQ(moved.senderId, 2);
    EXPECT_EQ(moved.itemId, 8);
    EXPECT_EQ(moved.GetMatrix().m[3][0], 12.0f);
    EXPECT_TRUE(Client(2)->Received(kClientTradeItemSync).empty());

    // Carrying by the sender's body; only the host creates items; a body is placed.
    struct THold
    {
        int operation, itemId, value;
        std::vector<std::string> onHost;
    };
    const THold holds[] = {
        {kHoldCreate, 5, 1, {}},
        {kHoldCarry2, 5, 1, {"CarryTake 2 #6", "Carry 2 2 5 1"}},
        {kHoldRelease, 0, 0, {"CarryRelease 2"}},
        {9, 5, 1, {}},
    };
    for (const THold& c : holds)
    {
        SCOPED_TRACE(c.operation);
        economy.calls.clear();
        TServerHoldSync message = __NewMessage<TServerHoldSync>(kServerHoldSync, 2);
        message.itemClass = TName("bale");
        message.operation = c.operation;
        message.itemId = c.itemId;
        message.value = c.value;
        message.world = At(3.0f);
        SendFrom(2, message);
        Barrier(2);
        EXPECT_EQ(economy.calls, c.onHost);
    }
    TServerPlayerPos position = __NewMessage<TServerPlayerPos>(kServerPlayerPos, 2);
    position.world = At(40.0f);
    SendFrom(2, position);
    Barrier(2);
    EXPECT_TRUE(game.Has("PlacePlayerObject #6 at 40"));

    // The host's new item reaches its clients, not its own connection.
    economy.calls.clear();
    ASSERT_EQ(TServerHoldSync::Send(TName("bale"), 31, kHoldCreate, 4, At(1.0f)), 0);
    Barrier(0);
    for (int slot : {1, 2})
        EXPECT_EQ(Client(slot)->Last<TServerHoldSync>(kServerHoldSync).itemId, 31);
    EXPECT_TRUE(economy.calls.empty());
}

// ---------------------------------------------------------------------------
// A client's handlers

class ClientGameMessageTest : public ClientHandlerTest
{
protected:
    void SetUp() override
    {
        ClientHandlerTest::SetUp();
        gMultiPlayerGameManager->aPlayer[3].state = kPlayerActive;
        tractor.syncClass = TName("TGameVehicle");
        plough.syncClass = TName("TGameVehicleExtension");
        session->AddSyncObject(&tractor);
        session->AddSyncObject(&plough);
    }
    TRecordingMachines machines;
    TRecordingEconomy economy;
    TTestSyncObject tractor, plough;
};

TEST_F(ClientGameMessageTest, TheHostsCouplingNoticesApply)
{
    struct TCase
    {
        int op;
        int a, b;
        int slotA;
        const char* call;
    };
    const TCase cases[] = {
        {kCouplingHookUncoupled, 0, -1, 1, "HookUncouple hook 0/1"},
        {kCouplingHookCoupled, 0, 1, 0, "HookConnect hook 0/0 hitch 1/0"},
        {kCouplingHydraulicsCoupled, 0, 1, 1, "ConnectorConnectHydraulics connector 0/1 attachment 1/0"},
        {kCouplingConnectorUncoupled, 0, -1, 0, "ConnectorUncoupleAll connector 0/0"},
        {kCouplingShaftConnected, 1, -1, 0, "ShaftConnect attachment 1/0"},
        {kCouplingShaftDisconnected, 1, 0, 1, "ShaftDisconnect attachment 1/1"},
        // A request is the server's; a missing machine or part does nothing.
        {kCouplingConnectorConnect, 0, 1, 0, ""},
        {kCouplingShaftConnected, 5, -1, 0, ""},
        {kCouplingHookCoupled, 0, -1, 0, ""},
        {kCouplingHookUncoupled, 0, -1, 3, ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.op) + " " + c.call);
        machines.calls.clear();
        TClientMachineCoupling message = __NewMessage<TClientMachineCoupling>(kClientMachineCoupling, 0);
        message.operation = c.op;
        message.syncIndexA = c.a;
        message.syncIndexB = c.b;
        message.referenceA = Ref(c.slotA);
        Deliver(message);
        EXPECT_EQ(machines.calls, c.call[0] ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }
}

TEST_F(ClientGameMessageTest, RelayedEventsApply)
{
    auto event = [&](int type, int index, int value) {
        TClientMessage message = __NewMessage<TClientMessage>(kClientMessage, 3);
        message.type = type;
        message.index = index;
        message.value = value;
        Deliver(message);
    };
    event(kMessageDoor, 2, 1);
    event(kMessageDoor, 0, 0);
    event(kMessageDoor, 4, 1);
    event(kMessageDoor, -1, 1);
    event(kMessageHydraulics, 0, 0);
    event(kMessageHydraulics, 1, 7);
    event(kMessageHydraulics, 2, 1);
    event(kMessageNextDay, -1, -1);
    // From a slot nobody holds.
    TClientMessage stray = __NewMessage<TClientMessage>(kClientMessage, 9);
    stray.type = kMessageDoor;
    stray.index = 1;
    stray.value = 1;
    Deliver(stray);
    EXPECT_EQ(economy.calls, (std::vector<std::string>{"DoorOpen 2", "DoorClose 0"}));
    EXPECT_EQ(machines.calls,
              (std::vector<std::string>{"MoveHydraulics connector 0/0 mode 2", "MoveHydraulics connector 1/0 mode 0"}));
    EXPECT_FALSE(game.Has("NextDay"));

    TClientTradeSync trade = __NewMessage<TClientTradeSync>(kClientTradeSync, 0);
    trade.SetStorage(1, 1);
    trade.amount = -4;
    Deliver(trade);
    TClientBuyMachine buy = __NewMessage<TClientBuyMachine>(kClientBuyMachine, 3);
    Deliver(buy);
    EXPECT_EQ(economy.calls.back(), "StorageRemove 1 1 4");
    EXPECT_EQ(machines.calls.back(), "CreateMachine");
}

TEST_F(ClientGameMessageTest, ItemsArePlacedAndCreatedOnlyAsTheHostSays)
{
    economy.items = {8};
    TLogCapture log;
    TClientTradeItemSync item = __NewMessage<TClientTradeItemSync>(kClientTradeItemSync, 0);
    item.SetMatrix(At(6.0f));
    item.itemId = 8;
    Deliver(item);
    item.itemId = 9;
    Deliver(item);
    EXPECT_TRUE(log.Contains("TClientTradeItemSync::Process(): item: null "));
    TMatrix broken = At(6.0f);
    broken.m[3][1] = std::nanf("");
    item.SetMatrix(broken);
    item.itemId = 8;
    Deliver(item);
    EXPECT_TRUE(log.Contains("TClientTradeItemSync::Process(): error: item 8: not a world matrix"));
    EXPECT_EQ(economy.calls, std::vector<std::string>{"PlaceItem 8 at 6"});

    economy.calls.clear();
    for (int sender : {0, 3, 12})
    {
        TServerHoldSync create = __NewMessage<TServerHoldSync>(kServerHoldSync, sender);
        create.itemClass = TName("bale");
        create.itemId = 40 + sender;
        create.value = 2;
        create.world = At(9.0f);
        Deliver(create);
    }
    EXPECT_EQ(economy.calls, std::vector<std::string>{"CreateItem bale 2 40 at 9"});
}

TEST(GameMessageSenders, OutsideASessionNothingIsSent)
{
    ASSERT_FALSE(gMultiPlayerManager->IsActive());
    const TMachineShopItem item;
    TMatrix world;
    world.SetIdentity();
    EXPECT_EQ(TServerBuyMachine::Send(item), 1);
    EXPECT_EQ(TServerMachineCoupling::Send(kCouplingHookConnect, 0, 1, 0, 0), 1);
    EXPECT_EQ(TServerMachineAction::Send(0, 0, 1, 0), 1);
    EXPECT_EQ(TServerMessage::Send(kMessageNextDay, -1, -1), 1);
    EXPECT_EQ(TServerChat::Send(u"hello"), 1);
    EXPECT_EQ(TServerTradeSync::Send(0, -1, 1, 0), 1);
    EXPECT_EQ(TServerTradeItemSync::Send(world, 1), 1);
    EXPECT_EQ(TServerHoldSync::Send(TName("bale"), 1, kHoldCarry1, 0, world), 1);
    EXPECT_EQ(TServerPlayerPos::Send(world), 1);
    for (int id = 0; id < kMultiPlayerMessageIds; ++id)
        EXPECT_EQ(gMultiPlayerManager->GetMessageCounters(id).sent, 0.0f) << id;
}
}  // namespace
