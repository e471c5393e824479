// The game frame on the game's own systems: the steps of a frame with and without game time, the
// auto-save timer, the time skip, the figures a multiplayer host and a client update, the input
// handler's showroom key, menu and exit, the moves between a machine and the figure, pausing, the
// overlays and the worker step.

#include <cstring>

#include "directx/render/canvas_fixture.h"
#include "directx/render/dxtexture.h"
#include "directx/render/dxviewport.h"
#include "engine/render/canvas.h"
#include "engine/render/texture.h"
#include "engine/render/viewport.h"
#include "engine/system/command.h"
#include "farm/gamelogic/font_recorder.h"
#include "farm/gamelogic/frame/frame_fixture.h"
#include "farm/gamelogic/persist_fixture.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "network/multiplayer/multiplayer_fixture.h"
#include "ux/ux.services.h"

namespace
{
// Profile labels a frame must count whether or not game time passes: the first test expects one
// call for each after a frame of 0 s and two after a further frame of 0.02 s.
const char* const kStepsWithoutGameTime[] = {"Update",      "Game",
                                             "MachinerySystem", "GameLandSystem",
                                             "AdminSystem", "AchievementSystem",
                                             "PlaceableObjectSystem", "AISystem"};
// Labels that must be missing altogether after a frame of 0 s, not merely uncounted. They appear
// with one call once a frame brings game time, so they trail the list above by one.
const char* const kStepsOfGameTime[] = {"TradeSystem", "VehicleConnector", "ExtensionAttachment", "MachineAction",
                                        "AnimalControl", "GameDoors", "ShowRoom", "UpgradeRoom",
                                        "DayTime", "VehicleAndExtensionUpdates"};

class GameFrameTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The keys exist before a test runs its first frame. The showroom test asks for "O" again
        // and drives the object it gets back.
        for (const char* name : {"F3", "Q", "O"})
            Input(name);
    }
};

TEST_F(GameFrameTest, AFrameWithoutGameTimeStopsBeforeTheTradeAndTheMachines)
{
    TGameVehicle* v = Vehicle(0, 0);  // in the active list
    // A countdown that a vehicle update lowers by one: it must still be 3 after the frame of 0 s
    // and 2 after the frame of 0.02 s.
    v->AppearanceFrames = 3;
    g->interaction.kind = 12;  // a pending interaction
    const float clock = g->status.gametime;
    g->UpdateManager(0.0f);
    for (const char* label : kStepsWithoutGameTime)
    {
        // The presence check is an ASSERT, so a missing label ends the test with its name before
        // the counter is read through the returned pointer.
        ASSERT_TRUE(HasLabel(g, label)) << label;
        EXPECT_EQ(g->profile.Get(label)->calls, 1u) << label;
    }
    for (const char* label : kStepsOfGameTime)
        EXPECT_FALSE(HasLabel(g, label)) << label;
    EXPECT_EQ(g->interaction.kind, 12) << "the interaction waits for game time";
    EXPECT_EQ(v->AppearanceFrames, 3) << "no vehicle update";
    // Exact equality is meant here: a frame of 0 s may not move the clock by even a rounding
    // error.
    EXPECT_EQ(g->status.gametime, clock);

    // With game time the rest of the frame runs.
    g->UpdateManager(0.02f);
    for (const char* label : kStepsWithoutGameTime)
        EXPECT_EQ(g->profile.Get(label)->calls, 2u) << label;
    for (const char* label : kStepsOfGameTime)
    {
        ASSERT_TRUE(HasLabel(g, label)) << label;
        EXPECT_EQ(g->profile.Get(label)->calls, 1u) << label;
    }
    EXPECT_EQ(g->interaction.kind, 0) << "carried out";
    EXPECT_EQ(v->AppearanceFrames, 2) << "the vehicle updated once";
    EXPECT_GT(g->status.gametime, clock);
}

// The selected profile's playing time grows by the game time of each frame in which the clock runs.
TEST_F(GameFrameTest, FramesWithGameTimeAddToTheProfilesPlayingTime)
{
    persist_test::TScratchProfiles profiles;
    ASSERT_EQ(profiles.Initialize(), 0);
    ASSERT_EQ(profiles.Add(u"Anna"), 0);
    auto* profile = dynamic_cast<TFarmPlayerProfile*>(profiles.Manager().GetSelectedProfile());
    // The cast gives null when the selected profile is of another type; the test stops here
    // instead of reading through it.
    ASSERT_NE(profile, nullptr);
    // The starting value is kept rather than taken as zero, so the test checks only what the
    // frames add.
    const int64_t start = profile->reserved;
    g->UpdateManager(0.0f);
    EXPECT_EQ(profile->reserved, start);
    g->UpdateManager(2.0f);
    g->UpdateManager(0.5f);
    // The expected value goes through the same tick conversion as a file time instead of a
    // written-out tick count. The frames add 2.0 + 0.5 = 2.5 s, and all three numbers are exact in
    // binary, so the comparison can be exact too.
    TFileTime expected{uint64_t(start)};
    expected.AddSeconds(2.5f);
    EXPECT_EQ(uint64_t(profile->reserved), expected.ticks);
}

// Brings the timer to one second below its limit, shows that three states hold it there, then lets
// one more frame trigger the save. The setting is in minutes: 5 gives 5 * 60 = 300 frames of one
// second.
TEST_F(GameFrameTest, AutoSaveCountsOnlyRunningGameTimeOutsideMenuAndTutorial)
{
    TDeferredVariable interval("autosave_time");
    interval.SetInt(5);
    // The timer's own frame length is set to the same second that frames() passes in, so both
    // sources of time agree.
    timer.scaledFrameTime = 1.0f;
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i)
            g->UpdateManager(1.0f);
    };
    frames(299);
    EXPECT_FLOAT_EQ(g->autoSaveTime, 299.0f);
    // The count stands at 299, so a single frame counted in the menu would reach 300, save and
    // reset it. The check for 299 further down therefore catches even one wrongly counted frame
    // out of the 150.
    gUIMain.menuScreen = 1;
    frames(50);
    gUIMain.menuScreen = 0;
    {
        // The tutorial lasts as long as this object; the inner block ends it before the next state
        // is tried.
        TRunningTutorial tutorial;
        frames(50);
    }
    gGame.state = kGameStateNone;
    frames(50);
    gGame.state = kGameStateRunning;
    EXPECT_FLOAT_EQ(g->autoSaveTime, 299.0f) << "no time counted in the menu, a tutorial or without a game";
    // Emptied just before the deciding frame, so the line expected below can only come from that
    // frame.
    ClearHudLog();
    frames(1);
    // The count returns to zero although the save fails, so a failing save is tried again after a
    // full interval and not on every frame.
    EXPECT_EQ(g->autoSaveTime, 0.0f) << "saved (without a profile the save fails and says so)";
    EXPECT_EQ(HudLogLines(), std::vector<std::u16string>{u"locaMsgSaveGameFailed"});

    interval.SetInt(0);
    // 400 frames are well past the 300 that triggered a save before, so a count of zero shows that
    // an interval of 0 switches the timer off.
    frames(400);
    EXPECT_FLOAT_EQ(g->autoSaveTime, 0.0f) << "no auto-save";
    ClearHudLog();
    interval.SetInt(5);
}

// The clock is in minutes, and a third of a second moves it by 60 of them, that is 180 a second.
// The skip must land exactly on the target hour, clear the request to -1 and leave the day alone.
TEST_F(GameFrameTest, TimeSkipRunsBackToTheTargetHour)
{
    g->status.gametime = 14 * 60.0f;
    g->status.gametimeday = 3;
    g->timeSkipHour = 9;
    g->UpdateManager(1.0f / 3.0f);
    // 840 - 60 = 780. The tolerance leaves room for the minutes the clock adds by itself in the
    // same frame.
    EXPECT_NEAR(g->status.gametime, 13 * 60.0f, 0.05f);
    int frames = 1;
    // The bound of 10 keeps a skip that never finishes from hanging the test; the count starts at
    // 1 for the frame already run.
    for (; frames < 10 && g->timeSkipHour != -1; ++frames)
        g->UpdateManager(1.0f / 3.0f);
    // Frames one to five take off 300 minutes, but the clock's own advance leaves a small rest
    // above 540. The sixth frame covers that rest and stops on the hour.
    EXPECT_EQ(frames, 6);  // five hours at one hour a frame, the clock's own minutes on top
    EXPECT_EQ(g->status.gametime, 9 * 60.0f);
    EXPECT_EQ(g->timeSkipHour, -1);
    EXPECT_EQ(g->status.gametimeday, 3);

    // Upward, and a target of 0 never runs.
    g->timeSkipHour = 11;
    // A full second would cover 180 minutes and only 120 are left, so the step has to be cut off
    // at the target.
    g->UpdateManager(1.0f);
    EXPECT_EQ(g->status.gametime, 11 * 60.0f);
    g->timeSkipHour = 0;
    g->UpdateManager(1.0f);
    // Only the ordinary advance of the clock is allowed; the request stays at 0 instead of turning
    // into -1.
    EXPECT_NEAR(g->status.gametime, 11 * 60.0f, 0.1f);
    EXPECT_EQ(g->timeSkipHour, 0);
}

// The figures a frame updates: each figure's update forgets the machine it targeted.
TEST_F(GameFrameTest, AMultiplayerClientUpdatesOnlyItsFigureAndTheHostAll)
{
    for (int i = 0; i < 3; ++i)
        Figure(float(i) * 3.0f, 10.0f);
    TGameVehicle* marker = Vehicle(20, 20);
    // Arms the check: each figure gets a target that its own update will clear, so a null pointer
    // afterwards marks an updated figure.
    auto target = [&] {
        for (int i = 0; i < 3; ++i)
            FigureAt(i)->pVehicle = marker;
    };
    auto updated = [&](int i) { return FigureAt(i)->pVehicle == nullptr; };
    TRawServer server;
    gMultiPlayerManager->clientHost = &server.record;
    // A local id of 2 makes this side a client, and the id 0 used further down makes it the host.
    // pPlayer is moved along with the id so that both name the same figure.
    gMultiPlayerManager->localPlayerId = 2;
    g->pPlayer = g->aFPPlayer[2];
    target();
    g->UpdateManager(0.1f);
    EXPECT_TRUE(updated(2));
    EXPECT_FALSE(updated(0));
    EXPECT_FALSE(updated(1));

    gMultiPlayerManager->localPlayerId = 0;
    g->pPlayer = g->aFPPlayer[0];
    // Armed again because the client's frame has already cleared the target of figure 2.
    target();
    g->UpdateManager(0.1f);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(updated(i)) << i;
}

TEST_F(GameFrameTest, TheShowroomKeyActsOnRelease)
{
    g->aShowRoom.SetCount(1);
    TCamera showCamera;
    gShowRoom.ready = 1;
    gShowRoom.pCamera = &showCamera;
    TFrameTestInput* keyO = Input("O");
    keyO->pressed = true;
    keyO->value = 1.0f;
    g->OnInput(0.016f);
    EXPECT_EQ(gShowRoom.active, 0) << "held: nothing yet";
    keyO->pressed = false;
    // Nothing resets this flag between calls, so each later OnInput sees another release. That is
    // why the next call opens the showroom and the one after it leaves again.
    keyO->released = true;
    keyO->value = 0.0f;
    g->OnInput(0.016f);
    EXPECT_EQ(gShowRoom.active, 1);
    g->OnInput(0.016f);
    EXPECT_EQ(gShowRoom.active, 0) << "released again: left";

    // Not while a tutorial runs; nothing at all while paused.
    {
        // The release is still pending here, so it is the tutorial that keeps the showroom closed.
        TRunningTutorial tutorial;
        g->OnInput(0.016f);
        EXPECT_EQ(gShowRoom.active, 0);
    }
    gGame.paused = 1;
    g->OnInput(0.016f);
    EXPECT_EQ(gShowRoom.active, 0);
    gShowRoom.ready = 0;
    // The camera is a local of this test while gShowRoom lives on, so the pointer must not outlast
    // it.
    gShowRoom.pCamera = nullptr;
}

TEST_F(GameFrameTest, EscOpensTheMenuAndLeavingTheMachineFollowsTheTutorial)
{
    TFrameTestInput* esc = Input("FrameTest.Esc");
    TFrameTestInput* exitKey = Input("FrameTest.ExitVehicle");
    // The menu key is read from slot 5 of aInput and the exit key through action 1, so the test
    // plugs its own inputs into those places.
    g->aInput[5] = esc;
    g->aAction[1] = ActionOf("FrameTest.ExitVehicle", exitKey);
    esc->pressed = true;
    g->OnInput(0.016f);
    EXPECT_EQ(gUIMain.menuScreen, 1);
    EXPECT_EQ(gGame.paused, 1) << "the menu pauses the game";
    HideMenuScreen();
    EXPECT_EQ(gGame.paused, 0);
    // Without this the next OnInput would see Esc pressed again and bring the menu back.
    esc->pressed = false;

    TFPPlayer* figure = Figure(5, 5);
    TGameVehicle* v = Vehicle(0, 0);
    Proxy(v);
    ASSERT_EQ(g->SelectVehicle(0, 1, 1), 0);
    exitKey->pressed = true;
    {
        // A stage that is not a machine interaction keeps the player in; an interaction stage lets
        // the player out.
        TRunningTutorial tutorial;
        g->OnInput(0.016f);
        EXPECT_EQ(static_cast<void*>(g->pVehicle), static_cast<void*>(v));
        // A refused exit leaves the press in place, so the same press succeeds once the stage type
        // changes.
        EXPECT_TRUE(exitKey->pressed);
        tutorial.stage.type = kStageInteraction;
        g->OnInput(0.016f);
    }
    EXPECT_EQ(g->pVehicle, nullptr);
    EXPECT_EQ(reinterpret_cast<TFPPlayer*>(g->pPlayer), figure);
    // The handler clears the press, so one press cannot act a second time on a later call.
    EXPECT_FALSE(exitKey->pressed);  // consumed
}

// The figure is put at the midpoint of wheels 0 and 2, moved one unit along the body's x axis.
// With the body turned a quarter that axis is (0, 0, -1), so the figure keeps the midpoint's x and
// stands one unit lower in z. An offset along the world's x axis would fail here.
TEST_F(GameFrameTest, LeavingAMachinePutsTheFigureBesideItsWheels)
{
    TFPPlayer* figure = Figure(30, 30);
    TGameVehicle* v = Vehicle(0, 0);
    Proxy(v);
    // The body turned a quarter: its x axis along -z.
    TMatrix body;
    body.SetRotationY(90.0f);
    // Only the rotation is to change, so the old position is carried over into the new matrix.
    body.SetTranslation(v->pBody->pNode->GetWorldMatrix().GetTranslation());
    v->pBody->pNode->SetWorldMatrix(body, TName());
    ASSERT_EQ(g->SelectVehicle(0, 1, 1), 0);
    EXPECT_TRUE(v->Flags & kVehiclePropsInUse);
    // Read before the exit, so the expected place comes from the machine as the player left it.
    const TVector a = v->aWheelBody[0]->pNode->GetWorldMatrix().GetTranslation();
    const TVector b = v->aWheelBody[2]->pNode->GetWorldMatrix().GetTranslation();
    const TVector axis = body.GetRow(0);
    g->ExitVehicle(1);
    EXPECT_EQ(g->pVehicle, nullptr);
    ASSERT_EQ(reinterpret_cast<TFPPlayer*>(g->pPlayer), figure);
    const TVector at = figure->GetBodyNode()->GetWorldMatrix().GetTranslation();
    EXPECT_NEAR(at.x, (a.x + b.x) * 0.5f + axis.x, 1e-4f);
    EXPECT_NEAR(at.z, (a.z + b.z) * 0.5f + axis.z, 1e-4f);
    EXPECT_FALSE(v->Flags & kVehiclePropsInUse) << "the machine stopped";
    // Only the lowest bit is compared; the other bits of the field are left open.
    EXPECT_EQ(DriveOf(v).parkingBrake & 1u, 1u) << "the parking brake is set";

    // On foot already: nothing more.
    g->ExitVehicle(1);
    EXPECT_EQ(reinterpret_cast<TFPPlayer*>(g->pPlayer), figure);
}

TEST_F(GameFrameTest, AFigureWithoutAStartNodeShowsItsCameraAndAClientSendsItsSpawn)
{
    Figure(0, 0);
    TFPPlayer* own = Figure(4, 0);
    TRawServer server;
    gMultiPlayerManager->clientHost = &server.record;
    gMultiPlayerManager->localPlayerId = 1;
    g->ExitVehicle(1);
    EXPECT_EQ(reinterpret_cast<TFPPlayer*>(g->pPlayer), own);
    EXPECT_EQ(gCameraManager->GetCamera(), own->pCamera);
    const std::string message = server.WaitFor(118);
    // Checked first with an ASSERT, so the copies below cannot read past a short message.
    ASSERT_EQ(message.size(), 72u);
    uint16_t id, size;
    int32_t player;
    // The message starts with a 16-bit id, a 16-bit size that counts the whole message, and the
    // 32-bit player number at byte 4. memcpy avoids reading the string's bytes through misaligned
    // pointers.
    memcpy(&id, &message[0], 2);
    memcpy(&size, &message[2], 2);
    memcpy(&player, &message[4], 4);
    EXPECT_EQ(id, 118);
    EXPECT_EQ(size, 72);
    EXPECT_EQ(player, 1);
}

// Proxies get their index in the order they are made: first is 0 and second is 1. Selecting works
// by index, entering by vehicle and SelectVehicleProxy by the proxy itself, and all three must
// keep pVehicle and proxyIndex in step.
TEST_F(GameFrameTest, SelectingAndEnteringMachinesByTheirProxies)
{
    TGameVehicle* first = Vehicle(0, 0);
    TGameVehicle* second = Vehicle(10, 0, "Other");
    Proxy(first);
    TGameVehicleProxy* secondProxy = Proxy(second);

    EXPECT_EQ(g->SelectVehicle(0, 1, 1), 0);
    EXPECT_EQ(static_cast<void*>(g->pVehicle), static_cast<void*>(first));
    EXPECT_TRUE(first->Flags & kVehiclePropsInUse);
    EXPECT_EQ(g->SelectVehicle(0, 1, 0), 0);  // already selected: not activated again
    EXPECT_TRUE(first->Flags & kVehiclePropsInUse);

    // Here 1 means refused, for a null vehicle as well as for one that no proxy stands for; 0
    // means the player is in.
    EXPECT_EQ(g->EnterVehicle(nullptr), 1);
    EXPECT_EQ(g->EnterVehicle(Vehicle(20, 0, "Stranger")), 1) << "no proxy";
    EXPECT_EQ(g->EnterVehicle(second), 0);
    EXPECT_EQ(static_cast<void*>(g->pVehicle), static_cast<void*>(second));
    EXPECT_EQ(g->proxyIndex, 1);
    EXPECT_FALSE(first->Flags & kVehiclePropsInUse) << "the first one stopped";
    g->SelectVehicleProxy(reinterpret_cast<TGameVehicleProxy*>(g->aGameVehicleProxy[0]));
    EXPECT_EQ(static_cast<void*>(g->pVehicle), static_cast<void*>(first));
    EXPECT_EQ(g->proxyIndex, 0);
    EXPECT_EQ(g->LeaveVehicle(), 0);
    EXPECT_EQ(g->proxyIndex, -1);
    EXPECT_EQ(g->pVehicle, nullptr);
    (void)secondProxy;
}

TEST_F(GameFrameTest, PauseStopsGameTimeAndTheViewAndResumeRestoresThem)
{
    // The set and viewport below are locals, so the manager gets its former set back at the end.
    TViewportSet* saved = gViewportManager->GetViewportSet();
    TDxViewport main;
    TViewportSet set{0, 1, {&main}};
    gViewportManager->SetViewportSet(&set);
    g->PauseGame();
    EXPECT_EQ(timer.GetTimeFactor(), 0.0f);
    EXPECT_EQ(gGame.paused, 1);
    // Pausing takes away the flag for drawing scenes but keeps the fullscreen flag; resuming puts
    // the first one back.
    EXPECT_EQ(main.flags, uint32_t(kViewportFullscreen)) << "the view no longer draws";
    g->ResumeGame();
    EXPECT_EQ(timer.GetTimeFactor(), 1.0f);
    EXPECT_EQ(gGame.paused, 0);
    EXPECT_EQ(main.flags, uint32_t(kViewportDrawScenes | kViewportFullscreen));

    // In a multiplayer game the clock keeps running.
    TRawServer server;
    gMultiPlayerManager->clientHost = &server.record;
    gMultiPlayerManager->localPlayerId = 0;
    g->PauseGame();
    // Pausing one player's game must not stop the time the others share, so the factor stays 1.
    EXPECT_EQ(timer.GetTimeFactor(), 1.0f);
    g->ResumeGame();
    gViewportManager->SetViewportSet(saved);
}

// Draws the centred image quads.
class TImageCanvas : public UX::TNoCanvas
{
public:
    void DrawImageQuad(TTexture* texture, const float a[4], const float[4], const float[4], const float[4],
                       const UX::TColor&) override
    {
        // The texture is kept as a pointer for an identity check; nothing is drawn.
        images.push_back(texture);
        left.push_back(a[0]);
    }
    std::vector<TTexture*> images;
    std::vector<float> left;
};

// currentValue picks what a pass shows: with 1 the test expects the texts, with 2 the crosshair.
TEST_F(GameFrameTest, OverlaysDrawTheSpeedTheDebugLinesAndTheCrosshair)
{
    TGameVehicle* v = Vehicle(0, 0);
    g->pVehicle = reinterpret_cast<TGameRecord<137>*>(v);
    // The length of (3, 0, 4) is 5, and 5 m/s * 3.6 = 18 km/h, the text expected below.
    v->Velocity = TVector(3, 0, 4, 0);  // 5 m/s
    canvastest::TRecordingCanvasDevice device;
    device.SetupBatches(TDxCanvasManager::kCapacity);
    TDxCanvasManager canvas{&device};
    TRecordingFontManager fonts;
    TCanvasManager* savedCanvas = gCanvasManager;
    TFontManager* savedFonts = gFontManager;
    gCanvasManager = &canvas;
    gFontManager = &fonts;
    TDeferredVariable debug("player_debug");
    debug.SetInt(1);
    g->currentValue = 1;
    g->RenderManager();
    // The setting and both managers are put back before the first ASSERT, since a failing one
    // returns at once and would leave the globals pointing at locals.
    debug.SetInt(0);
    gCanvasManager = savedCanvas;
    gFontManager = savedFonts;
    ASSERT_EQ(fonts.font.written.size(), 3u);
    EXPECT_EQ(fonts.asked[0], "Carlito/80");
    EXPECT_EQ(fonts.font.written[0].text, "18");
    EXPECT_FLOAT_EQ(fonts.font.written[0].x, 1820.0f);
    EXPECT_FLOAT_EQ(fonts.font.written[0].y, 860.0f);
    // rfind with position 0 tests for a prefix, so the numbers after the label are left open.
    EXPECT_EQ(fonts.font.written[1].text.rfind("Position x:", 0), 0u);
    EXPECT_EQ(fonts.font.written[2].text.rfind("Direction x:", 0), 0u);

    // The crosshair: icons on, a figure on foot, an image.
    TImageCanvas images;
    UX::SetCanvas(&images);
    g->pVehicle = nullptr;
    Figure(0, 5);
    g->pPlayer = g->aFPPlayer[0];
    TDxTexture image;
    image.width = 32;
    g->crosshairImage = &image;
    g->currentValue = 2;
    g->RenderManager();
    EXPECT_TRUE(images.images.empty()) << "icons off";
    g->iconToggle = 1;
    g->RenderManager();
    ASSERT_EQ(images.images.size(), 1u);
    EXPECT_EQ(images.images[0], &image);
    gGame.paused = 1;
    g->RenderManager();
    // Still the one image from the pass before: while paused the crosshair is not drawn.
    EXPECT_EQ(images.images.size(), 1u);
    UX::SetCanvas(nullptr);
    g->currentValue = 0;
}

TEST_F(GameFrameTest, ConnectionHelpersAreHandedOutOnce)
{
    g->helperCount = 2;
    TConnectionHelper* a = g->TakeConnectionHelper();
    TConnectionHelper* b = g->TakeConnectionHelper();
    EXPECT_EQ(a, &g->aHelper[0]);
    EXPECT_EQ(b, &g->aHelper[1]);
    // Both helpers are taken, so the answer is null rather than an entry beyond helperCount.
    EXPECT_EQ(g->TakeConnectionHelper(), nullptr);
}

TEST_F(GameFrameTest, TheWorkerStepFlipsTheIconToggle)
{
    TFrameTestInput* key = Input("FrameTest.ToggleIcons");
    ActionOf("ToggleIcons", key);
    key->pressed = true;
    // The key stays pressed across both calls, so each call sees a press and flips the toggle: 0,
    // 1, 0.
    g->ThreadUpdateManager(0.1f);
    EXPECT_EQ(g->iconToggle, 1);
    g->ThreadUpdateManager(0.1f);
    EXPECT_EQ(g->iconToggle, 0);
    key->pressed = false;
}
}  // namespace
