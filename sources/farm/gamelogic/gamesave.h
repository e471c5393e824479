#pragma once
// Saving and loading the whole game: the named saves (auto, quick, crash) into the selected profile.
// The "game" chunk itself is TGameLogicManager::OnSaveGame / OnLoadGame (gamesave.cpp).

#include <cstdint>

// Saves the running game into the selected profile under the name, replacing a saved game of that
// name: 0, or 1 when nothing was saved (no profile, no space, a failed write).
int ReplaceSaveGame(const char16_t* name);
// "AutoSave", then its HUD line (a failure line when the save failed) and the timer back to 0.
void AutoSaveGame();
// The crash save: a new "CrashAutoSave" (never replacing an earlier one), skipped while a save, a
// load or a clean-up runs. 0 saved or skipped, 1 failed.
int CrashSaveGame();

enum
{
    kLoadedGamesMax = 128,
    // TGameLogicManager::LoadGame: nothing loaded yet, the file's level is requested.
    kLoadGameLevelRequested = 2,
};
// The number of saved-game files loaded by name so far.
int GetLoadedGameCount();
