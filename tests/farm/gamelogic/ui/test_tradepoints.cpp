// The demo farm's trade objects on the circular world menu: after the level's load each one's point
// leads to it, and pressing the point opens its menu with the level's descriptions on every entry;
// the shop silo's spout then pours the wheat asked for into the farm's bin, paid as it flows; the
// stall sells sacks of grain into the parking bay, the unloading station turns them into sacks on
// its pallet, and the yard silo's outlet runs the grain asked for into the bin under it.

#include <cstring>
#include <string>

#include "ageia/dynamics.h"
#include "engine/render/prop.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradepipe.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/economy/tradewholesale.h"
#include "farm/gamelogic/farmrules/farmmenus.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/economy/economy.h"
#include "farm/gamelogic/ui/trade_menu_stage.h"
#include "farm/furrowdale/demofarm_fixture.h"
#include "tools/contentc/content_fixture.h"

namespace
{
class DemoFarmTradePoints : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        // The descriptions come from the level.
        stage.Begin();
        // New sacks are placed through the physics world.
        ASSERT_EQ(LoadDemoFarm(), 0);
        game = gGameLogicManager;
        // The level's load as the game logic manager runs it: the active lists, the trade system,
        // the farm rules' binding (the points), the menus' handlers.
        __BuildTradeLists(game);
        gTradeSystem.OnClusterLoad();
        __BindFarmRules();
        gFarmMenus.Register();
    }
    void TearDown() override
    {
        stage.End();
        gCircularMenuPoint.RemoveListener(&gFarmMenus);
        gFarmMenus.listening = false;
        gTradeSystem.ReleaseLevel();
        gTradeSystem.nextitemid = kTradeFirstItemId;
        // The lists of shown sacks and active objects point into the level.
        game->active = {};
        gNxDynamicsManager->OnClusterClear();
        gPropManager->OnClusterClear();
        UnloadDemoFarm();
        ContentTest::TearDown();
    }

    TCircularMenu* PointOn(const char* node) const
    {
        for (int i = 0; i < game->aCircularMenu.GetCount(); ++i)
        {
            auto* point = reinterpret_cast<TCircularMenu*>(game->aCircularMenu[i]);
            if (point->GetNode() && point->GetNode()->GetName() == TName(node))
                return point;
        }
        return nullptr;
    }
    static TNodeObject* ObjectOn(const char* node, const char* className)
    {
        TNode* n = gNodeManager->FindNode(TName(node));
        return n ? n->FindObject(TName(className)) : nullptr;
    }
    static TTradeStorage* StorageOn(const char* node)
    {
        return static_cast<TTradeStorage*>(ObjectOn(node, "TTradeStorage"));
    }
    static void Press(TCircularMenu* point)
    {
        point->flags |= kCircularPointPointed;
        UpdateCircularMenus(&point, 1);
    }
    // Every item of the open menu has its description in the level; the number of items.
    static int ExpectDescribed(const TCircularMenuItem* item)
    {
        int n = 1;
        EXPECT_NE(item->pDesc, nullptr) << "an item of the menu has no description in the level";
        for (int i = 0; i < item->GetItemCount(); ++i)
            n += ExpectDescribed(item->GetItem(i));
        return n;
    }
    static TCircularMenuItem* Named(TCircularMenuItem* parent, const char* name)
    {
        for (int i = 0; parent && i < parent->GetItemCount(); ++i)
            if (parent->GetItem(i)->pDesc && parent->GetItem(i)->pDesc->name == TName(name))
                return parent->GetItem(i);
        return nullptr;
    }
    // Presses the point and chooses the product, then the amount (none: the product alone).
    void Choose(const char* point, const char* product, const char* amount = nullptr)
    {
        Press(PointOn(point));
        TCircularMenuItem* entry = Named(gCircularMenuPoint.pRoot, product);
        ASSERT_NE(entry, nullptr) << point << ": " << product;
        gUICircularMenu.Choose(entry);
        if (amount)
        {
            ASSERT_NE(Named(entry, amount), nullptr) << point << ": " << amount;
            gUICircularMenu.Choose(Named(entry, amount));
        }
        gCircularMenuPoint.Clear();
    }
    static const TWholesaleItemDesc* Total(TTradeStorage* storage, const char* product)
    {
        return storage->StorageWholeSale.mClassAmount.FindValue(gTradeSystem.FindClass(TName(product)));
    }
    // The sacks of the product on the storage, each standing on a place of its own.
    static int SacksOn(TTradeStorage* storage, const char* product)
    {
        int n = 0;
        for (int i = 0; i < storage->aItem.count; ++i)
        {
            TTradeItem* sack = storage->aItem[i];
            if (sack->GetClassName() != TName(product))
                continue;
            ++n;
            EXPECT_FLOAT_EQ(sack->amount, 100.0f);
            EXPECT_EQ(sack->ownedbyplayer, 1);
            EXPECT_GE(sack->storageslot, 0);
            if (sack->storageslot < 0)
                continue;
            const TNode* place = storage->aItemPosition[sack->storageslot];
            EXPECT_TRUE(place->IsVisible()) << "the place is taken";
            EXPECT_LT(sack->GetBodyNode()->GetWorldMatrix().GetTranslation().Distance(
                          place->GetWorldMatrix().GetTranslation()),
                      1e-3f);
        }
        return n;
    }

    // Puts a total of the product on the parking bay, as a trailer parked there holds it.
    void Park(const char* product, float units)
    {
        TTradeStorage* bay = StorageOn("MarketParking");
        TTradeItemClass* c = gTradeSystem.FindClass(TName(product));
        ASSERT_TRUE(bay && c);
        bay->StorageType = kStorageWholesale;
        TWholesaleItemDesc total{units, 100.0f, units / 100.0f, 0.0f};
        bay->StorageWholeSale.mClassAmount.Insert({c, total});
        bay->usedstoragespace += units / 100.0f;
    }
    // The unloading station's menu unloads the product onto the storage.
    void UnloadOnto(TTradeStorage* target, const char* product)
    {
        auto* station = static_cast<TTradeStorageWholesale*>(ObjectOn("MarketUnloading", "TTradeStorageWholesale"));
        ASSERT_NE(station, nullptr);
        const auto authored = station->aStorage;
        station->aStorage.count = 0;
        station->aStorage.Add(target);
        Choose("MarketUnloadingMenu", product);
        station->aStorage = authored;
    }
    static int Count(TTradeStorage* storage, const char* product)
    {
        int n = 0;
        for (int i = 0; i < storage->aItem.count; ++i)
            n += storage->aItem[i]->GetClassName() == TName(product) && storage->aItem[i]->amount == 100.0f;
        return n;
    }

    TTradeMenuStage stage;
    TGameLinks links;
    TGameLogicManager* game = nullptr;
};

TEST_F(DemoFarmTradePoints, EachTradeObjectsPointLeadsToItAndOpensItsMenu)
{
    // The unloading station lists what the parking bay holds: a wholesale total of wheat.
    auto* bay = static_cast<TTradeStorage*>(ObjectOn("MarketParking", "TTradeStorage"));
    TTradeItemClass* wheat = gTradeSystem.FindClass(TName("plantproduct.grain.wheat"));
    ASSERT_TRUE(bay && wheat);
    bay->StorageType = kStorageWholesale;
    TWholesaleItemDesc total{};
    total.amount = 300.0f;
    total.maxamount = 100.0f;
    bay->StorageWholeSale.mClassAmount.Insert({wheat, total});

    const struct
    {
        const char* point;
        const char* node;
        const char* className;
        TTradeMenuHandler* handler;
        const char* root;
        int items;  // the root and its entries
    } cases[] = {
        {"MarketStallMenu", "MarketStall", "TTradeStorage", &gMegaMarketSystem, "trade.wholesale.buy", 1 + 2 * 8},
        {"ShopSiloMenu", "ShopSiloSpout", "TTradeStoragePipe", &gTradePipeMenu, "trade.pipe", 1 + 8},
        {"MarketUnloadingMenu", "MarketUnloading", "TTradeStorageWholesale", &gWholesaleSystem,
         "trade.wholesale.unload", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.point);
        TCircularMenu* point = PointOn(c.point);
        ASSERT_NE(point, nullptr);
        TNodeObject* object = ObjectOn(c.node, c.className);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(point->pObject, static_cast<void*>(object)) << "linked at load";
        ASSERT_NE(point->GetIcon(), nullptr);
        EXPECT_EQ(point->GetIcon()->name, TName(c.root));

        Press(point);
        ASSERT_EQ(gTradeCircularMenu.GetOpenHandler(), c.handler);
        EXPECT_EQ(gCircularMenuPoint.pData, static_cast<void*>(object));
        TCircularMenuItem* root = gCircularMenuPoint.pRoot;
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->pDesc, nullptr);
        EXPECT_EQ(root->pDesc->name, TName(c.root));
        EXPECT_EQ(ExpectDescribed(root), c.items);
        gCircularMenuPoint.Clear();
    }
    // The chicken coop's point stays the coop's, the garden beds' and the silo's repair point theirs.
    EXPECT_EQ(PointOn("CircularMenu_ChickenCoop")->pObject, nullptr);
    EXPECT_EQ(PointOn("GardenBed0Menu")->pObject, static_cast<void*>(ObjectOn("GardenBed0", "TGardenBed")));
    EXPECT_EQ(PointOn("SiloRepair")->pObject, static_cast<void*>(ObjectOn("Silo", "TMaintenanceObject")));
}

TEST_F(DemoFarmTradePoints, TheShopSilosSpoutPoursTheWheatAskedForIntoTheBinAndChargesIt)
{
    auto* pipe = static_cast<TTradeStoragePipe*>(ObjectOn("ShopSiloSpout", "TTradeStoragePipe"));
    auto* bin = static_cast<TTradeStorage*>(ObjectOn("ShopSiloBin", "TTradeStorage"));
    ASSERT_TRUE(pipe && bin);
    // The level's shown pipe flows: it is on the active list from the load on.
    EXPECT_EQ(__FirstActivePipe(), pipe);
    game->status.money = 1000.0f;
    Press(PointOn("ShopSiloMenu"));
    TCircularMenuItem* wheat = Named(gCircularMenuPoint.pRoot, "plantproduct.grain.wheat");
    ASSERT_NE(wheat, nullptr);
    EXPECT_TRUE(wheat->IsEnabled()) << "the bin stands under the spout";
    gUICircularMenu.Choose(wheat);
    // 5000 units at 0.25 cost more than the money.
    EXPECT_TRUE(Named(wheat, "trade.amount.1000")->IsEnabled());
    EXPECT_FALSE(Named(wheat, "trade.amount.5000")->IsEnabled());
    gUICircularMenu.Choose(Named(wheat, "trade.amount.100"));
    EXPECT_FLOAT_EQ(pipe->remaining, 100.0f);

    for (int frame = 0; frame < 100 && pipe->remaining > 0.0f; ++frame)
        gTradeSystem.Update(0.1f);
    EXPECT_FLOAT_EQ(bin->amount, 100.0f);
    EXPECT_EQ(bin->pAdoptedClass, gTradeSystem.FindClass(TName("plantproduct.grain.wheat")));
    pipe->Stop();
    EXPECT_FLOAT_EQ(game->status.money, 1000.0f - 100.0f * 0.25f);
}

TEST_F(DemoFarmTradePoints, TheStallSellsSacksOfGrainIntoTheParkingBayAtTheirPrice)
{
    TTradeStorage* stall = StorageOn("MarketStall");
    TTradeStorage* bay = StorageOn("MarketParking");
    ASSERT_TRUE(stall && bay);
    game->status.money = 1000.0f;
    // Ten sacks of 100 wheat at 0.25 a unit: 250.
    Choose("MarketStallMenu", "plantproduct.grain.wheat", "trade.amount.10");
    EXPECT_FLOAT_EQ(game->status.money, 750.0f);
    EXPECT_FLOAT_EQ(stall->amount, 1990.0f);
    EXPECT_EQ(bay->StorageType, kStorageWholesale);
    const TWholesaleItemDesc* wheat = Total(bay, "plantproduct.grain.wheat");
    ASSERT_NE(wheat, nullptr);
    EXPECT_FLOAT_EQ(wheat->amount, 1000.0f);
    EXPECT_FLOAT_EQ(wheat->maxamount, 100.0f);
    EXPECT_FLOAT_EQ(bay->usedstoragespace, 10.0f);
    EXPECT_EQ(gTradeSystem.aItem.GetCount(), 0) << "the bought sack lives on only in the total";
    // A hundred sacks of corn cost 2000: refused, nothing changes; five cost 100.
    Choose("MarketStallMenu", "plantproduct.grain.corn", "trade.amount.100");
    EXPECT_FLOAT_EQ(game->status.money, 750.0f);
    EXPECT_EQ(Total(bay, "plantproduct.grain.corn"), nullptr);
    Choose("MarketStallMenu", "plantproduct.grain.corn", "trade.amount.5");
    EXPECT_FLOAT_EQ(game->status.money, 650.0f);
    ASSERT_NE(Total(bay, "plantproduct.grain.corn"), nullptr);
    EXPECT_FLOAT_EQ(Total(bay, "plantproduct.grain.corn")->amount, 500.0f);
    EXPECT_FLOAT_EQ(bay->usedstoragespace, 15.0f);
    EXPECT_FLOAT_EQ(stall->amount, 1985.0f);
}

TEST_F(DemoFarmTradePoints, UnloadingTurnsTheBaysGrainIntoSacksOnThePalletUntilItIsFull)
{
    TTradeStorage* bay = StorageOn("MarketParking");
    TTradeStorage* pallet = StorageOn("MarketUnloadingPallet");
    ASSERT_TRUE(bay && pallet);
    ASSERT_EQ(pallet->aItemPosition.count, 8);
    game->status.money = 1000.0f;
    Choose("MarketStallMenu", "plantproduct.grain.wheat", "trade.amount.5");
    Choose("MarketUnloadingMenu", "plantproduct.grain.wheat");
    EXPECT_EQ(SacksOn(pallet, "plantproduct.grain.wheat"), 5);
    EXPECT_EQ(bay->StorageType, kStorageFlexible) << "emptied";
    EXPECT_EQ(bay->StorageWholeSale.mClassAmount.GetCount(), 0);
    EXPECT_FLOAT_EQ(bay->usedstoragespace, 0.0f);
    // Ten sacks of corn: three fit, the fourth goes back into the total with the other six.
    Choose("MarketStallMenu", "plantproduct.grain.corn", "trade.amount.10");
    Choose("MarketUnloadingMenu", "plantproduct.grain.corn");
    EXPECT_EQ(SacksOn(pallet, "plantproduct.grain.corn"), 3);
    EXPECT_EQ(pallet->aItem.count, 8);
    EXPECT_EQ(bay->StorageType, kStorageWholesale);
    ASSERT_NE(Total(bay, "plantproduct.grain.corn"), nullptr);
    EXPECT_FLOAT_EQ(Total(bay, "plantproduct.grain.corn")->amount, 700.0f);
    EXPECT_FLOAT_EQ(bay->usedstoragespace, 7.0f);
    EXPECT_FLOAT_EQ(game->status.money, 1000.0f - 5 * 25.0f - 10 * 20.0f);
}

TEST_F(DemoFarmTradePoints, TheSiloOutletsMenuRunsTheGrainAskedForIntoTheBinUnderIt)
{
    TTradeStorage* silo = StorageOn("SiloStore");
    TTradeStorage* wheat = StorageOn("SiloStore_wheat");
    TTradeStorage* corn = StorageOn("SiloStore_corn");
    TTradeStorage* bin = StorageOn("SiloBin");
    ASSERT_TRUE(silo && wheat && corn && bin);
    TCircularMenu* point = PointOn("SiloOutletMenu");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->pObject, static_cast<void*>(silo)) << "linked at load";
    ASSERT_NE(point->GetIcon(), nullptr);
    EXPECT_EQ(point->GetIcon()->name, TName("trade.storage.amount"));
    Press(point);
    ASSERT_EQ(gTradeCircularMenu.GetOpenHandler(), &gStorageAmountMenu);
    ASSERT_NE(gCircularMenuPoint.pRoot, nullptr);
    ASSERT_EQ(gCircularMenuPoint.pRoot->GetItemCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ExpectDescribed(gCircularMenuPoint.pRoot->GetItem(i)), 1 + 8);
    gCircularMenuPoint.Clear();

    // A new game fills the silo.
    gTradeSystem.CreateStart();
    const float wheatHeld = wheat->amount, cornHeld = corn->amount;
    EXPECT_FLOAT_EQ(wheatHeld, 20000.0f);
    Choose("SiloOutletMenu", "plantproduct.grain.wheat", "trade.amount.500");
    EXPECT_FLOAT_EQ(bin->amount, 500.0f);
    EXPECT_FLOAT_EQ(wheat->amount, wheatHeld - 500.0f);
    // The bin holds wheat: corn stays in the silo.
    Choose("SiloOutletMenu", "plantproduct.grain.corn", "trade.amount.100");
    EXPECT_FLOAT_EQ(bin->amount, 500.0f);
    EXPECT_FLOAT_EQ(corn->amount, cornHeld);
    // 5000 asks for more than the 4500 of room left: the bin is filled; then "full" finds no room.
    Choose("SiloOutletMenu", "plantproduct.grain.wheat", "trade.amount.5000");
    EXPECT_FLOAT_EQ(bin->amount, 5000.0f);
    Choose("SiloOutletMenu", "plantproduct.grain.wheat", "trade.amount.full");
    EXPECT_FLOAT_EQ(bin->amount, 5000.0f);
    EXPECT_FLOAT_EQ(wheat->amount, wheatHeld - 5000.0f);
}

TEST_F(DemoFarmTradePoints, AFullTrailerOfEachGrainBecomesSacksBesideThePalletsAndWhatTheDryPoolCannotTakeStays)
{
    TTradeStorage* bay = StorageOn("MarketParking");
    TTradeStorage* store = StorageOn("StorageDoor");
    TTradeStorage* pallet = StorageOn("MarketUnloadingPallet");
    TTradeStorage* crate = StorageOn("GardenCrate");
    ASSERT_TRUE(bay && store && pallet && crate);
    const char* const wheat = "plantproduct.grain.wheat";
    const char* const corn = "plantproduct.grain.corn";
    // A trailer of each grain: 12000 units are 120 sacks of 100, the bay is empty afterwards.
    for (const char* grain : {wheat, corn})
    {
        SCOPED_TRACE(grain);
        Park(grain, 12000.0f);
        UnloadOnto(store, grain);
        EXPECT_EQ(Count(store, grain), 120);
        EXPECT_EQ(Total(bay, grain), nullptr) << "the source is empty";
    }
    EXPECT_EQ(bay->StorageType, kStorageFlexible);
    EXPECT_FLOAT_EQ(bay->usedstoragespace, 0.0f);
    // The pallet's places fill beside them.
    Park(wheat, 800.0f);
    Choose("MarketUnloadingMenu", wheat);
    EXPECT_EQ(SacksOn(pallet, wheat), 8);
    EXPECT_EQ(gTradeSystem.aItem.GetCount(), 248) << "all of them exist at once";
    // Sixteen more wheat sacks exist; the rest of 2000 units stays on the bay.
    Park(wheat, 2000.0f);
    UnloadOnto(crate, wheat);
    EXPECT_EQ(Count(crate, wheat), 16);
    ASSERT_NE(Total(bay, wheat), nullptr);
    EXPECT_FLOAT_EQ(Total(bay, wheat)->amount, 400.0f);
    EXPECT_FLOAT_EQ(bay->usedstoragespace, 4.0f);
    EXPECT_EQ(gTradeSystem.CreateItem(TName(wheat), TMatrix::cIdentity, 1, 1, -1), nullptr) << "the pool is dry";
    TTradeItem* sack = gTradeSystem.CreateItem(TName(corn), TMatrix::cIdentity, 1, 1, -1);
    ASSERT_NE(sack, nullptr) << "corn has sacks left";
    sack->Delete(1);
}
TEST_F(DemoFarmTradePoints, NoInTheStallsMenuBuysNothingAndLeavesTheBayAsItWas)
{
    TTradeStorage* stall = StorageOn("MarketStall");
    TTradeStorage* bay = StorageOn("MarketParking");
    ASSERT_TRUE(stall && bay);
    const int32_t type = bay->StorageType;
    game->status.money = 1000.0f;
    Choose("MarketStallMenu", "plantproduct.grain.wheat", "general.no");
    EXPECT_EQ(bay->StorageType, type);
    EXPECT_EQ(bay->StorageWholeSale.mClassAmount.GetCount(), 0);
    EXPECT_FLOAT_EQ(game->status.money, 1000.0f);
    EXPECT_FLOAT_EQ(stall->amount, 2000.0f);
    // The bay still takes a purchase as a wholesale store.
    Choose("MarketStallMenu", "plantproduct.grain.wheat", "trade.amount.1");
    EXPECT_EQ(bay->StorageType, kStorageWholesale);
}

TEST_F(DemoFarmTradePoints, TheDockBuysTheDaysNumberOfSacksAndTheGrainPitPaysForWhatItTakes)
{
    TTradeStorage* dock = StorageOn("MarketDock");
    TTradeStorage* pit = StorageOn("MarketGrainPit");
    ASSERT_TRUE(dock && pit);
    // The day's numbers: the dock buys one sack a day.
    gTradeSystem.PrepareStorages();
    ASSERT_EQ(dock->dailysellnumber, 1);
    auto sackAt = [](TTradeStorage* storage) {
        TMatrix at = TMatrix::cIdentity;
        at.SetTranslation(storage->GetPosition());
        return gTradeSystem.CreateItem(TName("plantproduct.grain.wheat"), at, 1, 1, -1);
    };
    const TName made("general.makemoney");
    const auto counters = gAchievementSystem.counters;
    if (gAchievementSystem.counters.Find(made) < 0)
        gAchievementSystem.counters.Insert(TAchievementCounter{made, 0.0f});
    const float madeBefore = gAchievementSystem.GetCounter(made);
    const float creditBefore = game->status.smallCredit;
    TTradeItem* first = sackAt(dock);
    TTradeItem* second = sackAt(dock);
    ASSERT_TRUE(first && second);
    gTradeSystem.FindStorage(first, 0);
    gTradeSystem.FindStorage(second, 0);
    // 100 wheat at 0.25, 0.8 of it at the dock: 20 for the first sack, nothing for the second.
    EXPECT_EQ(first->pStorage, dock);
    EXPECT_EQ(first->ownedbyplayer, 0);
    EXPECT_EQ(second->pStorage, nullptr);
    EXPECT_EQ(second->ownedbyplayer, 1);
    EXPECT_FLOAT_EQ(game->status.smallCredit - creditBefore, 20.0f);
    EXPECT_FLOAT_EQ(gAchievementSystem.GetCounter(made) - madeBefore, 20.0f);
    // The pit has room for 40 units of the second sack: 40 are paid, 60 stay the farm's.
    pit->capacity = pit->amount + 40.0f;
    second->Place([&] {
        TMatrix at = TMatrix::cIdentity;
        at.SetTranslation(pit->GetPosition());
        return at;
    }());
    gTradeSystem.FindStorage(second, 0);
    EXPECT_FLOAT_EQ(second->amount, 60.0f);
    EXPECT_EQ(second->ownedbyplayer, 1);
    EXPECT_FLOAT_EQ(game->status.smallCredit - creditBefore, 30.0f);
    EXPECT_FLOAT_EQ(gAchievementSystem.GetCounter(made) - madeBefore, 30.0f);
    gAchievementSystem.counters = counters;
}

TEST_F(DemoFarmTradePoints, TheSpoutsAmountsFollowTheMoneyWhileItsMenuStaysOpen)
{
    game->status.money = 1000.0f;
    Press(PointOn("ShopSiloMenu"));
    TCircularMenuItem* wheat = Named(gCircularMenuPoint.pRoot, "plantproduct.grain.wheat");
    ASSERT_NE(wheat, nullptr);
    gUICircularMenu.Choose(wheat);
    EXPECT_TRUE(Named(wheat, "trade.amount.1000")->IsEnabled());
    // 1000 units cost 250: with 100 left only 100 units are within the money.
    game->status.money = 100.0f;
    gTradeSystem.Update(0.0f);
    EXPECT_FALSE(Named(wheat, "trade.amount.1000")->IsEnabled());
    EXPECT_TRUE(Named(wheat, "trade.amount.100")->IsEnabled());
    game->status.money = 1000.0f;
    gTradeSystem.Update(0.0f);
    EXPECT_TRUE(Named(wheat, "trade.amount.1000")->IsEnabled());
    gCircularMenuPoint.Clear();
}
TEST_F(DemoFarmTradePoints, TheFarmStandSellsTheDaysNumberOfWhatIsLeftOnItAndKeepsTheTakings)
{
    TTradeStorage* stand = StorageOn("FarmStand");
    ASSERT_NE(stand, nullptr);
    gTradeSystem.PrepareStorages();
    const int number = stand->dailysellnumber;
    EXPECT_GE(number, 2);
    EXPECT_LE(number, 6);
    TMatrix at = TMatrix::cIdentity;
    at.SetTranslation(stand->GetPosition());
    for (int i = 0; i < 8; ++i)
    {
        TTradeItem* sack = gTradeSystem.CreateItem(TName("plantproduct.grain.wheat"), at, 1, 1, -1);
        ASSERT_NE(sack, nullptr);
        gTradeSystem.FindStorage(sack, 0);
        EXPECT_EQ(sack->pStorage, stand) << "left on the stand, still the farm's";
    }
    // From six in the evening every try sells; the stand stops at the day's number.
    game->status.gametime = 18 * 60.0f;
    for (int frame = 0; frame < 2000; ++frame)
        stand->Update(10.0f);
    EXPECT_EQ(stand->aItem.count, 8 - number);
    EXPECT_FLOAT_EQ(stand->collectedmoney, float(number) * 25.0f);
}
}  // namespace
