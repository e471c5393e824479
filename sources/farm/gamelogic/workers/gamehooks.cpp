// The game's side of the hired workers: the frame, field, save and core seams reach the hired-worker
// system (every other call goes on to the seam installed before).
#include "farm/gamelogic/coreseams.h"
#include "farm/gamelogic/frameseamchain.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/saveseams.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/ribbon.h"
#include "farm/gamelogic/workers/workerhooks.h"

namespace
{
class TWorkerFrameFields : public TFrameFieldsSeam
{
public:
    void AISystemUpdateJobs() override { gAISystem->UpdateJobs(); }
    void AISystemUpdate(float dt) override
    {
        gAISystem->HandleAdminInput();
        gAISystem->Update(dt);
    }
    void AISystemThreadUpdate(float dt) override { previous->AISystemThreadUpdate(dt); }
    // A new game: the level's initial fields are laid out, except in a tutorial, which makes its own.
    void AISystemNewGame() override
    {
        gAISystem->ResetForNewGame();
        if (!gFrameSeams.player->TutorialIsRunning())
            gAISystem->CreateInitialFields();
    }
    void AISystemClear() override { gAISystem->Reset(); }
    void AISystemRender() override { gAISystem->Render(); }
    void GrassUpdate(float dt) override { previous->GrassUpdate(dt); }
    void GrassRender() override { previous->GrassRender(); }
    void CropsAdvanceGrowth(int days) override { previous->CropsAdvanceGrowth(days); }
    void CropsClear() override { previous->CropsClear(); }
    void TerrainResetChanges() override { previous->TerrainResetChanges(); }
    int TerrainRayCast(const TVector& from, const TVector& to, TVector* hit) override
    {
        return previous->TerrainRayCast(from, to, hit);
    }
    int TerrainSample(const TVector& position, TGroundSample* sample) override
    {
        return previous->TerrainSample(position, sample);
    }
    void* AIFieldAt(const TVector& position) override { return gAISystem->FieldAtPosition(position); }
    void AISystemReleaseVehicle(void* vehicle) override { gAISystem->ReleaseVehicle(vehicle); }

    TFrameFieldsSeam* previous = nullptr;
};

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
        gAISystem->QueueFieldJob(static_cast<TAIField*>(field), 0, stage, crop, value);
    }
    void QueueFieldJobFrom(void* field, int firstPhase, int lastPhase, TName crop, int value) override
    {
        gAISystem->QueueFieldJob(static_cast<TAIField*>(field), firstPhase, lastPhase, crop, value);
    }
    void DrawOutlineStrip(int count, const TVector* points, uint32_t color, const TVector& offset, float segmentLimit,
                          float width, int closed) override
    {
        DrawOutlineRibbon(TMatrix::cIdentity, count, points, color, offset, segmentLimit, width, closed, -1);
    }

    TCoreFieldsSeam* previous = nullptr;
};

TWorkerFrameFields sFrameFields;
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
    Chain(sFrameFields, gFrameSeams.fields);
    Chain(sFields, gGameSeams.fields);
    Chain(sSaveSystems, gSaveSeams.systems);
    Chain(sCoreFields, gCoreSeams.fields);
}
