// The debug manager: the spectator camera, info.reset, and the information pages drawn on a
// recording canvas, with the game's overlay methods (the collision manager's ray cast, the shadow
// manager's maps).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/core.h"
#include "core/system/timer.h"
#include "ageia/dynamics_fixture.h"
#include "engine/console/debug.h"
#include "engine/console/multiplayerinfo.h"
#include "engine/console/recording_canvas.h"
#include "engine/console/test_key.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/prop.h"
#include "engine/render/rendermanager.h"
#include "engine/render/rendertarget.h"
#include "engine/render/skeleton.h"
#include "engine/render/renderscene.h"
#include "engine/render/shader.h"
#include "engine/system/log_capture.h"
#include "engine/system/node.h"
#include "engine/system/resource.h"
#include "ogame/overlay/overlay.h"
#include "ogame/shadow/shadow.h"

namespace
{
// The first camera in the list serves as the default, and an empty list has none. GetCameraAt does
// not check its index, so callers must stay below GetCameraCount. The current and the render
// camera are kept by the base class.
class TDebugTestCameras : public TCameraManager
{
public:
    TCamera* GetDefaultCamera() override { return cameras.empty() ? nullptr : cameras[0]; }
    int GetCameraCount() override { return int(cameras.size()); }
    TCamera* GetCameraAt(int index) override { return cameras[index]; }
    std::vector<TCamera*> cameras;
};

// The lambda in SetUp captures nothing, so the camera it is handed is left here for the tests to
// compare.
TCamera* gViewportCamera = nullptr;

// Sets up two cameras on two nodes, 0 being the main camera and 1 the spectator, and links the
// global debug manager to keys owned by the fixture. The manager outlives the fixture, so TearDown
// has to undo each of these links.
class DebugTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        d = gDebugManager;
        savedLink = gOverlayLink;
        gOverlayLink.getDeviceSize = [](int* w, int* h) { *w = 800, *h = 600; };
        gOverlayLink.hasMainViewport = [] { return 1; };
        gOverlayLink.setMainViewportCamera = [](TCamera* camera) { gViewportCamera = camera; };
        savedCameras = gCameraManager;
        gCameraManager = &cameras;
        for (int i = 0; i < 2; ++i)
        {
            nodes[i].name = TName(i ? "spectator" : "main");
            // The tests compare world matrices straight after setting them, so deferred updating
            // is switched off on these nodes.
            nodes[i].flags &= ~kNodeDeferredUpdate;
            nodes[i].AddObject(&camera[i]);
            cameras.cameras.push_back(&camera[i]);
        }
        TMatrix place = TMatrix::cIdentity;
        // Later tests count on this place: 30 degrees about the vertical axis at (5, 2, -7). The
        // wall, the skeleton distances and the radius of the point light's circle are worked out
        // from it.
        place.SetRotationXYZ(0.0f, 30.0f, 0.0f);
        place.m[3][0] = 5, place.m[3][1] = 2, place.m[3][2] = -7;
        nodes[0].SetWorldMatrix(place, gNodeForceUpdate);
        cameras.SetCamera(&camera[0]);
        for (int i = 0; i < kDebugCameraActions; ++i)
        {
            // Each camera action reads one key of the fixture, so a test works the camera by
            // writing value[i].value. The tests use index 0 for rotateleft, 2 for rotateforward
            // and 6 for moveup.
            action[i] = TInputAction{};
            action[i].pPrimary = &value[i];
            d->actions[i] = &action[i];
        }
        d->inputCtrl = &ctrl;
        d->inputShift = &shift;
        d->inputPlus = &plus;
        d->inputMinus = &minus;
        d->cameraEnabled = 0;
        d->savedCamera = nullptr;
        // One frame lasts a tenth of a second, so a speed per second shows up as a tenth of it in
        // each ProcessInput, whose argument the tests leave at 0.
        gTimer->scaledFrameTime = 0.1f;
        gOverlay.Install(&__GetGameOverlay());
    }
    void TearDown() override
    {
        // Switching the camera off hands control back through the camera manager and the viewport
        // link, so this must run while the fixture's own ones are still in place.
        gCommandManager->ExecuteLine("set camera.enable 0");
        gCommandManager->ExecuteLine("set camera.speed 1");
        // The cameras are members of the fixture, so they are detached from their nodes before
        // both are destroyed.
        for (int i = 0; i < 2; ++i)
            nodes[i].DeleteObject(&camera[i]);
        gCameraManager = savedCameras;
        gOverlayLink = savedLink;
        gOverlay.Install(nullptr);
        // The actions and keys die with the fixture, while the debug manager lives on and must not
        // keep pointers to them.
        for (TInputAction*& a : d->actions)
            a = nullptr;
        d->inputCtrl = d->inputShift = d->inputPlus = d->inputMinus = nullptr;
        gManagerManager->lockState = savedLock;
    }
    // Returns a row of the spectator's rotation as a direction: row 0 is its right axis, 1 its up
    // axis and 2 its forward axis.
    TVector Axis(int row) const
    {
        const TMatrix& m = nodes[1].GetWorldMatrix();
        return TVector(m.m[row][0], m.m[row][1], m.m[row][2], 0.0f);
    }

    TDebugManager* d = nullptr;
    TOverlayLink savedLink{};
    TCameraManager* savedCameras = nullptr;
    TDebugTestCameras cameras;
    TNode nodes[2];
    TCamera camera[2];
    TInputAction action[kDebugCameraActions];
    TConsoleTestKey value[kDebugCameraActions];
    TConsoleTestKey ctrl, shift, plus, minus;
    int savedLock = 0;
};

// Taking over starts by copying the main camera's world matrix to the spectator, so the view does
// not jump; the bytes must be equal. The current camera, the render camera and the viewport's
// camera then change together, and change back together.
TEST_F(DebugTest, SpectatorCameraTakesOverAndGivesBack)
{
    gCommandManager->ExecuteLine("set camera.enable 1");
    EXPECT_EQ(d->cameraEnabled, 1);
    EXPECT_EQ(d->WantsFocus(), 1);
    EXPECT_EQ(memcmp(&nodes[1].GetWorldMatrix(), &nodes[0].GetWorldMatrix(), sizeof(TMatrix)), 0);
    EXPECT_EQ(cameras.GetCamera(), &camera[1]);
    EXPECT_EQ(cameras.GetRenderCamera(), &camera[1]);
    EXPECT_EQ(gViewportCamera, &camera[1]);

    gCommandManager->ExecuteLine("set camera.enable 0");
    EXPECT_EQ(d->cameraEnabled, 0);
    EXPECT_EQ(cameras.GetCamera(), &camera[0]);
    EXPECT_EQ(cameras.GetRenderCamera(), &camera[0]);
    EXPECT_EQ(gViewportCamera, &camera[0]);
}

TEST_F(DebugTest, MissingSpectatorOrViewportChangesNothing)
{
    // The spectator is looked up by the name of its node, so renaming the node is enough to make
    // it disappear. With the name restored, the second half tests the viewport condition on its
    // own.
    nodes[1].name = TName("other");
    TLogCapture log;
    d->CameraEnable(1);
    EXPECT_EQ(d->cameraEnabled, 0);
    EXPECT_EQ(log.Count("unable to find 'spectator' camera"), 1);
    EXPECT_EQ(cameras.GetCamera(), &camera[0]);

    nodes[1].name = TName("spectator");
    gOverlayLink.hasMainViewport = nullptr;
    d->CameraEnable(1);
    EXPECT_EQ(d->cameraEnabled, 0);
}

TEST_F(DebugTest, TurnsAt200DegreesPerSecondWithoutRoll)
{
    d->CameraEnable(1);
    const TVector before = Axis(2);
    value[0].value = 1.0f;   // rotateleft
    d->ProcessInput(0.0f);
    const TVector after = Axis(2);
    // The angle comes from the dot product of the forward axes before and after. Rounding can push
    // that product slightly above 1, for which acos gives NaN, hence the cap. At 200 degrees a
    // second, a frame of 0.1 seconds turns 20 degrees.
    const float turned = std::acos(std::fmin(1.0f, before.x * after.x + before.y * after.y + before.z * after.z));
    EXPECT_NEAR(turned * 180.0f / 3.14159265f, 20.0f, 0.05f);

    // Pitching and turning together never tilts the right axis.
    value[2].value = 1.0f;   // rotateforward
    for (int i = 0; i < 5; ++i)
        d->ProcessInput(0.0f);
    EXPECT_NEAR(Axis(0).y, 0.0f, 1e-5f);
    EXPECT_NEAR(Axis(0).x * Axis(1).x + Axis(0).y * Axis(1).y + Axis(0).z * Axis(1).z, 0.0f, 1e-5f);
}

TEST_F(DebugTest, SpeedKeysAndMovementModifiers)
{
    d->CameraEnable(1);
    // The speed keys are read through their pressed flag, whereas the camera actions and the
    // modifiers go by value.
    minus.pressed = true;
    for (int i = 0; i < 10; ++i)
        d->ProcessInput(0.0f);
    EXPECT_FLOAT_EQ(gCommandManager->FindVariable(TName("camera.speed"))->value.GetFloat(), 0.1f);
    minus.pressed = false;
    plus.pressed = true;
    d->ProcessInput(0.0f);
    EXPECT_FLOAT_EQ(gCommandManager->FindVariable(TName("camera.speed"))->value.GetFloat(), 0.15f);
    plus.pressed = false;
    gCommandManager->ExecuteLine("set camera.speed 1");

    // moveup moves forward; with LCtrl held it moves up; LShift doubles the speed.
    value[6].value = 1.0f;
    // At speed 1 a frame of 0.1 seconds moves the camera 0.2 units, and 0.4 with shift. The axis
    // column says along which row of the camera's matrix the movement has to go.
    struct TCase
    {
        bool ctrl, shift;
        int axis;
        float distance;
    } cases[] = {{false, false, 2, 0.2f}, {true, false, 1, 0.2f}, {false, true, 2, 0.4f}};
    for (const TCase& tc : cases)
    {
        ctrl.value = tc.ctrl ? 1.0f : 0.0f;
        shift.value = tc.shift ? 1.0f : 0.0f;
        const TVector axis = Axis(tc.axis);
        // The start is a copy because GetWorldMatrix returns the node's own matrix, which the next
        // call changes. The axis, too, is read before the move.
        const TMatrix start = nodes[1].GetWorldMatrix();
        d->ProcessInput(0.0f);
        const TMatrix& end = nodes[1].GetWorldMatrix();
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(end.m[3][c] - start.m[3][c], (&axis.x)[c] * tc.distance, 1e-4f) << tc.axis << " " << c;
    }
}

TEST_F(DebugTest, InfoResetClearsTrafficCountersOnly)
{
    // The counters live in a local object that the global points to just for the command. The
    // zeroed fields are the measured ones; name and size describe the message and must survive the
    // reset.
    TMultiPlayerInfo info{};
    info.messages[3].name = "chat";
    info.messages[3].size = 12;
    info.messages[3].received = 5;
    info.messages[3].sentBytes = 50;
    info.messages[3].accumulator[1] = 3;
    info.messages[3].rate[2] = 4;
    gMultiPlayerInfo = &info;
    gCommandManager->ExecuteLine("info.reset");
    gMultiPlayerInfo = nullptr;
    EXPECT_EQ(info.messages[3].received, 0.0f);
    EXPECT_EQ(info.messages[3].sentBytes, 0.0f);
    EXPECT_EQ(info.messages[3].accumulator[1], 0.0f);
    EXPECT_EQ(info.messages[3].rate[2], 0.0f);
    EXPECT_STREQ(info.messages[3].name, "chat");
    EXPECT_EQ(info.messages[3].size, 12);
}

// ---------------------------------------------------------------------------
// Pages

class PagesTest : public DebugTest
{
protected:
    void SetUp() override
    {
        // The base fixture runs first, then each console variable's value is saved under its
        // index. TearDown writes the values back by the same index, so a test must not register or
        // remove variables in between.
        DebugTest::SetUp();
        for (int i = 0; i < gCommandManager->GetVariableCount(); ++i)
            saved.push_back(gCommandManager->GetVariable(i)->value);
    }
    void TearDown() override
    {
        // The values go back before the base fixture tears down, because that still runs commands
        // of its own to switch the camera off and reset its speed.
        for (int i = 0; i < gCommandManager->GetVariableCount(); ++i)
            gCommandManager->GetVariable(i)->value = saved[i];
        DebugTest::TearDown();
    }
    // Writes the value straight into the variable. Tests that need the effect a command has on the
    // render manager go through ExecuteLine instead.
    static void Switch(const char* name, int on)
    {
        gCommandManager->FindVariable(TName(name))->value = TVariableValue::Int(on);
    }
    std::vector<TVariableValue> saved;
};

TEST_F(PagesTest, NothingWithoutAMainViewport)
{
    TRecordingCanvas canvas;
    for (const char* name : {"info.fps", "info.performance", "info.render", "info.resources", "grid", "info.location"})
        Switch(name, 1);
    // The pages are already switched on, so the missing viewport alone must keep the canvas empty.
    // The second frame, with a viewport, proves that the switches do draw something and that the
    // flush comes last.
    gOverlayLink.hasMainViewport = [] { return 0; };
    d->RenderManager();
    EXPECT_TRUE(canvas.calls.empty());
    gOverlayLink.hasMainViewport = [] { return 1; };
    d->RenderManager();
    EXPECT_FALSE(canvas.calls.empty());
    EXPECT_EQ(canvas.calls.back().kind, "flush");
    EXPECT_EQ(canvas.width, 800.0f);
}

TEST_F(PagesTest, ResourceRowsCountLoadedAndTotalSizes)
{
    TResource loaded, unloaded;
    loaded.type = unloaded.type = 5;
    loaded.dataSize = 2 * 1048576;
    unloaded.dataSize = 1048576;
    loaded.state = kResourceReady;
    // The two resources are local objects in the global list, so the count is cut back to its old
    // value right after the drawing, before any check can leave the test.
    const int before = gResourceManager->resources.GetCount();
    gResourceManager->resources.Add(&loaded);
    gResourceManager->resources.Add(&unloaded);
    TRecordingCanvas canvas;
    Switch("info.resources", 1);
    // A refresh time in the past makes the page work out its figures in this very frame.
    d->resourceRefreshTime = -1.0f;
    d->RenderManager();
    gResourceManager->resources.SetCount(before);

    // Each resource type has a fixed row, 15 pixels apart, so type 5 lands on 215 + 75 = 290.
    const float y = 215.0f + 15.0f * 5;
    ASSERT_EQ(canvas.Find("text", "Texture").size(), 1u);
    EXPECT_EQ(canvas.Find("text", "Texture")[0].y, y);
    std::vector<std::pair<float, std::string>> row;
    // Right alignment picks out the number columns and leaves the label aside. They read one
    // loaded of two, 2.00 MB loaded of 3.00 MB in total, and 2.00 MB as the largest size; the
    // ready resource has 2 MB, the other 1 MB.
    for (const TCanvasCall& call : canvas.calls)
        if (call.kind == "text" && call.y == y && call.alignment == kOverlayAlignRight)
            row.push_back({call.x, call.text});
    const std::vector<std::pair<float, std::string>> expected = {
        {200, "1"}, {250, "2"}, {350, "2.00"}, {450, "3.00"}, {550, "2.00"}};
    EXPECT_EQ(row, expected);
    EXPECT_EQ(canvas.Find("text", "Total").back().y, 215.0f + 15.0f * 23);
    EXPECT_EQ(canvas.Find("text", "Max size (MB)")[0].x, 550.0f);
}

// Plays one manager through three frames: busy for 1.5 ms, then idle but still listed in red, then
// idle with its deadline passed and gone from the list. The canvas is cleared in between, so each
// check sees one frame.
TEST_F(PagesTest, IdleManagerStaysInRedUntilItsDeadline)
{
    TManager* manager = gManagerManager->GetManager(0);
    const float savedTime = manager->lastUpdateTime;
    TRecordingCanvas canvas;
    Switch("info.performance", 1);
    manager->lastUpdateTime = 1.5f;
    d->RenderManager();
    const std::string name = manager->GetName();
    ASSERT_FALSE(canvas.Find("text", name).empty());
    EXPECT_EQ(canvas.Find("text", name)[0].color[1], 1.0f);
    EXPECT_EQ(canvas.Find("text", name)[0].y, 85.0f);
    EXPECT_FALSE(canvas.Find("text", "1.50ms").empty());

    canvas.calls.clear();
    manager->lastUpdateTime = 0.0f;
    d->RenderManager();
    ASSERT_FALSE(canvas.Find("text", name).empty());
    EXPECT_EQ(canvas.Find("text", name)[0].color[1], 0.0f);   // red

    canvas.calls.clear();
    // Setting the deadline to 0 puts it in the past, so the test need not wait for it to run out.
    d->managerDeadline[0] = 0.0f;
    d->RenderManager();
    EXPECT_TRUE(canvas.Find("text", name).empty());
    manager->lastUpdateTime = savedTime;

    // The outlined title: four black copies around the white text.
    const std::vector<TCanvasCall> title = canvas.Find("text", "manager");
    // The canvas was last cleared before the third frame, so these five are the title of that
    // frame alone.
    ASSERT_EQ(title.size(), 5u);
    EXPECT_EQ(title[0].x, 8.0f);
    EXPECT_EQ(title[3].y, 72.0f);
    EXPECT_EQ(title[4].color[0], 1.0f);
    // The memory lines are recognised by their place, at x = 10 from y = 500 downwards.
    int memoryLines = 0;
    for (const TCanvasCall& call : canvas.OfKind("text"))
        if (call.x == 10.0f && call.y >= 500.0f)
            ++memoryLines;
    EXPECT_EQ(memoryLines, 13);
    EXPECT_EQ(canvas.Find("text", "systemframebuffer memory  0.00MB")[0].y, 500.0f);
}

// The physics world of the dynamics tests, opened and closed by a test of its own.
class TPhysicsWorld : public DynamicsTest
{
public:
    // SetUp and TearDown of a fixture are protected, so these two pass them on to a test that has
    // another fixture and wants the physics world for part of its run.
    void Open() { SetUp(); }
    void Close() { TearDown(); }
    using DynamicsTest::MakeBox;
    // TestBody is pure virtual in the test base class, so without this empty one the class could
    // not be created as a plain object.
    void TestBody() override {}
};

TEST_F(PagesTest, FrameRateLocationAndGridPlaces)
{
    TRecordingCanvas canvas;
    Switch("info.fps", 1);
    Switch("info.location", 1);
    Switch("grid", 1);
    // A wall of 200 m whose face at z = 50 stands before the camera (at z = -7, turned 30 degrees).
    TPhysicsWorld world;
    world.Open();
    // The box is centred at z = 150 and reaches 100 to each side, which puts its near face at z =
    // 50 and lets it span x from -95 to 105.
    TDynamicsBody* wall = world.MakeBox(5, 2, 150, 100, 1000, false);
    ASSERT_NE(wall, nullptr);
    d->RenderManager();
    world.Close();

    const std::vector<TCanvasCall> texts = canvas.OfKind("text");
    std::vector<TCanvasCall> fps;
    for (const TCanvasCall& call : texts)
        if (call.text.rfind("fps ", 0) == 0)
            fps.push_back(call);
    ASSERT_EQ(fps.size(), 3u);
    EXPECT_EQ(fps[0].x, 709.0f);
    EXPECT_EQ(fps[1].x, 712.0f);
    EXPECT_EQ(fps[2].x, 710.0f);
    EXPECT_EQ(fps[2].y, 2.0f);
    EXPECT_EQ(fps[2].font, "Trebuchet ms 18");

    EXPECT_EQ(canvas.Find("text", "LOCATION INFO")[0].y, 180.0f);
    EXPECT_EQ(canvas.Find("text", "CAMERA LOCATION X 5.00 Z -7.00 (Y 2.00)").size(), 1u);
    const std::vector<TCanvasCall> boxes = canvas.OfKind("box");
    // The hit on the wall's face, its 100 m cell and the cell's numbers.
    const std::vector<TCanvasCall> labels = canvas.OfKind("text3d");
    ASSERT_EQ(labels.size(), 2u);
    const TVector hit(labels[0].x, labels[0].y, labels[0].z, 1.0f);
    // The ray starts at (5, 2, -7) and is turned 30 degrees, so over the 57 units to the wall it
    // drifts 57 * tan(30 degrees), about 33, sideways. The hit is near x = 38, inside the range
    // checked here.
    EXPECT_NEAR(hit.z, 50.0f, 0.01f);
    EXPECT_GT(hit.x, 5.0f);
    EXPECT_LT(hit.x, 105.0f);
    char text[64];
    snprintf(text, sizeof(text), "X %0.2f Z %0.2f (Y %0.2f)", hit.x, hit.z, hit.y);
    EXPECT_EQ(labels[0].text, text);
    // Cells are 100 m wide. In height the cell is centred on the hit, so 50 is added before the
    // division: a height near 2 gives 52 / 100, which is cell 0. The box below starts 50 under the
    // hit for the same reason.
    snprintf(text, sizeof(text), "X %d Z %d (Y %d)", int(hit.x) / 100, int(hit.z) / 100, int(hit.y + 50.0f) / 100);
    EXPECT_EQ(labels[1].text, text);
    ASSERT_EQ(boxes.size(), 1u);
    // The box corner uses floor, while the numbers above use integer division. The two agree for
    // positive coordinates like these.
    EXPECT_EQ(boxes[0].x, std::floor(hit.x / 100.0f) * 100.0f);
    EXPECT_EQ(boxes[0].z, std::floor(hit.z / 100.0f) * 100.0f);
    EXPECT_FLOAT_EQ(boxes[0].y, hit.y - 50.0f);

    // 7 + 7 grid lines and three axes.
    EXPECT_EQ(canvas.OfKind("line3d").size(), 17u);
}

TEST_F(PagesTest, RenderCountersInTheirPlaces)
{
    // vertices, faces, batches, dynamic vertices, faces and batches, then target, vertex-shader, vertex-constant,
    // pixel-shader, pixel-constant and texture changes.
    int32_t last[kRenderCounterCount] = {12500, 4200, 31, 1500, 500, 9, 4, 17, 230, 18, 95, 41};
    int32_t* savedCurrent = gManagerManager->renderCounters;
    int32_t* savedLast = gManagerManager->lastRenderCounters;
    // The page reads the counters of the last frame through this pointer, so a local array can
    // supply known values. The pointers are set back straight after the drawing, before the array
    // goes out of scope.
    gManagerManager->SetRenderCounters(savedCurrent, last);
    TRecordingCanvas canvas;
    Switch("info.render", 1);
    d->RenderManager();
    gManagerManager->SetRenderCounters(savedCurrent, savedLast);

    struct TExpected
    {
        float x, y;
        const char* text;
    };
    // Vertices and faces are shown in thousands, so 12500 appears as 12.5 and 500 as 0.5; batches
    // and changes are shown as they are. A slash separates shader changes from constant changes.
    for (const TExpected& e : {TExpected{50, 10, "RTT 4 Batches 31 v 12.5 f 4.2 tx 41"},
                               TExpected{50, 30, "dyn batches 9 v 1.5 f 0.5"},
                               TExpected{50, 50, "vs 17/230 ps 18/95"}})
    {
        const std::vector<TCanvasCall> found = canvas.Find("text", e.text);
        ASSERT_EQ(found.size(), 1u) << e.text;
        EXPECT_EQ(found[0].x, e.x);
        EXPECT_EQ(found[0].y, e.y);
    }
}

namespace
{
// A render target that owns nothing. Release counts instead of deleting, so the object can live on
// the stack and a test can check how often it was released.
class TTileTarget : public TRenderTarget
{
public:
    explicit TTileTarget(TTexture* t) : texture(t) {}
    TTexture* GetTexture() override { return texture; }
    void* Lock(int*, int) override { return nullptr; }
    void Unlock() override {}
    void Bind(TRenderTarget*, TRenderTarget*, TRenderTarget*, TRenderTarget*) override {}
    void Bind(TRenderTarget*) override {}
    void Release() override { ++releases; }
    TTexture* texture;
    int releases = 0;
};
}  // namespace

TEST_F(PagesTest, RenderTargetAndShadowMapTiles)
{
    // Only the addresses of these ints are used, to tell the tiles apart by texture. The target
    // called empty reports no texture at all.
    int textures[9];
    TTileTarget first(reinterpret_cast<TTexture*>(&textures[0])), third(reinterpret_cast<TTexture*>(&textures[2])),
        empty(nullptr);
    TRenderTarget* saved[kRenderTargetListSize];
    // The target list is global, so it is copied aside, cleared for the test and copied back after
    // drawing.
    memcpy(saved, gRenderManager->targets, sizeof(saved));
    memset(gRenderManager->targets, 0, sizeof(saved));
    gRenderManager->targets[0] = &empty;   // index 0 is not one of the renderers' targets
    gRenderManager->targets[1] = &first;
    // A target without a texture draws no tile but keeps its place: target 3 still appears in the
    // third slot, at x = 2 * 80 = 160.
    gRenderManager->targets[2] = &empty;
    gRenderManager->targets[3] = &third;
    TRecordingCanvas canvas;
    Switch("deferredrendering.debug", 1);
    Switch("shadow.debug", 1);
    d->RenderManager();   // no shadow maps: no shadow tiles
    // The shadow manager's targets: the shadow map and the two masks.
    TShadowManager* shadows = gShadowManagerObject;
    TTileTarget map(reinterpret_cast<TTexture*>(&textures[6])), mask0(reinterpret_cast<TTexture*>(&textures[7])),
        mask1(reinterpret_cast<TTexture*>(&textures[8]));
    shadows->shadowMap = &map;
    shadows->masks[0] = &mask0;
    shadows->masks[1] = &mask1;
    // Until this flag is set, the shadow manager counts as having no maps. It is cleared again,
    // and the pointers with it, because the targets are local to this test.
    shadows->targetsCreated = 1;
    d->RenderManager();
    shadows->targetsCreated = 0;
    shadows->shadowMap = shadows->masks[0] = shadows->masks[1] = nullptr;
    memcpy(gRenderManager->targets, saved, sizeof(saved));

    const std::vector<TCanvasCall> images = canvas.OfKind("image");
    // The first frame gives the two render target tiles, the second the same two and then the
    // three shadow tiles. The former measure a tenth of the screen each way, 80 by 60, the latter
    // three tenths, 240 by 180, and both rows stand on the bottom edge.
    ASSERT_EQ(images.size(), 2u + 2u + 3u);
    struct TTile
    {
        void* texture;
        float left, top, right, bottom;
    };
    const TTile expected[7] = {{&textures[0], 0, 540, 80, 600},     {&textures[2], 160, 540, 240, 600},
                               {&textures[0], 0, 540, 80, 600},     {&textures[2], 160, 540, 240, 600},
                               {&textures[6], 0, 420, 240, 600},    {&textures[7], 240, 420, 480, 600},
                               {&textures[8], 480, 420, 720, 600}};
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(images[i].texture, expected[i].texture) << i;
        EXPECT_FLOAT_EQ(images[i].x, expected[i].left) << i;
        EXPECT_FLOAT_EQ(images[i].y, expected[i].top) << i;
        EXPECT_FLOAT_EQ(images[i].x1, expected[i].right) << i;
        EXPECT_FLOAT_EQ(images[i].y1, expected[i].bottom) << i;
    }
}

// A shader manager holding the two shaders render.wireframe switches (no device objects).
class TWireframeShader : public TShader
{
public:
    // Setting the name is all that is needed here: the lookup goes by name, and the defines under
    // test are kept by the base class.
    explicit TWireframeShader(const char* shaderName) { name = TName(shaderName); }
    void Begin(TRenderObject*, const TVertexFormat*, TMaterial*) override {}
    void End() override {}
};
class TWireframeShaders : public TShaderManager
{
public:
    int GetShaderCount() override { return 2; }
    TShader* GetShader(int index) override { return index ? &forward : &gbuffer; }
    TShader* CreateShader(TName) override { return nullptr; }
    TShader* FindShader(TName shaderName) override
    {
        for (TShader* shader : {static_cast<TShader*>(&gbuffer), static_cast<TShader*>(&forward)})
            if (shader->name == shaderName)
                return shader;
        return nullptr;
    }
    int GetGlobalParameterCount() override { return 0; }
    TShaderParameter* GetGlobalParameter(int) override { return nullptr; }
    TShaderParameter* FindGlobalParameter(TName) override { return nullptr; }
    void ApplyGlobalParameters() override {}
    void Rebuild() override {}
    void DropClearedTextures() override {}
    TWireframeShader gbuffer{"Shader_deferredrendering_gbuffer"};
    TWireframeShader forward{"Shader_forwardrendering_light_directional"};
};

TEST_F(PagesTest, RenderVariablesReachTheRenderManager)
{
    TWireframeShaders shaders;
    TShaderManager* savedShaders = gShaderManager;
    gShaderManager = &shaders;
    const uint32_t savedFlags = gRenderManager->frameClearFlags;
    TRenderTarget* savedTexture = gRenderManager->pipelineTexture;
    // Starting from 6, with the lowest bit clear, shows that the wireframe switch adds that bit
    // and leaves the others alone, giving 7.
    gRenderManager->frameClearFlags = 6;
    gCommandManager->ExecuteLine("set renderpipeline.debug 1");
    EXPECT_EQ(gRenderManager->recording, 1);
    // Leaving the debug mode must release the view's texture exactly once and clear the pointer to
    // it. The target counts its releases, so both can be checked.
    TTileTarget view(nullptr);
    gRenderManager->pipelineTexture = &view;
    gCommandManager->ExecuteLine("set renderpipeline.debug 0");
    EXPECT_EQ(gRenderManager->recording, 0);
    EXPECT_EQ(gRenderManager->pipelineTexture, nullptr);
    EXPECT_EQ(view.releases, 1);
    // The wireframe define reaches both shaders the effects name.
    gCommandManager->ExecuteLine("set render.wireframe 1");
    EXPECT_EQ(gRenderManager->frameClearFlags, 7u);
    EXPECT_STREQ(shaders.gbuffer.GetDefinesKey().GetString(), "Wireframe=1|");
    EXPECT_STREQ(shaders.forward.GetDefinesKey().GetString(), "Wireframe=1|");
    // The flags are put back to 6 before switching off. Clearing the lowest bit leaves 6, whereas
    // flipping it would give 7.
    gRenderManager->frameClearFlags = 6;
    gCommandManager->ExecuteLine("set render.wireframe 0");
    EXPECT_EQ(gRenderManager->frameClearFlags, 6u);
    EXPECT_TRUE(shaders.gbuffer.GetDefinesKey().IsEmpty());
    EXPECT_TRUE(shaders.forward.GetDefinesKey().IsEmpty());
    gRenderManager->frameClearFlags = savedFlags;
    gRenderManager->pipelineTexture = savedTexture;
    gShaderManager = savedShaders;
}

// While right Ctrl is held, Down raises and Up lowers the pipeline view's scroll offset, a row a press and
// never below the first step.
TEST_F(PagesTest, RightCtrlWithUpAndDownScrollsThePipelineView)
{
    TRecordingCanvas canvas;
    const int savedRecording = gRenderManager->recording;
    // Offset and recording belong to the global render manager. Recording is set by hand, since
    // Switch only changes the value of the variable.
    gRenderManager->scrollOffset = 0;
    gRenderManager->recording = 1;
    Switch("renderpipeline.debug", 1);
    TInput* ctrl = gInputManager->FindInput(TName("RCtrl"));
    TInput* up = gInputManager->FindInput(TName("Up"));
    TInput* down = gInputManager->FindInput(TName("Down"));
    ASSERT_TRUE(ctrl && up && down);
    // Runs one frame with at most one key newly pressed and returns the resulting offset. Ctrl is
    // set through its value, as a held key, while Up and Down get the top bit of their state,
    // which marks a press; the key not named is cleared.
    auto frame = [&](bool ctrlHeld, TInput* pressed) {
        ctrl->value = ctrlHeld ? 1.0f : 0.0f;
        for (TInput* key : {up, down})
            key->state = key == pressed ? 0x80000000u : 0u;
        d->RenderManager();
        return gRenderManager->scrollOffset;
    };
    EXPECT_EQ(frame(true, down), 1);
    EXPECT_EQ(frame(true, down), 2);
    EXPECT_EQ(frame(true, nullptr), 2) << "held keys do not repeat the step";
    EXPECT_EQ(frame(false, down), 2) << "without right Ctrl the keys do not scroll";
    EXPECT_EQ(frame(true, up), 1);
    EXPECT_EQ(frame(true, up), 0);
    EXPECT_EQ(frame(true, up), 0);
    // These are the real inputs of the global input manager, so they are released before the next
    // test.
    ctrl->value = 0.0f;
    up->state = down->state = 0;
    gRenderManager->recording = savedRecording;
}

// Four lights cover the cases: a directional light with all its figures set, a point light without
// a render camera, a spot light with its two cones, and a spot light disabled by its light set,
// which is listed but has no volume.
TEST_F(PagesTest, LightListAndVolumes)
{
    TNode lightNodes[4];
    TLight lights[4];
    TLightSet disabled{};   // not active
    const char* names[4] = {"sun", "lamp", "torch", "off"};
    for (int i = 0; i < 4; ++i)
    {
        lightNodes[i].name = TName(names[i]);
        lightNodes[i].flags &= ~kNodeDeferredUpdate;
        lightNodes[i].AddObject(&lights[i]);
    }
    lights[0].type = kLightDirectional;
    // The colour is printed as alpha, red, green and blue in hex. Red 1 gives ff and green 0.5
    // gives 127.5, rounded up to 80 in hex, so the text reads ffff8000.
    lights[0].colorGroup[1][0] = 1.0f, lights[0].colorGroup[1][1] = 0.5f, lights[0].colorGroup[1][3] = 1.0f;
    lights[0].range = 12.5f, lights[0].power = 2.0f, lights[0].intensity = 0.75f, lights[0].castsShadow = 1;
    lights[0].group188[2][1] = 0.002f, lights[0].group188[2][2] = 80.0f, lights[0].group188[2][3] = 3.0f;
    lights[1].type = kLightPoint;   // no render camera: listed, no volume
    lights[2].type = kLightSpot;
    lights[2].range = 10.0f;
    lights[2].coneAngles[0] = 0.5f, lights[2].coneAngles[1] = 0.2f;
    lights[3].type = kLightSpot;
    lights[3].pSettings = &disabled;
    const int savedCount = gLightManager->lightCount;
    // Setting the count to 0 leaves just these four in the list, in the order they are added. It
    // is put back right after drawing, as the lights are local to this test.
    gLightManager->lightCount = 0;
    for (TLight& light : lights)
        gLightManager->AddLight(&light);
    TRecordingCanvas canvas;
    Switch("lights.debug", 1);
    d->RenderManager();
    gLightManager->lightCount = savedCount;
    for (int i = 0; i < 4; ++i)
        lightNodes[i].DeleteObject(&lights[i]);

    const std::vector<TCanvasCall> texts = canvas.OfKind("text");
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, std::string("sun(") + lightNodes[0].GetPath() +
                                 ") directional colffff8000 rng12.5 pow2.00 int0.75 sh1 shb0.002 shrng80.0 shspl3");
    EXPECT_EQ(texts[0].x, 800.0f - 1000.0f);   // the canvas width less 1000
    EXPECT_EQ(texts[0].font, "Arial 10");
    EXPECT_EQ(texts[3].y, 260.0f);
    EXPECT_EQ(texts[2].color[0], 1.0f);   // white
    EXPECT_EQ(texts[3].color[0], 0.0f);   // blue: disabled
    EXPECT_NE(texts[1].text.find(" point "), std::string::npos);

    // The sun's four double arrows along its forward axis, then the torch's double arrow; nothing else has arrows.
    const std::vector<TCanvasCall> arrows = canvas.OfKind("arrow");
    // A double arrow is recorded as two barbs with opposite side vectors. The sun's four make
    // entries 0 to 7, and the torch's one makes entries 8 and 9.
    ASSERT_EQ(arrows.size(), 10u);
    EXPECT_EQ(arrows[0].z, -1.0f);
    EXPECT_EQ(arrows[0].z1, 1.0f);
    EXPECT_EQ(arrows[0].side.x, 1.0f);
    EXPECT_EQ(arrows[1].side.x, -1.0f);
    EXPECT_FLOAT_EQ(arrows[0].widthFactor, 0.3f);
    EXPECT_FLOAT_EQ(arrows[2].y, -0.3f);
    EXPECT_FLOAT_EQ(arrows[2].widthFactor, 0.2f);
    EXPECT_FLOAT_EQ(arrows[8].z1, 1.8f);
    EXPECT_FLOAT_EQ(arrows[8].head, 0.25f);
    EXPECT_EQ(arrows[8].side.y, 1.0f);
    EXPECT_EQ(arrows[9].side.y, -1.0f);
    // The torch: four outer lines, then two circles of 73 segments for each cone.
    const std::vector<TCanvasCall> lines = canvas.OfKind("line3d");
    // Each circle has 73 segments: entries 4 to 76 are the outer cone at distance 1.3, the next 73
    // the outer cone at the range of 10, and from 4 + 146 on comes the inner cone.
    ASSERT_EQ(lines.size(), 4u + 4u * 73u);
    const float outer = std::tan(0.5f);
    EXPECT_FLOAT_EQ(lines[0].x1, 1.3f * outer);
    EXPECT_FLOAT_EQ(lines[0].z1, 1.3f);
    EXPECT_FLOAT_EQ(lines[4].x, 1.3f * outer);   // the outer circle at 1.3 starts on the right axis
    EXPECT_FLOAT_EQ(lines[4 + 73].x, 10.0f * outer);
    EXPECT_EQ(lines[4 + 73].color[0], 0.5f);     // grey at the range
    // The second cone angle is taken off the first, so the inner cone has 0.5 - 0.2 = 0.3 radians.
    // The last check below follows from 73 steps of 5 degrees, which end at 365, 5 degrees past
    // the start.
    EXPECT_FLOAT_EQ(lines[4 + 146].x, 1.3f * std::tan(0.3f));
    // The circle runs from 0 to 365 degrees.
    EXPECT_FLOAT_EQ(lines[4 + 72].x1, 1.3f * outer * std::cos(5.0f * 3.14159265f / 180.0f));
}

TEST_F(PagesTest, SkeletonJointsAndTheirNamesNearTheCamera)
{
    // The skeleton manager keeps whatever is created here in its lists, so the old lengths are
    // noted and restored at the end.
    const int counts[3] = {gSkeletonManager->data.GetCount(), gSkeletonManager->poses.GetCount(),
                           gSkeletonManager->skeletons.GetCount()};
    TSkeletonData* data = gSkeletonManager->CreateSkeletonData(TName("rig"));
    TSkeletonPose* pose = gSkeletonManager->CreatePose(TName("rig pose"));
    TSkeleton* skeleton = gSkeletonManager->CreateSkeleton();
    data->jointCount = 3;
    data->joints[0].name = TName("hip");
    // The name contains format directives on purpose: treating it as a format string would change
    // the text or write to memory, so it has to be passed on as plain text.
    data->joints[1].name = TName("knee %s %n");   // drawn as it stands
    data->joints[1].parent = 0;
    data->joints[2].parent = 1;                  // no name: no text
    TMatrix published[3] = {TMatrix::cIdentity, TMatrix::cIdentity, TMatrix::cIdentity};
    published[1].m[3][1] = 1.0f;
    published[2].m[3][1] = 2.0f;
    pose->jointCount = 3;
    // The pose merely points at this local array, so the pointer is cleared before the test ends.
    pose->publishedSkeleton = published;
    skeleton->pSkeletonData = data;
    skeleton->pSkeletonPose = pose;
    TNode node;
    node.flags &= ~kNodeDeferredUpdate;
    node.AddObject(skeleton);
    TMatrix place = TMatrix::cIdentity;
    place.m[3][0] = 5, place.m[3][2] = 3;   // 10 units from the camera at (5, 2, -7)
    node.SetWorldMatrix(place, gNodeForceUpdate);

    TRecordingCanvas canvas;
    Switch("skeleton.debug", 1);
    d->RenderManager();
    // Level 1 draws a line and a set of axes for each of the three joints, without names. Level 2
    // adds the names, and the joint without one is skipped, which leaves two.
    EXPECT_EQ(canvas.OfKind("line3d").size(), 3u);
    EXPECT_EQ(canvas.OfKind("axes").size(), 3u);
    EXPECT_TRUE(canvas.OfKind("text3d").empty());

    canvas.calls.clear();
    Switch("skeleton.debug", 2);
    d->RenderManager();
    const std::vector<TCanvasCall> names = canvas.OfKind("text3d");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].text, "hip");
    EXPECT_EQ(names[1].text, "knee %s %n");
    EXPECT_EQ(names[1].x, 5.0f);
    EXPECT_EQ(names[1].y, 1.0f);
    EXPECT_EQ(names[1].color[2], 1.0f);
    EXPECT_EQ(names[1].alignment, kOverlayAlignLeft);
    // The line of the knee goes to the hip.
    EXPECT_EQ(canvas.OfKind("line3d")[1].y1, 0.0f);

    canvas.calls.clear();
    // The camera is 2 units higher, so the distances are sqrt(4 + 100), about 10.2, before and
    // sqrt(4 + 441), about 21.1, now. The names vanish with distance, while the axes stay.
    place.m[3][2] = 14;   // 21 units away
    node.SetWorldMatrix(place, gNodeForceUpdate);
    d->RenderManager();
    EXPECT_TRUE(canvas.OfKind("text3d").empty());
    EXPECT_EQ(canvas.OfKind("axes").size(), 3u);

    node.DeleteObject(skeleton);
    pose->publishedSkeleton = nullptr;
    gSkeletonManager->skeletons.SetCount(counts[2]);
    gSkeletonManager->poses.SetCount(counts[1]);
    gSkeletonManager->data.SetCount(counts[0]);
}

// With an identity view-projection the expected pixels can be worked out by hand: the lamp at x =
// 0.25, y = 0 lands on (0.25 + 1) * 400 = 500 across and on 300, the middle, down.
TEST_F(PagesTest, PointLightMarkerAroundItsScreenPosition)
{
    TNode lampNode;
    TLight lamp;
    lampNode.name = TName("lamp");
    lampNode.flags &= ~kNodeDeferredUpdate;
    lampNode.AddObject(&lamp);
    lamp.type = kLightPoint;
    lamp.range = 4.0f;
    TMatrix at = TMatrix::cIdentity;
    at.m[3][0] = 0.25f, at.m[3][2] = 0.5f;
    lampNode.SetWorldMatrix(at, gNodeForceUpdate);
    // A render camera whose view-projection keeps points as they are: screen x = (x + 1) * 400, depth = z.
    __SetCameraDeviceSize(800, 600);
    cameras.SetRenderCamera(&camera[0]);
    camera[0].viewProjection = TMatrix::cIdentity;
    const int savedCount = gLightManager->lightCount;
    gLightManager->lightCount = 0;
    gLightManager->AddLight(&lamp);
    TRecordingCanvas canvas;
    Switch("lights.debug", 1);
    d->RenderManager();
    // The shapes of the first frame are copied out here, because the canvas is cleared before the
    // second one.
    const std::vector<TCanvasCall> circles = canvas.OfKind("circle"), lines = canvas.OfKind("line");
    at.m[3][2] = 1.5f;   // at depth 1.5: no marker
    lampNode.SetWorldMatrix(at, gNodeForceUpdate);
    canvas.calls.clear();
    d->RenderManager();
    const size_t farMarks = canvas.OfKind("circle").size() + canvas.OfKind("line").size();
    // Everything global is put back before the first ASSERT, so a failed check cannot leave the
    // local lamp registered.
    gLightManager->lightCount = savedCount;
    cameras.SetRenderCamera(nullptr);
    lampNode.DeleteObject(&lamp);

    ASSERT_EQ(circles.size(), 2u);
    EXPECT_EQ(circles[0].x, 500.0f);
    EXPECT_EQ(circles[0].y, 300.0f);
    EXPECT_EQ(circles[0].x1, 4.0f);
    // The grey circle reaches the projection of the point a range along the camera's right axis.
    const TMatrix& eye = camera[0].GetWorldMatrix();
    // This is the range of 4 along the camera's right axis, scaled to pixels by half the width and
    // half the height. Screen y runs downwards, hence the minus sign, and the difference in depth
    // counts towards the length as well.
    const float dx = 4.0f * eye.m[0][0] * 400.0f, dy = -4.0f * eye.m[0][1] * 300.0f, dz = 4.0f * eye.m[0][2];
    EXPECT_FLOAT_EQ(circles[1].x1, std::sqrt(dx * dx + dy * dy + dz * dz));
    EXPECT_EQ(circles[1].color[0], 0.5f);
    // Four straight marks and four diagonals. The left one runs from 500 - 4 = 496 to 500 - 9 =
    // 491, so it starts at the edge of the small circle of radius 4.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].x, 496.0f);   // left: from 4 to 9 pixels
    EXPECT_EQ(lines[0].x1, 491.0f);
    EXPECT_EQ(lines[7].x1, 506.0f);   // the last diagonal ends 6 pixels right and down
    EXPECT_EQ(lines[7].y1, 306.0f);
    EXPECT_EQ(farMarks, 0u);
}

TEST_F(PagesTest, TrafficRowsAndRatesOfShownRowsOnly)
{
    // The handler's answer to IsActive decides whether its message gets a row, so one active and
    // one inactive handler are enough for both cases.
    class THandler : public TMultiPlayerMessageHandler
    {
    public:
        explicit THandler(int on) : active(on) {}
        int IsActive() override { return active; }
        int active;
    } shown(1), hidden(0);
    TMultiPlayerInfo info{};
    // The last two groups are the accumulators and the rates. The 20000 bytes are divided by 1024
    // and shown as 19.5 kb, while 300 is small enough to stay in bytes.
    info.messages[2] = {{}, &shown, 24, "move", 10, 20000, 3, 300, {4, 40, 6, 60}, {1, 2, 3, 4}};
    info.messages[5] = {{}, &hidden, 8, "idle", 0, 0, 0, 0, {7, 7, 7, 7}, {}};
    gMultiPlayerInfo = &info;
    TRecordingCanvas canvas;
    Switch("info.multiplayer.traffic", 1);

    // The update time lies far in the future, so this frame draws the row with the old rates and
    // must leave them as they are.
    d->trafficUpdateTime = 1e9f;   // no rate update due
    d->RenderManager();
    EXPECT_EQ(canvas.Find("text", "move:2")[0].y, 125.0f);
    EXPECT_TRUE(canvas.Find("text", "idle:5").empty());
    EXPECT_EQ(canvas.Find("text", "19.5 kb")[0].x, 590.0f);
    EXPECT_EQ(canvas.Find("text", "300 b")[0].x, 745.0f);
    EXPECT_EQ(info.messages[2].rate[0], 1.0f);
    EXPECT_EQ(canvas.OfKind("line").size(), 4u);
    EXPECT_EQ(canvas.OfKind("line")[0].y1, 2660.0f);

    // Now the last update lies far in the past and new rates are due. The elapsed time is so long
    // that the accumulated 4 yields a rate between 0 and 1. The shown row's accumulator starts
    // again at 0, while the hidden row keeps its 7.
    d->trafficUpdateTime = -1000.0f;
    d->RenderManager();
    gMultiPlayerInfo = nullptr;
    EXPECT_GT(info.messages[2].rate[0], 0.0f);
    EXPECT_LT(info.messages[2].rate[0], 1.0f);
    EXPECT_EQ(info.messages[2].accumulator[0], 0.0f);
    EXPECT_EQ(info.messages[5].accumulator[0], 7.0f);
}

TEST_F(PagesTest, PropPoolColoursAndCounts)
{
    const int before = gPropManager->pools.GetCount();
    // Three pools are added behind those already there, and the old count is restored after
    // drawing. Row numbers and positions are therefore reckoned from before.
    gPropManager->pools.SetCount(before + 3);
    struct TPool
    {
        const char* name;
        int stored, free, inView;
    } pools[3] = {{"barn", 3, 1, 0}, {"", 4, 0, 4}, {"tree", 5, 2, 1}};
    for (int i = 0; i < 3; ++i)
    {
        TPropDataPool* pool = gPropManager->pools[before + i];
        pool->name = pools[i].name[0] ? TName(pools[i].name) : TName();
        // Despite its name this field matters here: the page shows it less the free count, so barn
        // gives 3 - 1 = 2 and tree 5 - 2 = 3.
        pool->unused4192 = pools[i].stored;
        pool->freeCount = pools[i].free;
        pool->inViewCount = pools[i].inView;
    }
    TRecordingCanvas canvas;
    Switch("info.prop", 1);
    d->RenderManager();
    gPropManager->pools.SetCount(before);

    // Collects the texts of one pool by their height, 9 pixels a row from 75: the label with the
    // index and name, then three numbers.
    const auto row = [&](int i) {
        std::vector<TCanvasCall> found;
        for (const TCanvasCall& call : canvas.OfKind("text"))
            if (call.y == 75.0f + 9.0f * float(before + i))
                found.push_back(call);
        return found;
    };
    const std::vector<TCanvasCall> barn = row(0), unnamed = row(1), tree = row(2);
    ASSERT_EQ(barn.size(), 4u);
    EXPECT_EQ(barn[0].text, std::to_string(before) + " barn");
    EXPECT_EQ(barn[0].font, "Arial 10");
    EXPECT_EQ(barn[1].text, "2");
    EXPECT_EQ(barn[1].x, 160.0f);
    EXPECT_EQ(barn[3].x, 210.0f);
    EXPECT_EQ(barn[0].color[2], 0.0f);   // none in view: black, over blue
    ASSERT_EQ(unnamed.size(), 4u);
    EXPECT_EQ(unnamed[0].text, std::to_string(before + 1) + " ");
    EXPECT_EQ(unnamed[0].color[0], 0.0f);   // all in view: blue
    EXPECT_EQ(unnamed[0].color[2], 1.0f);
    ASSERT_EQ(tree.size(), 4u);
    EXPECT_EQ(tree[1].text, "3");
    // A pool that is partly in view gets neither black nor blue. Its colour alternates with the
    // row number, 1.0 on odd rows and 0.627 on even ones, so the expected value depends on how
    // many pools were there before.
    EXPECT_NEAR(tree[0].color[0], (before + 2) % 2 ? 1.0f : 0.627f, 1e-6);
}

TEST(FormatSize, Units)
{
    EXPECT_STREQ(__FormatSize(9999.0f), "9999 b");
    EXPECT_STREQ(__FormatSize(10000.0f), "9.8 kb");
    EXPECT_STREQ(__FormatSize(9999999.0f), "9765.6 kb");
    EXPECT_STREQ(__FormatSize(10000000.0f), "9.54 Mb");
}
}  // namespace
