// Trade storages: what each type does with items and amounts, flexible storages, big bales,
// counted storages, full lists, animal exits, the daily rules, the new-game fill, the fill visual
// and the storage's chunk of saved games.
#include "core/system/random.h"
#include "engine/render/mesh.h"
#include "farm/gamelogic/economy/trade_fixture.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
class TradeStorageTest : public TradeTest
{
protected:
    void ClearAll()
    {
        for (int i = 0; i < __StorageCount(); ++i)
            __StorageAt(i)->Clear();
    }
    int Shown(TTradeStorage* s)
    {
        int n = 0;
        for (int i = 0; i < s->aItemPosition.count; ++i)
            n += s->aItemPosition[i]->IsVisible() ? 1 : 0;
        return n;
    }
};

// Every type against the operations that put in and ask: each row starts from cleared storages.
TEST_F(TradeStorageTest, EachTypeTakesItemsAndAmountsByItsOwnRules)
{
    struct
    {
        const char* storage;
        bool acceptsBale, acceptsCorn;
        int addBale;      // AddChecked of a bale
        int typeAfterBale;
        float addCorn;    // AddAmount of 10 corn
        int typeAfterCorn;
    } rows[] = {
        {"Shelf", true, true, 0, kStorageItemBased, 0.0f, kStorageItemBased},
        {"Bin", false, true, 1, kStorageAmountBased, 10.0f, kStorageAmountBased},
        {"Wholesale", false, false, 1, kStorageWholesale, 0.0f, kStorageWholesale},
        {"Composite", true, true, 0, kStorageComposite, 10.0f, kStorageComposite},
        // Flexible: an item makes it item based; an amount only with a heap mesh.
        {"Flex", true, true, 0, kStorageItemBased, 10.0f, kStorageAmountBased},
        {"FlexBare", true, true, 0, kStorageItemBased, 0.0f, kStorageFlexible},
    };
    TTradeItemClass* corn = Class("plantproduct.grain.corn");
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.storage);
        TTradeStorage* s = Storage(r.storage);
        ASSERT_NE(s, nullptr);
        ClearAll();
        EXPECT_EQ(s->isClassAcceptable(Class("plantproduct.bale.grass"), 0), r.acceptsBale);
        EXPECT_EQ(s->isClassAcceptable(corn, 0), r.acceptsCorn);
        TTradeItem* bale = Make("plantproduct.bale.grass");
        ASSERT_NE(bale, nullptr);
        EXPECT_EQ(s->AddChecked(bale, 0), r.addBale);
        EXPECT_EQ(s->StorageType, r.typeAfterBale);
        EXPECT_EQ(s->GetAmount(nullptr) + s->GetCount() > 0.0f, r.addBale == 0 && s->StorageType != kStorageComposite)
            << s->GetCount();
        bale->Delete(1);
        ClearAll();
        EXPECT_FLOAT_EQ(s->AddAmount(corn, 10.0f), r.addCorn);
        EXPECT_EQ(s->StorageType, r.typeAfterCorn);
        EXPECT_FLOAT_EQ(s->GetAmount(corn), r.addCorn);
    }
    // An item based storage is no amount storage, and says so.
    TLogCapture log;
    ClearAll();
    EXPECT_EQ(Storage("Shelf")->AddAmount(corn, 1.0f), 0.0f);
    EXPECT_TRUE(log.Contains("Trade Storage Shelf is not amount based"));
}

TEST_F(TradeStorageTest, AFlexibleStorageTurnsFlexibleAgainWhenEmptied)
{
    TTradeStorage* flex = Storage("Flex");
    TTradeItemClass* corn = Class("plantproduct.grain.corn");
    ASSERT_EQ(flex->AddAmount(corn, 3.0f), 3.0f);
    EXPECT_EQ(flex->Take(3.0f), 3.0f);
    flex->Update(0.1f);
    EXPECT_EQ(flex->StorageType, kStorageFlexible);
    TTradeItem* bale = Make("plantproduct.bale.grass");
    ASSERT_EQ(flex->AddChecked(bale, 0), 0);
    EXPECT_EQ(flex->StorageType, kStorageItemBased);
    flex->ItemDelete(bale, 1);
    flex->Update(0.1f);
    EXPECT_EQ(flex->StorageType, kStorageFlexible);
}

TEST_F(TradeStorageTest, AmountStoragesTakeWhatFitsOfTheirOneClass)
{
    TTradeStorage* bin = Storage("Bin");
    TTradeItemClass* corn = Class("plantproduct.grain.corn");
    TTradeItemClass* grass = Class("plantproduct.cut.grass");
    bin->AmountSet(95.0f);
    bin->pAdoptedClass = corn;
    EXPECT_FLOAT_EQ(bin->AddAmount(corn, 10.0f), 5.0f);
    EXPECT_FLOAT_EQ(bin->amount, 100.0f);
    EXPECT_TRUE(bin->isFull(corn));
    // Another class is refused while one is adopted, unless the item carries the permit.
    bin->AmountSet(50.0f);
    EXPECT_EQ(bin->AddAmount(grass, 5.0f), 0.0f);
    EXPECT_FALSE(bin->isClassAcceptable(grass, 0));
    EXPECT_TRUE(bin->isClassAcceptable(grass, 1));
    // Taking by class: only the adopted class or a parent of it; below 0.01 the amount ends.
    EXPECT_EQ(bin->Take(grass, 5.0f), 0.0f);
    EXPECT_FLOAT_EQ(bin->Take(Class("plantproduct"), 20.0f), 20.0f);
    EXPECT_FLOAT_EQ(bin->Take(29.995f), 29.995f);
    EXPECT_EQ(bin->amount, 0.0f);
    // A sack is absorbed: the storage takes what fits and the sack keeps the rest.
    bin->AmountSet(98.0f);
    TTradeItem* sack = Make("plantproduct.grain.corn");
    ASSERT_NE(sack, nullptr);
    ASSERT_EQ(bin->AddChecked(sack, 0), 0);
    EXPECT_FLOAT_EQ(bin->amount, 100.0f);
    EXPECT_FLOAT_EQ(sack->amount, 2.0f);
    bin->AmountSet(10.0f);
    ASSERT_EQ(bin->AddChecked(sack, 0), 0);
    EXPECT_FLOAT_EQ(bin->amount, 12.0f);
    EXPECT_EQ(sack->amount, 0.0f);
    EXPECT_EQ(sack->id, -1);
}

TEST_F(TradeStorageTest, ABigBaleBecomesSmallBalesUpToTheFreePositions)
{
    TTradeStorage* shelf = Storage("Shelf");
    ASSERT_EQ(shelf->GetPositionCount(), 12);
    TTradeItem* big = Make("plantproduct.bigbale.grass", TVector(20, 1, 0, 1));
    ASSERT_NE(big, nullptr);
    const int before = LiveItems();
    ASSERT_EQ(shelf->AddChecked(big, 0), 0);
    EXPECT_EQ(big->id, -1);
    EXPECT_EQ(shelf->aItem.count, 12);
    EXPECT_EQ(Shown(shelf), 12);
    // 12 placed, the 13th destroyed: the big bale went, 12 small ones stayed.
    EXPECT_EQ(LiveItems(), before - 1 + 12);
    for (int i = 0; i < shelf->aItem.count; ++i)
        EXPECT_EQ(shelf->aItem[i]->GetClassName(), TName("plantproduct.bale.grass"));
    // Each stands at its position.
    TTradeItem* first = shelf->aItem[0];
    const TVector at = shelf->aItemPosition[first->storageslot]->GetWorldMatrix().GetTranslation();
    EXPECT_LT(first->GetBodyNode()->GetWorldMatrix().GetTranslation().Distance(at), 1e-3f);
    EXPECT_FALSE(first->pBody->IsDynamic());
}

TEST_F(TradeStorageTest, CountedStoragesKeepTheSurplusAsTheirCountAndRefillFreedPositions)
{
    TTradeStorage* counted = Storage("Counted");
    ASSERT_EQ(counted->GetPositionCount(), 4);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(counted->AddChecked(Make("plantproduct.bale.grass"), 0), 0);
    EXPECT_EQ(counted->aItem.count, 4);
    EXPECT_FLOAT_EQ(counted->amount, 6.0f);
    EXPECT_FLOAT_EQ(counted->GetCount(), 6.0f);
    // A placed item taken away: the count refills its position from the first creatable class.
    TTradeItem* taken = counted->aItem[0];
    const int slot = taken->storageslot;
    counted->ItemDelete(taken, 1);
    EXPECT_EQ(taken->pStorage, nullptr);
    EXPECT_EQ(counted->aItem.count, 4);
    EXPECT_FLOAT_EQ(counted->amount, 5.0f);
    EXPECT_TRUE(counted->aItemPosition[slot]->IsVisible());
    // Taking comes off the surplus of the count first; beyond it the placed items go, from the top.
    EXPECT_FLOAT_EQ(counted->Take(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(counted->amount, 4.0f);
    EXPECT_EQ(counted->aItem.count, 4);
    EXPECT_FLOAT_EQ(counted->Take(2.0f), 2.0f);
    EXPECT_FLOAT_EQ(counted->amount, 2.0f);
    EXPECT_EQ(counted->aItem.count, 2);
    // Full: a new item is hidden and lives on only in the count.
    counted->amount = counted->capacity;
    TTradeItem* extra = Make("plantproduct.bale.grass");
    ASSERT_EQ(counted->AddChecked(extra, 0), 0);
    EXPECT_EQ(extra->id, -1);
}

TEST_F(TradeStorageTest, AFullItemListAndAWholesaleStorageRefuseItems)
{
    TTradeStorage* box = Storage("LoadBox");
    TTradeItem* filler = Make("plantproduct.bale.grass");
    TTradeItem* bale = Make("plantproduct.bale.grass");
    ASSERT_TRUE(filler && bale);
    for (int i = 0; i < kStorageItems; ++i)
        box->aItem.Add(filler);
    EXPECT_EQ(box->AddChecked(bale, 0), 1);
    EXPECT_EQ(bale->pStorage, nullptr);
    EXPECT_EQ(box->aItem.count, kStorageItems);
    box->aItem.count = 0;
    // An item list with room takes it; the load box's achievement counter follows its count.
    EXPECT_EQ(box->AddChecked(bale, 0), 0);
    EXPECT_EQ(bale->storageslot, -1);
    EXPECT_EQ(Counter("challanges.extensionload"), 1.0f);
    EXPECT_EQ(box->AddChecked(bale, 0), 1);  // already there
    // Without positions an item with a fixed joint is tied to the box's body, and freed on leaving.
    TTradeItem* cow = Make("animal.domestic.big.cow.black");
    ASSERT_TRUE(cow && cow->pFixedJoint);
    box->aClass.Add(Class("animal"));
    ASSERT_EQ(box->AddChecked(cow, 0), 0);
    EXPECT_EQ(cow->pFixedJoint->GetBodyB(), box->pBody);
    EXPECT_TRUE(cow->pFixedJoint->GetNode()->IsVisible());
    box->ItemDelete(cow, 1);
    EXPECT_EQ(cow->pFixedJoint->GetBodyB(), nullptr);
    EXPECT_FALSE(cow->pFixedJoint->GetNode()->IsVisible());
    EXPECT_FALSE(Storage("Wholesale")->isClassAcceptable(Class("plantproduct.bale.grass"), 1));
}

TEST_F(TradeStorageTest, AnimalsLeaveThroughAFreeExitOrStay)
{
    TTradeStorage* barn = Storage("Barn");
    TTradeItem* a = Make("animal.domestic.big.cow.black");
    TTradeItem* b = Make("animal.domestic.big.cow.black");
    ASSERT_TRUE(a && b);
    TAnimalControl* ca = reinterpret_cast<TAnimalControl*>(0x1000);
    TAnimalControl* cb = reinterpret_cast<TAnimalControl*>(0x2000);
    a->pAnimalControl = ca;
    b->pAnimalControl = cb;
    ASSERT_EQ(barn->AddChecked(a, 0), 0);
    ASSERT_EQ(barn->AddChecked(b, 0), 0);
    animals.Of(ca).state = animals.Of(cb).state = kAnimalStateLink;
    // The first exit point is taken and hidden; the animal walks out backwards.
    barn->ItemDelete(a, 0);
    EXPECT_EQ(a->pStorage, nullptr);
    EXPECT_EQ(animals.Of(ca).exit, Node("BarnExit1"));
    EXPECT_EQ(animals.Of(ca).exitIndex, 1);
    EXPECT_EQ(animals.Of(ca).attribute, kAnimalLeave | kAnimalLeaveBackwards);
    EXPECT_FALSE(Node("BarnExit1")->IsVisible());
    // The other exit has an animal standing on it: the player is told (behind the menu shown now the
    // message waits for the game's screen), the cow stays in.
    animals.Of(ca).position = Node("BarnExit2")->GetWorldMatrix().GetTranslation();
    TUIMessageDialog& dialog = gUIMain.messageDialog;
    gUIMain.menuScreen = 1;
    barn->ItemDelete(b, 0);
    gUIMain.menuScreen = 0;
    EXPECT_EQ(b->pStorage, barn);
    ASSERT_EQ(dialog.GetQueueCount(), 1);
    EXPECT_EQ(dialog.GetQueued(0).text.key, TName("locPositionTaken"));
    EXPECT_EQ(dialog.GetQueued(0).caption.key, TName("locAnimalExitCaption"));
    EXPECT_EQ(dialog.GetQueued(0).screen, int(kDialogScreenGame));
    dialog.ClearQueue();
    // Not in the link state: it is made kinematic and leaves where it is.
    animals.Of(cb).state = 0;
    barn->ItemDelete(b, 0);
    EXPECT_EQ(b->pStorage, nullptr);
    EXPECT_EQ(animals.Of(cb).simulated, 0);
}

TEST_F(TradeStorageTest, DailyRulesRestockConsumeAndDrawTheSales)
{
    TTradeStorage* shelf = Storage("Shelf");
    shelf->flags |= kStorageRestock | kStorageRestockOwned;
    shelf->restockmin = 3;
    shelf->restockmax = 3;
    shelf->sellnumbermin = 2;
    shelf->sellnumbermax = 6;
    shelf->dailysold = 4;
    gRandom.Seed(7);
    shelf->NewDay();
    EXPECT_EQ(shelf->dailysold, 0);
    EXPECT_GE(shelf->dailysellnumber, 2);
    EXPECT_LT(shelf->dailysellnumber, 6);
    EXPECT_EQ(shelf->aItem.count, 3);
    EXPECT_EQ(shelf->aItem[0]->ownedbyplayer, 1);
    // Below the threshold only; the shop's bit does not apply to a farm storage.
    shelf->restockthreshold = 3;
    shelf->NewDay();
    EXPECT_EQ(shelf->aItem.count, 3);
    shelf->flags &= ~kStorageRestock;
    shelf->flags |= kStorageConsume | kStorageConsumeShop;
    shelf->NewDay();
    EXPECT_EQ(shelf->aItem.count, 3);
    shelf->flags |= kStorageConsumeOwned;
    shelf->consumemin = shelf->consumemax = 2;
    shelf->NewDay();
    EXPECT_EQ(shelf->aItem.count, 1);
    // An amount storage restocks its amount; a multiplayer server sends the change as a message.
    TTradeStorage* bin = Storage("Bin");
    bin->flags |= kStorageRestock | kStorageRestockOwned;
    bin->restockamount = 12.0f;
    bin->aClassItem.Add(Class("plantproduct.grain.corn"));
    bin->NewDay();
    EXPECT_FLOAT_EQ(bin->amount, 12.0f);
    net.active = net.server = 1;
    bin->netindex = 0x0001FFFF;
    bin->NewDay();
    EXPECT_FLOAT_EQ(bin->amount, 12.0f);
    ASSERT_EQ(net.toServer.size(), 1u);
    TStorageChangeMessage m;
    ASSERT_EQ(net.toServer[0].size(), sizeof(m));
    memcpy(&m, net.toServer[0].data(), sizeof(m));
    EXPECT_EQ(m.messageId, kStorageMessageId);
    EXPECT_EQ(m.size, kStorageMessageSize);
    EXPECT_EQ(m.netindex, 0x0001FFFF);
    EXPECT_EQ(m.change, 12);
    EXPECT_EQ(m.className, TName("plantproduct.grain.corn"));
    // A client does nothing.
    net.server = 0;
    bin->NewDay();
    EXPECT_EQ(net.toServer.size(), 1u);
}

TEST_F(TradeStorageTest, ANewGameFillsByOwnerAndTheHeapShowsItsProduct)
{
    TTradeStorage* shelf = Storage("Shelf");
    shelf->startcount = 5.0f;
    shelf->FillStart();
    EXPECT_EQ(shelf->aItem.count, 0);  // no start bit
    shelf->flags |= kStorageStartOwned;
    shelf->FillStart();
    EXPECT_EQ(shelf->aItem.count, 5);
    // A counted storage puts what has no position into its count.
    TTradeStorage* counted = Storage("Counted");
    counted->flags |= kStorageStartOwned;
    counted->startcount = 7.0f;
    counted->FillStart();
    EXPECT_EQ(counted->aItem.count, 4);
    EXPECT_FLOAT_EQ(counted->amount, 7.0f);
    // Flexible storages are not filled.
    TTradeStorage* flex = Storage("Flex");
    flex->flags |= kStorageStartOwned;
    flex->startamount = 5.0f;
    flex->FillStart();
    EXPECT_EQ(flex->amount, 0.0f);
    // The heap's texture column follows the product.
    ASSERT_NE(flex->pMeshTextureChange, nullptr);
    struct
    {
        const char* cls;
        float u;
    } heaps[] = {{"plantproduct.grain.corn", 1.0f}, {"plantproduct.cut.grass", 0.6666667f}, {"plantproduct", 0.33333334f}};
    for (const auto& h : heaps)
    {
        flex->Clear();
        ASSERT_GT(flex->AddAmount(Class(h.cls), 10.0f), 0.0f) << h.cls;
        flex->UpdateFill(0.1f);
        EXPECT_FLOAT_EQ(flex->pMeshTextureChange->textureMatrix.m[3][0], h.u) << h.cls;
        EXPECT_FLOAT_EQ(flex->pMeshTextureChange->textureMatrix.m[3][1], 0.375f);
    }
    flex->Clear();
    flex->UpdateFill(0.0f);
    EXPECT_EQ(flex->pMeshTextureChange->textureMatrix.m[3][0], 0.0f);
}

TEST_F(TradeStorageTest, CompositesAskTheirChildrenInOrder)
{
    TTradeStorage* comp = Storage("Composite");
    TTradeItemClass* corn = Class("plantproduct.grain.corn");
    ASSERT_EQ(comp->aStorage.count, 2);
    EXPECT_FLOAT_EQ(comp->AddAmount(corn, 60.0f), 50.0f);
    EXPECT_FLOAT_EQ(comp->GetAmount(corn), 50.0f);
    EXPECT_TRUE(comp->isFull(corn) == false);  // the item child is not full
    EXPECT_FLOAT_EQ(comp->Take(corn, 20.0f), 20.0f);
    EXPECT_FLOAT_EQ(comp->Take(100.0f), 30.0f);
    EXPECT_TRUE(comp->isEmpty(corn));
    EXPECT_FALSE(comp->isEmpty(nullptr));
}

// The storage's chunk, written and read back, at the current version and at version 9.
TEST_F(TradeStorageTest, TheChunkReadsBackAndOlderVersionsKeepTheAuthoredType)
{
    TTradeStorage* shelf = Storage("Shelf");
    ASSERT_EQ(shelf->AddChecked(Make("plantproduct.bale.grass"), 0), 0);
    ASSERT_EQ(shelf->AddChecked(Make("plantproduct.bale.grass"), 0), 0);
    for (int i = 0; i < shelf->aItem.count; ++i)
        shelf->aItem[i]->sid = (uint64_t(kSidKindItem) << 56) | (uint64_t(900 + i) << 32) | 0x1234u;
    gTradeSystem.aItemBySID.Clear();
    for (int i = 0; i < shelf->aItem.count; ++i)
        gTradeSystem.aItemBySID.Insert({shelf->aItem[i]->sid, shelf->aItem[i]});
    shelf->dailysold = 3;
    shelf->dailysellnumber = 8;
    shelf->collectedmoney = 42.5f;
    auto save = [&](TTradeStorage* s, int version) { return SaveChunk(s, version); };
    auto load = [&](TTradeStorage* s, std::vector<uint8_t> bytes, int version) { return LoadChunk(s, bytes, version); };
    const std::vector<uint8_t> bytes = save(shelf, kGameSaveVersion);
    TTradeItem* held[2] = {shelf->aItem[0], shelf->aItem[1]};
    shelf->ItemDelete(held[0], 1);
    shelf->ItemDelete(held[1], 1);
    shelf->dailysold = 0;
    shelf->collectedmoney = 0.0f;
    ASSERT_EQ(load(shelf, bytes, kGameSaveVersion), 0);
    EXPECT_EQ(shelf->aItem.count, 2);
    EXPECT_EQ(held[0]->pStorage, shelf);
    EXPECT_EQ(shelf->dailysold, 3);
    EXPECT_EQ(shelf->dailysellnumber, 8);
    EXPECT_EQ(shelf->collectedmoney, 42.5f);
    // Version 9 has no wholesale part and keeps the type the level gives.
    TTradeStorage* flex = Storage("Flex");
    ASSERT_EQ(flex->AddAmount(Class("plantproduct.grain.corn"), 30.0f), 30.0f);
    const std::vector<uint8_t> old = save(flex, 9);
    EXPECT_LT(old.size(), save(flex, kGameSaveVersion).size());
    flex->Clear();
    ASSERT_EQ(load(flex, old, 9), 0);
    EXPECT_EQ(flex->StorageType, kStorageFlexible);
    EXPECT_FLOAT_EQ(flex->amount, 30.0f);
    EXPECT_EQ(flex->pAdoptedClass, Class("plantproduct.grain.corn"));
    // An item the game no longer knows ends the load, and says which.
    shelf->Clear();
    gTradeSystem.aItemBySID.Clear();
    TLogCapture log;
    EXPECT_NE(load(shelf, bytes, kGameSaveVersion), 0);
    EXPECT_TRUE(log.Contains("'Shelf': unable to create store sid item"));
    // An item count beyond the list is refused.
    std::vector<uint8_t> bad = bytes;
    const int32_t many = 1000;
    memcpy(&bad[8 + 7 * 4], &many, 4);
    EXPECT_NE(load(shelf, bad, kGameSaveVersion), 0);
}
// Chunks of older versions, written by hand: item ids before version 12, no smoothed amount before
// 5, no type and wholesale part before 10.
TEST_F(TradeStorageTest, OlderChunksReadTheirOwnLayouts)
{
    TTradeItem* bale = Make("plantproduct.bale.grass");
    ASSERT_NE(bale, nullptr);
    bale->sid = (uint64_t(kSidKindItem) << 56) | (uint64_t(5) << 32) | 0x77u;
    gTradeSystem.aItemBySID.Insert({bale->sid, bale});
    const int32_t corn = Class("plantproduct.grain.corn")->Name.GetValue();
    auto payload = [&](int version, bool withItem) {
        std::vector<uint8_t> p;
        Put(&p, int32_t(2));
        Put(&p, int32_t(5));
        for (float f : {1.5f, 0.0f, 0.0f, 0.0f})
            Put(&p, f);
        Put(&p, withItem ? 0 : corn);
        Put(&p, int32_t(withItem ? 1 : 0));
        if (withItem && version >= 12)
            Put(&p, bale->sid);
        else if (withItem)
            Put(&p, int32_t(bale->id));
        Put(&p, withItem ? 0 : corn);
        Put(&p, withItem ? 0.0f : 30.0f);
        if (version >= 5)
            Put(&p, withItem ? 0.0f : 10.0f);
        if (version >= 10)
        {
            Put(&p, 0.0f);
            Put(&p, int32_t(withItem ? kStorageItemBased : kStorageAmountBased));
            Put(&p, int32_t(0));
            Put(&p, int32_t(0));
        }
        return Chunk(TTradeStorage::sSaveMarker, p);
    };
    struct
    {
        int version;
        bool item;
        float smooth;
    } rows[] = {{4, false, 30.0f}, {9, false, 10.0f}, {11, false, 10.0f}, {11, true, 0.0f}, {14, true, 0.0f}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.version);
        TTradeStorage* s = Storage(r.item ? "Shelf" : "Bin");
        if (bale->pStorage)
            bale->pStorage->ItemDelete(bale, 1);
        s->Clear();
        ASSERT_EQ(LoadChunk(s, payload(r.version, r.item), r.version), 0);
        EXPECT_EQ(s->dailysold, 2);
        EXPECT_EQ(s->dailysellnumber, 5);
        EXPECT_EQ(s->collectedmoney, 1.5f);
        if (r.item)
        {
            EXPECT_EQ(bale->pStorage, s);
            continue;
        }
        EXPECT_EQ(s->amount, 30.0f);
        EXPECT_EQ(s->smoothamount, r.smooth);
        EXPECT_EQ(s->pAdoptedClass, Class("plantproduct.grain.corn"));
    }
}

// The amount add under a running tutorial and with a forage output.
TEST_F(TradeStorageTest, TutorialsAndForageOutputsSeeTheAmountsAdded)
{
    TTradeStorage* bin = Storage("Bin");
    TTradeItemClass* corn = Class("plantproduct.grain.corn");
    tutorial.running = 1;
    tutorial.stageType = 5;
    EXPECT_EQ(bin->AddAmount(corn, 10.0f), 0.0f);
    tutorial.stageType = 32;
    bin->capacity = 200.0f;
    EXPECT_EQ(bin->AddAmount(corn, 50.0f), 50.0f);
    ASSERT_EQ(tutorial.hooks.size(), 1u);
    EXPECT_EQ(tutorial.hooks[0].first, 1006);
    EXPECT_FLOAT_EQ(tutorial.hooks[0].second, 0.25f);
    // A stage that keeps amounts: taking reports the amount and leaves it.
    tutorial.stageFlags = 0x100;
    EXPECT_EQ(bin->Take(20.0f), 20.0f);
    EXPECT_EQ(bin->amount, 50.0f);
    tutorial.running = 0;
    // The inflow follows the amount at once without smoothing, else as the display catches up.
    int output = 0;
    bin->pOutputForage = &output;
    EXPECT_EQ(bin->AddAmount(corn, 10.0f), 10.0f);
    EXPECT_FLOAT_EQ(forage.inflow, 10.0f);
    bin->smoothspeed = 4.0f;
    bin->smoothamount = bin->amount;
    EXPECT_EQ(bin->AddAmount(corn, 10.0f), 10.0f);
    EXPECT_FLOAT_EQ(forage.inflow, 10.0f);
    bin->Update(1.0f);
    EXPECT_FLOAT_EQ(forage.inflow, 14.0f);
    EXPECT_FLOAT_EQ(bin->smoothamount, 64.0f);
}
}  // namespace
