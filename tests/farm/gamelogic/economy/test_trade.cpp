// The trade system: item ids over new and cleaned games, making items from templates and pools,
// storing and selling what lies in a storage's box, the saved game's trade chunk, the sync record,
// the trade item and storage messages, and the overlay on a recording canvas.
#include "core/stream/stream.h"
#include "engine/system/command.h"
#include "directx/render/canvas_fixture.h"
#include "engine/render/camera.h"
#include "network/multiplayer/economyside.h"
#include "farm/gamelogic/economy/trade_fixture.h"
#include "farm/gamelogic/economy/trade_session.h"
#include "farm/gamelogic/play_fixture.h"

namespace
{
// The trade counts its achievements, which a running tutorial holds back: every test of this program
// runs with the game frame installed.
::testing::Environment* const sFrame = ::testing::AddGlobalTestEnvironment(new TGameFrameEnvironment);

class TradeSystemTest : public TradeTest
{
protected:
    TTradeItem* MakeAt(const char* cls, float x, float y, float z, int owned = 1)
    {
        return Make(cls, TVector(x, y, z, 1), owned);
    }
    std::vector<uint8_t> SaveTrade(int version = kGameSaveVersion)
    {
        TMemoryStream stream;
        stream.Open(nullptr, 0);
        TGameSaveContext context(&stream, version, 1);
        EXPECT_EQ(gTradeSystem.OnSaveGame(&context), 0);
        return std::vector<uint8_t>(stream.data.data, stream.data.data + stream.data.count);
    }
    int LoadTrade(std::vector<uint8_t> bytes, int version = kGameSaveVersion)
    {
        TMemoryStream stream;
        stream.OpenBuffer(bytes.data(), int(bytes.size()));
        TGameSaveContext context(&stream, version, 0);
        const int r = gTradeSystem.OnLoadGame(&context);
        stream.data.Attach(nullptr, 0);
        return r == 0 && context.GetError() == 0 ? 0 : 1;
    }
    static void SetVariable(const char* name, int value)
    {
        TVariable* v = gCommandManager->FindVariable(TName(name));
        ASSERT_NE(v, nullptr) << name;
        v->SetInt(value);
    }
};

TEST_F(TradeSystemTest, IdsStartAt1000InEveryNewOrCleanedGame)
{
    gTradeSystem.CreateClean();
    gTradeSystem.CreateStart();
    // The two creation points: a bale that lands on the shelf, a sack on the ground.
    ASSERT_EQ(LiveItems(), 2);
    TTradeItem* first = gTradeSystem.FindItem(1000);
    TTradeItem* second = gTradeSystem.FindItem(1001);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetClassName(), TName("plantproduct.bale.grass"));
    EXPECT_EQ(first->pStorage, Storage("Shelf"));
    EXPECT_EQ(second->pStorage, nullptr);
    EXPECT_EQ(gTradeSystem.nextitemid, 1002);
    gTradeSystem.CreateClean();
    EXPECT_EQ(LiveItems(), 0);
    EXPECT_EQ(first->id, -1);
    EXPECT_EQ(Storage("Shelf")->aItem.count, 0);
    TTradeItem* again = Make("plantproduct.grain.corn");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->id, 1000);
    EXPECT_EQ(gTradeSystem.FindItem(1000), again);
    EXPECT_EQ(gTradeSystem.FindItem(1001), nullptr);
}

TEST_F(TradeSystemTest, ItemsComeFromTheFirstTemplateOfTheirClassAndItsPool)
{
    {
        // No template: null, nothing said.
        TLogCapture log;
        EXPECT_EQ(Make("plantproduct"), nullptr);
        EXPECT_TRUE(log.lines.empty());
    }
    // A template whose pool is missing.
    TTradeItem* orphan = gTradeSystem.FindTemplate(TName("nopool"));
    ASSERT_NE(orphan, nullptr);
    orphan->poolname = TName("gone");
    TLogCapture log;
    EXPECT_EQ(Make("nopool"), nullptr);
    EXPECT_TRUE(log.Contains("'gone': undefined trade item"));
    // The pool runs dry: two cows, then null, and the pooled prop goes back for others.
    const int nodes = gTradeSystem.aDynamicNode.count;
    ASSERT_NE(Make("animal.domestic.big.cow.black"), nullptr);
    ASSERT_NE(Make("animal.domestic.big.cow.black"), nullptr);
    EXPECT_EQ(Make("animal.domestic.big.cow.black"), nullptr);
    EXPECT_EQ(gTradeSystem.aDynamicNode.count, nodes - 2);
    // Items made by the level's own ids are kept under them; the matrix and quality are set.
    TTradeItem* restored = gTradeSystem.CreateItem(TName("plantproduct.grain.corn"), At(TVector(3, 5, 3, 1)), 1, 0, 4242);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->id, 4242);
    EXPECT_EQ(restored->ownedbyplayer, 0);
    EXPECT_EQ(restored->quality, 1.0f);
    EXPECT_NEAR(restored->GetBodyNode()->GetWorldMatrix().m[3][1], 5.0f, 1e-4f);
    EXPECT_EQ(gTradeSystem.nextitemid, 1002);
}

TEST_F(TradeSystemTest, AFullGameRefusesNewItemsWithoutStoppingPlay)
{
    // The live id map is full: the next item is refused with a line, and play goes on.
    for (int i = 0; i < kTradeItems; ++i)
        gTradeSystem.aItem.Insert({100000 + i, nullptr});
    TLogCapture log;
    EXPECT_EQ(Make("plantproduct.bale.grass"), nullptr);
    EXPECT_TRUE(log.Contains("no room for another"));
    gTradeSystem.aItem.Clear();
    // The pending list full: a dropped item is stored at once.
    TTradeItem* bale = MakeAt("plantproduct.bale.grass", 20, 50, 0);
    ASSERT_NE(bale, nullptr);
    bale->Place(At(TVector(20, 0.5f, 0, 1)));
    for (int i = 0; i < kTradePendingItems; ++i)
        gTradeSystem.aPendingItem.Add({kPendingDropped, bale, 0.0f});
    gTradeSystem.Drop(0, bale, 0);
    EXPECT_EQ(bale->pStorage, Storage("Shelf"));
    gTradeSystem.aPendingItem.count = 0;
}

// Where a dropped item goes: (what it is, where it lies) -> (the storage it ends in, sold).
TEST_F(TradeSystemTest, ItemsGoIntoTheSmallestBoxThatTakesThemAndFarmItemsAreSoldToShops)
{
    struct
    {
        const char* what;
        float x;
        int owned;
        const char* storage;  // null: lies free
        float money;
    } cases[] = {
        {"farm bale on the shelf", 20, 1, "Shelf", 0.0f},
        {"farm bale in the shop", 180, 1, "Shop", 50.0f},
        {"shop bale on the shelf", 20, 0, nullptr, 0.0f},
        {"farm bale in both nested boxes", 220, 1, "Inner", 0.0f},
        {"farm bale on open ground", 300, 1, nullptr, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TTradeItem* bale = MakeAt("plantproduct.bale.grass", c.x, 0.5f, 0, c.owned);
        ASSERT_NE(bale, nullptr);
        const float money = game->status.money;
        const float sold = Counter("trade.sellitem");
        gTradeSystem.FindStorage(bale, 0);
        EXPECT_EQ(bale->pStorage, c.storage ? Storage(c.storage) : nullptr);
        EXPECT_FLOAT_EQ(game->status.money - money, c.money);
        EXPECT_EQ(Counter("trade.sellitem") - sold, c.money > 0.0f ? 1.0f : 0.0f);
        if (c.storage)
        {
            EXPECT_EQ(bale->ownedbyplayer, Storage(c.storage)->playerowned);
        }
        // Searching again sells nothing twice.
        gTradeSystem.FindStorage(bale, 0);
        EXPECT_FLOAT_EQ(game->status.money - money, c.money);
        bale->Delete(1);
    }
    // A shop that has sold its daily number takes nothing more from the farm; a farm item the
    // shop cannot take is not paid for.
    TTradeStorage* shop = Storage("Shop");
    shop->dailysellnumber = 1;
    shop->dailysold = 2;
    TTradeItem* late = MakeAt("plantproduct.bale.grass", 180, 0.5f, 0);
    gTradeSystem.FindStorage(late, 0);
    EXPECT_EQ(late->pStorage, nullptr);
    shop->dailysold = 0;
    shop->aClass.count = 0;
    const float money = game->status.money;
    gTradeSystem.FindStorage(late, 0);
    EXPECT_EQ(late->pStorage, nullptr);
    EXPECT_EQ(late->ownedbyplayer, 1);
    EXPECT_EQ(game->status.money, money);
}

TEST_F(TradeSystemTest, TheTradeChunkReadsBackItemsAndStorages)
{
    gTradeLogicState = {17, 3, 1};
    TTradeItem* onShelf = MakeAt("plantproduct.bale.grass", 20, 0.5f, 0);
    TTradeItem* free = MakeAt("plantproduct.grain.corn", 5, 0.5f, 5);
    ASSERT_TRUE(onShelf && free);
    gTradeSystem.FindStorage(onShelf, 0);
    ASSERT_EQ(onShelf->pStorage, Storage("Shelf"));
    free->amount = 2.0f;
    Storage("Bin")->AddAmount(Class("plantproduct.grain.corn"), 33.0f);
    const std::vector<uint8_t> bytes = SaveTrade();
    gTradeSystem.CreateClean();
    gTradeLogicState = {0, 0, 0};
    ASSERT_EQ(LoadTrade(bytes), 0);
    EXPECT_EQ(gTradeLogicState.previoushour, 17);
    EXPECT_EQ(gTradeLogicState.numeggs, 3);
    EXPECT_EQ(gTradeSystem.nextitemid, 1002);
    ASSERT_EQ(LiveItems(), 2);
    TTradeItem* bale = gTradeSystem.FindItem(1000);
    TTradeItem* sack = gTradeSystem.FindItem(1001);
    ASSERT_TRUE(bale && sack);
    EXPECT_EQ(Storage("Shelf")->aItem.count, 1);
    EXPECT_EQ(sack->amount, 2.0f);
    EXPECT_NEAR(sack->GetBodyNode()->GetWorldMatrix().m[3][2], 5.0f, 1e-3f);
    EXPECT_FLOAT_EQ(Storage("Bin")->amount, 33.0f);
    // A storage the level no longer has is skipped with a line; the others still load.
    gTradeSystem.CreateClean();
    const uint64_t binSid = Storage("Bin")->SID;
    gTradeSystem.aStorageBySID.Clear();
    for (int i = 0; i < __StorageCount(); ++i)
        if (__StorageAt(i)->SID != binSid)
            gTradeSystem.aStorageBySID.Insert({__StorageAt(i)->SID, __StorageAt(i)});
    {
        TLogCapture log;
        ASSERT_EQ(LoadTrade(bytes), 0);
        EXPECT_TRUE(log.Contains(":" + std::to_string(int(uint32_t(binSid >> 32) & 0xFFFFFF)) + ": undefined trade storage"));
    }
    EXPECT_EQ(Storage("Bin")->amount, 0.0f);
    EXPECT_EQ(Storage("Shelf")->aItem.count, 1);
    // Cut short anywhere: the load fails, never reads past the end.
    for (size_t cut : {size_t(3), size_t(30), bytes.size() / 2, bytes.size() - 1})
    {
        gTradeSystem.CreateClean();
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
        EXPECT_NE(LoadTrade(part), 0) << cut;
    }
}

TEST_F(TradeSystemTest, AnOlderSaveReadsItsStoragesInLoadOrderAndIgnoresTheirCount)
{
    // Version 11: the header, no items, a count that means nothing, then the storages' chunks.
    std::vector<uint8_t> bytes;
    auto put = [&](int32_t v) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
    };
    for (int32_t v : {5, 0, 0, 1200, 0, 999})
        put(v);
    Storage("Bin")->AddAmount(Class("plantproduct.grain.corn"), 21.0f);
    for (int i = 0; i < __StorageCount(); ++i)
    {
        TTradeStorage* s = __StorageAt(i);
        if ((s->flags & kStorageNotSaved) || s->kind == kKindLoadBox || s->pParentStorage)
            continue;
        const std::vector<uint8_t> chunk = SaveChunk(s, 11);
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    }
    gTradeSystem.CreateClean();
    ASSERT_EQ(LoadTrade(bytes, 11), 0);
    EXPECT_EQ(gTradeSystem.nextitemid, 1200);
    EXPECT_FLOAT_EQ(Storage("Bin")->amount, 21.0f);
}

TEST_F(TradeSystemTest, TheSyncRecordMovesKnownItemsAndSkipsTheRest)
{
    TTradeItem* bale = MakeAt("plantproduct.bale.grass", 1, 2, 3);
    ASSERT_NE(bale, nullptr);
    gTradeSystem.AddMoving(bale);
    gTradeSystem.AddMoving(bale);
    TMemoryStream out;
    out.Open(nullptr, 0);
    TGameSyncContext save(&out);
    ASSERT_EQ(gTradeSystem.OnSaveSync(&save), 0);
    EXPECT_EQ(out.data.count, 4 + 68);
    EXPECT_EQ(gTradeSystem.aMovingItem.count, 0);
    // Read back with the item moved elsewhere, plus an entry of an id that no longer exists.
    std::vector<uint8_t> record(out.data.data, out.data.data + out.data.count);
    const int32_t two = 2, gone = 77;
    memcpy(record.data(), &two, 4);
    std::vector<uint8_t> entry(record.begin() + 4, record.end());
    memcpy(entry.data(), &gone, 4);
    record.insert(record.end(), entry.begin(), entry.end());
    bale->Place(At(TVector(9, 2, 9, 1)));
    TMemoryStream in;
    in.OpenBuffer(record.data(), int(record.size()));
    TGameSyncContext load(&in);
    EXPECT_EQ(gTradeSystem.OnLoadSync(&load), 0);
    in.data.Attach(nullptr, 0);
    EXPECT_NEAR(bale->GetBodyNode()->GetWorldMatrix().m[3][0], 1.0f, 1e-4f);
    // A count the record cannot hold is refused before anything is read.
    const int32_t many = 1000;
    memcpy(record.data(), &many, 4);
    TMemoryStream bad;
    bad.OpenBuffer(record.data(), int(record.size()));
    TGameSyncContext badLoad(&bad);
    EXPECT_NE(gTradeSystem.OnLoadSync(&badLoad), 0);
    bad.data.Attach(nullptr, 0);
}

TEST_F(TradeSystemTest, TradeMessagesAreCodedAndTakenOnlyFromTheirSender)
{
    // The server tells its clients of a new item.
    TTradeItemMessage m;
    auto server = std::make_unique<TTradeSessionScope>(TTradeSessionScope::kServer);
    TTradeItem* bale = MakeAt("plantproduct.bale.grass", 4, 3, 2);
    ASSERT_NE(bale, nullptr);
    const std::vector<std::string> sent = server->AtClient(kTradeItemMessageId, 1);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 88u);
    memcpy(&m, sent[0].data(), 88);
    EXPECT_EQ(m.messageId, 117);
    EXPECT_EQ(m.size, 88);
    EXPECT_EQ(m.className, TName("plantproduct.bale.grass"));
    EXPECT_EQ(m.itemId, bale->id);
    EXPECT_EQ(m.operation, kItemOpCreate);
    EXPECT_EQ(m.argument, 1);
    EXPECT_EQ(m.matrix.m[3][0], 4.0f);
    // A client makes the item under the server's id.
    server.reset();
    auto client = std::make_unique<TTradeSessionScope>(TTradeSessionScope::kClient);
    m.itemId = 5000;
    EXPECT_EQ(gTradeSystem.ReceiveItemMessage(1, 0, &m, 88), 0);
    TTradeItem* copy = gTradeSystem.FindItem(5000);
    ASSERT_NE(copy, nullptr);
    // Refused: a create from a client, an id in use, an operation the server sends, another size,
    // an unknown operation, a sender slot out of range, an unknown item.
    struct
    {
        int fromServer, slot, op, id, size;
    } refused[] = {{0, 1, kItemOpCreate, 5001, 88}, {1, 0, kItemOpCreate, 5000, 88}, {1, 0, kItemOpDrop, 5000, 88},
                   {0, 1, kItemOpDrop, 5000, 87},   {0, 1, 9, 5000, 88},             {0, 16, kItemOpDrop, 5000, 88},
                   {0, 1, kItemOpPickUp, 6000, 88}};
    for (const auto& r : refused)
    {
        TTradeItemMessage x = m;
        x.operation = r.op;
        x.itemId = r.id;
        TLogCapture log;
        EXPECT_EQ(gTradeSystem.ReceiveItemMessage(r.fromServer, r.slot, &x, r.size), 1) << r.op << " " << r.slot;
        EXPECT_TRUE(log.Contains("message dropped"));
    }
    EXPECT_EQ(LiveItems(), 2);
    // A client's drop works on its own slot.
    TTradeItemMessage drop = m;
    drop.operation = kItemOpDrop;
    drop.argument = 1;
    copy->Place(At(TVector(20, 0.5f, 0, 1)));
    EXPECT_EQ(gTradeSystem.ReceiveItemMessage(0, 1, &drop, 88), 0);
    EXPECT_EQ(copy->pStorage, Storage("Shelf"));
    // The storage message: from the server only, a known index, a known class.
    client.reset();
    TTradeStorage* shelf = Storage("Shelf");
    shelf->netindex = 0x00020001;
    TStorageChangeMessage s{kStorageMessageId, kStorageMessageSize, 0x00020001, 2, TName("plantproduct.bale.grass")};
    EXPECT_EQ(gTradeSystem.ReceiveStorageMessage(0, &s, 16), 1);
    EXPECT_EQ(gTradeSystem.ReceiveStorageMessage(1, &s, 16), 0);
    EXPECT_EQ(shelf->aItem.count, 3);
    s.change = -1;
    EXPECT_EQ(gTradeSystem.ReceiveStorageMessage(1, &s, 16), 0);
    EXPECT_EQ(shelf->aItem.count, 2);
    s.netindex = 12345;
    EXPECT_EQ(gTradeSystem.ReceiveStorageMessage(1, &s, 16), 1);
}

// The session delivers the trade messages through the economy's side of the session.
TEST_F(TradeSystemTest, TheSessionsTradeMessagesReachTheTradeSystem)
{
    TEconomyMessageSide* economy = &__GetEconomyMessageSide();
    EXPECT_EQ(economy->GetTradeSystem(), static_cast<TSyncObject*>(&gTradeSystem));
    economy->CreateItem(TName("plantproduct.bale.grass"), At(TVector(20, 0.5f, 0, 1)), 1, 7000);
    TTradeItem* bale = gTradeSystem.FindItem(7000);
    ASSERT_NE(bale, nullptr);
    EXPECT_EQ(bale->ownedbyplayer, 1);
    EXPECT_EQ(economy->PlaceItem(7000, At(TVector(300, 0.5f, 0, 1))), 0);
    EXPECT_NEAR(bale->GetBodyNode()->GetWorldMatrix().m[3][0], 300.0f, 1e-3f);
    EXPECT_EQ(economy->PlaceItem(7001, At(TVector(0, 0, 0, 1))), 1);
    // A player's drop onto the shelf stores the item at once.
    bale->Place(At(TVector(20, 0.5f, 0, 1)));
    EXPECT_EQ(economy->Carry(2, kItemOpDrop, 7000, 1), 0);
    EXPECT_EQ(bale->pStorage, Storage("Shelf"));
    // Storage 3 and its children by their network indices.
    TTradeStorage* composite = Storage("Composite");
    composite->netindex = int32_t(0xFFFF0003u);
    composite->aStorage[0]->netindex = 0x00000003;
    EXPECT_EQ(economy->GetStorageCount(), 4);
    EXPECT_EQ(economy->GetSubStorageCount(3), 2);
    composite->aStorage[0]->AmountSet(30.0f);
    economy->StorageRemove(3, 0, 12);
    EXPECT_FLOAT_EQ(composite->aStorage[0]->amount, 18.0f);
    TTradeStorage* shelf = Storage("Shelf");
    shelf->netindex = int32_t(0xFFFF0001u);
    economy->StorageAdd(1, -1, 2, TName("plantproduct.bale.grass"));
    EXPECT_EQ(shelf->aItem.count, 3);
}

// The overlay on the engine's canvas (over a recording device), as the level's camera sees it.
class TradeOverlayTest : public TradeSystemTest
{
protected:
    void SetUp() override
    {
        TradeSystemTest::SetUp();
        // What the device layer gives the cameras: its back buffer's size.
        __SetCameraDeviceSize(1280, 720);
        device.SetupBatches(TDxCanvasManager::kCapacity);
        canvas.Prepare();
        savedCanvas = gCanvasManager;
        gCanvasManager = &canvas;
        savedCamera = gCameraManager->GetRenderCamera();
        gCameraManager->SetRenderCamera(gCameraManager->FindCamera(TName("Eyes")));
        ASSERT_NE(gCameraManager->GetRenderCamera(), nullptr);
    }
    void TearDown() override
    {
        gCameraManager->SetRenderCamera(savedCamera);
        gCanvasManager = savedCanvas;
        TradeSystemTest::TearDown();
    }
    // The images drawn since the last call, with their colours' alpha.
    std::vector<float> Images()
    {
        canvas.Flush();
        std::vector<float> alphas;
        for (const canvastest::TCanvasDraw& d : device.draws)
            if (d.shader.rfind("rect:", 0) == 0)
                alphas.push_back(d.color[3]);
        device.draws.clear();
        return alphas;
    }
    // The 3D line vertices written since the last call.
    int Lines()
    {
        const int count = canvas.GetBatch(kCanvasLines3D).count;
        canvas.Flush();
        device.draws.clear();
        return count;
    }

    canvastest::TRecordingCanvasDevice device;
    TDxCanvasManager canvas{&device};
    TCanvasManager* savedCanvas = nullptr;
    TCamera* savedCamera = nullptr;
};

TEST_F(TradeOverlayTest, IconsNearThePlayerFadeWithDistanceAndTheDebugViewsDrawEveryStorage)
{
    // The bale class gets a menu icon; the shelf takes bales.
    int icon = 0;
    Class("plantproduct.bale.grass")->aIcon[1] = canvastest::AsTexture(&icon);
    game->iconToggle = 1;
    TNode* walker = Node("Walker");
    auto walkTo = [&](float x, float z) { walker->SetWorldMatrix(At(TVector(x, 0, z, 1)), TName("test")); };
    const struct
    {
        float z;
        std::vector<float> alphas;
    } icons[] = {{-5, {1.0f}}, {-15, {0.5f}}, {-25, {}}};
    for (const auto& c : icons)
    {
        SCOPED_TRACE(c.z);
        walkTo(20, c.z);
        gTradeSystem.Render();
        EXPECT_EQ(Images(), c.alphas);
    }
    game->iconToggle = 0;
    Lines();
    // The debug view: a box (12 lines) for each shown item and storage, a cross (3 lines) for each
    // shown item, and a text for each top-level storage.
    walkTo(20, -5);
    ASSERT_NE(MakeAt("plantproduct.bale.grass", 300, 0.5f, 0), nullptr);
    int shown = 0;
    for (TTradeItem* item = game->active.tradeItems.head; item; item = item->pNext)
        ++shown;
    TLogCapture log;
    SetVariable("gameplay.trade.debug", 1);
    gTradeSystem.Render();
    SetVariable("gameplay.trade.debug", 0);
    EXPECT_EQ(Lines(), (24 + 6) * shown + 24 * __StorageCount());
    EXPECT_EQ(log.Count("text 'Shelf 0.0/1.0 (0/12)'"), 1);
    // The storage item view: a line to each held item of a storage within 200 m of the camera, else
    // "No items"; the camera looks at all of them.
    walkTo(120, -100);
    TTradeItem* bale = MakeAt("plantproduct.bale.grass", 20, 0.5f, 0);
    ASSERT_EQ(Storage("Shelf")->AddChecked(bale, 0), 0);
    TLogCapture items;
    SetVariable("trade.storageitem.debug", 1);
    gTradeSystem.Render();
    SetVariable("trade.storageitem.debug", 0);
    EXPECT_EQ(Lines(), 2);
    // The 17 storages from x 20 to 260 lie within 200 m of the camera; the shelf holds the bale.
    EXPECT_EQ(items.Count("text 'No items'"), 16);
}
}  // namespace
