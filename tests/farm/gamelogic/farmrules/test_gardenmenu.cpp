#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/farmrules/gardenmenu.h"

namespace
{
struct TFakeGardenWorld : TGardenSeam, TGardenMenuSeam
{
    float money = 100.0f;
    int canShow = 1, window = -1;
    std::vector<std::string> calls;
    std::vector<int> enabled;
    const TGardenMenuEntry* menu = nullptr;
    // garden
    float GetMoney() override { return money; }
    int SpendMoney(float amount, TName, const char*) override
    {
        money -= amount;
        return 0;
    }
    void ShowMessage(TName key) override { calls.push_back(key.GetString()); }
    void SetBedMenu(TGardenBed*, int) override {}
    void ShowSprinkler(TGardenBed*, int) override {}
    void ShowPlantStage(TGardenBed*, int) override {}
    float Random() override { return 0.5f; }
    float StorageAmount(TTradeStorage*) override { return 1.0f; }
    float TakeAmount(TTradeStorage*, float a) override { return a; }
    void CreateHarvest(TTradeItemClass*, TTradeStorage*, float) override { calls.push_back("harvest"); }
    // menu
    void OpenMenu(TGardenBed*, const TGardenMenuEntry& m, const int* e) override
    {
        menu = &m;
        enabled.assign(e, e + m.count);
    }
    void CloseMenu() override { calls.push_back("close"); }
    int CanShowWindow() override { return canShow; }
    void ShowWindow(int shown) override { window = shown; }
    void GetTank(TGarden*, float* amount, float* capacity) override
    {
        *amount = 250.7f;
        *capacity = 1000.0f;
    }
};

class GardenMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedGarden = gGardenSeam;
        savedMenu = gGardenMenuSeam;
        gGardenSeam = &world;
        gGardenMenuSeam = &world;
        const char* names[5] = {"GardenCrop_Onion", "GardenCrop_Tomato", "GardenCrop_Potato", "GardenCrop_Carrot",
                                "GardenCrop_Lettuce"};
        const float prices[5] = {10, 60, 20, 15, 5};
        for (int i = 0; i < 5; ++i)
        {
            crops[i].name = TName(names[i]);
            crops[i].price = prices[i];
            crops[i].days = 8.0f;
            crops[i].pTradeItemClass = reinterpret_cast<TTradeItemClass*>(&crops[i]);
            list[i] = &crops[i];
        }
        garden.aGardenBed.Add(&bed);
        TGarden* gardens[1] = {&garden};
        menu.Build(gardens, 1, list, 5);
    }
    void TearDown() override
    {
        gGardenSeam = savedGarden;
        gGardenMenuSeam = savedMenu;
    }
    TGardenSeam* savedGarden = nullptr;
    TGardenMenuSeam* savedMenu = nullptr;
    TFakeGardenWorld world;
    TGardenCrop crops[5];
    TGardenCrop* list[5];
    TGarden garden;
    TGardenBed bed;
    TGardenMenu menu;
};

TEST_F(GardenMenuTest, TheMenuFollowsTheBedAndOffersOnlyAffordableSeeds)
{
    EXPECT_EQ(bed.pGarden, &garden);
    world.money = 50.0f;
    ASSERT_EQ(menu.Open(&bed, 2), 0);
    EXPECT_STREQ(world.menu->description, "garden.plant");
    // onion, carrot, potato, tomato, lettuce: only the tomato (60) is above the money.
    EXPECT_EQ(world.enabled, (std::vector<int>{1, 1, 1, 0, 1}));

    menu.Select(&bed, TName(), TName("garden.plant.potato"));
    EXPECT_EQ(bed.pCrop, &crops[2]);
    menu.Open(&bed, 2);
    EXPECT_STREQ(world.menu->description, "garden.grow");
    menu.Select(&bed, TName("garden.grow.water"), TName("garden.grow.water.3"));
    EXPECT_EQ(bed.wateringlevel, 3);

    bed.Stage = kBedMatured;
    menu.Open(&bed, 2);
    EXPECT_STREQ(world.menu->description, "garden.matured");
    menu.Select(&bed, TName("garden.matured.harvest"), TName("general.yes"));
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "harvest"), 4);
    EXPECT_EQ(bed.Stage, kBedEmpty);
    EXPECT_EQ(menu.Open(nullptr, 2), 1);
    EXPECT_EQ(menu.Open(&bed, 7), 1);
}

TEST_F(GardenMenuTest, TheInfoWindowShowsTheBedsFigures)
{
    bed.Plant(&crops[0]);
    bed.SetWateringLevel(2);
    bed.curdays = 2.0f;  // 6 of 8 days
    bed.quality = 0.5f;
    bed.curhumidity = 0.4f;
    bed.humidityreq = 0.6f;
    menu.Open(&bed, 0);
    EXPECT_EQ(world.window, 1);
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

    // In the terrain editor (or with no player or vehicle) no window.
    world.canShow = 0;
    menu.Open(&bed, 0);
    EXPECT_EQ(world.window, 0);
    EXPECT_EQ(menu.UpdateInfo(&view), 0);
}
}  // namespace
