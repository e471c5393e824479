// The demo farm's trade objects on the circular world menu: after the level's load each one's point
// leads to it, and pressing the point opens its menu with the level's descriptions on every entry;
// the shop silo's spout then pours the wheat asked for into the farm's bin, paid as it flows.

#include <string>

#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradepipe.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/farmmenus.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/ui/trade_menu_stage.h"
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
        stage.Begin(&services);
        const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
        gResourceManager->Associate(1, (data + "engine.data").c_str());
        ASSERT_EQ(gResourceManager->LoadRepository((data + "farm.data").c_str(), 0), 0);
        game = gGameLogicManager;
        // The level's load as the game logic manager runs it: the active lists, the trade system,
        // the farm rules' binding (the points), the menus' handlers.
        gGameSeams.economy->BuildActiveLists(game);
        gGameSeams.economy->TradeOnClusterLoad();
        gGameSeams.economy->GardensBindLevel();
        gGameSeams.economy->RegisterInteractionMenus();
    }
    void TearDown() override
    {
        stage.End();
        gCircularMenuPoint.RemoveListener(&gFarmMenus);
        gFarmMenus.listening = false;
        gTradeSystem.ReleaseLevel();
        gResourceManager->UnloadAll();
        gCluster->Clear();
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

    TPressingServices services;
    TTradeMenuStage stage;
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
}  // namespace
