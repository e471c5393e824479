// The game reaches the forage heaps through its economy seams (the update, the day change, the clean-up,
// the developer heaps and the saved heaps) and the field preparation through the hired workers' job
// queue; every other call goes on to the seam installed before.
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/coreseams.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/saveseams.h"

namespace
{
class TForageGame : public TEconomySeam
{
public:
    void ForageClear() override { gForageSystem->Clear(); }
    void ForageNewDay() override { gForageSystem->AdvanceDay(); }
    void BuildActiveLists(TGameLogicManager* manager) override { previous->BuildActiveLists(manager); }
    void TradeOnClusterLoad() override { previous->TradeOnClusterLoad(); }
    void TradeReleaseLevel() override { previous->TradeReleaseLevel(); }
    void TradeNewDay() override { previous->TradeNewDay(); }
    TSyncObject* TradeSyncObject() override { return previous->TradeSyncObject(); }
    void ForageInstallContact() override { previous->ForageInstallContact(); }
    void PlaceablesOnClusterLoad() override { previous->PlaceablesOnClusterLoad(); }
    void GardensBindLevel() override { previous->GardensBindLevel(); }
    void RegisterInteractionMenus() override { previous->RegisterInteractionMenus(); }
    void AnimalDetach(void* animalControl) override { previous->AnimalDetach(animalControl); }
    void DayTimeNodeDrawSchedule(void* dayTimeNode) override { previous->DayTimeNodeDrawSchedule(dayTimeNode); }

    TEconomySeam* previous = nullptr;
};

class TForageFrame : public TFrameEconomySeam
{
public:
    void ForageUpdate(float dt) override { gForageSystem->Update(dt); }
    void SettingsVisibilityStep(void* settings, float dt) override { previous->SettingsVisibilityStep(settings, dt); }
    void PlaceablesUpdate() override { previous->PlaceablesUpdate(); }
    void PlaceablesOnInput() override { previous->PlaceablesOnInput(); }
    void PlaceablesClear() override { previous->PlaceablesClear(); }
    void PlaceablesRenderMarker() override { previous->PlaceablesRenderMarker(); }
    void TradeUpdate(float dt) override { previous->TradeUpdate(dt); }
    void TradeRender() override { previous->TradeRender(); }
    void TradeCreateStart() override { previous->TradeCreateStart(); }
    void TradeCreateClean() override { previous->TradeCreateClean(); }
    void StorageLinkToParent(void* storage) override { previous->StorageLinkToParent(storage); }
    void* StorageActiveNext(void* storage) override { return previous->StorageActiveNext(storage); }
    void AnimalUpdate(void* animalControl, float dt) override { previous->AnimalUpdate(animalControl, dt); }
    void AnimalThreadUpdate(void* animalControl, float dt) override { previous->AnimalThreadUpdate(animalControl, dt); }
    void AnimalReset(void* animalControl) override { previous->AnimalReset(animalControl); }
    void AnimalRenderDebug(void* animalControl) override { previous->AnimalRenderDebug(animalControl); }
    void AnimalAreaRenderDebug(void* animalArea) override { previous->AnimalAreaRenderDebug(animalArea); }
    void ForageActionRenderDebug(void* forageAction) override { previous->ForageActionRenderDebug(forageAction); }
    void DoorsUpdate(void* doors, float dt) override { previous->DoorsUpdate(doors, dt); }
    void DoorsOnInput(void* doors, void* openDoorAction) override { previous->DoorsOnInput(doors, openDoorAction); }
    void DayTimeNodeUpdate(void* dayTimeNode, float hour) override { previous->DayTimeNodeUpdate(dayTimeNode, hour); }
    void GardenUpdate(void* garden, float dt) override { previous->GardenUpdate(garden, dt); }
    void GardensClear() override { previous->GardensClear(); }
    void GardensRender() override { previous->GardensRender(); }
    void GardenSystemNewDay() override { previous->GardenSystemNewDay(); }
    int MaintenanceIsVisibleActive(void* maintenanceObject) override { return previous->MaintenanceIsVisibleActive(maintenanceObject); }
    void MaintenanceUpdate(void* maintenanceObject, float dt) override { previous->MaintenanceUpdate(maintenanceObject, dt); }
    void ChickenCoopUpdate(float dt) override { previous->ChickenCoopUpdate(dt); }

    TFrameEconomySeam* previous = nullptr;
};

class TForageCore : public TCoreEconomySeam
{
public:
    void AddForageHeap(const TVector& position, TName kind, float amount, float, const TColor& tint) override
    {
        gForageSystem->CreateForageAt(position, kind, amount, TVector(tint.r, tint.g, tint.b, tint.a));
    }
    void* GetCarriedItem(int slot, int* flagged) override { return previous->GetCarriedItem(slot, flagged); }
    void SetCarryTurn(int slot, float rate1, float rate2) override { previous->SetCarryTurn(slot, rate1, rate2); }
    TName GetTradeItemClassName(void* item) override { return previous->GetTradeItemClassName(item); }
    int GetTradeItemPosition(void* item, TVector* position) override { return previous->GetTradeItemPosition(item, position); }
    TName GetTradeClassName(void* itemClass) override { return previous->GetTradeClassName(itemClass); }
    float GetTradeClassValue(void* itemClass) override { return previous->GetTradeClassValue(itemClass); }
    void CreateItem(void* itemClass, const TMatrix& world) override { previous->CreateItem(itemClass, world); }
    void StorageAddAmount(void* storage, float amount, void* itemClass) override { previous->StorageAddAmount(storage, amount, itemClass); }
    void StorageClear(void* storage) override { previous->StorageClear(storage); }
    int GetBedState(void* bed) override { return previous->GetBedState(bed); }
    TVector GetBedPosition(void* bed) override { return previous->GetBedPosition(bed); }
    void PlantBed(void* bed, void* crop) override { previous->PlantBed(bed, crop); }
    void SetBedGrowth(void* bed, int stage, float progress, int state, float quality) override { previous->SetBedGrowth(bed, stage, progress, state, quality); }
    void HarvestBed(void* bed) override { previous->HarvestBed(bed); }

    TCoreEconomySeam* previous = nullptr;
};

class TForageSave : public TSaveSystemsSeam
{
public:
    int SaveChunk(int system, TGameSaveContext* context) override
    {
        return system == kSaveForageSystem ? gForageSystem->OnSaveGame(context) : previous->SaveChunk(system, context);
    }
    int LoadChunk(int system, TGameSaveContext* context) override
    {
        return system == kSaveForageSystem ? gForageSystem->OnLoadGame(context) : previous->LoadChunk(system, context);
    }
    int DoorIsActive(int index) override { return previous->DoorIsActive(index); }
    int SaveDoor(int index, TGameSaveContext* context) override { return previous->SaveDoor(index, context); }
    int LoadDoor(int index, TGameSaveContext* context) override { return previous->LoadDoor(index, context); }
    void TerrainResetChanges(const char* fileName) override { previous->TerrainResetChanges(fileName); }

    TSaveSystemsSeam* previous = nullptr;
};

// The hired workers' job queue: prepared fields.
class TJobsFrame : public TFrameFieldsSeam
{
public:
    void AISystemUpdateJobs() override { gAISystem->UpdateJobs(); }
    void AISystemUpdate(float dt) override { previous->AISystemUpdate(dt); }
    void AISystemThreadUpdate(float dt) override { previous->AISystemThreadUpdate(dt); }
    void AISystemNewGame() override { previous->AISystemNewGame(); }
    void AISystemClear() override { previous->AISystemClear(); }
    void AISystemRender() override { previous->AISystemRender(); }
    void GrassUpdate(float dt) override { previous->GrassUpdate(dt); }
    void GrassRender() override { previous->GrassRender(); }
    void CropsAdvanceGrowth(int days) override { previous->CropsAdvanceGrowth(days); }
    void CropsClear() override { previous->CropsClear(); }
    void TerrainResetChanges() override { previous->TerrainResetChanges(); }
    int TerrainRayCast(const TVector& from, const TVector& to, TVector* hit) override { return previous->TerrainRayCast(from, to, hit); }
    int TerrainSample(const TVector& position, TGroundSample* sample) override { return previous->TerrainSample(position, sample); }
    void* AIFieldAt(const TVector& position) override { return previous->AIFieldAt(position); }
    void AISystemReleaseVehicle(void* vehicle) override { previous->AISystemReleaseVehicle(vehicle); }

    TFrameFieldsSeam* previous = nullptr;
};

class TJobsCore : public TCoreFieldsSeam
{
public:
    void QueueFieldJob(void* field, int stage, TName crop, int value) override
    {
        gAISystem->QueueFieldJob(field, 0, stage, crop, value);
    }
    int GetHeightAt(const TVector& position, TTerrainProbe* probe) override { return previous->GetHeightAt(position, probe); }
    void* FindField(const char16_t* name) override { return previous->FindField(name); }
    void DrawOutlineStrip(int count, const TVector* points, uint32_t color, const TVector& offset, float segmentLimit, float width, int closed) override { previous->DrawOutlineStrip(count, points, color, offset, segmentLimit, width, closed); }

    TCoreFieldsSeam* previous = nullptr;
};

TForageGame sGame;
TForageFrame sFrame;
TForageCore sCore;
TForageSave sSave;
TJobsFrame sJobsFrame;
TJobsCore sJobsCore;

}  // namespace

void __InstallFieldSeams()
{
    __ChainSeam(&sGame, gGameSeams.economy);
    __ChainSeam(&sFrame, gFrameSeams.economy);
    __ChainSeam(&sCore, gCoreSeams.economy);
    __ChainSeam(&sSave, gSaveSeams.systems);
    __ChainSeam(&sJobsFrame, gFrameSeams.fields);
    __ChainSeam(&sJobsCore, gCoreSeams.fields);
}
