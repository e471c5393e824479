#pragma once
// The game core's links up to the systems built above it (core/system/link.h): the farm's systems
// as the game logic manager drives them through a level's life, the world the player on foot looks
// at, the menus, the game's windows, the multiplayer session, the store platform and the report
// service.
// Each interface has one implementation in the library of its systems; the program's composition
// root installs it.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/link.h"
#include "core/system/name.h"

class TDynamicsBody;
class TGameLogicManager;
class TGameSaveContext;
class TGameLand;
class TGameVehicle;
class TGameVehicleExtension;
class TSyncObject;
class TTradeItem;
struct TInputAction;
struct TInputActionState;

// The systems whose chunks the saved game's "game" chunk holds besides the status, the terrain and
// the player, in payload order.
enum
{
    kSaveTradeSystem,
    kSaveMachinerySystem,
    kSaveAISystem,
    kSaveGrassSystem,
    kSaveForageSystem,
    kSavePlaceableObjectSystem,
    kSaveTradeLogicManager,
    kSaveCropManager,
    kSaveDynamicTerrainManager,
    kSaveHelpMessageSystem,
    kSaveSystemCount,
};

// The farm's systems (machines, trade, forage, grass, crops, hired workers, placed buildings, farm
// rules, animals, help points, tutorials) as the game logic manager drives them: binding to a loaded
// level and letting it go, the day change, the device's paint texture, the saved-game chunks and
// the doors.
class TGameSystemsMethods
{
public:
    // ---- a loaded level ----
    // Links the shown machines, implements, connectors, attachments, machine actions, trade items,
    // storages and pipes into the manager's active lists (emptied before).
    virtual void BuildActiveLists(TGameLogicManager* manager) = 0;
    // The level's help points are taken.
    virtual void BindHelpPoints() = 0;
    // No pick and no parts of a pending coupling.
    virtual void ResetInteraction() = 0;
    // The trade system, the machinery system and the grass ("Special1" settings) bind to the level.
    virtual void BindTrade() = 0;
    virtual void BindMachinery() = 0;
    virtual void BindGrass() = 0;
    // Placed buildings, gardens, and the interaction menus of maintenance objects, wholesale, the
    // chicken coop and placeable objects.
    virtual void BindPlaceables() = 0;
    virtual void BindGardens() = 0;
    virtual void RegisterInteractionMenus() = 0;
    virtual void ClearForage() = 0;
    virtual void ResetGrass() = 0;
    // The synchronised objects of the trade system and of the vehicle and implement proxies at an
    // index of the level's lists.
    virtual TSyncObject* GetTradeSyncObject() = 0;
    virtual TSyncObject* GetProxySyncObject(int index) = 0;
    virtual TSyncObject* GetExtensionProxySyncObject(int index) = 0;
    // The grass paint texture made (also after a device reset) and released (before one).
    virtual void InitializeGrassPaint() = 0;
    virtual void ReleaseGrassPaint() = 0;
    // Every showroom of the level, then the upgrade room.
    virtual void PrepareShowRooms() = 0;

    // ---- before the level's cluster is cleared ----
    virtual void ReleaseHelpPoints() = 0;
    virtual void ReleaseTrade() = 0;
    // Every animal control and every hired-worker field leave their render queues.
    virtual void DetachAnimals() = 0;
    virtual void DetachWorkerFields() = 0;

    // ---- the day change ----
    // Cut grass turns into hay; the grass fill (also when the game starts); the storages' day; the
    // tool values of the terrain cleared (when one is loaded); every day-time node draws today's
    // switch times.
    virtual void NewForageDay() = 0;
    virtual void RequestGrassFill() = 0;
    virtual void NewTradeDay() = 0;
    virtual void NewTerrainDay() = 0;
    virtual void DrawDayTimeSchedules() = 0;

    // ---- saved games ----
    // Writes / reads the payload of a system's chunk (kSave*; the chunk frame is the caller's):
    // 0 success.
    virtual int SaveChunk(int system, TGameSaveContext* context) = 0;
    virtual int LoadChunk(int system, TGameSaveContext* context) = 0;
    // The door at this index of the level's array is saved (visible and active), and its chunk.
    virtual int IsDoorSaved(int index) = 0;
    virtual int SaveDoor(int index, TGameSaveContext* context) = 0;
    virtual int LoadDoor(int index, TGameSaveContext* context) = 0;
    // The node of the vehicle proxy at this index is visible and active.
    virtual int IsProxyShown(int proxyIndex) = 0;

    // ---- tutorials ----
    // The tutorial manager's progress (what a profile keeps of it), and the end of any running
    // tutorial.
    virtual uint32_t GetTutorialProgress() = 0;
    virtual void SetTutorialProgress(uint32_t progress) = 0;
    virtual void EndTutorial() = 0;

    // ---- drawing ----
    // A closed or open strip through the points as the field outlines are drawn (16-byte points).
    virtual void DrawOutlineStrip(int count, const TVector* points, uint32_t color, const TVector& offset,
                                  float segmentLimit, float width, int closed) = 0;
};

// What the player on foot asks of the world around it: the machines it aims at, the trade item it
// carries, the items it comes near.
class TPlayerWorldMethods
{
public:
    // The machine's main body and its further bodies used for targeting (i = 0..3; null when none).
    virtual TDynamicsBody* GetMainBody(TGameVehicle* vehicle) = 0;
    virtual TDynamicsBody* GetTargetBody(TGameVehicle* vehicle, int i) = 0;
    // An implement's bodies.
    virtual int GetBodyCount(TGameVehicleExtension* extension) = 0;
    virtual TDynamicsBody* GetBody(TGameVehicleExtension* extension, int i) = 0;
    // The item a player slot carries (null when none); flagged when it does not turn in the hands.
    virtual TTradeItem* GetCarriedItem(int slot, int* flagged) = 0;
    // The two turning rates of the carried item of a player slot.
    virtual void SetCarryTurn(int slot, float rate1, float rate2) = 0;
    // The trade item's class name, and its node's world position (0 without a node).
    virtual TName GetItemClassName(TTradeItem* item) = 0;
    virtual int GetItemPosition(TTradeItem* item, TVector* position) = 0;
};

// The game's menus as the core reaches them: the menu interface block of the level data and the
// world menu.
class TMenusMethods
{
public:
    // The menu object writes its state into the menu interface block before it is saved, and reads
    // it back after the block was restored.
    virtual void StoreMenuState(void* block, int size) = 0;
    virtual void RestoreMenuState(void* block, int size) = 0;
    // The world interaction menu is open.
    virtual int IsWorldMenuOpen() = 0;
};

// The game's windows as the core fills them: the award display, the administration view and the
// HUD log window.
class TGameInterfaceMethods
{
public:
    // The award display shows a stage of an achievement.
    virtual void ShowAward(TName achievement, int stage) = 0;
    // The administration window's lists refreshed; the plot of its land panel (null when none).
    virtual void RefreshAdminLists() = 0;
    virtual TGameLand* GetAdminSelectedLand() = 0;
    // One line of the HUD log window (10 seconds): a localization key, or a text.
    virtual void AddLogKey(TName key) = 0;
    virtual void AddLog(const char16_t* text) = 0;
};

// The multiplayer session as the game core asks it.
class TSessionMethods
{
public:
    // A multiplayer game runs (a local player id of 0 or more and a transport host).
    virtual int IsActive() = 0;
    virtual int GetLocalPlayerId() = 0;
    // The synchronised objects of a level: emptied, then added in their fixed order (the players
    // also as the player objects).
    virtual void ClearSyncObjects() = 0;
    virtual void AddSyncObject(TSyncObject* object) = 0;
    virtual void AddPlayerObject(TSyncObject* object) = 0;
    // Keeps the list of locally controlled objects up to date before a control change is stored.
    virtual void OnControlChange(TSyncObject* object, int oldId, int newId) = 0;
    // The registered object with that sync index, or null.
    virtual TSyncObject* FindSyncObject(int index) = 0;
    // Packs the action states into the block and, in a multiplayer game, sends them for the object
    // when changed.
    virtual void SyncKeys(TSyncObject* object, TInputActionState* state, int count, TInputAction* const* actions) = 0;
};

// The store platform (statistics and achievements).
class TStoreMethods
{
public:
    virtual int IsActive() = 0;
    virtual int AchievementGet(const char* name) = 0;
    // -1 when the client refuses.
    virtual float StatsGet(const char* name) = 0;
    // Nothing while the platform is not active.
    virtual void StatsSet(const char* name, float value) = 0;
    // 1 at once while the platform is not active; else sets the achievement, stores the statistics
    // and answers 0.
    virtual int AchievementSet(const char* name) = 0;
    // Opens the store client's overlay on its achievements page (nothing while not active).
    virtual void ShowAchievementsOverlay() = 0;
};

// The report service (usage and crash reports).
class TReportMethods
{
public:
    // Starts the sockets layer and the "PerformanceMonitor" report thread.
    virtual void Start(const char* applicationId, const char* version) = 0;
    // Final report, stop and join of the report thread, sockets clean-up.
    virtual void Stop() = 0;
};

extern TLink<TGameSystemsMethods> gGameSystems;
extern TLink<TPlayerWorldMethods> gPlayerWorld;
extern TLink<TMenusMethods> gMenus;
extern TLink<TGameInterfaceMethods> gGameInterface;
extern TLink<TSessionMethods> gSession;
extern TLink<TStoreMethods> gStore;
extern TLink<TReportMethods> gReports;
