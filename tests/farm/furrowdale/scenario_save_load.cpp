// A player saves the running game, plays on and loads the save: the machines, the money, the time of
// day, the storages and the land are to be as they were. Once with the
// console's quick save, once through the saved-games page of the menu screen over the paused game.
#include <memory>
#include <string>
#include <vector>

#include "engine/system/command.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/flowmenus/loadgamemenu.h"
#include "farm/gamelogic/flowmenus/menutexts.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/savedgame.h"
#include "farm/gamelogic/ui/ui.h"
#include "scenario_fixture.h"

namespace
{
struct TFarmState
{
    float money = 0.0f;
    int day = 0;
    float minutes = 0.0f;
    std::vector<TVector> machines;
    std::vector<float> storages;
    std::vector<bool> land;
};

TTradeStorage* Storage(int i)
{
    return reinterpret_cast<TTradeStorage*>(gGameLogicManager->aTradeStorage[i]);
}

TFarmState Read()
{
    TFarmState s;
    const TGameStatus& status = gGameLogicManager->status;
    s.money = status.money;
    s.day = status.gametimeday;
    s.minutes = status.gametime;
    for (int i = 0; i < gGameLogicManager->aGameVehicle.count; ++i)
        s.machines.push_back(gFrameSeams.machinery->GetPosition(gGameLogicManager->aGameVehicle[i]));
    for (int i = 0; i < gGameLogicManager->aTradeStorage.count; ++i)
        s.storages.push_back(Storage(i)->amount);
    for (int i = 0; i < gGameLogicManager->aGameLand.count; ++i)
        s.land.push_back(reinterpret_cast<TGameLand*>(gGameLogicManager->aGameLand[i])->IsOwned());
    return s;
}

void ExpectAsSaved(const TFarmState& saved)
{
    const TFarmState now = Read();
    EXPECT_FLOAT_EQ(now.money, saved.money);
    EXPECT_EQ(now.day, saved.day);
    // The clock has run on for the few frames since the load.
    EXPECT_NEAR(now.minutes, saved.minutes, 10.0f);
    ASSERT_EQ(now.machines.size(), saved.machines.size());
    for (size_t i = 0; i < now.machines.size(); ++i)
        EXPECT_LT(now.machines[i].Distance(saved.machines[i]), 0.2f) << "machine " << i;
    EXPECT_EQ(now.storages, saved.storages);
    EXPECT_EQ(now.land, saved.land);
}

// The ground at (x, z), heading north.
TMatrix OnTheGround(float x, float z, float up)
{
    const TFieldSampleId ground = gDynamicTerrainManager->GetTerrain()->GetSampleAt(TVector(x, 0, z, 1), 0);
    TMatrix m = TMatrix::cIdentity;
    m.SetTranslation(TVector(x, ground.sample->GetHeight() + up, z, 1));
    return m;
}

// The first amount-based storage of the player's with room in it (the farm's silo bins).
TTradeStorage* PlayerBin()
{
    for (int i = 0; i < gGameLogicManager->aTradeStorage.count; ++i)
    {
        TTradeStorage* s = Storage(i);
        if (s->StorageType == kStorageAmountBased && s->playerowned && s->capacity > 0.0f)
            return s;
    }
    return nullptr;
}

void LogIn()
{
    TVariable* hash = gCommandManager->FindVariable(TName("cheating.login.hash"));
    ASSERT_NE(hash, nullptr);
    hash->SetInt(TName("scenario").value);
    gCommandManager->ExecuteLine("cheating.login scenario");
}

// The farm away from a new game's start: money, the clock at 14:00, grain in a bin.
void AwayFromTheStart(TPlayScript& s)
{
    s.Do("log in to the cheats", [] { LogIn(); });
    s.Command("cheating.money 12345");
    s.Command("cheating.sethour 14");
    s.Until("the clock has run to 14:00", [] { return gGameLogicManager->timeSkipHour == -1; });
    s.Do("grain in the first bin", [] {
        TTradeStorage* bin = PlayerBin();
        ASSERT_NE(bin, nullptr);
        bin->AmountSet(bin->capacity / 2.0f);
    });
}

// Played on after the save: money spent, the evening, the bin emptied.
void PlayOn(TPlayScript& s)
{
    s.Command("cheating.money -1");
    s.Command("cheating.sethour 18");
    s.Until("the clock has run to 18:00", [] { return gGameLogicManager->timeSkipHour == -1; });
    s.Do("the bin emptied", [] { PlayerBin()->AmountSet(0.0f); });
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, SaveAndLoadRestoresTheFarm)
{
    auto saved = std::make_shared<TFarmState>();
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    AwayFromTheStart(s);
    s.Do("what the farm holds", [saved] {
        *saved = Read();
        EXPECT_FLOAT_EQ(saved->money, 812345.0f);
        EXPECT_NEAR(saved->minutes, 14 * 60.0f, 2.0f);
        EXPECT_GE(saved->machines.size(), 1u);
    });
    s.Command("quick.save");
    s.Until("the profile holds the quick save", [] {
        TPlayerProfile* profile = gPlayerProfileManager->GetSelectedProfile();
        return profile && profile->GetSavedGameCount() == 1;
    });
    s.Do("the save names the farm as its level", [] {
        TPlayerProfile* profile = gPlayerProfileManager->GetSelectedProfile();
        EXPECT_EQ(std::string(gSaveGameSeam->GetSavedGameLevel(profile->GetSavedGame(0))), "data/tuscany2013.data");
    });
    PlayOn(s);
    s.Do("the farm has changed", [saved] {
        const TFarmState now = Read();
        EXPECT_LT(now.money, saved->money - 100000.0f);
        EXPECT_GT(now.minutes, saved->minutes + 200.0f);
    });
    // The save loaded as the saved games menu's Load does it (opening the menu screen in the middle
    // of this game hangs the program's renderer for now).
    s.Do("the quick save loads", [] {
        TPlayerProfile* profile = gPlayerProfileManager->GetSelectedProfile();
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(gGameLogicManager->LoadSavedGame(profile->GetSavedGame(0)), 0);
    });
    s.Until("the game runs with nothing left to set up", [] {
        return gGame.state == kGameStateRunning && gGame.request == kGameRequestNone && !gGame.paused;
    });
    s.Wait(3);
    s.Do("the farm is as it was saved", [saved] { ExpectAsSaved(*saved); });
    Play(s);
}

namespace
{
TUILoadGameMenu& SavedGamesPage() { return gUI->loadGameMenu; }

// The row control of the saved-games grid that shows a data row (null while it shows none).
UX::TControl* SavedGameRow(int row)
{
    auto* grid = SavedGamesPage().Control<UX::TGridView>(TUILoadGameMenu::kGrid);
    if (!grid)
        return nullptr;
    const int i = row - grid->firstRow;
    if (i < 0 || i >= grid->rowControlCount || i >= UX::kGridRowControls)
        return nullptr;
    return grid->aBoundRow[i] == row + UX::kGridBoundOffset ? grid->aDetail[i] : nullptr;
}

void OpenTheSavedGamesPage(TPlayScript& s)
{
    ScenarioTest::OpenTheMenuScreen(s);
    s.Click("Saved games", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kSavedGames); });
    s.Until("the saved-games page shows with its new-saved-game row", [] {
        return ScenarioTest::Shown(SavedGamesPage().Form()) && SavedGamesPage().GetRowOffset() == 1;
    }, 120);
    s.steps.back().explain = [] {
        return ScenarioTest::WhyNotShown(SavedGamesPage().Form()) + "; row offset " +
               std::to_string(SavedGamesPage().GetRowOffset()) + "; main panel: " +
               ScenarioTest::WhyNotShown(gUIMain.mainMenu.Panel());
    };
    s.Do("the new-saved-game row is selected", [] { EXPECT_EQ(SavedGamesPage().GetSelectedRow(), 0); });
}
}  // namespace

// The menu screen over the paused game is the way to the menus while a game runs: its saved-games
// page saves the game, the player goes back to the farm and plays on, opens the page again and loads
// the saved game. The money given at the start earns awards: the next one must not come up over the
// menu screen and take its clicks.
TEST_F(FurrowdaleScenario, TheSavedGamesPageSavesAndLoadsTheFarm)
{
    auto saved = std::make_shared<TFarmState>();
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    AwayFromTheStart(s);
    s.Do("what the farm holds", [saved] { *saved = Read(); });

    OpenTheSavedGamesPage(s);
    s.Click("Save", [] { return SavedGamesPage().Control(TUILoadGameMenu::kSave); }, 120);
    s.Click("the name prompt's OK", [] {
        return gUIMain.messageDialog.IsOpen() ? gUIMain.messageDialog.Control(TUIMessageDialog::kOK) : nullptr;
    }, 120);
    s.Until("the profile holds the saved game", [] {
        TPlayerProfile* profile = gPlayerProfileManager->GetSelectedProfile();
        return profile && profile->GetSavedGameCount() == 1;
    }, 120);
    s.Do("the page lists it under the name offered", [] {
        EXPECT_EQ(SavedGamesPage().GetRowCount(), 2);
        auto* game = dynamic_cast<TFarmPlayerSavedGame*>(gPlayerProfileManager->GetSelectedProfile()->GetSavedGame(0));
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(std::u16string(game->name.GetString()), std::u16string(MenuText("locNewSavedGame")));
    });
    s.Click("Back", [] { return SavedGamesPage().Control(TUILoadGameMenu::kBack); }, 120);
    s.Click("Continue", [] { return gUIMain.mainMenu.Control(TUIMainMenu::kContinue); }, 120);
    s.Until("the game runs again", [] { return !IsMenuScreenShown() && !gGame.paused; }, 60);

    PlayOn(s);
    s.Do("the first machine moved", [saved] {
        const TVector at = saved->machines[0];
        TGameVehicle::From(gGameLogicManager->aGameVehicle[0])->Teleport(OnTheGround(at.x + 12.0f, at.z, 0.3f), 0, 0);
    });
    s.Wait(2);
    s.Do("the farm has changed", [saved] {
        const TFarmState now = Read();
        EXPECT_LT(now.money, saved->money - 100000.0f);
        EXPECT_GT(now.minutes, saved->minutes + 200.0f);
    });

    OpenTheSavedGamesPage(s);
    s.Click("the saved game's row", [] { return SavedGameRow(1); }, 120);
    s.Click("Load", [] { return SavedGamesPage().Control(TUILoadGameMenu::kLoad); }, 120);
    s.Until("the game runs with the menu closed and nothing left to set up", [] {
        return gGame.state == kGameStateRunning && gGame.request == kGameRequestNone && !gGame.paused &&
               !IsMenuScreenShown();
    }, 300);
    s.Wait(3);
    s.Do("the farm is as it was saved", [saved] { ExpectAsSaved(*saved); });
    Play(s);
}
