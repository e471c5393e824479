// A player saves the running game, plays on and loads the save: the machines, the money, the time of
// day, the storages and the land are to be as they were.
#include <memory>
#include <string>
#include <vector>

#include "engine/system/command.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/playerprofile.h"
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
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, SaveAndLoadRestoresTheFarm)
{
    auto saved = std::make_shared<TFarmState>();
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    // The farm away from a new game's start: money, the clock at 14:00, grain in a bin.
    s.Do("log in to the cheats", [] { LogIn(); });
    s.Command("cheating.money 12345");
    s.Command("cheating.sethour 14");
    s.Until("the clock has run to 14:00", [] { return gGameLogicManager->timeSkipHour == -1; });
    s.Do("grain in the first bin", [] {
        TTradeStorage* bin = PlayerBin();
        ASSERT_NE(bin, nullptr);
        bin->AmountSet(bin->capacity / 2.0f);
    });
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
    // Played on: money spent, the evening, the bin emptied.
    s.Command("cheating.money -1");
    s.Command("cheating.sethour 18");
    s.Until("the clock has run to 18:00", [] { return gGameLogicManager->timeSkipHour == -1; });
    s.Do("the bin emptied", [] { PlayerBin()->AmountSet(0.0f); });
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
    s.Do("the farm is as it was saved", [saved] {
        const TFarmState now = Read();
        EXPECT_FLOAT_EQ(now.money, saved->money);
        EXPECT_EQ(now.day, saved->day);
        // The clock has run on for the few frames since the load.
        EXPECT_NEAR(now.minutes, saved->minutes, 10.0f);
        ASSERT_EQ(now.machines.size(), saved->machines.size());
        for (size_t i = 0; i < now.machines.size(); ++i)
            EXPECT_LT(now.machines[i].Distance(saved->machines[i]), 0.2f) << "machine " << i;
        EXPECT_EQ(now.storages, saved->storages);
        EXPECT_EQ(now.land, saved->land);
    });
    Play(s);
}
