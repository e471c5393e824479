// The farm rules in the running game: the level's points lead to the maintenance objects, garden
// beds and chicken coop; their menus open on the circular world menu, their choices pay with the
// game status's money on the game clock; the frame, the day change and the new game reach them.
#include <gtest/gtest.h>

#include <new>

#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/farmmenus.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/farmrules/tradelogic.h"
#include "farm/gamelogic/farmrules/tradesettings.h"
#include "farm/gamelogic/gamelogic.h"

namespace
{
// The first item under the item whose entry has the name (depth first).
TCircularMenuItem* Find(const TFarmMenu& menu, TCircularMenuItem* item, const char* name)
{
    if (!item)
        return nullptr;
    if (menu.NameOf(item) == TName(name))
        return item;
    for (int i = 0; i < item->GetItemCount(); ++i)
        if (TCircularMenuItem* found = Find(menu, item->GetItem(i), name))
            return found;
    return nullptr;
}

// The ring's choice of the entry, as the player's click makes it.
void Choose(TFarmMenu& menu, const char* name)
{
    TCircularMenuItem* item = Find(menu, menu.Root(), name);
    ASSERT_NE(item, nullptr) << name;
    ASSERT_EQ(gCircularMenuPoint.pHandler, &menu);
    gUICircularMenu.Choose(item);
}

template <class T, int N>
T* Make(MArray<TGameRecord<N>>& records)
{
    records.SetCount(records.count + 1);
    return new (records[records.count - 1]) T();
}
}  // namespace

class FarmServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        game = gGameLogicManager;
        ASSERT_NE(game, nullptr);
        status = &game->status;
        // The nodes take their objects as a level's load does.
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        savedMoney = status->money;
        savedDay = status->gametimeday;
        savedTime = status->gametime;
        status->money = 10000.0f;
        status->gametimeday = 5;
        status->gametime = 600.0f;
        root.SetVisible(1, 1);
    }
    void TearDown() override
    {
        gCircularMenuPoint.Clear();
        gFarmMenus.garden.HideInfo();  // its bed goes with the test
        gNodeManager->_ForgetDeferred();  // and so do the test's nodes
        game->aMaintenanceObject.SetCount(0);
        game->aGarden.SetCount(0);
        game->aGardenBed.SetCount(0);
        game->aGardenCrop.SetCount(0);
        game->aCircularMenu.SetCount(0);
        status->money = savedMoney;
        status->gametimeday = savedDay;
        status->gametime = savedTime;
        gManagerManager->lockState = savedLock;
    }
    // A point on a new node under the parent.
    TCircularMenu* Point(TNode* node, TNode* parent, const char* name)
    {
        node->SetName(TName(name));
        parent->AttachChild(node, 1);
        TCircularMenu* point = Make<TCircularMenu>(game->aCircularMenu);
        node->AddObject(point);
        return point;
    }
    void BindLevel()
    {
        __BindFarmRules();
        gFarmMenus.Register();
    }

    TGameLinks links;
    TGameLogicManager* game = nullptr;
    TGameStatus* status = nullptr;
    float savedMoney = 0.0f, savedTime = 0.0f;
    int32_t savedDay = 0;
    int savedLock = 0;
    TNode root;
};

TEST_F(FarmServicesTest, AMaintenanceObjectWearsOnTheGameClockAndIsRepairedThroughItsPoint)
{
    TNode silo, repair;
    root.AttachChild(&silo, 1);
    auto* object = Make<TMaintenanceObject>(game->aMaintenanceObject);
    object->damagemin = object->damagemax = 2;
    object->repairpricefull = 1000.0f;
    object->repairpricezero = 5000.0f;
    object->repairtimebase = 120.0f;
    object->repairtimespan = 240.0f;
    object->money = 600.0f;
    object->Attribute = kMaintenanceInService | kMaintenanceRepairing;
    silo.AddObject(object);
    TCircularMenu* point = Point(&repair, &silo, "SiloRepair");

    // The level's load links the point and puts the shown object in service: its point is hidden.
    BindLevel();
    EXPECT_EQ(point->pObject, object);
    EXPECT_EQ(object->pMenu, point);
    EXPECT_EQ(repair.flags & kNodeVisible, 0u);
    ASSERT_TRUE(object->pNode->IsVisible()) << "the frame checks a shown object only";
    object->Check(0.1f);
    EXPECT_EQ(object->condition, 1.0f);

    // At full condition the point offers nothing; two game days later it has worn and shows.
    EXPECT_EQ(gFarmMenus.OnPoint(point, kCircularPointPress), 0);
    EXPECT_EQ(gCircularMenuPoint.pHandler, nullptr);
    status->gametimeday += 2;
    object->Check(0.1f);
    EXPECT_FLOAT_EQ(object->condition, 0.8f);
    EXPECT_NE(repair.flags & kNodeVisible, 0u);

    // Pressing the point asks the repair question with the price; yes pays it from the game's money.
    EXPECT_EQ(gFarmMenus.OnPoint(point, kCircularPointPress), 0);
    ASSERT_EQ(gCircularMenuPoint.pHandler, &gFarmMenus.repairMenu);
    EXPECT_EQ(gFarmMenus.repairMenu.Root()->textKey, TName("1800"));
    Choose(gFarmMenus.repairMenu, "general.yes");
    EXPECT_FLOAT_EQ(status->money, 8200.0f);
    EXPECT_TRUE(object->Attribute & kMaintenanceRepairing);
    EXPECT_EQ(gCircularMenuPoint.pHandler, nullptr);
    // Under repair nothing more is offered; once its time has passed it is as new and hidden again.
    EXPECT_EQ(gFarmMenus.OnPoint(point, kCircularPointPress), 1);
    status->gametimeday += 1;
    object->Check(0.1f);
    EXPECT_EQ(object->condition, 1.0f);
    EXPECT_EQ(repair.flags & kNodeVisible, 0u);
}

TEST_F(FarmServicesTest, AGardenBedIsPlantedFromItsPointAndGrowsWithTheGamesDays)
{
    const char* names[5] = {"GardenCrop_Onion", "GardenCrop_Tomato", "GardenCrop_Potato", "GardenCrop_Carrot",
                            "GardenCrop_Lettuce"};
    const float prices[5] = {10.0f, 500.0f, 20.0f, 15.0f, 5.0f};
    for (int i = 0; i < 5; ++i)
    {
        auto* crop = Make<TGardenCrop>(game->aGardenCrop);
        crop->name = TName(names[i]);
        crop->price = prices[i];
        crop->days = 8.0f;
        crop->humidity = 0.5f;
    }
    TNode gardenNode, bedNode, menuNode, sprinkler;
    root.AttachChild(&gardenNode, 1);
    gardenNode.AttachChild(&bedNode, 1);
    bedNode.AttachChild(&sprinkler, 1);
    sprinkler.SetVisible(0, 0);
    TTradeStorage tank;
    tank.StorageType = kStorageAmountBased;
    tank.capacity = 100.0f;
    tank.amount = 10.0f;
    auto* garden = Make<TGarden>(game->aGarden);
    gardenNode.AddObject(garden);
    garden->pWaterStorage = &tank;
    auto* bed = Make<TGardenBed>(game->aGardenBed);
    bedNode.AddObject(bed);
    bed->pSprinklerNode = &sprinkler;
    garden->aGardenBed.Add(bed);
    TCircularMenu* point = Point(&menuNode, &bedNode, "GardenBedMenu");
    status->money = 100.0f;

    BindLevel();
    EXPECT_EQ(bed->pGarden, garden);
    EXPECT_EQ(point->pObject, bed);

    // The planting menu: the tomato's seed costs more than the money, the others less.
    EXPECT_EQ(gFarmMenus.OnPoint(point, kCircularPointPress), 0);
    TFarmMenu& menu = gFarmMenus.gardenMenu;
    ASSERT_EQ(gCircularMenuPoint.pHandler, &menu);
    EXPECT_EQ(menu.NameOf(menu.Root()), TName("garden.plant"));
    EXPECT_FALSE(Find(menu, menu.Root(), "garden.plant.tomato")->IsEnabled());
    EXPECT_TRUE(Find(menu, menu.Root(), "garden.plant.onion")->IsEnabled());
    Choose(menu, "garden.plant.onion");
    EXPECT_EQ(bed->Stage, kBedGrowing);
    EXPECT_FLOAT_EQ(status->money, 90.0f);
    EXPECT_EQ(gCircularMenuPoint.pHandler, nullptr);

    // The growing menu waters at level 2: a day takes a unit from the tank and counts down.
    gFarmMenus.OnPoint(point, kCircularPointPress);
    EXPECT_EQ(menu.NameOf(menu.Root()), TName("garden.grow"));
    Choose(menu, "garden.grow.water.2");
    EXPECT_EQ(bed->wateringlevel, 2);
    garden->NewDay();
    EXPECT_FLOAT_EQ(tank.amount, 9.0f);
    EXPECT_FLOAT_EQ(bed->curdays, 7.0f);

    // The sprinkler is shown after its pause and hidden after as many seconds as its level.
    garden->Update(0.5f);
    EXPECT_NE(sprinkler.flags & kNodeVisible, 0u);
    garden->Update(2.0f);
    EXPECT_EQ(sprinkler.flags & kNodeVisible, 0u);

    // A hidden garden does not change by day; a new game empties every bed.
    gardenNode.SetVisible(0, 0);
    garden->NewDay();
    EXPECT_FLOAT_EQ(bed->curdays, 7.0f);
    garden->Clear();
    EXPECT_EQ(bed->Stage, kBedEmpty);
    EXPECT_EQ(bed->pCrop, nullptr);
}

TEST_F(FarmServicesTest, TheChickenCoopsPointOpensItsMenuAndBreedingPaysFromTheGamesMoney)
{
    ASSERT_NE(gTradeLogicManager, nullptr);
    TChickenCoopMenu& coop = gTradeLogicManager->coop;
    ASSERT_EQ(coop.seam, gCoopServices);
    const TChickenCoopMenu saved = coop;
    TTradeSettings settings;
    coop.settings = &settings;
    coop.breedinprogress = 0;
    TNode node, other;
    TCircularMenu* point = Point(&node, &root, "CircularMenu_ChickenCoop");
    TCircularMenu* elsewhere = Point(&other, &root, "Shed");
    BindLevel();

    EXPECT_EQ(gFarmMenus.OnPoint(elsewhere, kCircularPointPress), 1);
    EXPECT_EQ(gFarmMenus.OnPoint(point, kCircularPointEnter), 1);
    EXPECT_EQ(gFarmMenus.OnPoint(point, kCircularPointPress), 0);
    TFarmMenu& menu = gFarmMenus.coopMenu;
    ASSERT_EQ(gCircularMenuPoint.pHandler, &menu);
    EXPECT_EQ(menu.NameOf(menu.Root()), TName("trade.chicken"));
    EXPECT_EQ(Find(menu, menu.Root(), "trade.sell.chicken.50")->textKey, TName("50"));
    // "No" breeds nothing and closes the menu, which resets the choice.
    Choose(menu, "trade.chicken.breed");
    EXPECT_EQ(coop.mode, kCoopModeBreed);
    Choose(menu, "general.no");
    EXPECT_EQ(coop.breedinprogress, 0);
    EXPECT_FLOAT_EQ(status->money, 10000.0f);
    EXPECT_EQ(gCircularMenuPoint.pHandler, nullptr);
    EXPECT_EQ(coop.mode, kCoopModeNone);
    gFarmMenus.OnPoint(point, kCircularPointPress);
    Choose(menu, "trade.chicken.breed");
    Choose(menu, "trade.breed.chicken.5");
    EXPECT_FLOAT_EQ(status->money, 9900.0f);
    EXPECT_EQ(coop.breedinprogress, 1);
    EXPECT_EQ(coop.startday, 5);
    EXPECT_EQ(coop.breedcount, 5);
    coop.breedcount = saved.breedcount;
    coop.mode = saved.mode;
    coop.startday = saved.startday;
    coop.breedinprogress = saved.breedinprogress;
    coop.settings = saved.settings;
}
