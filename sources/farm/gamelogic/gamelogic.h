#pragma once
// The game's root manager ("GameLogic", cluster id 137): the storage of every game object class of
// the level data, the game status, the driven vehicle and the player on foot, the raw data
// sections saved with the level, and the bindings of the game to the engine's services.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/date.h"
#include "core/system/templates/marray.h"
#include "engine/input/input.h"
#include "engine/localization/localization.h"
#include "engine/render/device.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"
#include "engine/system/statesave.h"
#include "farm/gamelogic/frameprofile.h"
#include "farm/gamelogic/gamerecords.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/gamestatus.h"
#include "ux/ux.texture.h"

class TDynamicsBody;
class TDynamicsJoint;
class TNode;
class TGameSaveContext;
class TPlayerSavedGame;


enum
{
    kGameLogicClusterId = 137,
    kGameLogicInputFocus = 6,
    kGameLogicArrays = 40,
    kGameLogicSections = 5,
    kConnectionHelpers = 8,

    kForageSettingsSize = 568,
    kGrassSettingsSize = 576,
    kMenuInterfaceSize = 155856,
    kTradeConfigurationSize = 70408,
    kGameLogicDataSize = kGameStatusSize + kForageSettingsSize + kGrassSettingsSize + kMenuInterfaceSize +
                         kTradeConfigurationSize,
};
static_assert(kGameLogicDataSize == 228056);

// The nine lists of active objects (links inside the objects).
class TGameVehicle;
class TGameVehicleExtension;
class TGameVehicleProxy;
class TTradeItem;
class TTradeStorage;
class TTradeStoragePipe;
class TAnimalControl;
class TVehicleConnector;
class TExtensionAttachment;
class TMachineAction;
class TDynamicsBody;
class TDynamicsJoint;
class TTexture;

// An intrusive doubly-linked list of active objects: the objects carry their own pPrev and pNext.
template <class T>
struct TActiveList
{
    T* head;
    T* tail;
};

struct TActiveLists
{
    TActiveList<TGameVehicle> vehicles;
    TActiveList<TGameVehicleExtension> extensions;
    TActiveList<TTradeItem> tradeItems;
    TActiveList<TTradeStorage> tradeStorages;
    TActiveList<TTradeStoragePipe> tradePipes;
    TActiveList<TAnimalControl> animalControls;
    TActiveList<TVehicleConnector> connectors;
    TActiveList<TExtensionAttachment> attachments;
    TActiveList<TMachineAction> machineActions;
};

// A machine joins the tail of its active list (once) or leaves it, its links cleared.
template <class T>
void __LinkActive(TActiveList<T>& list, T* item)
{
    if (item->pPrev || item->pNext || list.head == item)
        return;
    item->pPrev = list.tail;
    if (item->pPrev)
        item->pPrev->pNext = item;
    else
        list.head = item;
    list.tail = item;
}

template <class T>
void __UnlinkActive(TActiveList<T>& list, T* item)
{
    if (!item->pPrev && !item->pNext && list.head != item)
        return;
    if (item->pPrev)
        item->pPrev->pNext = item->pNext;
    else
        list.head = item->pNext;
    if (item->pNext)
        item->pNext->pPrev = item->pPrev;
    else
        list.tail = item->pPrev;
    item->pPrev = item->pNext = nullptr;
}

// Shown: linked at the head of an active list unless it is in it; hidden: unlinked.
template <class T>
void __SetActiveLinked(TActiveList<T>& list, T* item, int visible)
{
    const bool linked = item->pPrev || item->pNext || list.head == item;
    if (visible && !linked)
    {
        item->pNext = list.head;
        if (item->pNext)
            item->pNext->pPrev = item;
        else
            list.tail = item;
        list.head = item;
    }
    else if (!visible && linked)
        __UnlinkActive(list, item);
}

// An extension connection helper: the dragging body and the spherical joint that hold an implement
// while it is dragged into place.
struct TConnectionHelper
{
    int32_t inUse;
    TDynamicsBody* body;
    TDynamicsJoint* joint;
};

// A machine interaction requested by the interface, carried out in the frame.
struct TVehicleInteraction
{
    int32_t kind;  // 0 none
    TGameVehicle* vehicle;
    TGameVehicleExtension* target;
    void Reset()
    {
        kind = 0;
        vehicle = nullptr;
        target = nullptr;
    }
};

// State-save passes used by the manager.
enum
{
    kStatePassResources = 0,
    kStatePassObjects = 1,
    kStatePassFinal = 4,
};

class TGameLogicManager : public TManager,
                          public TClusterMethods,
                          public TResourceMethods,
                          public TStateMethods,
                          public TLocalizationMethods,
                          public TInputFocus
{
public:
    static TName sSaveMarker;  // "game"

    TGameLogicManager();
    ~TGameLogicManager() override;

    // ---- TManager ----
    int GetSectionCount() override;
    int GetSectionsSize() override;
    int GetSection(int index, void** data, int* size) override;
    int SetSection(int index, void* data, int size) override;
    int InitializeManager() override;
    void FinalizeManager() override;
    void BeginManager() override;
    void EndManager() override;

    // ---- listeners ----
    void OnClusterClear() override;
    void OnClusterLoad() override;
    int OnStateSave(int pass, TStream* stream) override;
    int OnStateLoad(int pass, TStream* stream) override;
    void OnLanguageChange(int previous) override;
    // The device manager's listener: the grass paint texture across device resets, and the crash
    // auto-save.
    class TDeviceListener : public TDeviceMethods
    {
    public:
        void OnDeviceLost() override;
        void OnDeviceReset() override;
        int OnSystemCrash() override;
    };

    // ---- the game frame ----
    void UpdateManager(float dt) override;
    void ThreadUpdateManager(float dt) override;
    void RenderManager() override;
    // The game's input focus (level 6): its update is the game input handler.
    int WantsFocus() override { return 1; }
    int BlocksLowerLevels() override { return 1; }
    int KeepOnClusterClear() override { return 1; }
    int OnFocusGained() override;
    void OnFocusLost() override;
    void Update(float dt) override { OnInput(dt); }
    void OnInput(float dt);

    // ---- player control ----
    // 0 when the local player now drives it; 1 for a null vehicle, one without a proxy, or when the
    // current vehicle refuses to stop.
    int EnterVehicle(TGameVehicle* vehicle);
    // 0 done (also when already selected), 1 when the current vehicle refused to stop.
    int SelectVehicle(int proxyIndex, int ignored, int flag);
    void SelectVehicleProxy(TGameVehicleProxy* proxy);
    int LeaveVehicle();
    void ExitVehicle(int placeAtStart);
    void SpawnPlayer(const TVector& position);
    void RemovePlayer();
    void ExitToMenu();
    void PauseGame();
    void ResumeGame();
    // The level's extension connection helpers (the drag-link pool), at most 8, in order until the
    // first one missing.
    void FindConnectionHelpers();
    // Extension connection helper n: the node "ExtensionConnectionHelper%d" with a prop (activated
    // here), and its children "ConnectionDraggingBody" (a body) and "ConSphericalJoint" (a joint).
    // 1 with both found, 0 when anything is missing.
    static int FindConnectionHelper(int n, TDynamicsBody** body, TDynamicsJoint** joint);
    // The first extension connection helper not in use (then marked), or null.
    TConnectionHelper* TakeConnectionHelper();

    // ---- game flow entry points ----
    void NewGame(const char* level);
    // 0 posted or loaded; 1 when the saved game's level cannot be requested.
    int LoadSavedGame(TPlayerSavedGame* savedGame);
    void CreateDefaultProfile();

    // ---- game ----
    void OnNewDay(int flag);
    void ImportStoreAchievements();
    // The first level settings object, or null.
    TGameSettings* GetSettings() { return aGameSettings.count > 0 ? aGameSettings[0] : nullptr; }
    // The pointer icon of the player on foot (the crosshair record): the kind, and the level
    // settings' texture of that kind when the level has settings. The frame update resets it to
    // kind 0; the systems that point at something set it before the game renders.
    void SetPointerIcon(int kind);
    // The date used for the level's seasonal nodes (the local date unless a test sets one).
    TDateTime GetLocalDate();
    // The time skip's frame step: the clock runs toward the target hour within the day, 3 hours a
    // second of game time, and the skip ends on it.
    void StepTimeSkip(float dt);

    void _RegisterArrays();

    // ---- saving and loading the game (gamesave.cpp) ----
    // The "game" chunk's payload: 0, or 1 (logged).
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);
    // Loads a saved-game file by its name: 0 loaded, 1 failed, kLoadGameLevelRequested when the
    // file's level was requested (the game flow loads the file once the level is there).
    int LoadGame(TName fileName);
    // Set while a whole save (body, compression and file) / OnLoadGame runs.
    int32_t saveInProgress = 0;
    int32_t loadInProgress = 0;

public:
    // The object arrays, in registration order.
    MArray<UX::TImage> aImage;
    MArray<TGameRecord<137>> aGameVehicle;
    MArray<TGameRecord<138>> aGameVehicleProxy;
    MArray<TGameRecord<139>> aGameVehicleExtension;
    MArray<TGameRecord<140>> aGameVehicleExtensionProxy;
    MArray<TGameRecord<155>> aMachineAction;
    MArray<TGameRecord<156>> aMachineActionTerrainScanner;
    MArray<TGameRecord<143>> aFPPlayer;
    MArray<TGameRecord<145>> aGameForageAction;
    MArray<TGameRecord<150>> aHook;
    MArray<TGameRecord<151>> aHookHitch;
    MArray<TGameRecord<148>> aVehicleConnector;
    MArray<TGameRecord<149>> aExtensionAttachment;
    MArray<TGameRecord<160>> aTradeItemClass;
    MArray<TGameRecord<204>> aTradeItemCreate;
    MArray<TGameRecord<161>> aTradeItem;
    MArray<TGameRecord<162>> aTradeItemProxy;
    MArray<TGameRecord<163>> aTradeStorage;
    MArray<TGameRecord<164>> aTradeStorageProxy;
    MArray<TGameRecord<165>> aTradeStoragePipe;
    MArray<TGameRecord<214>> aTradeStorageWholesale;
    MArray<TGameRecord<167>> aAnimalControl;
    MArray<TGameRecord<168>> aAnimalArea;
    MArray<TGameRecord<191>> aCreateMachinery;
    MArray<TGameRecord<171>> aMachineShopItem;
    MArray<TGameRecord<177>> aGameDoors;
    MArray<TGameRecord<188>> aGameLand;
    MArray<TGameRecord<189>> aInitialField;
    MArray<TGameRecord<166>> aShowRoom;
    MArray<TGameRecord<194>> aDayTimeNode;
    MArray<TGameRecord<187>> aAchievement;
    MArray<TGameSettings> aGameSettings;
    MArray<TGameRecord<190>> aForkLifterControl;
    MArray<TGameRecord<205>> aGarden;
    MArray<TGameRecord<206>> aGardenBed;
    MArray<TGameRecord<207>> aGardenCrop;
    MArray<TGameRecord<208>> aPlaceableObject;
    MArray<TGameRecord<211>> aCircularMenuItemDesc;
    MArray<TGameRecord<212>> aCircularMenu;
    MArray<TGameRecord<213>> aMaintenanceObject;

    TGameStatus status;
    TGameRecord<137>* pVehicle;
    int32_t proxyIndex;
    TGameRecord<143>* pPlayer;
    TVehicleInteraction interaction;
    int32_t upgradeRoomActive;
    int32_t crosshairFlag;
    TTexture* crosshairImage;
    TInputAction* aAction[8];
    TInput* aInput[8];
    int32_t iconToggle;
    TActiveLists active;
    TConnectionHelper aHelper[kConnectionHelpers];
    int32_t helperCount;
    TNode* pPowerLines;
    int32_t timeSkipHour;
    // Seconds of frame time toward the next auto-save (the auto-save sets it back to 0).
    float autoSaveTime;
    // The frame's step timings.
    TFrameProfile profile;
    // A fixed date for the seasonal nodes (year 0: the local date).
    TDateTime dateOverride;
    TDeviceListener deviceListener;
    // The profile manager, the leaderboard and the default profile are set up at the first cluster
    // load of the process (the manager lives as long as the process).
    int32_t profilesInitialized;

    // Raw data sections 1 to 4 (section 0 is the status).
    uint8_t forageSettings[kForageSettingsSize];
    uint8_t grassSettings[kGrassSettingsSize];
    uint8_t menuInterface[kMenuInterfaceSize];
    uint8_t tradeConfiguration[kTradeConfigurationSize];

private:
    // Sections 1 to 3 as handed out (references turned into handles).
    DArray<uint8_t, 0> sectionCopy;
    DArray<uint8_t, 0> menuCopy;
    int32_t menuConverted;
};

extern TGameLogicManager* gGameLogicManager;
