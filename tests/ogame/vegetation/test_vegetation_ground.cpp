// The vegetation grid on the real collision world: its ground rays find the level's static meshes
// while a physics step runs, and place the grid as they do with the physics idle.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ageia/collision_fixture.h"
#include "engine/render/camera.h"
#include "ogame/vegetation/groundray.h"
#include "ogame/vegetation/vegetation.h"

namespace
{
class VegetationGround : public CollisionTest
{
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        veg = gVegetationManager;
        savedRay = gVegetationRayCast;
        gVegetationRayCast = VegetationCollisionRayCast;
        for (auto& node : areaNodes)
            veg->areas.Add()->pNode = &node;
        TDeferredVariable("vegetation.range").SetInt(20);  // 3 x 3 cells of 20 m
        cameraNode.flags &= ~kNodeDeferredUpdate;
        camera.pNode = &cameraNode;
        savedCamera = gCameraManager->GetCamera();
        gCameraManager->SetCamera(&camera);
    }
    void TearDown() override
    {
        for (int i = 0; i < veg->areas.GetCount(); ++i)
            veg->areas[i]->pNode = nullptr;
        veg->areas.DeleteAndFree();
        gVegetationRayCast = savedRay;
        gCameraManager->SetCamera(savedCamera);
        gCameraManager->RecordFrameCamera();
        CollisionTest::TearDown();
    }
    // The nine placements the last worker pass computed (position, and 1 where it found ground).
    std::vector<TVector> Placements()
    {
        std::vector<TVector> placed;
        for (int i = 0; i < 9; ++i)
            placed.push_back(TVector(veg->areas[i]->placed[0], veg->areas[i]->placed[1], veg->areas[i]->placed[2],
                                     veg->areas[i]->placedFlag));
        return placed;
    }

    TVegetationManager* veg = nullptr;
    TVegetationRayCast savedRay = nullptr;
    TNode areaNodes[9];
    TNode cameraNode;
    TCamera camera;
    TCamera* savedCamera = nullptr;
};

TEST_F(VegetationGround, PlacementFinishesWhileTheStepRunsAndStandsWhereItDoesWithPhysicsIdle)
{
    // The level's ground: a static mesh 60 m square at height 1, in the vegetation's collision group.
    Mesh(MakeNode(-30, 0, -30, "meadow"), Cooked(TCollisionGrid(60, 1)), kVegetationGroundMask)->__Create();
    TMatrix at = TMatrix::cIdentity;
    at.SetTranslation(TVector(3, 10, -4, 1));
    cameraNode.SetWorldMatrix(at, TName());
    gCameraManager->RecordFrameCamera();

    veg->placedCount = 0;
    veg->PlaceAreas();
    const std::vector<TVector> idle = Placements();
    for (const TVector& p : idle)
    {
        EXPECT_EQ(p.w, 1.0f);  // every cell found the ground
        EXPECT_EQ(p.y, 1.0f);
    }
    EXPECT_EQ(idle[4].x, 0.0f);
    EXPECT_EQ(idle[0].x, -20.0f);
    EXPECT_EQ(idle[0].z, -20.0f);

    // The physics step holds its lock; the placement worker runs beside it.
    veg->ApplyPlacements();
    veg->placedCount = 0;
    std::atomic<int> done{0};
    m->Lock();
    std::thread worker([&] {
        veg->PlaceAreas();
        done = 1;
    });
    EXPECT_TRUE(SetWithin(done, 20)) << "the placement waited for the physics step";
    m->Unlock();
    worker.join();
    const std::vector<TVector> stepping = Placements();
    for (size_t i = 0; i < idle.size(); ++i)
    {
        EXPECT_EQ(stepping[i].x, idle[i].x) << i;
        EXPECT_EQ(stepping[i].y, idle[i].y) << i;
        EXPECT_EQ(stepping[i].z, idle[i].z) << i;
        EXPECT_EQ(stepping[i].w, idle[i].w) << i;
    }
}
}  // namespace
