// Orbit cameras: the clamped interpolation, input (rotation factor, zoom stops, free zoom), the
// update (pitch split, limits, trailing heading, obstruction, offset history) and the manager.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "ageia/collision_fixture.h"
#include "directx/render/dxviewport.h"
#include "engine/render/viewport.h"
#include "farm/dynamicterrain/terrain_fixture.h"
#include "farm/gamelogic/test_input.h"
#include "farm/gamelogic/gamedynamics.h"
#include "farm/gamelogic/orbitcamera.h"

namespace
{
// A machine root with two mounts, the pivot and the camera node below it.
class OrbitCameraTest : public ::testing::Test
{
protected:
    // Hangs the pivot and the camera node at the end of one chain and gives the camera both. Input
    // i sits behind action slot i, so tests address an action by its slot number.
    void SetUp() override
    {
        root.AttachChild(&mount, 1);
        mount.AttachChild(&holder, 1);
        holder.AttachChild(&pivot, 1);
        pivot.AttachChild(&cameraNode, 1);
        camera.pNode = &pivot;
        camera.pCameraNode = &cameraNode;
        for (int i = 0; i < kOrbitCameraActions; ++i)
        {
            actions[i].pPrimary = &inputs[i];
            camera.aInputAction[i] = &actions[i];
        }
    }
    // One press is one OnInput call with the pressed flag set; clearing it keeps the press out of
    // later calls, so zoom steps can be counted.
    void Press(int slot)
    {
        inputs[slot].pressed = true;
        camera.OnInput();
        inputs[slot].pressed = false;
    }
    // Puts the free zoom offset on the current stop, since it is a state of its own. zoomidx is
    // not reset, so it must be below the number of stops given.
    void SetStops(std::initializer_list<TVector> stops)
    {
        camera.stopCount = 0;
        for (const TVector& s : stops)
            camera.aZoomStop[camera.stopCount++] = s;
        camera.freeZoomOffset = camera.aZoomStop[camera.zoomidx];
    }
    TVector CameraOffset() const { return cameraNode.GetLocalMatrix().GetTranslation(); }

    TNode root, mount, holder, pivot, cameraNode;
    TOrbitCamera camera;
    TFrameTestInput inputs[kOrbitCameraActions];
    TInputAction actions[kOrbitCameraActions] = {};
};

TEST(InterpolateClampedTest, ClampsOutsideTheRange)
{
    struct
    {
        float x, expected;
    } cases[] = {{-1.0f, 10.0f}, {0.0f, 10.0f}, {0.5f, 15.0f}, {1.0f, 20.0f}, {3.0f, 20.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(InterpolateClamped(c.x, 0.0f, 1.0f, 10.0f, 20.0f), c.expected) << c.x;
}

TEST(OrbitCameraFactorTest, MouseSensitivityGivesTheRotationFactor)
{
    // The factor is (2s + 3) / 13 for sensitivity s: 5 gives 13 / 13, 0 gives 3 / 13, and a value
    // without a type counts as -1 and gives 1 / 13. Int, float and 64-bit values of 5 give the
    // same result.
    EXPECT_NEAR(__MouseRotationFactor(TVariableValue::Int(5)), 1.0f, 1e-6f);
    EXPECT_NEAR(__MouseRotationFactor(TVariableValue::Int(0)), 3.0f / 13.0f, 1e-6f);
    EXPECT_NEAR(__MouseRotationFactor(TVariableValue::Float(5.0f)), 1.0f, 1e-6f);
    EXPECT_NEAR(__MouseRotationFactor(TVariableValue::Int64(5)), 1.0f, 1e-6f);
    EXPECT_NEAR(__MouseRotationFactor(TVariableValue()), 1.0f / 13.0f, 1e-6f);  // no type: -1
}

TEST_F(OrbitCameraTest, PitchIsSplitBetweenPivotAndCamera)
{
    struct
    {
        // The camera node takes cameraShare of the pitch and the pivot the rest: -30 gives -15 to
        // each, 20 gives 2 and 18, and -90 goes entirely to the camera node.
        float pitch, cameraShare;
    } cases[] = {{-90.0f, 1.0f}, {-30.0f, 0.5f}, {0.0f, 0.1f}, {20.0f, 0.1f}};
    for (const auto& c : cases)
    {
        camera.CameraAngle.x = c.pitch;
        camera.Update(0.0f);
        TMatrix expectedCamera, expectedPivot;
        expectedCamera.SetRotationX(c.cameraShare * c.pitch);
        expectedPivot.SetRotationX((1.0f - c.cameraShare) * c.pitch);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(cameraNode.GetLocalMatrix().m[r][k], expectedCamera.m[r][k], 1e-5f) << c.pitch;
                EXPECT_NEAR(pivot.GetWorldMatrix().m[r][k], expectedPivot.m[r][k], 1e-5f) << c.pitch;
            }
    }
}

TEST_F(OrbitCameraTest, LimitsApplyOnlyWhenMaximumExceedsMinimum)
{
    // Equal limits mean no limit, so 170 stays. The later pairs clamp CameraAngle itself, 170 to
    // 30 and 10 to -5, not just the matrices built from it.
    camera.CameraAngle.y = 170.0f;
    camera.Update(0.0f);  // both 0: no limit
    EXPECT_EQ(camera.CameraAngle.y, 170.0f);
    camera.yawLimits[0] = -30.0f;
    camera.yawLimits[1] = 30.0f;
    camera.pitchLimits[0] = -45.0f;
    camera.pitchLimits[1] = -5.0f;
    camera.CameraAngle.x = 10.0f;
    camera.Update(0.0f);
    EXPECT_EQ(camera.CameraAngle.y, 30.0f);
    EXPECT_EQ(camera.CameraAngle.x, -5.0f);
}

TEST_F(OrbitCameraTest, SteppedZoomStopsAtBothEnds)
{
    SetStops({TVector(0, 1, -3), TVector(0, 2, -6), TVector(0, 3, -9)});
    // Slots 9 and 15 step towards the first stop, 10 and 16 towards the last: the index goes 0, 1,
    // 2, stays at 2, then returns to 1.
    Press(9);
    EXPECT_EQ(camera.zoomidx, 0);
    Press(10);
    Press(16);
    EXPECT_EQ(camera.zoomidx, 2);
    Press(10);
    EXPECT_EQ(camera.zoomidx, 2);
    Press(15);
    EXPECT_EQ(camera.zoomidx, 1);

    // A camera without its node takes no input.
    camera.pCameraNode = nullptr;
    Press(9);
    EXPECT_EQ(camera.zoomidx, 1);
}

TEST_F(OrbitCameraTest, FreeZoomLandsOnTheEndStop)
{
    camera.flags = kOrbitFreeZoom;
    SetStops({TVector(0, 2, -5), TVector(0, 3, -8.5f)});
    Press(10);
    // One step is one unit along the line between the stops. They are about 3.64 apart, so the ten
    // presses that follow would overshoot and must end exactly on the stop.
    EXPECT_NEAR((camera.freeZoomOffset - TVector(0, 2, -5)).Length(), 1.0f, 1e-5f);
    for (int i = 0; i < 10; ++i)
        Press(16);
    EXPECT_FLOAT_EQ(camera.freeZoomOffset.x, 0.0f);
    EXPECT_FLOAT_EQ(camera.freeZoomOffset.y, 3.0f);
    EXPECT_FLOAT_EQ(camera.freeZoomOffset.z, -8.5f);
    for (int i = 0; i < 10; ++i)
        Press(9);
    EXPECT_FLOAT_EQ(camera.freeZoomOffset.y, 2.0f);
    EXPECT_FLOAT_EQ(camera.freeZoomOffset.z, -5.0f);
    EXPECT_EQ(camera.zoomidx, 0);
}

// The rig of OrbitCameraTest standing in a world of the physics and the terrain: a flat terrain whose
// ground rises to 1 m before z 62, the rig's root at (64, 1, 64) looking along -z.
class OrbitCameraWorldTest : public CollisionTest
{
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        __ResetGameDynamics();
        ground.Open();
        // Rows lie a quarter unit apart, so row 248 is z 62, two units behind the rig at z 64.
        ground.MakeTerrain(128, 128, 4, [](void*, int, int row) { return row < 248 ? 1.0f : 0.0f; });
        root.AttachChild(&mount, 1);
        mount.AttachChild(&holder, 1);
        holder.AttachChild(&pivot, 1);
        pivot.AttachChild(&cameraNode, 1);
        TMatrix at = TMatrix::cIdentity;
        at.SetTranslation(TVector(64.0f, 1.0f, 64.0f, 1.0f));
        root.SetLocalMatrix(at, TName());
        camera.pNode = &pivot;
        camera.pCameraNode = &cameraNode;
    }
    void TearDown() override
    {
        ground.Close();
        CollisionTest::TearDown();
    }
    void SetStops(std::initializer_list<TVector> stops)
    {
        camera.stopCount = 0;
        for (const TVector& s : stops)
            camera.aZoomStop[camera.stopCount++] = s;
        camera.freeZoomOffset = camera.aZoomStop[camera.zoomidx];
    }
    // A wall the camera's ray meets: a static box whose near face stands `distance` behind the rig.
    TDynamicsBody* Wall(float distance)
    {
        // The centre is half a unit behind the near face: a distance of 1.5 puts the face at z
        // 62.5 and the centre at 62.
        TDynamicsBody* wall = MakeBox(64.0f, 1.0f, 64.0f - distance - 0.5f, 0.5f, 100.0f, false, false);
        // The camera's ray meets a body with this mask; the ease-out test changes it to 1 to take
        // the wall out of the ray's way without removing the body.
        wall->GetGeometry(0)->SetGroupsMask(4);
        wall->__Create();
        Step(1);
        return wall;
    }
    TVector CameraOffset() const { return cameraNode.GetLocalMatrix().GetTranslation(); }

    TTerrainWorld ground;
    TNode root, mount, holder, pivot, cameraNode;
    TOrbitCamera camera;
};

TEST_F(OrbitCameraWorldTest, AShortStopStaysWhereItIs)
{
    Wall(1.5f);
    SetStops({TVector(0, 0, -0.4f)});
    // The stop at 0.4 lies in front of the wall at 1.5. Repeated updates would expose a camera
    // that creeps outwards a little each time.
    for (int i = 0; i < 200; ++i)
        camera.Update(0.0f);
    EXPECT_NEAR(CameraOffset().z, -0.4f, 1e-4f);
    SetStops({TVector(0, 0, -10)});
    camera.Update(0.0f);
    EXPECT_LT(CameraOffset().z, -1.4f);
    EXPECT_GT(CameraOffset().z, -1.6f) << "the far stop is pulled in to the wall";
}

TEST_F(OrbitCameraWorldTest, AWallPullsTheCameraInAtOnceThenItEasesOut)
{
    // Beyond the terrain's rise: the ground only.
    TMatrix at = TMatrix::cIdentity;
    // The camera hangs 10 units towards -z, at z 90, still clear of the rise at 62.
    at.SetTranslation(TVector(64.0f, 1.0f, 100.0f, 1.0f));
    root.SetLocalMatrix(at, TName());
    SetStops({TVector(0, 0, -10)});
    for (int i = 0; i < 60; ++i)
        camera.Update(0.0f);
    EXPECT_NEAR(CameraOffset().Length(), 10.0f, 0.01f);
    // The window holds 15 offsets; 60 updates have filled it with the same one, so the length has
    // settled at 10.
    EXPECT_EQ(camera.history.count, 15);

    // Back before the rise, with a wall 1.5 units behind the rig: the wall is nearer than the terrain.
    at.SetTranslation(TVector(64.0f, 1.0f, 64.0f, 1.0f));
    root.SetLocalMatrix(at, TName());
    TDynamicsBody* wall = Wall(1.5f);
    camera.Update(0.0f);
    EXPECT_NEAR(CameraOffset().z, -1.5f, 0.01f);
    // The earlier long offsets are dropped: smoothed in, they would leave the camera behind the
    // wall.
    EXPECT_EQ(camera.history.count, 1);

    // Without the wall the terrain's rise 2 units behind wins (its hit lies on the ground, 0.4 above the
    // ray).
    wall->GetGeometry(0)->SetGroupsMask(1);
    camera.Update(0.0f);
    EXPECT_NEAR(CameraOffset().z, -2.0f, 0.3f);

    // Clear of both, it eases out again.
    at.SetTranslation(TVector(64.0f, 1.0f, 100.0f, 1.0f));
    root.SetLocalMatrix(at, TName());
    float last = CameraOffset().Length();
    // A short offset stays in the window for these 14 updates, so the camera moves outwards in
    // each; the 15th pushes it out and the length is 10 again.
    for (int i = 0; i < 14; ++i)
    {
        camera.Update(0.0f);
        float now = CameraOffset().Length();
        EXPECT_GT(now, last);
        last = now;
    }
    camera.Update(0.0f);
    EXPECT_NEAR(CameraOffset().Length(), 10.0f, 0.01f);
}

TEST_F(OrbitCameraTest, HistoryHoldsTheFifteenNewestOffsets)
{
    camera.aZoomStop[0] = TVector(1, 2, -7, 1);
    // Twenty equal offsets exceed the window: the count stops at 15, and smoothing equal values
    // gives the stop itself.
    for (int i = 0; i < 20; ++i)
        camera.Update(0.0f);
    EXPECT_EQ(camera.history.count, 15);
    TVector offset = CameraOffset();
    EXPECT_FLOAT_EQ(offset.x, 1.0f);
    EXPECT_FLOAT_EQ(offset.y, 2.0f);
    EXPECT_FLOAT_EQ(offset.z, -7.0f);
    EXPECT_EQ(camera.lastCameraPosition.w, 1.0f);
}

TEST_F(OrbitCameraTest, TrailingHeadingIsSkippedInATurningFrame)
{
    TDeferredVariable mode("camera_mode");
    mode.SetInt(2);
    camera.aZoomStop[0] = TVector(0, 2, -6, 1);
    // This first update sets lastCameraPosition, from which the trailing heading is measured.
    camera.Update(0.0f);
    TVector last = camera.lastCameraPosition;

    // The machine moves: the yaw follows the direction from the last camera position to the pivot.
    TMatrix moved = TMatrix::cIdentity;
    moved.SetTranslation(TVector(10, 0, 0, 1));
    root.SetLocalMatrix(moved, TName());
    TVector to = pivot.GetWorldMatrix().GetTranslation() - last;
    // Yaw 0 points along +z, hence x before z, and 57.29578 turns radians into degrees. A
    // direction of (10, -2, 6) would give about 59 degrees.
    float expected = std::atan2(to.x, to.z) * 57.29578f;
    camera.Update(0.0f);
    EXPECT_NEAR(camera.CameraAngle.y, expected, 1e-3f);

    // A frame in which the player turns the camera keeps the turned yaw.
    root.SetLocalMatrix(TMatrix::cIdentity, TName());
    inputs[8].value = 1.0f;   // camera rotate held
    TDeferredVariable sensitivity("device_mouse_sensitivity");
    const int savedSensitivity = sensitivity.GetValue().GetInt();
    sensitivity.SetInt(5);   // the factor (2 x 5 + 3) / 13 = 1
    // Slot 4 turns the yaw by its value times the factor: 1 x 1 adds one degree.
    inputs[4].value = 1.0f;
    camera.OnInput();
    EXPECT_TRUE(camera.flags & kOrbitRotated);
    float turned = camera.CameraAngle.y;
    EXPECT_NEAR(turned, expected + 1.0f, 1e-3f);
    camera.Update(0.0f);
    EXPECT_EQ(camera.CameraAngle.y, turned);
    // Update clears the flag, so one turning input holds the heading back for one frame.
    EXPECT_FALSE(camera.flags & kOrbitRotated);
    sensitivity.SetInt(savedSensitivity);
    mode.SetInt(0);
}

TEST_F(OrbitCameraTest, ManagerActivatesKnownCameras)
{
    TOrbitCameraManager& manager = *gOrbitCameraManager;
    // The set below and its viewport live on the stack, so the global manager must get its former
    // set back before the test ends.
    TViewportSet* saved = gViewportManager->GetViewportSet();
    TDxViewport main;
    TViewportSet set{0, 1, {&main}};
    gViewportManager->SetViewportSet(&set);
    camera.pCamera = new TCamera();
    manager.Activate(nullptr);
    EXPECT_EQ(main.pCamera, nullptr);
    manager.Activate(&camera);
    // The camera is not in the manager's list, so it has no index, yet the main view gets it.
    EXPECT_EQ(manager.activeIndex, -1);
    EXPECT_EQ(main.pCamera, camera.pCamera) << "the main view shows it";
    gViewportManager->SetViewportSet(saved);
    // Both pointers are cleared before the camera is deleted, so that the manager keeps no pointer
    // to freed memory.
    gCameraManager->SetCamera(nullptr);
    gCameraManager->SetRenderCamera(nullptr);
    delete camera.pCamera;
    camera.pCamera = nullptr;

    manager.aOrbitCamera.SetCount(2);
    TOrbitCamera* listed = manager.aOrbitCamera[1];
    EXPECT_EQ(listed->smoothing, 0.2f);
    EXPECT_EQ(listed->freeZoomStep, 1.0f);
    EXPECT_EQ(listed->history.capacity, 16);
    manager.Activate(listed);
    EXPECT_EQ(manager.activeIndex, 1);
    EXPECT_EQ(manager.GetActive(), listed);
    manager.UpdateManager(0.016f);  // a camera without nodes does nothing
    manager.aOrbitCamera.SetCount(0);
    // The manager is global, and index 1 would point past the emptied list.
    manager.activeIndex = -1;
}
}  // namespace
