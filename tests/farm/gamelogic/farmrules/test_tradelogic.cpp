/*
 * Drives the global trade logic manager against the fixture's farm world and checks which settings
 * it uses, how it follows the game clock and what it saves. The fixture swaps the farm in as the
 * manager's world, empties its settings and clears the shared trade state, then puts world and
 * state back. Settings take effect only once OnSettingsLoaded or OnClusterLoad has run, so a test
 * fills the list first, then calls one of these, then updates.
 */
#include "farm/gamelogic/farmrules/farm_fixture.h"
#include "farm/gamelogic/farmrules/tradelogic.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/savecontext.h"
#include "core/stream/stream.h"

namespace
{
class TradeLogicManagerTest : public FarmRulesTest
{
protected:
    void SetUp() override
    {
        saved = gTradeLogicState;
        gTradeLogicState = {};
        savedWorld = manager->world;
        manager->world = &farm;
        manager->aSettings.SetCount(0);
    }
    void TearDown() override
    {
        manager->world = savedWorld;
        manager->aSettings.SetCount(0);
        // Run with the list already empty, this makes the manager drop the settings object the
        // test gave it.
        manager->OnSettingsLoaded();
        gTradeLogicState = saved;
    }
    TTradeLogicManager* manager = gTradeLogicManager;
    TTradeLogicState saved{};
    TFarmRuleWorld* savedWorld = nullptr;
};

TEST_F(TradeLogicManagerTest, TheManagerRunsTheRulesOnTheGameClockWithTheFirstSettings)
{
    EXPECT_EQ(manager->rateClass, 1);
    EXPECT_EQ(gManagerManager->FindManager(TName("TradeLogic")), manager);

    // No settings: the clock is not followed.
    manager->OnSettingsLoaded();
    gGameLogicManager->status.gametimeday = 1;
    gGameLogicManager->status.gametime = 8 * 60 + 59.0f;
    manager->UpdateManager(0.2f);
    // The clock already stands at hour 32, yet the hour stays 0 because no settings are in use.
    EXPECT_EQ(gTradeLogicState.previoushour, 0);

    // The level's first settings object is the one used.
    manager->aSettings.SetCount(2);
    TTradeSettings& settings = *manager->aSettings[0];
    settings.pChickenInnerStorage = farm.NewStorage("house");
    settings.pChickenOuterStorage = farm.NewStorage("run");
    settings.aPastureStorage.Add(farm.NewStorage("pasture"));
    manager->OnClusterLoad();
    EXPECT_EQ(manager->pSettings, &settings);
    EXPECT_EQ(settings.pChickenInnerStorage->playerowned, 1);
    EXPECT_EQ(settings.aPastureStorage[0]->playerowned, 0);  // pastures keep theirs

    // A new game's first update applies every hour since day 0: 08:59 of day 1 is hour 32.
    TTradeItem* hen = farm.NewItem(kClassChicken, settings.pChickenInnerStorage);
    manager->UpdateManager(0.2f);
    // Day 1 gives 24 hours and 08:59 gives 8, with the minutes dropped. Catching up from hour 0
    // also sends the hen from the inner to the outer storage.
    EXPECT_EQ(gTradeLogicState.previoushour, 32);
    EXPECT_EQ(farm.Count(settings.pChickenOuterStorage), 1);
    EXPECT_EQ(farm.targets.count(hen), 1u);
}

TEST_F(TradeLogicManagerTest, TheSavedGameCarriesTheCoopStateInTheManagersChunk)
{
    manager->coop.startday = 12;
    manager->coop.breedinprogress = 1;
    TMemoryStream stream;
    stream.Open(nullptr, 0);
    TGameSaveContext out(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(manager->OnSaveGame(&out), 0);
    ASSERT_EQ(stream.data.count, 16);
    // A fresh coop ensures the values checked below can only come from the stream. Replacing it
    // also loses the world pointer, which is set again before loading.
    manager->coop = TChickenCoopMenu();
    manager->coop.world = &farm;
    TMemoryStream in;
    in.OpenBuffer(stream.data.data, 16);
    TGameSaveContext back(&in, kGameSaveVersion, 0);
    ASSERT_EQ(manager->OnLoadGame(&back), 0);
    in.data.Attach(nullptr, 0);
    EXPECT_EQ(manager->coop.startday, 12);
    EXPECT_EQ(manager->coop.breedinprogress, 1);
    // TearDown does not restore the coop, so the test clears it itself.
    manager->coop = TChickenCoopMenu();
}
}  // namespace
