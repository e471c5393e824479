// The game's event messages: a hosted session with raw clients in slots 1 and up, whose requests
// the server carries out, refuses or relays, and a client's handlers fed with what the host sends.
// They reach the real game: the level's machines (records of the game logic without physics, whose
// proxies are the tests' synchronised objects), its figures, doors and day, and the trade system.
#include <climits>
#include <cmath>

#include "engine/system/log_capture.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/doors.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/vehicle2.h"
#include "multiplayer_fixture.h"
#include "network/multiplayer/machineside.h"
#include "network/multiplayer/texts.h"

namespace
{
// A coupling reference to the attachment in `slot`.
uint16_t AttachmentRef(int slot)
{
    return TCouplingRef::Make(kRefAttachment, slot).Packed();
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

// The level of a hosted game: the tractor (a vehicle with a drive model and two machine actions)
// and the plough (an implement with an attachment and a machine action) are the first client's
// (slot 1 unless said otherwise), the trailer (a vehicle) the second's, the cart (an implement)
// nobody's; the machines' proxies are the game's own. The players' objects are
// figures of the level, and the level has four doors.
class TLevel
{
public:
    TLevel()
    {
        g = gGameLogicManager;
        tractorVehicle = Vehicle(&tractor);
        tractorVehicle->pVehicle = &driveModel;
        trailerVehicle = Vehicle(&trailer);
        ploughImplement = Implement(&plough);
        cartImplement = Implement(&cart);
        for (int i = 0; i < 2; ++i)
            tractorVehicle->aMachineAction[i] = &actions[i];
        tractorVehicle->aMachineAction.count = 2;
        ploughImplement->aMachineAction[0] = &actions[2];
        ploughImplement->aMachineAction.count = 1;
        storage = new (g->aTradeStorage.Add()) TTradeStorage();
        storage->netindex = int32_t(0xFFFF0001u);
        g->aGameDoors.SetCount(4);
        for (int i = 0; i < 4; ++i)
        {
            doors[i] = new (g->aGameDoors[i]) TGameDoors();
            doors[i]->flags = kDoorOnFoot;
        }
    }
    ~TLevel()
    {
        g->aGameVehicle.DeleteAndFree();
        g->aGameVehicleExtension.DeleteAndFree();
        g->aGameDoors.SetCount(0);
        g->aTradeStorage.DeleteAndFree();
    }
    TLevel(const TLevel&) = delete;
    TLevel& operator=(const TLevel&) = delete;

    // The registration the game logic makes at a cluster load: the machines' proxies, then the
    // figures as the players' objects.
    void Register(TSessionGame& game)
    {
        for (TSyncObject* o : std::initializer_list<TSyncObject*>{&tractor, &plough, &trailer, &cart})
            gMultiPlayerManager->AddSyncObject(o);
        for (TFPPlayer*& figure : figures)
            figure = game.Figure();
    }
    TSyncObject* Body(int player) { return figures[player]->GetSyncObject(); }

    TGameVehicle* Vehicle(TGameVehicleProxy* proxy)
    {
        TGameVehicle* v = new (g->aGameVehicle.Add()) TGameVehicle();
        v->pProxy = proxy;
        return v;
    }
    TGameVehicleExtension* Implement(TGameVehicleExtensionProxy* proxy)
    {
        TGameVehicleExtension* e = new (g->aGameVehicleExtension.Add()) TGameVehicleExtension();
        e->pProxy = proxy;
        attachments.emplace_back();
        TExtensionAttachment& a = attachments.back();
        a.pExtension = e;
        a.Id = TCouplingRef::Make(kRefAttachment, 0);
        e->aExtensionAttachment[0] = &a;
        e->aExtensionAttachment.count = 1;
        return e;
    }
    TExtensionAttachment* Attachment(TGameVehicleExtension* e) { return e->aExtensionAttachment[0]; }

    TGameLogicManager* g = nullptr;
    TGameVehicleProxy tractor, trailer;
    TGameVehicleExtensionProxy plough, cart;
    TGameVehicle* tractorVehicle = nullptr;
    TGameVehicle* trailerVehicle = nullptr;
    TGameVehicleExtension* ploughImplement = nullptr;
    TGameVehicleExtension* cartImplement = nullptr;
    TVehicle2 driveModel;
    TMachineAction actions[3];
    std::deque<TExtensionAttachment> attachments;
    TGameDoors* doors[4] = {};
    TTradeStorage* storage = nullptr;  // storage 1 of the messages
    TFPPlayer* figures[5] = {};
};

class GameMessageTest : public MultiPlayerTest
{
protected:
    void SetUp() override
    {
        MultiPlayerTest::SetUp();
        level.Register(game);
    }
    // The host and `n` raw clients in slots 1..n; the machines given to their drivers.
    void Start(int n, int driver = 1, int other = 2)
    {
        Host();
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(SlotOf(Join()), i + 1);
        level.tractor.SetControlPlayerId(driver);
        level.plough.SetControlPlayerId(driver);
        level.trailer.SetControlPlayerId(other);
        for (int i = 0; i <= n; ++i)
            level.Body(i)->SetControlPlayerId(i);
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
                    heard = heard || Narrow(chat.text.GetString()) == text;
                }
                if (!heard)
                    return false;
            }
            return game.Logged(text);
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

    TLevel level;
    int barriers = 0;
};

// A machine the level sells, and a buy message for it.
TServerBuyMachine BuyMessage(int buyer, TName name, int optionCount = 0)
{
    TServerBuyMachine buy = __NewMessage<TServerBuyMachine>(kServerBuyMachine, buyer);
    TMachineShopItem item;
    item.name = name;
    item.price = 5000.0f;  // what the buyer's record says: the level's price counts
    item.optionCount = optionCount;
    memcpy(buy.shopItem, &item, kShopItemBytes);
    return buy;
}

TEST_F(GameMessageTest, ABoughtMachineIsCheckedAndPaidOnTheHostAndCreatedByEveryoneButTheBuyer)
{
    TMachineShopItem* sold = new (gGameLogicManager->aMachineShopItem.Add()) TMachineShopItem();
    sold->name = TName("Tractor 120");
    sold->price = 300.0f;
    gGameLogicManager->status.money = 1000.0f;
    Start(4);
    struct TCase
    {
        const char* what;
        TServerBuyMachine buy;
        const char* reached;
        float money;
    };
    const TCase cases[] = {
        {"a machine the level sells", BuyMessage(3, TName("Tractor 120")), "1 2 4", 700.0f},
        {"a machine the level does not sell", BuyMessage(3, TName("Harvester")), "", 700.0f},
        {"a damaged record", BuyMessage(3, TName("Tractor 120"), 99), "", 700.0f},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<size_t> before = Counts(kClientBuyMachine);
        SendFrom(3, c.buy);
        Barrier(3);
        EXPECT_EQ(Reached(kClientBuyMachine, before), c.reached);
        EXPECT_EQ(gGameLogicManager->status.money, c.money);
    }
    // What the others create is the level's machine, at the level's price.
    const TClientBuyMachine relayed = Client(4)->Last<TClientBuyMachine>(kClientBuyMachine);
    EXPECT_EQ(relayed.playerId, 3);
    TMachineShopItem created;
    memcpy(static_cast<void*>(&created), relayed.shopItem, kShopItemBytes);
    EXPECT_EQ(created.name, TName("Tractor 120"));
    EXPECT_EQ(created.price, 300.0f);
    // A buyer who cannot pay gets nothing.
    gGameLogicManager->status.money = 10.0f;
    const std::vector<size_t> before = Counts(kClientBuyMachine);
    SendFrom(2, BuyMessage(2, TName("Tractor 120")));
    Barrier(2);
    EXPECT_EQ(Reached(kClientBuyMachine, before), "");
    EXPECT_EQ(gGameLogicManager->status.money, 10.0f);
    gGameLogicManager->aMachineShopItem.DeleteAndFree();
}

TEST_F(GameMessageTest, TheDayDoorsAndHydraulicsGoWhereTheirTypeSays)
{
    Start(2, 2);
    struct TCase
    {
        const char* what;
        int from;  // 0: the host
        int type, index, value;
        int day;         // days the host's clock moved on
        int door;        // the door that moved on the host, -1 none
        int request;     // its request
        const char* reached;
    };
    const TCase cases[] = {
        {"sleeping", 1, kMessageNextDay, -1, -1, 1, -1, 0, ""},
        {"a client's door", 2, kMessageDoor, 1, 1, 0, 1, kDoorOpening, "1"},
        {"the host's door, moved already", 0, kMessageDoor, 3, 1, 0, -1, 0, "1 2"},
        {"no such door", 2, kMessageDoor, 4, 1, 0, -1, 0, ""},
        {"the driver's hydraulics", 2, kMessageHydraulics, 0, 1, 0, -1, 0, "1"},
        {"another's hydraulics", 1, kMessageHydraulics, 0, 1, 0, -1, 0, ""},
        {"an unknown type", 1, 7, 0, 0, 0, -1, 0, ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (TGameDoors* d : level.doors)
            d->request = kDoorClosed;
        const int day = gGameLogicManager->status.gametimeday;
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
        EXPECT_EQ(gGameLogicManager->status.gametimeday - day, c.day);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(level.doors[i]->request, i == c.door ? c.request : int(kDoorClosed)) << i;
        EXPECT_EQ(Reached(kClientMessage, before), c.reached);
    }
    const TClientMessage relayed = Client(1)->Last<TClientMessage>(kClientMessage);
    EXPECT_EQ(relayed.playerId, 2);
    EXPECT_EQ(relayed.type, kMessageHydraulics);
}

TEST_F(GameMessageTest, CouplingRequestsRunOnTheServerOnlyForTheSendersMachines)
{
    Start(2);
    // A power-shaft request of the implement's attachment: the plough is player 1's, the cart
    // nobody's (both may be asked for), the trailer player 2's (a vehicle has no attachment).
    struct TCase
    {
        const char* what;
        TSyncObject* a;
        uint16_t reference;
        TGameVehicleExtension* requested;  // whose attachment's shaft is asked for, null none
    };
    const TCase cases[] = {
        {"the sender's implement", &level.plough, AttachmentRef(0), level.ploughImplement},
        {"an implement nobody drives", &level.cart, AttachmentRef(0), level.cartImplement},
        {"a part the implement lacks", &level.plough, AttachmentRef(3), nullptr},
        {"a hook where an attachment is named", &level.plough, TCouplingRef::Make(kRefHook, 0).Packed(), nullptr},
        {"another player's machine", &level.trailer, AttachmentRef(0), nullptr},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (TGameVehicleExtension* e : {level.ploughImplement, level.cartImplement})
            level.Attachment(e)->Shaft.Status = kShaftParked;
        TServerMachineCoupling message = __NewMessage<TServerMachineCoupling>(kServerMachineCoupling, 1);
        message.operation = kCouplingShaftRequest;
        message.syncIndexA = c.a->GetSyncIndex();
        message.syncIndexB = 99;
        message.referenceA = c.reference;
        SendFrom(1, message);
        Barrier(1);
        for (TGameVehicleExtension* e : {level.ploughImplement, level.cartImplement})
            EXPECT_EQ(level.Attachment(e)->Shaft.Status, e == c.requested ? kShaftConnecting : kShaftParked);
    }
    // A request on two machines needs both: the second machine missing does nothing.
    TServerMachineCoupling two = __NewMessage<TServerMachineCoupling>(kServerMachineCoupling, 1);
    two.operation = kCouplingConnectorConnect;
    two.syncIndexA = level.tractor.GetSyncIndex();
    two.syncIndexB = 99;
    SendFrom(1, two);
    Barrier(1);
    EXPECT_TRUE(Client(2)->Received(kClientMachineCoupling).empty());

    // The host's machines tell the others what they did; a client's notice goes nowhere.
    const std::vector<size_t> before = Counts(kClientMachineCoupling);
    TServerMachineCoupling notice = __NewMessage<TServerMachineCoupling>(kServerMachineCoupling, 1);
    notice.operation = kCouplingHookCoupled;
    SendFrom(1, notice);
    Barrier(1);
    EXPECT_EQ(Reached(kClientMachineCoupling, before), "");
    ASSERT_EQ(TServerMachineCoupling::Send(kCouplingHookCoupled, 0, 3, AttachmentRef(1), AttachmentRef(0)), 0);
    Barrier(0);
    EXPECT_EQ(Reached(kClientMachineCoupling, before), "1 2");
    const TClientMachineCoupling relayed = Client(2)->Last<TClientMachineCoupling>(kClientMachineCoupling);
    EXPECT_EQ(relayed.operation, kCouplingHookCoupled);
    EXPECT_EQ(relayed.syncIndexB, 3);
    EXPECT_EQ(relayed.referenceA, AttachmentRef(1));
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
        const char* what;
        TSyncObject* object;
        int action;
        TMachineAction* requested;  // the action that waits for the control, null none
    };
    const TAction actionCases[] = {
        {"the driver's implement", &level.plough, 0, &level.actions[2]},
        {"the driver's vehicle", &level.tractor, 1, &level.actions[1]},
        {"an action the vehicle lacks", &level.tractor, 3, nullptr},
        {"another player's vehicle", &level.trailer, 0, nullptr},
        {"the player's body", level.Body(1), 0, nullptr},
    };
    for (const TAction& c : actionCases)
    {
        SCOPED_TRACE(c.what);
        for (TMachineAction& a : level.actions)
            a.State = sOff;
        TServerMachineAction message = __NewMessage<TServerMachineAction>(kServerMachineAction, 1);
        message.syncIndex = c.object->GetSyncIndex();
        message.action = c.action;
        message.value1 = 5;
        message.value2 = -6;
        SendFrom(1, message);
        Barrier(1);
        for (TMachineAction& a : level.actions)
        {
            EXPECT_EQ(a.State, &a == c.requested ? sWaitingForOn : sOff);
            if (&a == c.requested)
            {
                EXPECT_EQ(a.waitkey, -6);
            }
        }
    }

    // Keys: a vehicle's two blocks (its own and its drive model's) lose their down bits, then take
    // the message's first and second block (a vehicle without a drive model takes the first); a
    // body's one block takes the first. Action 0 is down, action 1 was pressed.
    TInputActionState& vehicleKeys = level.tractorVehicle->InputState;
    TInputActionState& modelKeys = level.driveModel.keyState;
    TInputActionState& bodyKeys = level.figures[1]->keyState;
    struct TKeys
    {
        const char* what;
        TSyncObject* object;
        int count;
        bool vehicle, body;
        bool driveModel = true;
    };
    const TKeys keys[] = {
        {"the driver's vehicle", &level.tractor, 2, true, false},
        {"the driver's vehicle without a drive model", &level.tractor, 1, true, false, false},
        {"the player's body", level.Body(1), 1, false, true},
        {"seven blocks", &level.tractor, 7, false, false},
        {"another player's vehicle", &level.trailer, 2, false, false},
        {"another player's body", level.Body(2), 1, false, false},
    };
    for (const TKeys& c : keys)
    {
        SCOPED_TRACE(c.what);
        level.tractorVehicle->pVehicle = c.driveModel ? &level.driveModel : nullptr;
        for (TInputActionState* block : {&vehicleKeys, &modelKeys, &bodyKeys})
        {
            *block = {};
            block->word[0] = 1 | 2 << 3;
        }
        TServerKeyInfo message = __NewMessage<TServerKeyInfo>(kServerKeyInfo, 1);
        message.syncIndex = c.object->GetSyncIndex();
        message.blockCount = c.count;
        message.blocks[0].word[2] = 0x11;
        message.blocks[1].word[3] = 0x22;
        SendFrom(1, message);
        Barrier(1);
        const uint16_t untouched = 1 | 2 << 3;
        EXPECT_EQ(vehicleKeys.word[0], c.vehicle ? 2 << 3 : untouched);
        EXPECT_EQ(vehicleKeys.word[1], c.vehicle ? TInputActionState::kHoldsData : 0);
        EXPECT_EQ(vehicleKeys.word[2], c.vehicle ? 0x11 : 0);
        EXPECT_EQ(modelKeys.word[3], c.vehicle && c.driveModel ? 0x22 : 0);
        EXPECT_EQ(bodyKeys.word[0], untouched);
        EXPECT_EQ(bodyKeys.word[2], c.body ? 0x11 : 0);
        EXPECT_EQ(bodyKeys.word[3], 0);
    }
}

TEST_F(GameMessageTest, StoragesItemsCarryingAndBodies)
{
    Start(2);
    // A storage change reaches every client, the sender and the host's own connection included,
    // even when it changes nothing; one the trade system does not keep, or whose amount cannot be
    // told, reaches nobody.
    struct TStorage
    {
        int storage, sub, amount;
        const char* reached;
    };
    for (const TStorage& c : {TStorage{1, 0xFFFF, 0, "1 2"}, TStorage{2, 0xFFFF, 1, ""}, TStorage{1, 0, -3, ""},
                              TStorage{1, 0xFFFF, INT_MIN, ""}})
    {
        SCOPED_TRACE(std::to_string(c.storage) + " " + std::to_string(c.sub) + " " + std::to_string(c.amount));
        const std::vector<size_t> before = Counts(kClientTradeSync);
        TServerTradeSync message = __NewMessage<TServerTradeSync>(kServerTradeSync, 0);
        message.SetStorage(c.storage, c.sub);
        message.amount = c.amount;
        message.item = 77;
        Client(2)->Send(message);
        Barrier(2);
        EXPECT_EQ(Reached(kClientTradeSync, before), c.reached);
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

    // Only the host creates items: a client's creation makes none.
    const int items = gTradeSystem.aItem.GetCount();
    TServerHoldSync create = __NewMessage<TServerHoldSync>(kServerHoldSync, 2);
    create.itemClass = TName("plantproduct.bale.grass");
    create.operation = kHoldCreate;
    create.itemId = 5;
    create.world = At(3.0f);
    SendFrom(2, create);
    Barrier(2);
    EXPECT_EQ(gTradeSystem.aItem.GetCount(), items);

    // A body is placed where its player's message says.
    TServerPlayerPos position = __NewMessage<TServerPlayerPos>(kServerPlayerPos, 2);
    position.world = At(40.0f);
    SendFrom(2, position);
    Barrier(2);
    EXPECT_EQ(level.figures[2]->GetSyncObject(), session->GetPlayerObject(2));

    // The host's new item reaches its clients, not its own connection.
    ASSERT_EQ(TServerHoldSync::Send(TName("bale"), 31, kHoldCreate, 4, At(1.0f)), 0);
    Barrier(0);
    for (int slot : {1, 2})
        EXPECT_EQ(Client(slot)->Last<TServerHoldSync>(kServerHoldSync).itemId, 31);
    EXPECT_EQ(gTradeSystem.aItem.GetCount(), items);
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
        level.Register(game);
    }
    TLevel level;
};

TEST_F(ClientGameMessageTest, TheHostsCouplingNoticesApply)
{
    // Shaft notices on the implements' attachments (sync indexes: tractor 0, plough 1, trailer 2,
    // cart 3).
    struct TCase
    {
        const char* what;
        int op;
        int a;
        uint16_t reference;
        int status;  // the plough's shaft afterwards
    };
    const TCase cases[] = {
        {"connected", kCouplingShaftConnected, 1, AttachmentRef(0), kShaftCoupled},
        {"disconnected", kCouplingShaftDisconnected, 1, AttachmentRef(0), kShaftParked},
        // A request is the server's; a missing machine or part does nothing.
        {"a request", kCouplingShaftRequest, 1, AttachmentRef(0), kShaftParked},
        {"no such machine", kCouplingShaftConnected, 5, AttachmentRef(0), kShaftParked},
        {"no such part", kCouplingShaftConnected, 1, AttachmentRef(2), kShaftParked},
        {"a vehicle has no attachment", kCouplingShaftConnected, 0, AttachmentRef(0), kShaftParked},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.status == kShaftParked && c.op != kCouplingShaftDisconnected)
            level.Attachment(level.ploughImplement)->Shaft.Status = kShaftParked;
        TClientMachineCoupling message = __NewMessage<TClientMachineCoupling>(kClientMachineCoupling, 0);
        message.operation = c.op;
        message.syncIndexA = c.a;
        message.syncIndexB = -1;
        message.referenceA = c.reference;
        Deliver(message);
        EXPECT_EQ(level.Attachment(level.ploughImplement)->Shaft.Status, c.status);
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
    const int day = gGameLogicManager->status.gametimeday;
    event(kMessageDoor, 2, 1);
    event(kMessageDoor, 0, 0);
    event(kMessageDoor, 4, 1);
    event(kMessageDoor, -1, 1);
    event(kMessageHydraulics, 7, 0);
    event(kMessageNextDay, -1, -1);
    // From a slot nobody holds.
    TClientMessage stray = __NewMessage<TClientMessage>(kClientMessage, 9);
    stray.type = kMessageDoor;
    stray.index = 1;
    stray.value = 1;
    Deliver(stray);
    // Door 2 opens; door 0, closed already, stays so; doors outside the level's and the stray
    // message move nothing.
    EXPECT_EQ(level.doors[2]->request, kDoorOpening);
    EXPECT_EQ(level.doors[0]->request, kDoorClosed);
    EXPECT_EQ(level.doors[1]->request, kDoorClosed);
    EXPECT_EQ(level.doors[3]->request, kDoorClosed);
    EXPECT_EQ(gGameLogicManager->status.gametimeday, day);

    // A storage this level does not keep; a bought machine with no free spawn node.
    TLogCapture log;
    TClientTradeSync trade = __NewMessage<TClientTradeSync>(kClientTradeSync, 0);
    trade.SetStorage(1, 1);
    trade.amount = -4;
    Deliver(trade);
    TClientBuyMachine buy = __NewMessage<TClientBuyMachine>(kClientBuyMachine, 3);
    Deliver(buy);
    TMachineShopItem damaged;
    damaged.optionCount = 50;
    memcpy(buy.shopItem, &damaged, kShopItemBytes);
    Deliver(buy);
    EXPECT_TRUE(log.Contains("TMachineryMessageSide::CreateMachine(): error: invalid machine shop item option count 50"));
}

TEST_F(ClientGameMessageTest, ItemsArePlacedAndCreatedOnlyAsTheHostSays)
{
    TLogCapture log;
    TClientTradeItemSync item = __NewMessage<TClientTradeItemSync>(kClientTradeItemSync, 0);
    item.SetMatrix(At(6.0f));
    item.itemId = 9;
    Deliver(item);
    EXPECT_TRUE(log.Contains("TClientTradeItemSync::Process(): item: null "));
    TMatrix broken = At(6.0f);
    broken.m[3][1] = std::nanf("");
    item.SetMatrix(broken);
    item.itemId = 8;
    Deliver(item);
    EXPECT_TRUE(log.Contains("TClientTradeItemSync::Process(): error: item 8: not a world matrix"));

    // Items come from the host alone.
    const int items = gTradeSystem.aItem.GetCount();
    for (int sender : {3, 12})
    {
        TServerHoldSync create = __NewMessage<TServerHoldSync>(kServerHoldSync, sender);
        create.itemClass = TName("bale");
        create.itemId = 40 + sender;
        create.value = 2;
        create.world = At(9.0f);
        Deliver(create);
    }
    EXPECT_EQ(gTradeSystem.aItem.GetCount(), items);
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
