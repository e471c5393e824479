#pragma once
// Seams between the game core and the systems that are built elsewhere: one narrow interface per
// neighbouring service, each with a default that does nothing (answers: "none", "not active",
// "failed to find"). The system that implements a service installs its object in gGameSeams; tests
// install recording fakes.

#include <cstdint>

#include "core/system/name.h"

class TResource;

class TSyncObject;
class TGameStatus;
class TGameLogicManager;

// Performance monitor (report service).
class TPerformanceMonitorSeam
{
public:
    virtual ~TPerformanceMonitorSeam() {}
    // Starts the sockets layer and the "PerformanceMonitor" report thread.
    virtual void Start(const char* applicationId, const char* version) {}
    // Final report, stop and join of the report thread, sockets clean-up.
    virtual void Stop() {}
};

// Multiplayer manager.
class TMultiPlayerSeam
{
public:
    virtual ~TMultiPlayerSeam() {}
    // A multiplayer game runs (a local player id of 0 or more and a transport host).
    virtual int IsActive() { return 0; }
    virtual int GetLocalPlayerId() { return -1; }
    virtual void ClearSyncObjects() {}
    virtual void AddSyncObject(TSyncObject* object) {}
    // A synchronised game object of a level class (vehicle proxies, players).
    virtual void AddSyncRecord(int classId, void* record) {}
    // Keeps the list of locally controlled objects up to date before a control change is stored.
    virtual void OnControlChange(TSyncObject* object, int oldId, int newId) {}
    // The registered object with that sync index, or null.
    virtual TSyncObject* FindSyncObject(int index) { return nullptr; }
};

// Store platform (statistics and achievements).
class TStoreSeam
{
public:
    virtual ~TStoreSeam() {}
    virtual int IsActive() { return 0; }
    virtual int AchievementGet(const char* name) { return 0; }
    // -1 when the client refuses.
    virtual float StatsGet(const char* name) { return 0.0f; }
    // Nothing while the platform is not active.
    virtual void StatsSet(const char* name, float value) {}
    // 1 at once while the platform is not active; else sets the achievement, stores the
    // statistics and answers 0.
    virtual int AchievementSet(const char* name) { return 1; }
    // Opens the store client's overlay on its achievements page (nothing while not active).
    virtual void ShowAchievementsOverlay() {}
};

// Render device (device manager).
class TDeviceSeam
{
public:
    virtual ~TDeviceSeam() {}
    virtual void AddListener(TGameLogicManager* manager) {}
    // Cursor clipping off and the cursor visible (the crash path).
    virtual void ReleaseCursor() {}
    // The device manager's crash report: its log lines, the call stack, every device listener's
    // system-crash operation.
    virtual void SystemCrash() {}
    // Marks one resource of the mesh, texture and shader managers in use (state-save resource
    // pass): it is requested, so that it is loaded while the saved state uses it.
    virtual void MarkResource(TResource* resource);
};

// Physics.
class TDynamicsSeam
{
public:
    virtual ~TDynamicsSeam() {}
    virtual void AddListener(TGameLogicManager* manager) {}
    virtual void AddPropListener(TGameLogicManager* manager) {}
    // Extension connection helper n: the node "ExtensionConnectionHelper%d" with a prop (activated
    // here), and its children "ConnectionDraggingBody" (a body) and "ConSphericalJoint" (a joint).
    // 1 with both found, 0 when anything is missing.
    virtual int FindConnectionHelper(int n, void** body, void** joint);
};

// Machinery.
class TMachinerySeam
{
public:
    virtual ~TMachinerySeam() {}
    virtual void OnClusterLoad() {}
    // Links the visible and active vehicles, extensions, connectors, attachments and machine actions.
    virtual void BuildActiveLists(TGameLogicManager* manager) {}
    virtual void ResetInteraction() {}
    virtual void PrepareShowRoom(void* showRoom) {}
    virtual void PrepareUpgradeRoom() {}
};

// Fields, terrain and hired workers.
class TFieldsSeam
{
public:
    virtual ~TFieldsSeam() {}
    virtual void GrassBindLevel() {}
    virtual void GrassReset() {}
    virtual void GrassInitializePaint() {}
    virtual void GrassReleasePaint() {}
    virtual void GrassNewDay() {}
    virtual int TerrainIsLoaded() { return 0; }
    virtual void TerrainNewDay() {}
    virtual void WorkersDetachFields() {}
};

// Farm economy.
class TEconomySeam
{
public:
    virtual ~TEconomySeam() {}
    // Links the visible and active trade items, storages, pipes and animal controls.
    virtual void BuildActiveLists(TGameLogicManager* manager) {}
    virtual void TradeOnClusterLoad() {}
    virtual void TradeReleaseLevel() {}
    virtual void TradeNewDay() {}
    // The trade system as a synchronised object (null: none).
    virtual TSyncObject* TradeSyncObject() { return nullptr; }
    virtual void ForageClear() {}
    virtual void ForageNewDay() {}
    virtual void ForageInstallContact() {}
    virtual void PlaceablesOnClusterLoad() {}
    virtual void GardensBindLevel() {}
    // Interaction menus of maintenance objects, wholesale, chicken coop and placeable objects.
    virtual void RegisterInteractionMenus() {}
    virtual void AnimalDetach(void* animalControl) {}
    virtual void DayTimeNodeDrawSchedule(void* dayTimeNode) {}
};

// Game menus and HUD.
class TMenusSeam
{
public:
    virtual ~TMenusSeam() {}
    // The amount with ',' between groups of three digits (and the currency sign of the menus), as
    // an 8-bit text in a static buffer.
    virtual const char* GetMoneyText(int amount);
    // Before the menu interface block is saved: the menu object writes its state into it.
    virtual void StoreMenuState(void* block, int size) {}
    // After the menu interface block was restored: the menu object reads its state back from it.
    virtual void RestoreMenuTables(void* block) {}
};

// Render features (curve lines, vegetation hook).
class TRenderFeaturesSeam
{
public:
    virtual ~TRenderFeaturesSeam() {}
    virtual void ResetCurveLines() {}
    virtual void SetVegetationPreDrawNone() {}
};

// Input manager. The default finds actions and inputs in the engine's input manager and registers
// the game logic manager (the game's input handler) at its focus level.
class TInputSeam
{
public:
    virtual ~TInputSeam() {}
    virtual void AddFocus(TGameLogicManager* manager, int level);
    virtual void* FindAction(TName name);
    // The action of a name, created when missing (it takes the keys it had before the load).
    virtual void* CreateAction(TName name);
    virtual void* FindInput(TName name);
};

// Game flow, saving, frame and player (the defaults are the game flow's and the frame's own).
class TGameFlowSeam
{
public:
    virtual ~TGameFlowSeam() {}
    virtual void ClearWaiting();
    virtual void CreateDefaultProfile();
    // Puts the local player on foot at "PlayerStartPos".
    virtual void ExitVehicle(int flag);
    virtual void DeactivatePlayer(void* player);
    // The crash auto-save (system-crash notification of the game logic manager).
    virtual void OnSystemCrash();
};

// Day clock and weather schedule (the defaults are the game clock's own steps).
class TClockSeam
{
public:
    virtual ~TClockSeam() {}
    virtual void ValidateTimeSettings(TGameStatus* status);
    virtual void RebuildWeather(TGameStatus* status);
    virtual void UpdateDate(TGameStatus* status);
};

// Achievements, profiles, leaderboard, help messages and the HUD log window.
class TProgressSeam
{
public:
    virtual ~TProgressSeam() {}
    virtual void AddCounter(const char* name, float value) {}
    virtual void SetCounter(const char* name, float value) {}
    virtual float GetCounter(const char* name) { return 0.0f; }
    virtual void AchievementsBindLevel() {}
    virtual void AchievementsRefreshTexts() {}
    virtual void ImportStoreAchievements(TStoreSeam* store) {}
    // 0 success.
    virtual int ProfilesInitialize(int value);
    virtual int LeaderboardIsInitialized();
    // Installs the completion callback and initialises; 0 success.
    virtual int LeaderboardInitialize(int a, int b, int c);
    virtual void HelpInitialize() {}
    virtual void HelpRemoveFromRenderQueue() {}
};

// The HUD log window (one line for 10 seconds).
class TLogWindowSeam
{
public:
    virtual ~TLogWindowSeam() {}
    // A line that holds a localization key.
    virtual void AddLogKey(TName key) {}
    virtual void AddLog(const char16_t* text) {}
};

// Saving and loading games, player profiles and saved games, as the game flow and the frame call
// them (each named after the operation it stands for; the defaults are the profiles' and saves' own).
class TSaveGameSeam
{
public:
    virtual ~TSaveGameSeam() {}
    // TGameLogicManager::AutoSaveGame (it sets the frame's auto-save accumulator back to 0).
    virtual void AutoSaveGame();
    // TGameLogicManager::LoadGame with a saved-game file: 0 loaded, 1 failed.
    virtual int LoadGame(const char* fileName);
    // The profile manager's selected profile (null: none) and its profile count.
    virtual void* GetSelectedProfile();
    virtual int GetProfileCount();
    // TFileTime::AddSeconds on the profile's playing time.
    virtual void AddPlayingTime(void* profile, float seconds);
    // TPlayerProfile::LoadGame of a saved game: 0 loaded, 1 failed.
    virtual int ProfileLoadGame(void* profile, void* savedGame);
    // The level name of a saved game ("" when it has none).
    virtual const char* GetSavedGameLevel(void* savedGame);
    // A new farm profile of that name (null: none), TPlayerProfileManager::AddProfile (0 added, saved
    // and selected), and the profile object's destruction.
    virtual void* CreateFarmProfile(const char16_t* name);
    virtual int AddProfile(void* profile);
    virtual void DestroyProfile(void* profile);
    // The profile name rule: non-zero when the name may be used.
    virtual int IsValidProfileName(const char16_t* name);
};

extern TSaveGameSeam* gSaveGameSeam;

struct TGameSeams
{
    TPerformanceMonitorSeam* monitor;
    TMultiPlayerSeam* multiplayer;
    TStoreSeam* store;
    TDeviceSeam* device;
    TDynamicsSeam* dynamics;
    TMachinerySeam* machinery;
    TFieldsSeam* fields;
    TEconomySeam* economy;
    TMenusSeam* menus;
    TRenderFeaturesSeam* render;
    TInputSeam* input;
    TGameFlowSeam* flow;
    TClockSeam* clock;
    TProgressSeam* progress;
    TLogWindowSeam* logWindow;

    // Every seam back to its do-nothing default.
    void Reset();
};

extern TGameSeams gGameSeams;

// The link before a chained seam object (its `previous`), for the chain walk of __ChainSeam.
using TSeamPrevious = void* (*)(void* link);
// Notes the object as a link of the slot's chains and answers whether it is in the chain that starts
// at the slot's current object already.
bool __SeamInChain(void* slot, void* head, void* own, TSeamPrevious previous);

// Puts a system's seam object in a seam slot, keeping the object it replaces as its `previous`
// (the calls the system does not serve go on to it). Installing an object that is in the slot's
// chain already does nothing, wherever it stands: chaining it again would close the chain into a
// ring. After the slot is reset to its default, the object is chained anew.
template <class TOwn, class TBase>
void __ChainSeam(TOwn* own, TBase*& slot)
{
    TBase* base = own;
    const TSeamPrevious previous = [](void* link) -> void* {
        return static_cast<TBase*>(static_cast<TOwn*>(static_cast<TBase*>(link))->previous);
    };
    if (__SeamInChain(&slot, static_cast<TBase*>(slot), base, previous))
        return;
    own->previous = slot;
    slot = own;
}

// Links of the chains of game seams: every call goes on to the seam installed before, so that a
// system overrides only the calls it answers.
class TEconomySeamChain : public TEconomySeam
{
public:
    void BuildActiveLists(TGameLogicManager* manager) override { previous->BuildActiveLists(manager); }
    void TradeOnClusterLoad() override { previous->TradeOnClusterLoad(); }
    void TradeReleaseLevel() override { previous->TradeReleaseLevel(); }
    void TradeNewDay() override { previous->TradeNewDay(); }
    TSyncObject* TradeSyncObject() override { return previous->TradeSyncObject(); }
    void ForageClear() override { previous->ForageClear(); }
    void ForageNewDay() override { previous->ForageNewDay(); }
    void ForageInstallContact() override { previous->ForageInstallContact(); }
    void PlaceablesOnClusterLoad() override { previous->PlaceablesOnClusterLoad(); }
    void GardensBindLevel() override { previous->GardensBindLevel(); }
    void RegisterInteractionMenus() override { previous->RegisterInteractionMenus(); }
    void AnimalDetach(void* a) override { previous->AnimalDetach(a); }
    void DayTimeNodeDrawSchedule(void* n) override { previous->DayTimeNodeDrawSchedule(n); }

    TEconomySeam* previous = nullptr;
};

class TMachinerySeamChain : public TMachinerySeam
{
public:
    void OnClusterLoad() override { previous->OnClusterLoad(); }
    void BuildActiveLists(TGameLogicManager* manager) override { previous->BuildActiveLists(manager); }
    void ResetInteraction() override { previous->ResetInteraction(); }
    void PrepareShowRoom(void* showRoom) override { previous->PrepareShowRoom(showRoom); }
    void PrepareUpgradeRoom() override { previous->PrepareUpgradeRoom(); }

    TMachinerySeam* previous = nullptr;
};

// Logs "<owner>(): error: <what> is not part of this program" the first time `what` (a string
// literal) is asked for.
void __LogUnavailable(const char* owner, const char* what);
