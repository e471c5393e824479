// The game's side of the hired workers: the frame's field seam reaches the hired-worker system (every
// other call goes on to the seam installed before); coupling reaches the workers' collision group.
#include "farm/gamelogic/frameseamchain.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/toolseams.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/ribbon.h"
#include "farm/gamelogic/workers/workerhooks.h"

namespace
{
class TWorkerFrameFields : public TFrameFieldsSeam
{
public:
    void AISystemUpdateJobs() override { previous->AISystemUpdateJobs(); }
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

// The tool contacts' work goes to the field the pulling vehicle stands in.
class TWorkerWorkRecord : public TVehicleWorkSeam
{
public:
    void AddWork(TGameVehicle* vehicle, int counter, float amount) override
    {
        gAISystem->QueueWork(vehicle, counter, amount);
    }
};

TWorkerFrameFields sFrameFields;
TWorkerWorkRecord sWorkRecord;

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
    gVehicleWorkSeam = &sWorkRecord;
    gWorkerCollisionHook = SetWorkerCollisionLocked;
}
