// The game reaches the forage heaps through its economy seams (the day change, the clean-up, the
// developer heaps and the saved heaps), the field preparation through the hired workers' job queue,
// and the drawing of the level's props (help markers, border posts, field poles) through its HUD seam;
// every other call goes on to the seam installed before.
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/coreseams.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/saveseams.h"

namespace
{
class TForageGame : public TEconomySeamChain
{
public:
    void ForageClear() override { gForageSystem->Clear(); }
    void ForageNewDay() override { gForageSystem->AdvanceDay(); }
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

class TForageSave : public TSaveSystemsSeamChain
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
};

class TJobsCore : public TCoreFieldsSeam
{
public:
    void QueueFieldJob(void* field, int stage, TName crop, int value) override
    {
        gAISystem->QueueFieldJob(field, 0, stage, crop, value);
    }
    void QueueFieldJobFrom(void* field, int firstPhase, int lastPhase, TName crop, int value) override
    {
        gAISystem->QueueFieldJob(field, firstPhase, lastPhase, crop, value);
    }
    int GetHeightAt(const TVector& position, TTerrainProbe* probe) override { return previous->GetHeightAt(position, probe); }
    void* FindField(const char16_t* name) override { return previous->FindField(name); }
    void DrawOutlineStrip(int count, const TVector* points, uint32_t color, const TVector& offset, float segmentLimit, float width, int closed) override { previous->DrawOutlineStrip(count, points, color, offset, segmentLimit, width, closed); }

    TCoreFieldsSeam* previous = nullptr;
};

// A level prop is drawn as the heaps are: every mesh of its render description under the matrix, in
// the pass being drawn, in white.
class TPropHud : public TCoreHudSeamChain
{
public:
    void RenderProp(TPropDataRender* render, const TMatrix& world, TShader* shader) override
    {
        if (render)
            render->Render(world, shader, TVector(1.0f, 1.0f, 1.0f, 1.0f));
    }
};

TForageGame sGame;
TForageCore sCore;
TForageSave sSave;
TJobsCore sJobsCore;
TPropHud sPropHud;

}  // namespace

void __InstallFieldSeams()
{
    __ChainSeam(&sGame, gGameSeams.economy);
    __ChainSeam(&sCore, gCoreSeams.economy);
    __ChainSeam(&sSave, gSaveSeams.systems);
    __ChainSeam(&sJobsCore, gCoreSeams.fields);
    __ChainSeam(&sPropHud, gCoreSeams.hud);
}
