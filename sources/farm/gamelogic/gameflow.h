#pragma once
// The game flow: the small state machine that starts, restarts, continues and loads games. The
// menus, tutorials and loads post a request; the flow waits for the level it asked for, lets a
// number of frames pass and then carries the request out in its frame step.

#include <cstdint>

#include "core/system/name.h"
#include "core/system/templates/sstring.h"

class TPlayerSavedGame;

enum
{
    kGameRequestNone = 0,
    kGameRequestRestart = 1,
    kGameRequestContinue = 2,
    kGameRequestNew = 3,
    kGameRequestLoadSaved = 4,
    kGameRequestLoadFile = 5,
    kGameRequestTutorial = 6,

    kGameStateNone = 0,
    kGameStateRunning = 1,
    kGameStateMenu = 2,

    kGameCountdown = 10,
};

class TGame
{
public:
    TGame();

    // The frame step.
    void Update();
    // Loads another level and posts a request for after its load.
    void _NewGame(const char* level, int request, int tutorialIndex);
    void _NewGameForTutorial(const char* level, int request, int tutorialIndex);
    void RestartGame(int force);
    void _InitializeBaseGame();
    void _InitializeContinueGame();
    void _InitializeNewGame();
    void _LoadGame();
    void Cleanup();

public:
    int32_t waiting;
    int32_t state;
    int32_t paused;
    int32_t request;
    TPlayerSavedGame* savedGame;
    SString<128> fileName;
    int32_t countdown;
    int32_t tutorialIndex;
    // Set while Cleanup runs (the crash save is skipped meanwhile).
    int32_t cleaning = 0;

private:
    // The countdown of the delayed requests: true when it has run out (then 0).
    bool _CountDown();
    void _FailLoad();
    // A request carried out after the countdown (logged as the start of a new or a loaded game).
    void _Post(int delayedRequest);
};

extern TGame gGame;

// The name of the loaded level: the loaded repository with the lowest id that is not a shared
// dependency (one found through an association, like the engine's and the interface's, or opened
// as a mapping or a stream); the resource manager's repository name when every loaded one is.
TName __GetLoadedLevel();
// Whether the level's repository is loaded: a new game on it restarts the level instead of loading it.
bool __IsLoadedLevel(const char* level);
// Whether a level name read from a saved game may be requested: relative, free of "..", and an
// existing repository file.
bool __IsLoadableLevelName(const char* level);
// The same test; a level that fails it is logged as "'%s': no such level" under the method.
bool __CheckLoadableLevel(const char* method, const char* level);
