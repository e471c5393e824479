#pragma once
// What the flow menus need of the game beyond the menu services: the game flow's entry points, the
// multiplayer session and the files a menu looks for. The default object serves every call from the
// game logic manager and the multiplayer manager; tests install a recording one.

#include <cstdint>
#include <string>

#include "core/system/name.h"
#include "ux/ux.manager.h"

class TPlayerProfile;
class TPlayerSavedGame;

class TFlowServices
{
public:
    virtual ~TFlowServices() {}

    // TGameLogicManager::CreateDefaultProfile: a profile is made and selected when there is none.
    virtual void CreateDefaultProfile();
    // A multiplayer game runs.
    virtual int IsMultiplayerActive();
    // The session ends (TMultiPlayerManager::Disconnect with the reason) and the game goes back to
    // the menu state (TGameLogicManager::ExitToMenu).
    virtual void EndMultiplayerGame(int reason);
    // TGameLogicManager::NewGame on a level's repository.
    virtual void NewGame(TName level);
    // TGameLogicManager::LoadGame of a saved-game file.
    virtual void LoadGame(TName fileName);
    // The data file exists.
    virtual int FileExists(const char* path);

    // A tutorial runs.
    virtual int IsTutorialRunning();
    // TPlayerProfile::SaveGame: the running game written into the profile, as a new saved game (-1)
    // or over the saved game of an index. Null on failure.
    virtual TPlayerSavedGame* SaveGame(TPlayerProfile* profile, int index);
    // The game's load state back to "no game loaded".
    virtual void ClearLoadState();
    // TGameLogicManager::ExitToMenu: the running game ends, the game waits in the menu state.
    virtual void ExitToMenu();
    // Every terrain drops its changes without writing a file.
    virtual void ResetTerrainChanges();
    // A data file's bytes (at most 1 MiB): 0, or 1 when it cannot be read.
    virtual int ReadFile(const char* path, std::string* data);
    // The current language's name as the localization manager reports it ("" without one).
    virtual const char* GetLanguageName();

    // The tutorial manager's tutorials: their count, tutorial i's name key, the completion mask (bit i:
    // tutorial i completed) and the start of tutorial i.
    virtual int TutorialCount();
    virtual TName TutorialName(int index);
    virtual uint32_t TutorialProgress();
    virtual void StartTutorial(int index);
};

TFlowServices* GetFlowServices();
// Installs services (null: the game's again).
void SetFlowServices(TFlowServices* services);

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
