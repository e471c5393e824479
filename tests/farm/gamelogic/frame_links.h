#pragma once
// The game frame installed in the game core's links while a test's real systems run (the links are
// emptied again afterwards), as the program's composition root installs it.

#include "farm/gamelogic/frame/frame.h"

struct TGameFrameLinks
{
    TGameFrameLinks()
    {
        gGameFrame.Install(&__GameFrame());
        gGamePlay.Install(&__GameFrame());
    }
    ~TGameFrameLinks()
    {
        gGameFrame.Install(nullptr);
        gGamePlay.Install(nullptr);
    }
    TGameFrameLinks(const TGameFrameLinks&) = delete;
    TGameFrameLinks& operator=(const TGameFrameLinks&) = delete;
};
