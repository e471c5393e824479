// The garden menu on the game's circular world menu and money: each stage's menu, seeds offered
// while the money exceeds their price, the choices carried out; the info window's figures for the
// bed shown, with the garden's real water tank.
#include <gtest/gtest.h>

#include "farm/gamelogic/economy/trade_links.h"

#include <string>
#include <vector>

#include "engine/system/log_capture.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/farmmenus.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/farmrules/gardenmenu.h"
#include "farm/gamelogic/gamelogic.h"

namespace
{
class GardenMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        game = gGameLogicManager;
        savedMoney = game->status.money;
        savedPlayer = game->pPlayer;
        savedVehicle = game->pVehicle;
        // The player on foot (the figure only has to be there).
        game->pPlayer = reinterpret_cast<decltype(savedPlayer)>(figure);
        game->pVehicle = nullptr;
        const char* names[5] = {"GardenCrop_Onion", "GardenCrop_Tomato", "GardenCrop_Potato", "GardenCrop_Carrot",
                                "GardenCrop_Lettuce"};
        const float prices[5] = {10, 60, 20, 15, 5};
        for (int i = 0; i < 5; ++i)
        {
            crops[i].name = TName(names[i]);
            crops[i].price = prices[i];
            crops[i].days = 8.0f;
            crops[i].pTradeItemClass = &produce;
            list[i] = &crops[i];
        }
        tank.StorageType = kStorageAmountBased;
        tank.capacity = 1000.0f;
        tank.amount = 250.7f;
        garden.pWaterStorage = &tank;
        garden.aGardenBed.Add(&bed);
        TGarden* gardens[1] = {&garden};
        menu.Build(gardens, 1, list, 5);
    }
    void TearDown() override
    {
        gCircularMenuPoint.Clear();
        game->status.money = savedMoney;
        game->pPlayer = savedPlayer;
        game->pVehicle = savedVehicle;
    }
    // The first-level items of the open menu: enabled or not.
    std::vector<int> Enabled() const
    {
        std::vector<int> out;
        TCircularMenuItem* root = gFarmMenus.gardenMenu.Root();
        for (int i = 0; root && i < root->GetItemCount(); ++i)
            out.push_back(root->GetItem(i)->IsEnabled() ? 1 : 0);
        return out;
    }
    TName OpenMenu() const
    {
        return gCircularMenuPoint.pHandler == &gFarmMenus.gardenMenu ? gFarmMenus.gardenMenu.NameOf(gFarmMenus.gardenMenu.Root())
                                                                     : TName();
    }

    TTradeLinks links;
    TGameLogicManager* game = nullptr;
    float savedMoney = 0.0f;
    decltype(gGameLogicManager->pPlayer) savedPlayer = nullptr;
    decltype(gGameLogicManager->pVehicle) savedVehicle = nullptr;
    alignas(16) char figure[16] = {};
    TTradeItemClass produce;
    TGardenCrop crops[5];
    TGardenCrop* list[5];
    TTradeStorage tank;
    TGarden garden;
    TGardenBed bed;
    TGardenMenu menu;
};

TEST_F(GardenMenuTest, TheMenuFollowsTheBedAndOffersOnlyAffordableSeeds)
{
    EXPECT_EQ(bed.pGarden, &garden);
    game->status.money = 50.0f;
    ASSERT_EQ(menu.Open(&bed, 2), 0);
    EXPECT_EQ(OpenMenu(), TName("garden.plant"));
    // onion, carrot, potato, tomato, lettuce: only the tomato (60) is above the money.
    EXPECT_EQ(Enabled(), (std::vector<int>{1, 1, 1, 0, 1}));

    menu.Select(&bed, TName(), TName("garden.plant.potato"));
    EXPECT_EQ(bed.pCrop, &crops[2]);
    EXPECT_FLOAT_EQ(game->status.money, 30.0f);
    EXPECT_EQ(gCircularMenuPoint.pHandler, nullptr) << "planting closes the menu";
    menu.Open(&bed, 2);
    EXPECT_EQ(OpenMenu(), TName("garden.grow"));
    menu.Select(&bed, TName("garden.grow.water"), TName("garden.grow.water.3"));
    EXPECT_EQ(bed.wateringlevel, 3);

    // Matured: harvesting is asked for (no item of the produce can be made here, so the bed stays
    // ripe); cutting empties it.
    bed.Stage = kBedMatured;
    menu.Open(&bed, 2);
    EXPECT_EQ(OpenMenu(), TName("garden.matured"));
    TLogCapture log;
    menu.Select(&bed, TName("garden.matured.harvest"), TName("general.yes"));
    EXPECT_TRUE(log.Contains("the bed stays ripe"));
    EXPECT_EQ(bed.Stage, kBedMatured);
    menu.Select(&bed, TName("garden.cut"), TName("general.yes"));
    EXPECT_EQ(bed.Stage, kBedEmpty);
    EXPECT_EQ(menu.Open(nullptr, 2), 1);
    EXPECT_EQ(menu.Open(&bed, 7), 1);
}

TEST_F(GardenMenuTest, TheInfoWindowShowsTheBedsFigures)
{
    game->status.money = 100.0f;
    bed.Plant(&crops[0]);
    bed.SetWateringLevel(2);
    bed.curdays = 2.0f;  // 6 of 8 days
    bed.quality = 0.5f;
    bed.curhumidity = 0.4f;
    bed.humidityreq = 0.6f;
    menu.Open(&bed, 0);
    EXPECT_EQ(menu.pInfoBed, &bed);
    TGardenInfoView view;
    ASSERT_EQ(menu.UpdateInfo(&view), 1);
    EXPECT_EQ(view.bedShown, 1);
    EXPECT_FLOAT_EQ(view.progressWidth, 146.25f);
    EXPECT_FLOAT_EQ(view.qualityWidth, 97.5f);
    EXPECT_FLOAT_EQ(view.markerX, 117.0f);
    EXPECT_EQ(view.wateringText, 3);
    EXPECT_EQ(std::vector<int>(view.indicator, view.indicator + 5), (std::vector<int>{1, 1, 1, 0, 0}));
    EXPECT_EQ(view.tankAmount, 250);
    EXPECT_EQ(view.tankCapacity, 1000);

    bed.Cut();
    ASSERT_EQ(menu.UpdateInfo(&view), 1);
    EXPECT_EQ(view.bedShown, 0);

    // With no player on foot or in a vehicle no window.
    game->pPlayer = nullptr;
    menu.Open(&bed, 0);
    EXPECT_EQ(menu.pInfoBed, nullptr);
    EXPECT_EQ(menu.UpdateInfo(&view), 0);
}
}  // namespace
