/*
 * Holds the level's game records and ties them to the engine: the manager registers its arrays and
 * its static instance at start-up, and BeginManager signs it up for resource, cluster, device,
 * state, language and input events. Loading a level runs OnClusterLoad, which rebuilds what is
 * derived from the arrays and lets the other systems bind to them; OnClusterClear lets go of the
 * level while its records still exist. Data outside the arrays travels as numbered raw sections,
 * where GetSection and SetSection must agree on index and size. State saves write the cluster
 * objects of a fixed list of managers.
 */
#include "farm/gamelogic/gamelogic.h"

#include <cstring>

#include "core/system/format.h"
#include "core/system/log.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "engine/render/device.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamesave.h"
#include "farm/gamelogic/leaderboard.h"
#include "farm/gamelogic/playerprofile.h"
#include "ogame/curveline/curveline.h"
#include "ogame/vegetation/vegetation.h"

// ---------------------------------------------------------------------------
// Console variables of the game logic (registered before the manager, which reads the clock's).

float gAutoSaveInterval = 5.0f;

ONDA_VARIABLE(game_work24h, TVariableValue::Int(0), 0, "Can work entire day.") {}
ONDA_VARIABLE(game_hour_start, TVariableValue::Int(7), 0, "Work day start hour.") {}
ONDA_VARIABLE(game_hour_end, TVariableValue::Int(20), 0, "Work day end hour.") {}
ONDA_VARIABLE(game_hour_duration, TVariableValue::Int(45), 0, "Number of real-time minutes in a game-time hour.") {}
ONDA_VARIABLE(joystick_rotation_sensitivity_vertical, TVariableValue::Float(0.25f), 0,
              "Sensitivity of game controller vertical rotation controls.") {}
ONDA_VARIABLE(joystick_rotation_sensitivity_horizontal, TVariableValue::Float(1.75f), 0,
              "Sensitivity of game controller horizontal rotation controls.") {}
ONDA_VARIABLE(gameplay_trade_debug, TVariableValue::Int(0), 0, "gameplay trade debug") {}
ONDA_VARIABLE(gameplay_animal_debug, TVariableValue::Int(0), 0, "gameplay animal debug") {}
ONDA_VARIABLE(gameplay_forage_debug, TVariableValue::Int(0), 0, "gameplay forage debug") {}
ONDA_VARIABLE(autosave_time, TVariableValue::Int(5), 0, "autosave time in minutes (user 0 to deactivate)")
{
    // The type tells which field of the value is valid: 1 the 32-bit integer, 2 the 64-bit one, 3
    // the float. An integer 10 thus becomes an interval of 10.0 minutes.
    switch (value.type)
    {
    case 1:
        gAutoSaveInterval = float(value.scalar.i);
        break;
    case 2:
        gAutoSaveInterval = float(value.area.i64);
        break;
    case 3:
        gAutoSaveInterval = value.scalar.f;
        break;
    default:
        // A value of another type does not keep the previous interval but sets it to -1.
        gAutoSaveInterval = -1.0f;
        break;
    }
}

// ---------------------------------------------------------------------------

TName TGameLogicManager::sSaveMarker("game");

namespace
{
// The position in this table is the index in aAction, so the order must not change. The null at
// the end leaves aAction[7] null.
const char* const kActionNames[8] = {"Exit",    "ExitVehicle",    "MachineActionInfo", "StorageInfo",
                                     "OpenDoor", "Administration", "EnterRoom",         nullptr};
// The position here is likewise the index in aInput.
const char* const kInputNames[8] = {"mbLeftButton", "mbRightButton", "mbMiddleButton", "LCtrl",
                                    "LShift",       "Esc",           "mbWheelUp",      "mbWheelDown"};

// The managers whose cluster objects a state save holds, in their order (node links go with the
// node manager's dynamic array).
const char* const kStateManagers[] = {"RenderScene", "Node",  "Prop",     "Imposter",    "Animation",
                                      "Skeleton",    "Dynamics", "Sound",  "Vehicle",     "Vehicle2",
                                      "SoundPlayer", "OrbitCamera", "GameLogic"};

// The class the system that owns a section's record registered with its field table (null when that
// system is not linked).
TClassInfo* OwnedSectionClass(const char* name, int size)
{
    // Name, record size and the class id -1 must all agree. The size test keeps out a field table
    // whose offsets were made for a block of another length.
    for (int i = 0; i < gCluster->classInfos.GetCount(); ++i)
    {
        TClassInfo* info = gCluster->classInfos[i];
        if (info->GetClassId() == -1 && info->GetRecordSize() == size && !strcmp(info->GetName(), name))
            return info;
    }
    return nullptr;
}

TClassInfo* SectionClass(int index)
{
    // Both lookups run once, on the first call, and their result is kept. The owning systems must
    // therefore have registered their classes before the first section is saved or restored.
    static TClassInfo* forage = OwnedSectionClass("TForageSettings", kForageSettingsSize);
    static TClassInfo* grass = OwnedSectionClass("TGrassSettings", kGrassSettingsSize);
    static TClassInfo menus("TUIMain", -1, kMenuInterfaceSize, nullptr, 0);
    switch (index)
    {
    case 1:
        if (!forage)
        {
            static TClassInfo plain("TForageSettings", -1, kForageSettingsSize, nullptr, 0);
            forage = &plain;
        }
        return forage;
    case 2:
        if (!grass)
        {
            static TClassInfo plain("TGrassSettings", -1, kGrassSettingsSize, nullptr, 0);
            grass = &plain;
        }
        return grass;
    case 3:
        return &menus;
    }
    // Sections 0 and 4 have no class here; they are copied directly and never converted.
    return nullptr;
}
}  // namespace

static TGameLogicManager sGameLogicManager;
// The address of a static object is a constant, so this pointer is set before any constructor
// runs. It can be non-null while the manager itself is not yet constructed.
TGameLogicManager* gGameLogicManager = &sGameLogicManager;

namespace
{
struct TGameLogicRegistration
{
    // This static is defined after sGameLogicManager, so the manager is constructed by the time it
    // is handed over.
    TGameLogicRegistration() { gManagerManager->AddManager("GameLogic", "GameLogic", &gGameLogicManager, &sGameLogicManager); }
} sGameLogicRegistration;
}  // namespace

TGameLogicManager::TGameLogicManager()
    : status(), pVehicle(nullptr), proxyIndex(-1), pPlayer(nullptr), interaction(), upgradeRoomActive(0),
      crosshairFlag(0), crosshairImage(nullptr), aAction(), aInput(), iconToggle(0), active(), aHelper(),
      helperCount(0), pPowerLines(nullptr), timeSkipHour(-1), autoSaveTime(0.0f), profile(), dateOverride(), profilesInitialized(0), forageSettings(), grassSettings(),
      menuInterface(), tradeConfiguration(), menuConverted(0)
{
    interaction.Reset();
    _RegisterArrays();
    SetClusterId(kGameLogicClusterId);
    rateClass = 0;
    workerNumber = 1;
    // With the skip bit cleared the manager is also updated on a zero step, such as while
    // PauseGame holds the game's time scale at 0.
    updateFlags &= ~kUpdateSkipZeroStep;
}

TGameLogicManager::~TGameLogicManager()
{
    // The arrays are freed in reverse order of their registration.
    aMaintenanceObject.DeleteAndFree();
    // A new array needs a line in _RegisterArrays and one here at the mirrored place: the last one
    // registered is the first one freed.
    aCircularMenu.DeleteAndFree();
    aCircularMenuItemDesc.DeleteAndFree();
    aPlaceableObject.DeleteAndFree();
    aGardenCrop.DeleteAndFree();
    aGardenBed.DeleteAndFree();
    aGarden.DeleteAndFree();
    aForkLifterControl.DeleteAndFree();
    aGameSettings.DeleteAndFree();
    aAchievement.DeleteAndFree();
    aDayTimeNode.DeleteAndFree();
    aShowRoom.DeleteAndFree();
    aInitialField.DeleteAndFree();
    aGameLand.DeleteAndFree();
    aGameDoors.DeleteAndFree();
    aMachineShopItem.DeleteAndFree();
    aCreateMachinery.DeleteAndFree();
    aAnimalArea.DeleteAndFree();
    aAnimalControl.DeleteAndFree();
    aTradeStorageWholesale.DeleteAndFree();
    aTradeStoragePipe.DeleteAndFree();
    aTradeStorageProxy.DeleteAndFree();
    aTradeStorage.DeleteAndFree();
    aTradeItemProxy.DeleteAndFree();
    aTradeItem.DeleteAndFree();
    aTradeItemCreate.DeleteAndFree();
    aTradeItemClass.DeleteAndFree();
    aExtensionAttachment.DeleteAndFree();
    aVehicleConnector.DeleteAndFree();
    aHookHitch.DeleteAndFree();
    aHook.DeleteAndFree();
    aGameForageAction.DeleteAndFree();
    aFPPlayer.DeleteAndFree();
    aMachineActionTerrainScanner.DeleteAndFree();
    aMachineAction.DeleteAndFree();
    aGameVehicleExtensionProxy.DeleteAndFree();
    aGameVehicleExtension.DeleteAndFree();
    aGameVehicleProxy.DeleteAndFree();
    aGameVehicle.DeleteAndFree();
    aImage.DeleteAndFree();
    // Code that runs later in the shutdown sees null instead of a destroyed object;
    // GetGameLandCount, for one, then reports 0 plots.
    if (gGameLogicManager == this)
        gGameLogicManager = nullptr;
}

void TGameLogicManager::_RegisterArrays()
{
// The number is the record class id and has to belong to the type the array holds, as 188 does to
// the plots and 189 to the initial fields. A wrong id would describe the records with another
// class's layout.
#define GAME_ARRAY(array, id) AddArray(array, __GetGameRecordClass(id))
    AddArray(aImage, UX::TImage::GetClassInfo());
    GAME_ARRAY(aGameVehicle, 137);
    GAME_ARRAY(aGameVehicleProxy, 138);
    GAME_ARRAY(aGameVehicleExtension, 139);
    GAME_ARRAY(aGameVehicleExtensionProxy, 140);
    GAME_ARRAY(aMachineAction, 155);
    GAME_ARRAY(aMachineActionTerrainScanner, 156);
    GAME_ARRAY(aFPPlayer, 143);
    GAME_ARRAY(aGameForageAction, 145);
    GAME_ARRAY(aHook, 150);
    GAME_ARRAY(aHookHitch, 151);
    GAME_ARRAY(aVehicleConnector, 148);
    GAME_ARRAY(aExtensionAttachment, 149);
    GAME_ARRAY(aTradeItemClass, 160);
    GAME_ARRAY(aTradeItemCreate, 204);
    GAME_ARRAY(aTradeItem, 161);
    GAME_ARRAY(aTradeItemProxy, 162);
    GAME_ARRAY(aTradeStorage, 163);
    GAME_ARRAY(aTradeStorageProxy, 164);
    GAME_ARRAY(aTradeStoragePipe, 165);
    GAME_ARRAY(aTradeStorageWholesale, 214);
    GAME_ARRAY(aAnimalControl, 167);
    GAME_ARRAY(aAnimalArea, 168);
    GAME_ARRAY(aCreateMachinery, 191);
    GAME_ARRAY(aMachineShopItem, 171);
    GAME_ARRAY(aGameDoors, 177);
    GAME_ARRAY(aGameLand, 188);
    GAME_ARRAY(aInitialField, 189);
    GAME_ARRAY(aShowRoom, 166);
    GAME_ARRAY(aDayTimeNode, 194);
    GAME_ARRAY(aAchievement, 187);
    AddArray(aGameSettings, TGameSettings::GetClassInfo());
    GAME_ARRAY(aForkLifterControl, 190);
    GAME_ARRAY(aGarden, 205);
    GAME_ARRAY(aGardenBed, 206);
    GAME_ARRAY(aGardenCrop, 207);
    GAME_ARRAY(aPlaceableObject, 208);
    GAME_ARRAY(aCircularMenuItemDesc, 211);
    GAME_ARRAY(aCircularMenu, 212);
    GAME_ARRAY(aMaintenanceObject, 213);
#undef GAME_ARRAY
}

// ---------------------------------------------------------------------------
// Raw data sections

int TGameLogicManager::GetSectionCount()
{
    return kGameLogicSections;
}

int TGameLogicManager::GetSectionsSize()
{
    return kGameLogicDataSize;
}

// Returns 0 with data and size filled, or 1 for an unknown index with both left alone. The data
// belongs to the manager: sections 0 and 4 point at the live blocks, the others at converted
// copies.
int TGameLogicManager::GetSection(int index, void** data, int* size)
{
    switch (index)
    {
    case 0:
        *data = &status;
        *size = kGameStatusSize;
        return 0;
    case 1:
    case 2:
    {
        void* block = index == 1 ? static_cast<void*>(forageSettings) : static_cast<void*>(grassSettings);
        int bytes = index == 1 ? kForageSettingsSize : kGrassSettingsSize;
        // Sections 1 and 2 share this buffer, so asking for the second replaces the bytes handed
        // out for the first. The caller has to finish with one before asking for the next.
        sectionCopy._Resize(bytes);
        sectionCopy.count = bytes;
        // The conversion writes into the copy, so the pointers in the live block stay usable while
        // the game goes on.
        gCluster->SaveObjects(sectionCopy.data, SectionClass(index), block, 1);
        *data = sectionCopy.data;
        *size = bytes;
        return 0;
    }
    case 3:
        // The menu object's current state, written into the block, then converted.
        gMenus->StoreMenuState(menuInterface, kMenuInterfaceSize);
        // The menu section has a buffer of its own, so fetching it leaves a forage or grass copy
        // intact.
        menuCopy._Resize(kMenuInterfaceSize);
        menuCopy.count = kMenuInterfaceSize;
        gCluster->SaveObjects(menuCopy.data, SectionClass(3), menuInterface, 1);
        menuConverted = 1;
        *data = menuCopy.data;
        *size = kMenuInterfaceSize;
        return 0;
    case 4:
        *data = tradeConfiguration;
        *size = kTradeConfigurationSize;
        return 0;
    }
    return 1;
}

int TGameLogicManager::SetSection(int index, void* data, int size)
{
    // In the order of the section indices, and equal to the sizes GetSection reports. A new
    // section needs an entry here and a case in both methods.
    static const int kSizes[kGameLogicSections] = {kGameStatusSize, kForageSettingsSize, kGrassSettingsSize,
                                                   kMenuInterfaceSize, kTradeConfigurationSize};
    // Only a section of its exact size is taken.
    if (index < 0 || index >= kGameLogicSections || !data || size != kSizes[index])
        return 1;
    switch (index)
    {
    // The first four bytes of the live record stay, because a table address from a saved run means
    // nothing in this one and the next virtual call would go astray.
    case 0:
        // Everything behind the record's table of virtual operations.
        memcpy(reinterpret_cast<uint8_t*>(&status) + 4, static_cast<uint8_t*>(data) + 4, kGameStatusSize - 4);
        return 0;
    case 1:
        memcpy(forageSettings, data, size);
        // The stored bytes hold references in their saved form. Relinking in place turns them back
        // into pointers, the reverse of SaveObjects in GetSection.
        gCluster->_Relink(SectionClass(1), forageSettings, 1, 1);
        return 0;
    case 2:
        memcpy(grassSettings, data, size);
        gCluster->_Relink(SectionClass(2), grassSettings, 1, 1);
        return 0;
    case 3:
        memcpy(menuInterface, data, size);
        gCluster->_Relink(SectionClass(3), menuInterface, 1, 1);
        // Comes after the relink, so that the menus read the block with its references already
        // restored.
        gMenus->RestoreMenuState(menuInterface, kMenuInterfaceSize);
        return 0;
    default:
        // Only section 4 can get here, since the index was checked above. It was stored without
        // conversion and needs no relink.
        memcpy(tradeConfiguration, data, size);
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Lifecycle

int TGameLogicManager::InitializeManager()
{
    return 0;
}

void TGameLogicManager::FinalizeManager() {}

// Each cast picks the base object that the other manager expects; with several bases their
// addresses differ. The device and input managers may be absent, the others are used without a
// test.
void TGameLogicManager::BeginManager()
{
    gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    if (gDeviceManager)
        gDeviceManager->AddMethod(&deviceListener);
    gStateManager->AddMethod(static_cast<TStateMethods*>(this));
    gLocalizationManager->AddMethod(static_cast<TLocalizationMethods*>(this));
    if (gInputManager)
        gInputManager->RegisterInputFocus(this, kGameLogicInputFocus);
    // The game draws the vegetation areas without preparing anything first.
    gVegetationPreDraw = [] {};
}

void TGameLogicManager::EndManager() {}

// ---------------------------------------------------------------------------
// Cluster

void TGameLogicManager::OnClusterLoad()
{
    TGameSystemsMethods* systems = gGameSystems.operator->();

    // 1. The active lists, rebuilt from the arrays.
    active = {};
    // The lists are emptied just before, so nothing from an earlier level or an early show of an
    // object is entered twice.
    systems->BuildActiveLists(this);

    // 2. The level the game flow asked for is loaded.
    gGame.waiting = 0;

    // 3. Help points, players.
    systems->BindHelpPoints();
    // No player record starts out active, whatever state the level data holds.
    for (int i = 0; i < aFPPlayer.count; ++i)
        reinterpret_cast<TFPPlayer*>(aFPPlayer[i])->Deactivate();

    // 4. The local player on foot at the start node; no pending interaction.
    pVehicle = nullptr;
    // Both pointers are cleared before ExitVehicle, so that it does not act on a machine or a
    // figure of the level before.
    pPlayer = nullptr;
    ExitVehicle(1);
    interaction.Reset();
    systems->ResetInteraction();

    // 5. Input references. The game's actions are created when the level does not declare them, so
    // that the keys the startup script bound stay with them across loads.
    for (int i = 0; i < 8; ++i)
    {
        // CreateAction is given each name on every load. The null name, or a missing input
        // manager, gives a null entry, so users of these arrays have to expect null.
        aAction[i] = kActionNames[i] && gInputManager ? gInputManager->CreateAction(TName(kActionNames[i]), 0) : nullptr;
        aInput[i] = gInputManager ? gInputManager->FindInput(TName(kInputNames[i])) : nullptr;
    }
    // Whatever ExitVehicle left in these two is dropped again, and the steps below start with
    // neither set.
    pVehicle = nullptr;
    pPlayer = nullptr;

    // 6. Once per process: profiles, leaderboard, the default profile.
    if (!profilesInitialized)
    {
        // Set before the attempt, so a failure is logged once and not tried again on the next
        // level load.
        profilesInitialized = 1;
        if (!gPlayerProfileManager || gPlayerProfileManager->Initialize(14) != 0)
            LogError("TGameLogicManager::OnClusterLoad", "Player profile manager init failed.");
        LogMessage("TLeaderboard::Initialize", "start");
        const int failed = __InitializeGameLeaderboard();
        LogMessage("TLeaderboard::Initialize", "end");
        if (failed)
            LogError("TGameLogicManager::OnClusterLoad", "Leaderboard init failed.");
        // Runs even when the profile manager or the leaderboard failed; both failures are only
        // logged.
        CreateDefaultProfile();
    }

    // 7. The systems bind to the level.
    systems->BindTrade();
    systems->BindMachinery();
    systems->BindGrass();
    gAchievementSystem.Initialize();
    systems->BindPlaceables();
    systems->BindGardens();
    systems->RegisterInteractionMenus();

    // 8.
    FindConnectionHelpers();

    // 9. Forage contacts, curve lines, power lines.
    InitCurveLines();
    // A level without this node leaves the pointer null.
    pPowerLines = gNodeManager ? gNodeManager->FindNode(TName("PowerLinesCurves")) : nullptr;

    // 10. The season's decoration.
    if (TNode* xmas = gNodeManager ? gNodeManager->FindNode(TName("xmas")) : nullptr)
    {
        TDateTime date = GetLocalDate();
        // The span crosses the new year, hence two tests. Both ends count: 20 December and 15
        // January show the node, 19 December and 16 January hide it.
        int shown = (date.month == 12 && date.day >= 20) || (date.month == 1 && date.day <= 15);
        xmas->SetVisible(shown, 0);
    }

    // 11.
    systems->ClearForage();
    systems->ResetGrass();

    // 12.
    status.ValidateTimeSettings();
    proxyIndex = -1;
    pVehicle = nullptr;

    // 13. Synchronised objects, in their fixed order.
    gSession->ClearSyncObjects();
    gSession->AddSyncObject(&status);
    gSession->AddSyncObject(systems->GetTradeSyncObject());
    for (int i = 0; i < aFPPlayer.count; ++i)
        gSession->AddPlayerObject(reinterpret_cast<TFPPlayer*>(aFPPlayer[i])->GetSyncObject());
    for (int i = 0; i < aGameVehicleProxy.count; ++i)
        gSession->AddSyncObject(systems->GetProxySyncObject(i));
    for (int i = 0; i < aGameVehicleExtensionProxy.count; ++i)
        gSession->AddSyncObject(systems->GetExtensionProxySyncObject(i));

    // 14.
    status.RebuildWeather();
    status.UpdateDate();
    status.Reset();

    // 15. The grass paint, filled by the first paint pass (a loaded game reads its own paint instead).
    systems->InitializeGrassPaint();
    // This only posts the request. It follows the creation of the paint, which the fill needs as
    // its target.
    systems->RequestGrassFill();
    systems->PrepareShowRooms();
}

void TGameLogicManager::OnClusterClear()
{
    // The systems let go of the level first, and the steps that walk its records, such as
    // ReleaseLevel, run before this method returns, while the arrays are still filled.
    TGameSystemsMethods* systems = gGameSystems.operator->();
    systems->ClearForage();
    systems->ResetGrass();
    systems->ReleaseHelpPoints();
    systems->ReleaseTrade();
    gCluster->ClearCachedPointers();
    systems->DetachAnimals();
    systems->DetachWorkerFields();
    // The owned texts of the level's records (cached stage descriptions, renamed plots) are freed.
    gAchievementSystem.ResetDescriptions();
    GameLandSystem.ReleaseLevel();
    // The active lists run through the level's records: none of them outlives the level, and the
    // next level's objects join empty lists however early they are shown.
    active = {};
}

TDateTime TGameLogicManager::GetLocalDate()
{
    // A year of 0 means that no override is set. Otherwise the override replaces the system clock
    // for every caller, including the seasonal decoration in OnClusterLoad.
    if (dateOverride.year != 0)
        return dateOverride;
    TDateTime date{};
    date.SetFileTime(__GetLocalFileTime());
    return date;
}

// ---------------------------------------------------------------------------
// State saves

int TGameLogicManager::OnStateSave(int pass, TStream* stream)
{
    if (pass == kStatePassResources)
    {
        // Every resource of the mesh, texture and shader managers' lists is marked in use.
        // Requested, so that each is loaded while the saved state uses it.
        auto mark = [](TResource* resource) {
            if (resource)
                resource->Load();
        };
        // A manager that does not exist is passed over, and so are empty entries in a list.
        if (gMeshManager)
            for (int i = 0; i < gMeshManager->GetMeshDataCount(); ++i)
                mark(gMeshManager->GetMeshData(i));
        if (gTextureManager)
            for (int i = 0; i < gTextureManager->GetTextureCount(); ++i)
                mark(gTextureManager->GetTexture(i));
        if (gShaderManager)
            for (int i = 0; i < gShaderManager->GetShaderCount(); ++i)
                mark(gShaderManager->GetShader(i));
    }
    else if (pass == kStatePassObjects)
    {
        // The 13 names plus the node links need at most 14 of the 16 places. The array is filled
        // without a bounds test, so more names need a larger one.
        TClusterManager* managers[16];
        int count = 0;
        for (const char* name : kStateManagers)
        {
            // The node links (class 17) come before the nodes.
            if (strcmp(name, "Node") == 0)
                if (TClusterManager* links = gCluster->GetArrayManager(17))
                    managers[count++] = links;
            // A manager that is not registered leaves no gap: the next one found takes its place,
            // and count covers only those present.
            if (TManager* manager = gManagerManager->FindManager(TName(name)))
                managers[count++] = manager;
        }
        gCluster->Save(stream, managers, count);
    }
    return 0;
}

int TGameLogicManager::OnStateLoad(int pass, TStream* stream)
{
    // The objects pass hands the cluster's own result back to the state manager. The resources
    // pass has nothing to do on loading and returns 0.
    if (pass == kStatePassObjects)
        return gCluster->LoadFromStream(stream);
    // Done in the final pass, once the objects are in, so that no pointer cached before the load
    // is used afterwards.
    if (pass == kStatePassFinal)
        gCluster->ClearCachedPointers();
    return 0;
}

// ---------------------------------------------------------------------------
// Notifications

void TGameLogicManager::OnLanguageChange(int previous)
{
    // The cached descriptions are texts in the previous language, so they are dropped.
    gAchievementSystem.ResetDescriptions();
}

// The counterpart of OnDeviceLost: the paint released there is set up again once the device is
// back.
void TGameLogicManager::TDeviceListener::OnDeviceReset()
{
    gGameSystems->InitializeGrassPaint();
}

void TGameLogicManager::TDeviceListener::OnDeviceLost()
{
    gGameSystems->ReleaseGrassPaint();
}

int TGameLogicManager::TDeviceListener::OnSystemCrash()
{
    // A crash while gGame.cleaning is set is not saved, because the game's data is then only
    // partly there.
    CrashSaveGame();
    return 0;
}

void TGameLogicManager::ImportStoreAchievements()
{
    gAchievementSystem.ImportFromStore();
}

void TGameLogicManager::OnNewDay(int flag)
{
    TGameSystemsMethods* systems = gGameSystems.operator->();
    // Weather and date come first, so that the systems' day steps below find the status already on
    // the new day. The flag is not read.
    status.RebuildWeather();
    status.UpdateDate();
    systems->NewForageDay();
    systems->RequestGrassFill();
    systems->NewTradeDay();
    systems->NewTerrainDay();
    systems->DrawDayTimeSchedules();
}
