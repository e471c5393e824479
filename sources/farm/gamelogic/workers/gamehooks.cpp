// The game's side of the hired workers: the field, save and core seams reach the hired-worker
// system (every other call goes on to the seam installed before); coupling reaches the workers'
// collision group.
#include "farm/gamelogic/coreseams.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/toolseams.h"
#include "farm/gamelogic/saveseams.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/ribbon.h"
#include "farm/gamelogic/workers/workerhooks.h"

namespace
{
class TWorkerFields : public TFieldsSeam
{
public:
    void GrassBindLevel() override { previous->GrassBindLevel(); }
    void GrassReset() override { previous->GrassReset(); }
    void GrassInitializePaint() override { previous->GrassInitializePaint(); }
    void GrassReleasePaint() override { previous->GrassReleasePaint(); }
    void GrassNewDay() override { previous->GrassNewDay(); }
    int TerrainIsLoaded() override { return previous->TerrainIsLoaded(); }
    void TerrainNewDay() override { previous->TerrainNewDay(); }
    // The level's nodes go: the fields leave the scene and the tutorial objects let go of them.
    void WorkersDetachFields() override { gAISystem->DetachFields(); }

    TFieldsSeam* previous = nullptr;
};

class TWorkerSaveSystems : public TSaveSystemsSeamChain
{
public:
    int SaveChunk(int system, TGameSaveContext* context) override
    {
        return system == kSaveAISystem ? gAISystem->OnSaveGame(context) : previous->SaveChunk(system, context);
    }
    int LoadChunk(int system, TGameSaveContext* context) override
    {
        return system == kSaveAISystem ? gAISystem->OnLoadGame(context) : previous->LoadChunk(system, context);
    }
};

class TWorkerCoreFields : public TCoreFieldsSeam
{
public:
    int GetHeightAt(const TVector& position, TTerrainProbe* probe) override
    {
        return previous->GetHeightAt(position, probe);
    }
    void* FindField(const char16_t* name) override { return gAISystem->FindField(name); }
    void QueueFieldJob(void* field, int stage, TName crop, int value) override
    {
        previous->QueueFieldJob(field, stage, crop, value);
    }
    void QueueFieldJobFrom(void* field, int firstPhase, int lastPhase, TName crop, int value) override
    {
        previous->QueueFieldJobFrom(field, firstPhase, lastPhase, crop, value);
    }
    void DrawOutlineStrip(int count, const TVector* points, uint32_t color, const TVector& offset, float segmentLimit,
                          float width, int closed) override
    {
        DrawOutlineRibbon(TMatrix::cIdentity, count, points, color, offset, segmentLimit, width, closed, -1);
    }

    TCoreFieldsSeam* previous = nullptr;
};

// The tool contacts' work goes to the field the pulling vehicle stands in.
class TWorkerWorkRecord : public TVehicleWorkSeam
{
public:
    void AddWork(TGameVehicle* vehicle, int counter, float amount) override
    {
        gAISystem->QueueWork(vehicle, counter, amount);
    }
};

TWorkerWorkRecord sWorkRecord;
TWorkerFields sFields;
TWorkerSaveSystems sSaveSystems;
TWorkerCoreFields sCoreFields;

template <class T, class S>
void Chain(T& mine, S*& slot)
{
    if (slot == &mine)
        return;
    mine.previous = slot;
    slot = &mine;
}

struct TInstall
{
    TInstall() { __InstallWorkerSeams(); }
} sInstall;
}  // namespace

void __InstallWorkerSeams()
{
    Chain(sFields, gGameSeams.fields);
    Chain(sSaveSystems, gSaveSeams.systems);
    Chain(sCoreFields, gCoreSeams.fields);
    gVehicleWorkSeam = &sWorkRecord;
    gWorkerCollisionHook = SetWorkerCollisionLocked;
}
