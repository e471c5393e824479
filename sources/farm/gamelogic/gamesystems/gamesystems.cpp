/*
 * Connects the abstract interfaces of the core to the farm's own systems. Three classes implement
 * them, largely by forwarding calls to global systems and managers, and hold no state themselves;
 * each has one static instance behind an accessor function. InstallCoreLinks hands these instances
 * and four further services to the global links, and RemoveCoreLinks clears the same links, so the
 * systems can be reached through them only between the two calls. Some level methods come in
 * pairs, one binding a system after a load and one releasing it before the cluster is cleared.
 */
#include "farm/gamelogic/gamesystems/gamesystems.h"

#include <iterator>

#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/fields/foragesystem.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/administration/logwindow.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/economy/economy.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/farmrules/daytimenode.h"
#include "farm/gamelogic/farmrules/doors.h"
#include "farm/gamelogic/farmrules/farmmenus.h"
#include "farm/gamelogic/farmrules/tradelogic.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machinery.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "farm/gamelogic/showroom/showroomrecord.h"
#include "farm/gamelogic/showroom/upgraderoom.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/ui/ui.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/ribbon.h"
#include "network/multiplayer/multiplayer.h"
#include "network/reports/performancemonitor.h"
#include "network/store/steammanager.h"

namespace
{
TGameLogicManager& Game()
{
    // There is no null check: the logic manager must exist before a method that reads level
    // records runs.
    return *gGameLogicManager;
}

// HelpMessageSystem, gAISystem, gTutorialManager, gTradeLogicManager, gCropManager and
// gDynamicTerrainManager may be null and are tested at each use. gGrassSystem and gForageSystem
// are used without a test and have to exist before a call.
class TGameSystems : public TGameSystemsMethods
{
public:
    // ---- a loaded level ----
    void BuildActiveLists(TGameLogicManager* manager) override
    {
        __BuildMachineLists(manager);
        __BuildTradeLists(manager);
    }
    void BindHelpPoints() override
    {
        if (HelpMessageSystem)
            HelpMessageSystem->Initialize(Game().GetSettings());
    }
    void ResetInteraction() override { __ResetMachineInteraction(); }
    void BindTrade() override { gTradeSystem.OnClusterLoad(); }
    void BindMachinery() override { __MachineryClusterLoad(); }
    void BindGrass() override { gGrassSystem->BindLevel(Game().grassSettings); }
    void BindPlaceables() override { gPlaceableObjectSystem.OnClusterLoad(); }
    void BindGardens() override { __BindFarmRules(); }
    void RegisterInteractionMenus() override { gFarmMenus.Register(); }
    void ClearForage() override { gForageSystem->Clear(); }
    void ResetGrass() override { gGrassSystem->Reset(); }
    TSyncObject* GetTradeSyncObject() override { return &gTradeSystem; }
    TSyncObject* GetProxySyncObject(int index) override
    {
        // The array holds raw level records and OfRecord gives the proxy that belongs to one. The
        // index is not checked here, unlike in IsProxyShown, so the caller keeps it within the
        // array's count.
        return TGameVehicleProxy::OfRecord(Game().aGameVehicleProxy[index]);
    }
    TSyncObject* GetExtensionProxySyncObject(int index) override
    {
        return TGameVehicleExtensionProxy::OfRecord(Game().aGameVehicleExtensionProxy[index]);
    }
    void InitializeGrassPaint() override { gGrassSystem->InitializePaint(); }
    void ReleaseGrassPaint() override { gGrassSystem->SnapshotPaint(); }
    // The level's first showroom record is the showroom's; the upgrade room stands on the same scene.
    void PrepareShowRooms() override
    {
        // A level without a showroom record leaves gShowRoom as it is; the upgrade room is
        // initialised in either case.
        if (Game().aShowRoom.count > 0)
        {
            gShowRoom.TakeRecord(*reinterpret_cast<const TShowRoomRecord*>(Game().aShowRoom[0]));
            gShowRoom.Initialize();
        }
        gUpgradeRoom.Initialize();
    }

    // ---- before the level's cluster is cleared ----
    void ReleaseHelpPoints() override
    {
        if (HelpMessageSystem)
            HelpMessageSystem->OnClusterClear();
    }
    void ReleaseTrade() override { gTradeSystem.ReleaseLevel(); }
    // The records go with the cluster: the active animals' list lets go of them.
    void DetachAnimals() override
    {
        // Walks all animal records of the level, so it must run while the array still holds them.
        for (int i = 0; i < Game().aAnimalControl.count; ++i)
            gActiveAnimals.Unlink(reinterpret_cast<TAnimalControl*>(Game().aAnimalControl[i]));
    }
    // The level's nodes go: the fields leave the scene and the tutorial objects let go of them.
    void DetachWorkerFields() override
    {
        if (gAISystem)
            gAISystem->DetachFields();
    }

    // ---- the day change ----
    void NewForageDay() override { gForageSystem->AdvanceDay(); }
    void RequestGrassFill() override { gGrassSystem->RequestFill(); }
    void NewTradeDay() override { gTradeSystem.PrepareStorages(); }
    void NewTerrainDay() override
    {
        // The day change may come with no terrain manager, no terrain or a terrain without pages;
        // each of these skips the clearing.
        TDynamicTerrain* terrain = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
        if (terrain && terrain->GetPageCount() > 0)
            terrain->ClearToolValues();
    }
    void DrawDayTimeSchedules() override
    {
        for (int i = 0; i < Game().aDayTimeNode.count; ++i)
            reinterpret_cast<TDayTimeNode*>(Game().aDayTimeNode[i])->DrawSchedule();
    }

    // ---- saved games ----
    int SaveChunk(int system, TGameSaveContext* context) override
    {
        // The result follows the other save methods: 0 for success, 1 for an error. An absent
        // manager counts as success and writes nothing.
        switch (system)
        {
        case kSaveTradeSystem:
            return gTradeSystem.OnSaveGame(context);
        case kSaveMachinerySystem:
            return MachinerySystem.OnSaveGame(context);
        case kSaveAISystem:
            return gAISystem ? gAISystem->OnSaveGame(context) : 0;
        case kSaveGrassSystem:
            return gGrassSystem->OnSaveGame(context);
        case kSaveForageSystem:
            return gForageSystem->OnSaveGame(context);
        case kSavePlaceableObjectSystem:
            return gPlaceableObjectSystem.OnSaveGame(context);
        case kSaveTradeLogicManager:
            return gTradeLogicManager ? gTradeLogicManager->OnSaveGame(context) : 0;
        case kSaveCropManager:
            return gCropManager ? gCropManager->OnSaveGame(context) : 0;
        case kSaveHelpMessageSystem:
            return HelpMessageSystem ? HelpMessageSystem->OnSaveGame(context) : 0;
        }
        // Reached only with an id that no case handles, which is reported as an error.
        return 1;
    }
    int LoadChunk(int system, TGameSaveContext* context) override
    {
        // The cases mirror SaveChunk. A system added to one switch must be added to the other, or
        // its chunk is written but cannot be loaded. An absent manager leaves its data unread and
        // still reports success.
        switch (system)
        {
        case kSaveTradeSystem:
            return gTradeSystem.OnLoadGame(context);
        case kSaveMachinerySystem:
            return MachinerySystem.OnLoadGame(context);
        case kSaveAISystem:
            return gAISystem ? gAISystem->OnLoadGame(context) : 0;
        case kSaveGrassSystem:
            return gGrassSystem->OnLoadGame(context);
        case kSaveForageSystem:
            return gForageSystem->OnLoadGame(context);
        case kSavePlaceableObjectSystem:
            return gPlaceableObjectSystem.OnLoadGame(context);
        case kSaveTradeLogicManager:
            return gTradeLogicManager ? gTradeLogicManager->OnLoadGame(context) : 0;
        case kSaveCropManager:
            return gCropManager ? gCropManager->OnLoadGame(context) : 0;
        case kSaveHelpMessageSystem:
            return HelpMessageSystem ? HelpMessageSystem->OnLoadGame(context) : 0;
        }
        return 1;
    }
    // Every door of the level carries its state.
    int IsDoorSaved(int index) override { return index >= 0 && index < __DoorCount() ? 1 : 0; }
    // The index is passed on without a check here; IsDoorSaved is the matching range test.
    int SaveDoor(int index, TGameSaveContext* context) override { return __SaveDoor(index, context); }
    int LoadDoor(int index, TGameSaveContext* context) override { return __LoadDoor(index, context); }
    int IsProxyShown(int proxyIndex) override
    {
        if (proxyIndex < 0 || proxyIndex >= Game().aGameVehicleProxy.count)
            return 0;
        const TGameVehicleProxy* proxy = TGameVehicleProxy::OfRecord(Game().aGameVehicleProxy[proxyIndex]);
        // A missing prop or node counts as hidden, so the node's visibility is asked only when the
        // whole chain exists.
        return proxy->pProp && proxy->pProp->pNode && proxy->pProp->pNode->IsVisible() ? 1 : 0;
    }

    // ---- tutorials ----
    uint32_t GetTutorialProgress() override { return gTutorialManager ? gTutorialManager->progress : 0u; }
    void SetTutorialProgress(uint32_t progress) override
    {
        // Without a manager the value is dropped, and GetTutorialProgress then answers 0.
        if (gTutorialManager)
            gTutorialManager->progress = progress;
    }
    void EndTutorial() override
    {
        if (gTutorialManager)
            gTutorialManager->Cleanup();
    }

    // ---- drawing ----
    void DrawOutlineStrip(int count, const TVector* points, uint32_t color, const TVector& offset, float segmentLimit,
                          float width, int closed) override
    {
        DrawOutlineRibbon(TMatrix::cIdentity, count, points, color, offset, segmentLimit, width, closed, -1);
    }
};

// Gives the player code access to the bodies of vehicles and extensions and to the carried trade
// items. An index or slot out of range gives a null pointer or does nothing, while the object
// pointers passed in must be valid.
class TPlayerWorld : public TPlayerWorldMethods
{
public:
    TDynamicsBody* GetMainBody(TGameVehicle* vehicle) override { return vehicle->pBody; }
    TDynamicsBody* GetTargetBody(TGameVehicle* vehicle, int i) override
    {
        return i >= 0 && i < kVehicleWheels ? vehicle->aWheelBody[i] : nullptr;
    }
    // The main body plus the fixed size of aBody, whatever its entries hold; it is not a count of
    // bodies in use.
    int GetBodyCount(TGameVehicleExtension* extension) override { return 1 + int(std::size(extension->aBody)); }
    TDynamicsBody* GetBody(TGameVehicleExtension* extension, int i) override
    {
        if (i < 0 || i >= GetBodyCount(extension))
            return nullptr;
        // Index 0 is the main body and the others shift by one: index 3 gives aBody[2].
        return i == 0 ? extension->pBody : extension->aBody[i - 1];
    }
    TTradeItem* GetCarriedItem(int slot, int* flagged) override
    {
        // This returns before flagged is written, so the caller's value stays as it was; an empty
        // slot in range does write 0.
        if (slot < 0 || slot >= kTradePlayerSlots)
            return nullptr;
        TTradeItem* item = gTradeSystem.GetSlot(slot).carried;
        // An animal is carried by its own controller: it does not turn in the hands.
        if (flagged)
            *flagged = item && item->pAnimalControl ? 1 : 0;
        return item;
    }
    void SetCarryTurn(int slot, float rate1, float rate2) override
    {
        if (slot < 0 || slot >= kTradePlayerSlots)
            return;
        // With an empty slot the two values are dropped, not kept for the next item.
        if (TTradeItem* item = gTradeSystem.GetSlot(slot).carried)
        {
            item->carryoffset = rate1;
            item->carryangle = rate2;
        }
    }
    TName GetItemClassName(TTradeItem* item) override { return item->GetClassName(); }
    int GetItemPosition(TTradeItem* item, TVector* position) override
    {
        // The position stays untouched when the item has no node, so the caller has to test the
        // result before using it.
        if (!item->pNode)
            return 0;
        *position = item->pNode->GetWorldMatrix().GetTranslation();
        return 1;
    }
};

// Leads from the core to the award display, the administration lists and the log window. Awards
// are dropped while there is no gUI, whereas log lines go straight to gLogWindow; the log methods
// of TGameStatus arrive here through gGameInterface.
class TGameInterface : public TGameInterfaceMethods
{
public:
    void ShowAward(TName achievement, int stage) override
    {
        if (gUI)
            gUI->achievements.award.Add(achievement, stage);
    }
    void RefreshAdminLists() override { AdminSystem.RefreshLists(); }
    TGameLand* GetAdminSelectedLand() override
    {
        // The land is handed out only while the system is active and its land panel is the current
        // one; in other states the answer is null, whatever AdminSystem.land holds.
        return AdminSystem.IsActive() && AdminSystem.panelKind == kAdminPanelLand ? AdminSystem.land : nullptr;
    }
    void AddLogKey(TName key) override { gLogWindow.AddLogKey(key); }
    void AddLog(const char16_t* text) override { gLogWindow.AddLog(text); }
};
}  // namespace

TGameSystemsMethods& __GameSystems()
{
    // A function-local static is built on the first call and lives until the program ends, so its
    // address stays valid after InstallCoreLinks has returned.
    static TGameSystems systems;
    return systems;
}

TPlayerWorldMethods& __PlayerWorld()
{
    static TPlayerWorld world;
    return world;
}

TGameInterfaceMethods& __GameInterface()
{
    static TGameInterface gameInterface;
    return gameInterface;
}

void InstallCoreLinks()
{
    gGameSystems.Install(&__GameSystems());
    gPlayerWorld.Install(&__PlayerWorld());
    gMenus.Install(&__GameMenus());
    gGameInterface.Install(&__GameInterface());
    gSession.Install(&__GameSession());
    // This passes the value that gSteamManager has at this moment, not an accessor's static
    // instance. It has to be set before the call, since a later change of the variable does not
    // reach the link by itself.
    gStore.Install(gSteamManager);
    gReports.Install(&__ReportService());
}

// Clears the same seven links that InstallCoreLinks sets, so a link added there needs its line
// here. The static instances stay alive and can be installed again.
void RemoveCoreLinks()
{
    gGameSystems.Install(nullptr);
    gPlayerWorld.Install(nullptr);
    gMenus.Install(nullptr);
    gGameInterface.Install(nullptr);
    gSession.Install(nullptr);
    gStore.Install(nullptr);
    gReports.Install(nullptr);
}
