// The console's quick save and its load, as the scenarios that save the running game play them.
#pragma once

#include <gtest/gtest.h>

#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/playerprofile.h"
#include "scenario_fixture.h"

// "quick.save", until the profile holds it as its only saved game.
inline void QuickSave(TPlayScript& s)
{
    s.Command("quick.save");
    s.Until("the profile holds the quick save", [] {
        TPlayerProfile* profile = gPlayerProfileManager->GetSelectedProfile();
        return profile && profile->GetSavedGameCount() == 1;
    });
}

// The quick save loaded as the saved games menu's Load does it, until the game runs again with nothing
// left to set up.
inline void LoadTheQuickSave(TPlayScript& s)
{
    s.Do("the quick save loads", [] {
        TPlayerProfile* profile = gPlayerProfileManager->GetSelectedProfile();
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(gGameLogicManager->LoadSavedGame(profile->GetSavedGame(0)), 0);
    });
    s.Until("the game runs with nothing left to set up", [] {
        return gGame.state == kGameStateRunning && gGame.request == kGameRequestNone && !gGame.paused;
    });
}
