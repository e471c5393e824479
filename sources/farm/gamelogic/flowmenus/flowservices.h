#pragma once
// What the flow menus share: the end of a multiplayer game, a data file read whole, the fader's
// continuation, and the preparation of a new game.

#include <cstdint>
#include <string>

#include "core/system/name.h"
#include "ux/ux.manager.h"

// The session ends (the multiplayer services' Disconnect) and the game goes back to the menu state
// (TGameLogicManager::ExitToMenu).
void EndMultiplayerGame();
// A data file's bytes (at most 1 MiB): 0, or 1 when it cannot be read.
int ReadDataFile(const char* path, std::string* data);

// The screen fader covers the screen (mode 1) and, once covered, runs the owner's continuation; both
// handler lists of its completion event are emptied first. Without a fader the continuation runs at
// once.
template <class Owner>
void FadeOutThen(Owner* owner, int (Owner::*continuation)(UX::TControl*, void*))
{
    UX::TFader* fader = gUXManager ? gUXManager->GetFader() : nullptr;
    if (!fader)
    {
        (owner->*continuation)(nullptr, nullptr);
        return;
    }
    fader->completionEvent.Add(owner, continuation);
    fader->Start(UX::kFaderCovering);
}

// The first step of a continuation the fader ran: its completion event forgets every handler.
void ClearFaderHandlers();

// Before a new game or a scenario starts: a profile is made when there is none and a multiplayer
// game ends. True when the start must wait for the fade (a game was running or a multiplayer game
// ended).
bool PrepareGameStart();
