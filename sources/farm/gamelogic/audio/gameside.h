#pragma once
// The sound player's side in the game: what it reads of the game core and of the machines, and the
// interface's click sounds, which it plays as game sounds. The program installs it in
// gSoundPlayerGame (audio/soundplayer.h).

class TSoundPlayerGameMethods;

TSoundPlayerGameMethods& SoundPlayerGameSide();
