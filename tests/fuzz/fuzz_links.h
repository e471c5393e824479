#pragma once
// The game core's links and the game frame joined to the real systems once per process, as the
// game's composition root joins them: a target whose loader reaches the session, the game's systems,
// the store or the play calls this first. The target links farm_frame, farm_gamesystems,
// network_multiplayer, network_store and network_reports.

#include "farm/gamelogic/frame/frame.h"
#include "farm/gamelogic/game_links.h"

inline void JoinGameLinks()
{
    static const bool joined = [] {
        InstallCoreLinks();
        InstallFrameLinks();
        return true;
    }();
    (void)joined;
}
