// Vegetation areas: the range gives the grid radius and is written back, the grid follows the camera
// in whole cells, the ground ray places the areas, and a pending placement waits for the main update.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/system/plugin.h"
#include "engine/render/camera.h"
#include "engine/render/recording_parameter.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "ogame/vegetation/groundray.h"
#include "ogame/vegetation/vegetation.h"

namespace
{
struct TGround
{
    static inline float height = 12.7f;
    static inline std::vector<TVector> origins;
    static inline std::vector<float> lengths;
    static bool Cast(const TRay& ray, TCollisionResult* result)
    {
        origins.push_back(ray.origin);
        lengths.push_back(ray.length);
        if (ray.origin.x < -500.0f)  // no ground west of -500
            return false;
        result->point[0] = ray.origin.x;
        result->point[1] = height;
        result->point[2] = ray.origin.z;
        return true;
    }
};

class Vegetation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m = gVegetationManager;
        ASSERT_NE(m, nullptr);
        savedRay = gVegetationRayCast;
        gVegetationRayCast = TGround::Cast;
        TGround::origins.clear();
        TGround::lengths.clear();
        cameraNode.flags &= ~kNodeDeferredUpdate;
        camera.pNode = &cameraNode;
        savedCamera = gCameraManager->GetCamera();
        gCameraManager->SetCamera(&camera);
        Look(TVector(0, 0, 0, 1));
        Areas(225);
    }
    void TearDown() override
    {
        for (int i = 0; i < m->areas.GetCount(); ++i)
            m->areas[i]->pNode = nullptr;
        m->areas.DeleteAndFree();
        nodes.clear();
        gVegetationRayCast = savedRay;
        gCameraManager->SetCamera(savedCamera);
        gCameraManager->RecordFrameCamera();
    }
    // The player's camera moves to the position and the workers' copy is taken, as at the start of a
    // worker pass.
    void Look(const TVector& position)
    {
        TMatrix world = TMatrix::cIdentity;
        world.SetTranslation(position);
        cameraNode.SetWorldMatrix(world, TName());
        gCameraManager->RecordFrameCamera();
    }
    void Areas(int count)
    {
        for (int i = 0; i < m->areas.GetCount(); ++i)
            m->areas[i]->pNode = nullptr;
        m->areas.DeleteAndFree();
        nodes.clear();
        for (int i = 0; i < count; ++i)
        {
            nodes.push_back(std::make_unique<TNode>());
            nodes.back()->SetVisible(1, 1);
            nodes.back()->SetVisible(1, 0);
            m->areas.Add()->pNode = nodes.back().get();
        }
    }
    static void SetRange(int range) { TDeferredVariable("vegetation.range").SetInt(range); }
    bool Shown(int area) const { return nodes[size_t(area)]->IsVisible(); }

    TVegetationManager* m = nullptr;
    TVegetationRayCast savedRay = nullptr;
    TCamera* savedCamera = nullptr;
    TCamera camera;
    TNode cameraNode;
    std::vector<std::unique_ptr<TNode>> nodes;
};

TEST_F(Vegetation, TheRangeSetsTheGridAndIsWrittenBack)
{
    EXPECT_EQ(gCluster->GetIdManager(kVegetationSection), m);
    struct
    {
        int range;
        int areas;
        int radius;
        float effective;
    } cases[] = {
        {40, 225, 2, 40.0f}, {30, 225, 1, 20.0f}, {1000, 225, 7, 140.0f}, {0, 225, 0, 0.0f},
        {-5, 225, 0, 0.0f},
        // Fewer areas than the grid needs: the largest grid they fill, none at all switches off.
        {140, 49, 3, 60.0f}, {140, 48, 2, 40.0f}, {40, 8, 0, 0.0f},
        // No areas at all (before a level is loaded): off, and the range asked for is kept for the level.
        {40, 0, 0, 40.0f},
    };
    auto* plugin = CreatePluginAs<TShaderParameterPlugin>("TShaderParameterPlugin", "TVegetationParam");
    ASSERT_NE(plugin, nullptr);
    for (const auto& c : cases)
    {
        Areas(c.areas);
        SetRange(c.range);
        EXPECT_EQ(VegetationRange(), c.effective) << c.range << " with " << c.areas << " areas";
        EXPECT_EQ(gVegetationDisabled != 0, c.radius == 0) << c.range;
        if (c.radius)
        {
            EXPECT_EQ(m->radius, c.radius) << c.range;
            TRecordingParameter parameter;
            plugin->Set(nullptr, nullptr, &parameter, nullptr, nullptr);
            ASSERT_EQ(parameter.written.size(), 3u);
            EXPECT_EQ(parameter.written[0].x, c.effective * 0.5f);
            EXPECT_EQ(parameter.written[0].y, c.effective);
        }
    }
    // A float is taken unchanged.
    Areas(225);
    TDeferredVariable("vegetation.range").SetFloat(99.5f);
    EXPECT_EQ(VegetationRange(), 80.0f);
}

TEST_F(Vegetation, TheGridFollowsTheCameraInWholeCellsAndSitsOnTheGround)
{
    SetRange(30);  // 3 x 3 cells of 20 m
    struct
    {
        float cameraX;
        float centreX;
    } cases[] = {{29.9f, 20.0f}, {30.0f, 40.0f}, {-10.1f, -20.0f}};
    for (const auto& c : cases)
    {
        m->ApplyPlacements();
        SetRange(30);
        TGround::origins.clear();
        Look(TVector(c.cameraX, 50.0f, 0.0f, 1.0f));
        m->PlaceAreas();
        ASSERT_EQ(TGround::origins.size(), 9u);
        EXPECT_FLOAT_EQ(TGround::origins[4].x, c.centreX) << c.cameraX;
        EXPECT_FLOAT_EQ(TGround::origins[0].x, c.centreX - 20.0f);
        EXPECT_FLOAT_EQ(TGround::origins[0].z, -20.0f);  // rows along z, columns along x
        EXPECT_FLOAT_EQ(TGround::origins[3].z, 0.0f);
        EXPECT_FLOAT_EQ(TGround::origins[0].y, 70.0f);
        EXPECT_FLOAT_EQ(TGround::lengths[0], 220.0f);
    }
    EXPECT_EQ(m->placedCount, 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(Shown(i)) << "hidden until the placement is applied";
    m->ApplyPlacements();
    EXPECT_EQ(m->placedCount, 0);
    EXPECT_TRUE(Shown(4));
    EXPECT_EQ(nodes[4]->GetWorldMatrix().m[3][1], 12.0f);  // floor of 12.7
    EXPECT_EQ(nodes[4]->GetWorldMatrix().m[3][0], -20.0f);

    // A cell without ground is hidden.
    Look(TVector(-510.0f, 0, 0, 1));
    m->PlaceAreas();
    m->ApplyPlacements();
    EXPECT_TRUE(Shown(5));  // x = -500
    EXPECT_FALSE(Shown(3));  // x = -540
    EXPECT_EQ(m->areas[3]->placedFlag, 0.0f);

    // A new range hides every area until the next placement.
    SetRange(30);
    EXPECT_FALSE(Shown(5));
}

TEST_F(Vegetation, APendingPlacementOnlyFollowsTheCameraPosition)
{
    SetRange(30);
    Look(TVector(0, 0, 0, 1));
    m->PlaceAreas();
    const size_t rays = TGround::origins.size();
    Look(TVector(9, 0, 0, 1));
    m->PlaceAreas();
    EXPECT_EQ(m->lastCamera.x, 0.0f);
    Look(TVector(10, 0, 0, 1));
    m->PlaceAreas();
    EXPECT_EQ(m->lastCamera.x, 10.0f);
    EXPECT_EQ(TGround::origins.size(), rays);
    EXPECT_EQ(m->placedCount, 9);

    // Without a camera, or switched off, nothing is placed.
    m->ApplyPlacements();
    gCameraManager->SetCamera(nullptr);
    gCameraManager->RecordFrameCamera();
    m->PlaceAreas();
    EXPECT_EQ(m->placedCount, 0);
    gCameraManager->SetCamera(&camera);
    gCameraManager->RecordFrameCamera();
    SetRange(0);
    m->PlaceAreas();
    EXPECT_EQ(TGround::origins.size(), rays);
    EXPECT_EQ(m->lodFactor, 0.5f);
}
int sPreDraws = 0;

TEST_F(Vegetation, AnAreaDrawsAfterThePreDrawHookOnlyWhileVegetationIsOn)
{
    SetRange(30);
    gVegetationPreDraw = [] { ++sPreDraws; };
    TVegetationArea* area = m->areas[0];
    area->meshCount = 9;  // more than the record holds: only the four are read
    area->RenderWithShader(nullptr);
    EXPECT_EQ(sPreDraws, 1);
    SetRange(0);
    area->RenderWithShader(nullptr);
    EXPECT_EQ(sPreDraws, 1);
    gVegetationPreDraw = nullptr;
}
}  // namespace
