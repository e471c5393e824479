#pragma once
// The sound player's game side as the program installs it, for the life of a test fixture: a
// machine that is activated asks it for its engine sounds. A program that uses it links
// farm_gamelogic_audio_game.

#include "core/system/link_scope.h"
#include "farm/gamelogic/audio/gameside.h"
#include "farm/gamelogic/audio/soundplayer.h"

struct TSoundPlayerGameScope : TLinkScope<TSoundPlayerGameMethods>
{
    TSoundPlayerGameScope() : TLinkScope(gSoundPlayerGame, &SoundPlayerGameSide()) {}
};
