/*
 * Carries a change of game (new, restarted, loaded or tutorial) through as a request spread over
 * several frames. The menu entry points act at once when the level is already loaded; otherwise
 * they ask for the level, store a request in gGame and set waiting. TGame::Update holds back while
 * waiting is set, then runs the request, in most cases after a countdown. One request can post the
 * next: a restart ends in a new-game request, and a load ends in a continue request that
 * initializes the game from the loaded data.
 */
#include "farm/gamelogic/gameflow.h"

#include <cstring>

#include "core/system/file.h"
#include "core/system/log.h"
#include "core/system/sysinfo.h"
#include "core/system/text.h"
#include "engine/system/repository.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/savedgame.h"

namespace
{
const char kInitializePrefix[] = "TGame::Initialize";

void RequestLevel(const char* level)
{
    if (gResourceManager)
        gResourceManager->RequestRepository(level);
}

// The menu screen closed and the screen faded in from black.
void CloseMenu()
{
    gGameFrame->CloseMenuScreen();
}
}  // namespace

TGame gGame;

namespace
{
// The first game frames of the process set up a new game on the level of the start script.
struct TGameStart
{
    // Writes the log line only; the request itself is set by the constructor of gGame, which
    // starts out with kGameRequestNew pending.
    TGameStart() { LogMessage(kInitializePrefix, "startnewgame=%d", 1); }
} sGameStart;
}  // namespace

TGame::TGame()
    : waiting(0), state(kGameStateNone), paused(0), request(kGameRequestNew), savedGame(nullptr), fileName(),
      countdown(kGameCountdown), tutorialIndex(0)
{
}

// Called once per frame by a pending request and true when it is due: from 3 it answers false,
// false, true. The count then rests at 0, so _Post or an entry point must set it again.
bool TGame::_CountDown()
{
    --countdown;
    if (countdown > 0)
        return false;
    countdown = 0;
    return true;
}

void TGame::Update()
{
    if (request == kGameRequestNone || waiting)
        return;
    switch (request)
    {
    case kGameRequestRestart:
        // The restart replaces the request, or leaves it for the next frame after the first start.
        RestartGame(0);
        break;
    case kGameRequestContinue:
        if (!_CountDown())
            return;
        _InitializeContinueGame();
        request = kGameRequestNone;
        break;
    case kGameRequestNew:
        if (!_CountDown())
            return;
        _InitializeNewGame();
        request = kGameRequestNone;
        break;
    case kGameRequestLoadSaved:
    case kGameRequestLoadFile:
        // Runs on every frame of the countdown, not just the last, so EndTutorial must bear
        // repeated calls.
        gGameFrame->EndTutorial();
        if (!_CountDown())
            return;
        // The request is not cleared here because _LoadGame replaces it: continue on success, none
        // on failure.
        _LoadGame();
        break;
    case kGameRequestTutorial:
        gGameFrame->EndTutorial();
        if (!_CountDown())
            return;
        // Request and index are cleared before StartTutorial, so a request made during that call
        // is not wiped afterwards.
        request = kGameRequestNone;
        if (tutorialIndex >= 0)
        {
            int index = tutorialIndex;
            tutorialIndex = -1;
            gGameFrame->StartTutorial(index);
        }
        break;
    default:
        request = kGameRequestNone;
        break;
    }
}

void TGame::_NewGame(const char* level, int newRequest, int index)
{
    LogMessage("TGame::_NewGame", "'%s'", level ? level : "");
    Cleanup();
    gGameFrame->EndTutorial();
    RequestLevel(level);
    // With the state already running, the restart request that NewGame passes takes the full path
    // in RestartGame and not its first-start shortcut.
    state = kGameStateRunning;
    waiting = 1;
    tutorialIndex = index;
    request = newRequest;
}

void TGame::_NewGameForTutorial(const char* level, int newRequest, int index)
{
    _NewGame(level, newRequest, index);
}

void TGame::RestartGame(int force)
{
    LogMessage("TGame::RestartGame", "");
    gGameFrame->EndTutorial();
    CloseMenu();
    // This path leaves the request alone. When Update called it, the restart is still pending and
    // the next frame, now in the running state, does the full restart. A nonzero force goes
    // straight to the full path.
    if (state == kGameStateNone && !force)
    {
        // The first game on a freshly loaded level.
        state = kGameStateRunning;
        if (gGameLogicManager)
            gGameLogicManager->ExitVehicle(1);
        return;
    }
    state = kGameStateRunning;
    Cleanup();
    _Post(kGameRequestNew);
}

// Starts a fresh countdown and overwrites any request still pending; there is one slot, not a
// queue.
void TGame::_Post(int delayedRequest)
{
    LogMessage(kInitializePrefix, "startnewgame=%d", delayedRequest == kGameRequestNew ? 1 : 0);
    countdown = kGameCountdown;
    request = delayedRequest;
}

void TGame::_InitializeBaseGame()
{
    LogMessage("TGame::_InitializeBaseGame", "");
    gGameFrame->InitializeBaseGame();
}

void TGame::_InitializeContinueGame()
{
    LogMessage("TGame::_InitializeContinueGame", "");
    _InitializeBaseGame();
    gGameFrame->InitializeContinueGame();
}

void TGame::_InitializeNewGame()
{
    LogMessage("TGame::_InitializeNewGame", "");
    _InitializeBaseGame();
    gGameFrame->InitializeNewGame();
}

void TGame::_FailLoad()
{
    // A failed load leaves the game in the menu state and ends its request.
    state = kGameStateMenu;
    request = kGameRequestNone;
    savedGame = nullptr;
    if (gGameLogicManager)
    {
        // The pointers are dropped so that nothing goes on using a vehicle or player from the
        // failed load; nothing is deleted here.
        gGameLogicManager->pVehicle = nullptr;
        gGameLogicManager->pPlayer = nullptr;
    }
}

// Reads from the selected profile or from a named file, depending on the request; both loaders
// return 0 on success. Initialization is left to the continue request, which runs after another
// countdown.
void TGame::_LoadGame()
{
    LogMessage("TGame::_LoadGame", "");
    if (request == kGameRequestLoadSaved)
    {
        TPlayerProfile* profile = gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile() : nullptr;
        if (!savedGame || !profile || profile->LoadGame(savedGame, 0) != 0)
        {
            LogError("TGame::_LoadGame", "saved game load failed");
            _FailLoad();
            return;
        }
    }
    else if (!gGameLogicManager || gGameLogicManager->LoadGame(TName(static_cast<const char*>(fileName))) != 0)
    {
        LogError("TGame::_LoadGame", "'%s': load failed", static_cast<const char*>(fileName));
        _FailLoad();
        return;
    }
    state = kGameStateRunning;
    if (gGameLogicManager)
        gGameLogicManager->ResumeGame();
    CloseMenu();
    savedGame = nullptr;
    _Post(kGameRequestContinue);
}

void TGame::Cleanup()
{
    LogMessage("TGame::Cleanup", "");
    // Raised for the whole cleanup so that code running inside it can tell.
    cleaning = 1;
    gGameLogicManager->status.Reset();
    gGameFrame->CleanupGame();
    cleaning = 0;
}

TName __GetLoadedLevel()
{
    if (!gResourceManager)
        return TName();
    // The shared repositories a level depends on (the engine's, the interface's) are found through
    // their associations, and a dependency opened as a mapping or a stream keeps id 0; the level is
    // the first other one in id order.
    for (int i = 0; i < gResourceManager->GetRepositoryCount(); ++i)
    {
        TRepository* repository = gResourceManager->GetRepository(i);
        if (repository && repository->id != 0 && !gResourceManager->FindAssociation(int32_t(repository->id)))
            return repository->name;
    }
    return gResourceManager->GetRepositoryName();
}

bool __IsLoadedLevel(const char* level)
{
    if (!gResourceManager)
        return false;
    return TName(level ? level : "").value == __GetLoadedLevel().value;
}

// Accepts an existing file by relative path only. The test for two dots matches anywhere in the
// text, so a name like "farm..2" is refused as well.
bool __IsLoadableLevelName(const char* level)
{
    if (!level || !level[0] || level[0] == '/' || level[0] == '\\' || strstr(level, ".."))
        return false;
    if (strchr(level, ':'))
        return false;
    return __FileExists(level);
}

bool __CheckLoadableLevel(const char* method, const char* level)
{
    if (__IsLoadableLevelName(level))
        return true;
    LogError(method, "'%s': no such level", level ? level : "");
    return false;
}

// ---------------------------------------------------------------------------
// Entry points of the menus

void TGameLogicManager::NewGame(const char* level)
{
    // A level already in memory is restarted in place, without loading it again.
    if (__IsLoadedLevel(level))
        gGame.RestartGame(0);
    else
        gGame._NewGame(level, kGameRequestRestart, 0);
}

// Returns 0 on success and 1 on failure. For a level not yet loaded, 0 means only that the load
// was queued; a later failure ends in _FailLoad and does not reach this caller.
int TGameLogicManager::LoadSavedGame(TPlayerSavedGame* savedGame)
{
    TPlayerProfile* profile = gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile() : nullptr;
    const TFarmPlayerSavedGame* farm = dynamic_cast<const TFarmPlayerSavedGame*>(savedGame);
    const char* level = farm ? farm->level.GetString() : "";
    if (!__IsLoadedLevel(level))
    {
        if (!__CheckLoadableLevel("TGameLogicManager::LoadSavedGame", level))
            return 1;
        // The pointer is kept until _LoadGame uses it some frames later, so the saved game must
        // stay alive until then.
        gGame.savedGame = savedGame;
        gGame.request = kGameRequestLoadSaved;
        gGame.waiting = 1;
        gGame.countdown = kGameCountdown;
        RequestLevel(level);
        return 0;
    }
    if (!profile || !savedGame || profile->LoadGame(savedGame, 0) != 0)
        return 1;
    CloseMenu();
    return 0;
}

void TGameLogicManager::CreateDefaultProfile()
{
    if (!gPlayerProfileManager || gPlayerProfileManager->GetProfileCount() > 0)
        return;
    LogMessage("TGameLogicManager::CreateDefaultProfile", "Creating default profile.");
    // The account name, cut to the 31 characters of a profile name; "player" when the account has
    // no name a profile can carry.
    char16_t name[32] = {};
    const char16_t* account = __GetUserName();
    // Stopping at 31 leaves the last element at its initial zero, so a longer account name is
    // still terminated.
    for (int i = 0; account && account[i] && i < 31; ++i)
        name[i] = account[i];
    if (!__IsValidProfileName(name))
        __StrCopyW(name, 32, u"player");
    TPlayerProfile* created = __IsValidProfileName(name) ? new TFarmPlayerProfile(name) : nullptr;
    if (!created || gPlayerProfileManager->AddProfile(created) != 0)
    {
        LogError("TGameLogicManager::CreateDefaultProfile", "Default profile creation failed.");
        // AddProfile takes over the object on success. After a failure it still belongs to this
        // method, and deleting null is harmless when none was created.
        delete created;
    }
}
