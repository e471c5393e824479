// The game frame reaches the forage heaps' update through its economy seam and the field preparation
// through the hired workers' job queue; every other call goes on to the seam installed before.
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/frameseamchain.h"
#include "farm/gamelogic/frameseams.h"

namespace
{
class TForageFrame : public TFrameEconomySeamChain
{
public:
    void ForageUpdate(float dt) override { gForageSystem->Update(dt); }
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

TForageFrame sFrame;
TJobsFrame sJobsFrame;

}  // namespace

void __InstallFieldSeams()
{
    __ChainSeam(&sFrame, gFrameSeams.economy);
    __ChainSeam(&sJobsFrame, gFrameSeams.fields);
}
