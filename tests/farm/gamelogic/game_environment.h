#pragma once
// The game core's links and the game frame installed for every test of a program, as the program's
// composition root installs them: registered once by a program whose systems reach the game core
// throughout (::testing::AddGlobalTestEnvironment(new TGameEnvironment)). The program links
// farm_frame, farm_gamesystems, network_multiplayer, network_store and network_reports.

#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/play_fixture.h"

class TGameEnvironment : public TGameFrameEnvironment
{
public:
    void SetUp() override
    {
        TGameFrameEnvironment::SetUp();
        InstallCoreLinks();
    }
    void TearDown() override
    {
        RemoveCoreLinks();
        TGameFrameEnvironment::TearDown();
    }
};
