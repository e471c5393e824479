// The game frame: the order of the systems, the stop of a frame without game time, the auto-save
// timer, the time skip, multiplayer updates, the input handler, and vehicle and player control.

#include <cstring>

#include "engine/system/command.h"
#include "farm/gamelogic/frame_test_fixture.h"
#include "farm/gamelogic/gamelogic_test_util.h"
#include "farm/gamelogic/persist_fixture.h"

namespace
{
// Steps the game manager through single frames and checks which systems it calls, in what order
// and with what effect on clock, money-free state and control. The fixture's frame object plays
// the rest of the engine: it answers queries from maps and flags that a test sets, and records
// calls as text in frame.calls. Objects appear in those texts by their position in frame.objects,
// so a test must fill that list before it runs a frame or a selection. State carries over between
// the steps of one test, so each step relies on the flags and counts left by the previous one.
class GameFrameTest : public GameFrameFixture
{
protected:
    // One object in each iterated array, two active vehicles (the first driven) and an extension.
    void Populate()
    {
        for (auto* array : {&m->aVehicleConnector})
            array->SetCount(1);
        m->aExtensionAttachment.SetCount(1);
        m->aMachineAction.SetCount(1);
        m->aAnimalControl.SetCount(1);
        m->aGameDoors.SetCount(1);
        m->aShowRoom.SetCount(1);
        m->aDayTimeNode.SetCount(1);
        m->aGarden.SetCount(1);
        m->aGameSettings.SetCount(1);
        // The position here gives the number in the recorded calls: 0 and 1 are the vehicles, 2 is
        // the extension, as in "Extension::Update 2".
        frame.objects = {P(vehicles[0]), P(vehicles[1]), P(extension)};
        // The active vehicles form a linked list, 0 then 1, through head and frame.next. The
        // extension list has only its head.
        m->aActive[kActiveVehicles].head = P(vehicles[0]);
        frame.next[kActiveVehicles][P(vehicles[0])] = P(vehicles[1]);
        m->aActive[kActiveExtensions].head = P(extension);
        // The int serves only as an identity here; the address is what the fixture's maps and the
        // comparisons use. Driving vehicle 0 is why just vehicle 1 is expected to get UpdateIdle.
        m->pVehicle = reinterpret_cast<TGameRecord<137>*>(&vehicles[0]);
    }
    int vehicles[2] = {};
    int extension = 0;
};

// The calls shared by a frame with and without game time. The test uses this list both as the full
// result of the zero-time frame and as the start of the longer one, so a system added before the
// stop belongs here.
const std::vector<std::string> kFrameUntilWorkers = {
    "HelpMessageSystem::Update", "GameSettings::Visibility", "MachinerySystem::Update", "AdminSystem::Update",
    "AchievementSystem::Update", "PlaceableObjectSystem::Update", "AISystem::UpdateJobs", "AISystem::Update",
};

TEST_F(GameFrameTest, FrameRunsTheSystemsInOrderAndStopsWithoutGameTime)
{
    Populate();
    m->UpdateManager(0.0f);
    EXPECT_EQ(frame.calls, kFrameUntilWorkers);

    frame.calls.clear();
    // Set only now, so that the second frame has an interaction to carry out. Its Execute is the
    // first call expected after the shared ones.
    m->interaction.kind = 12;
    m->UpdateManager(0.02f);
    std::vector<std::string> expected = kFrameUntilWorkers;
    for (const char* call :
         {"VehicleInteraction::Execute", "TradeSystem::Update", "VehicleConnector::Update",
          "ExtensionAttachment::Update", "MachineAction::Update", "AnimalControl::Update", "GameDoors::Update",
          "ShowRoom::Update", "UpgradeRoom::Update", "DayTimeNode::Update", "ForageSystem::Update",
          "GrassSystem::Update", "Garden::Update", "ChickenCoop::Update", "Vehicle::Update 0", "Vehicle::Update 1",
          "Vehicle::UpdateIdle 1", "Extension::Update 2"})
        expected.push_back(call);
    EXPECT_EQ(frame.calls, expected);

    // The profile table: every label once per frame, the frame without game time included.
    const char* labels[] = {"Update", "Game", "MachinerySystem", "GameLandSystem", "AdminSystem",
                            "AchievementSystem", "PlaceableObjectSystem", "AISystem"};
    // Two frames have run by now, one with 0 s and one with 0.02 s, so a label reached before the
    // stop has 2 calls and one behind it has 1.
    for (const char* label : labels)
    {
        const TFrameProfileEntry* entry = m->profile.Get(label);
        ASSERT_NE(entry, nullptr) << label;
        EXPECT_EQ(entry->calls, 2u) << label;
    }
    for (const char* label : {"TradeSystem", "VehicleConnector", "DayTime", "VehicleAndExtensionUpdates"})
        EXPECT_EQ(m->profile.Get(label)->calls, 1u) << label;
}

// The selected profile's playing time grows by the game time of each frame in which the clock runs.
TEST_F(GameFrameTest, FramesWithGameTimeAddToTheProfilesPlayingTime)
{
    persist_test::TScratchProfiles profiles;
    ASSERT_EQ(profiles.Initialize(), 0);
    ASSERT_EQ(profiles.Add(u"Anna"), 0);
    auto* profile = dynamic_cast<TFarmPlayerProfile*>(profiles.Manager().GetSelectedProfile());
    ASSERT_NE(profile, nullptr);
    // The playing time is kept in this field as file time ticks. The test works from its starting
    // value, so it needn't be zero.
    const int64_t start = profile->reserved;
    m->UpdateManager(0.0f);
    EXPECT_EQ(profile->reserved, start);
    m->UpdateManager(2.0f);
    m->UpdateManager(0.5f);
    // The expected value goes through the same tick type instead of a fixed number: 2.0 s and 0.5
    // s in two frames must equal one addition of 2.5 s.
    TFileTime expected{uint64_t(start)};
    expected.AddSeconds(2.5f);
    EXPECT_EQ(uint64_t(profile->reserved), expected.ticks);
}

TEST_F(GameFrameTest, AutoSaveCountsOnlyRunningGameTimeOutsideMenuAndTutorial)
{
    TDeferredVariable interval("autosave_time");
    // The interval is in minutes while autoSaveTime counts seconds: 5 gives 300 s, so 299 frames
    // of 1 s stop one frame short of a save.
    interval.SetInt(5);
    timer.scaledFrameTime = 1.0f;
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i)
            m->UpdateManager(1.0f);
    };
    frames(299);
    EXPECT_FLOAT_EQ(m->autoSaveTime, 299.0f);
    // Each of the three blocks sets one condition alone for 50 frames and clears it again, so any
    // one of them has to hold the timer at 299 by itself.
    frame.menuShown = 1;
    frames(50);
    frame.menuShown = 0;
    frame.tutorialRunning = 1;
    frames(50);
    frame.tutorialRunning = 0;
    gGame.state = kGameStateNone;
    frames(50);
    gGame.state = kGameStateRunning;
    EXPECT_FLOAT_EQ(m->autoSaveTime, 299.0f) << "no time counted in the menu, a tutorial or without a game";
    ClearHudLog();
    // The 300th counted second triggers the save. The timer returns to 0 even though the save
    // fails, so the next attempt comes a full interval later and not on every following frame.
    frames(1);
    EXPECT_EQ(m->autoSaveTime, 0.0f) << "saved (without a profile the save fails and says so)";
    EXPECT_EQ(HudLogLines(), std::vector<std::u16string>{u"locaMsgSaveGameFailed"});

    // With an interval of 0 the timer stays at 0 for 400 frames, longer than the former 300 s, and
    // the log keeps its single line from before.
    interval.SetInt(0);
    frames(400);
    EXPECT_FLOAT_EQ(m->autoSaveTime, 0.0f) << "no auto-save";
    EXPECT_EQ(HudLogLines().size(), 1u);
    interval.SetInt(5);
    ClearHudLog();
}

TEST_F(GameFrameTest, TimeSkipRunsBackToTheTargetHour)
{
    // The clock counts minutes of the day, so 14:00 is 840. The skip moves 180 minutes per second
    // of frame time, hence 60 in a frame of a third of a second.
    m->status.gametime = 14 * 60.0f;
    m->status.gametimeday = 3;
    m->timeSkipHour = 9;
    m->UpdateManager(1.0f / 3.0f);
    EXPECT_NEAR(m->status.gametime, 13 * 60.0f, 0.05f);
    int frames = 1;
    for (; frames < 10 && m->timeSkipHour != -1; ++frames)
        m->UpdateManager(1.0f / 3.0f);
    // The clock's normal advance leaves the fifth frame slightly above 540, so a sixth is needed
    // to reach the target. There the time is set to exactly 540 and timeSkipHour to -1, the value
    // for no skip.
    EXPECT_EQ(frames, 6);  // five hours at one hour a frame, the clock's own minutes on top
    EXPECT_EQ(m->status.gametime, 9 * 60.0f);
    EXPECT_EQ(m->timeSkipHour, -1);
    EXPECT_EQ(m->status.gametimeday, 3);

    // Upward, and a target of 0 never runs.
    m->timeSkipHour = 11;
    // One second would allow 180 minutes, but 9:00 to 11:00 is only 120. The time must stop at
    // exactly 660 and not overshoot.
    m->UpdateManager(1.0f);
    EXPECT_EQ(m->status.gametime, 11 * 60.0f);
    m->timeSkipHour = 0;
    m->UpdateManager(1.0f);
    EXPECT_NEAR(m->status.gametime, 11 * 60.0f, 0.1f);
    // The target is left at 0 and not reset to -1, while the clock goes on at its normal pace.
    EXPECT_EQ(m->timeSkipHour, 0);
}

TEST_F(GameFrameTest, MultiplayerClientUpdatesOnlyItsPlayerAndTheHostAll)
{
    m->aFPPlayer.SetCount(3);
    // The players take positions 0 to 2, so the vehicle is number 3 in the recorded calls.
    frame.objects = {m->aFPPlayer[0], m->aFPPlayer[1], m->aFPPlayer[2], P(vehicles[0])};
    m->aActive[kActiveVehicles].head = P(vehicles[0]);
    Multiplayer(2);
    m->pPlayer = m->aFPPlayer[2];
    m->UpdateManager(0.1f);
    EXPECT_EQ(frame.Count("FPPlayer::Update 2"), 1);
    EXPECT_EQ(frame.Count("FPPlayer::Update 0") + frame.Count("FPPlayer::Update 1"), 0);
    EXPECT_EQ(frame.Count("Vehicle::OnInput 3"), 0);

    frame.calls.clear();
    // Local player 0 is the host. The same session now updates all three players and passes input
    // to the vehicle, which the client with player 2 did not.
    session->SetLocalPlayer(0);
    m->pPlayer = m->aFPPlayer[0];
    m->UpdateManager(0.1f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frame.Count("FPPlayer::Update " + std::to_string(i)), 1);
    EXPECT_EQ(frame.Count("Vehicle::OnInput 3"), 1);
}

TEST_F(GameFrameTest, ShowroomKeyActsOnRelease)
{
    m->aShowRoom.SetCount(1);
    TFrameTestInput* keyO = Input("O");
    keyO->pressed = true;
    keyO->value = 1.0f;
    m->OnInput(0.016f);
    EXPECT_EQ(frame.Count("ShowRoom::Open"), 0);
    // A release is a state of its own: pressed goes off and released comes on. The flag stays set
    // below, so each later OnInput sees another release, and only the showroom, tutorial and pause
    // flags decide the outcome.
    keyO->pressed = false;
    keyO->released = true;
    keyO->value = 0.0f;
    m->OnInput(0.016f);
    EXPECT_EQ(frame.Count("ShowRoom::Open"), 1);

    frame.showRoomActive = 1;
    m->OnInput(0.016f);
    EXPECT_EQ(frame.Count("ShowRoom::Leave"), 1);

    // Not while a tutorial runs; nothing at all while paused.
    frame.showRoomActive = 0;
    frame.tutorialRunning = 1;
    m->OnInput(0.016f);
    EXPECT_EQ(frame.Count("ShowRoom::Open"), 1);
    frame.tutorialRunning = 0;
    gGame.paused = 1;
    m->OnInput(0.016f);
    EXPECT_EQ(frame.Count("ShowRoom::Open"), 1);
}

TEST_F(GameFrameTest, EscOpensTheMenuAndExitVehicleFollowsTheTutorialFilter)
{
    TFrameTestInput esc, exitKey;
    m->aInput[5] = &esc;
    TInputAction exitAction{};
    exitAction.pPrimary = &exitKey;
    m->aAction[1] = &exitAction;
    esc.pressed = true;
    m->OnInput(0.016f);
    EXPECT_EQ(frame.Count("ShowMenuScreen"), 1);
    // Esc is still held, so only the menu already being shown keeps the count at 1.
    frame.menuShown = 1;
    m->OnInput(0.016f);
    EXPECT_EQ(frame.Count("ShowMenuScreen"), 1);
    esc.pressed = false;

    m->aFPPlayer.SetCount(1);
    frame.objects = {P(vehicles[0]), m->aFPPlayer[0]};
    frame.tutorialRunning = 1;
    // A filter result of 0 blocks the action: the player stays in the vehicle and the key press is
    // kept. With 2 the exit goes through and the press is cleared.
    frame.tutorialFilter = 0;
    m->pVehicle = reinterpret_cast<TGameRecord<137>*>(&vehicles[0]);
    exitKey.pressed = true;
    m->OnInput(0.016f);
    EXPECT_EQ(frame.Count("Tutorial::FilterAction 1004 16"), 1);
    EXPECT_NE(m->pVehicle, nullptr);
    EXPECT_TRUE(exitKey.pressed);
    frame.tutorialFilter = 2;
    m->OnInput(0.016f);
    EXPECT_EQ(m->pVehicle, nullptr);
    EXPECT_EQ(m->pPlayer, m->aFPPlayer[0]);
    EXPECT_FALSE(exitKey.pressed);  // consumed
}

TEST_F(GameFrameTest, ExitVehicleSpawnsBesideTheWheels)
{
    m->aFPPlayer.SetCount(1);
    void* v = P(vehicles[0]);
    frame.objects = {v, m->aFPPlayer[0]};
    m->pVehicle = reinterpret_cast<TGameRecord<137>*>(v);
    // The spawn point starts at the midpoint of these two wheels: (2, 0, 4) and (4, 1, -2) give
    // (3, 0.5, 1).
    frame.wheel0[v] = TVector(2, 0, 4);
    frame.wheel2[v] = TVector(4, 1, -2);
    TMatrix body;
    body.SetRotationY(90.0f);  // x axis along -z
    // A translation far from the wheels shows that only the body's direction enters the result.
    // Its x axis, about (0, 0, -1), is added to the midpoint, which puts the player near (3, 0.5,
    // 0).
    body.SetTranslation(TVector(50, 50, 50));
    frame.body[v] = body;
    frame.exitJoint[v] = 3;
    m->ExitVehicle(1);
    ASSERT_EQ(frame.spawns.size(), 1u);
    TVector at = frame.spawns[0].second;
    TVector axis = body.GetRow(0);
    EXPECT_NEAR(at.x, 3.0f + axis.x, 1e-5f);
    EXPECT_NEAR(at.y, 0.5f + axis.y, 1e-5f);
    EXPECT_NEAR(at.z, 1.0f + axis.z, 1e-5f);
    EXPECT_EQ(at.w, 1.0f);
    EXPECT_EQ(m->pVehicle, nullptr);
    EXPECT_EQ(m->pPlayer, m->aFPPlayer[0]);
    EXPECT_EQ(frame.Count("Vehicle::Deactivate 0"), 1);
    EXPECT_EQ(frame.Count("FPPlayer::LookAt"), 1);  // toward the exit point
    EXPECT_EQ(frame.Count("UpdateMachineActionButtons"), 1);

    // On foot already: nothing more.
    m->ExitVehicle(1);
    EXPECT_EQ(frame.spawns.size(), 1u);
}

TEST_F(GameFrameTest, PlayerOnFootWithoutStartNodeShowsItsCameraAndClientSendsSpawn)
{
    m->aFPPlayer.SetCount(2);
    frame.objects = {m->aFPPlayer[0], m->aFPPlayer[1]};
    Multiplayer(1);
    m->ExitVehicle(1);
    EXPECT_EQ(m->pPlayer, m->aFPPlayer[1]);
    EXPECT_EQ(frame.Count("FPPlayer::ShowCamera 1"), 1);
    ASSERT_EQ(frame.messages.size(), 1u);
    const std::vector<uint8_t>& message = frame.messages[0];
    // The size is asserted before the reads below, which would otherwise run past the end of a
    // short message. The header is a 16-bit id, a 16-bit size that includes the header, and the
    // 32-bit player index.
    ASSERT_EQ(message.size(), 72u);
    uint16_t id, size;
    int32_t player;
    // memcpy is used because the message is a plain byte buffer, with no guarantee of alignment or
    // type for direct reads.
    memcpy(&id, &message[0], 2);
    memcpy(&size, &message[2], 2);
    memcpy(&player, &message[4], 4);
    EXPECT_EQ(id, 118);
    EXPECT_EQ(size, 72);
    EXPECT_EQ(player, 1);
}

TEST_F(GameFrameTest, VehicleThatRefusesToStopKeepsTheSelection)
{
    m->aGameVehicleProxy.SetCount(2);
    void* p0 = m->aGameVehicleProxy[0];
    void* p1 = m->aGameVehicleProxy[1];
    frame.objects = {P(vehicles[0]), P(vehicles[1]), p0, p1};
    // Proxy 0 has its vehicle from the start. Proxy 1 gets one only when its prop is activated, so
    // until then a search by vehicle can't find it.
    frame.proxyVehicle[p0] = P(vehicles[0]);
    frame.propCreates[p1] = P(vehicles[1]);  // made when its prop is activated

    // These calls return 0 for success and 1 for refusal. Selecting the current vehicle again
    // succeeds without a second Activate.
    EXPECT_EQ(m->SelectVehicle(0, 1, 1), 0);
    EXPECT_EQ(m->pVehicle, P(vehicles[0]));
    EXPECT_EQ(frame.Count("Vehicle::Activate 0 1"), 1);
    EXPECT_EQ(m->SelectVehicle(0, 1, 1), 0);  // already selected
    EXPECT_EQ(frame.Count("Vehicle::Activate 0 1"), 1);

    // A driven vehicle that won't stop blocks selecting, entering and leaving alike, and both
    // proxyIndex and pVehicle must stay as they were.
    frame.refuseStop[P(vehicles[0])] = 1;
    EXPECT_EQ(m->SelectVehicle(1, 1, 0), 1);
    EXPECT_EQ(m->EnterVehicle(P(vehicles[1])), 1);
    EXPECT_EQ(m->LeaveVehicle(), 1);
    EXPECT_EQ(m->proxyIndex, 0);
    EXPECT_EQ(m->pVehicle, P(vehicles[0]));

    frame.refuseStop.clear();
    EXPECT_EQ(m->EnterVehicle(nullptr), 1);
    int stranger = 0;
    EXPECT_EQ(m->EnterVehicle(&stranger), 1);
    EXPECT_EQ(m->EnterVehicle(P(vehicles[1])), 1);  // no vehicle yet: no proxy found
    // Activating the prop, object 3, creates vehicle 1, and the selection then moves to it.
    // Leaving afterwards sets proxyIndex to -1 and pVehicle to null together.
    m->SelectVehicleProxy(p1);
    EXPECT_EQ(frame.Count("Prop::Activate 3"), 1);
    EXPECT_EQ(m->pVehicle, P(vehicles[1]));
    EXPECT_EQ(m->proxyIndex, 1);
    EXPECT_EQ(m->LeaveVehicle(), 0);
    EXPECT_EQ(m->proxyIndex, -1);
    EXPECT_EQ(m->pVehicle, nullptr);
}

TEST_F(GameFrameTest, PauseStopsGameTimeAndResumeRestoresIt)
{
    m->PauseGame();
    EXPECT_EQ(timer.GetTimeFactor(), 0.0f);
    EXPECT_EQ(gGame.paused, 1);
    m->ResumeGame();
    EXPECT_EQ(timer.GetTimeFactor(), 1.0f);
    EXPECT_EQ(gGame.paused, 0);
    // Resuming undoes the two steps in the same order as pausing made them, viewport first and
    // then sound.
    std::vector<std::string> expected = {"Viewport::Enable 0", "SoundPlayer::SetMenuMode 1", "Viewport::Enable 1",
                                         "SoundPlayer::SetMenuMode 0"};
    EXPECT_EQ(frame.calls, expected);

    // In a multiplayer game the clock keeps running.
    Multiplayer(0);
    m->PauseGame();
    EXPECT_EQ(timer.GetTimeFactor(), 1.0f);
}

TEST_F(GameFrameTest, OverlaysDrawSpeedDebugLinesAndCrosshair)
{
    void* v = P(vehicles[0]);
    m->pVehicle = reinterpret_cast<TGameRecord<137>*>(v);
    // The speed is the length of the vector, sqrt(9 + 16) = 5 m/s, shown in km/h: 5 * 3.6 = 18,
    // the last number of the first text.
    frame.velocity = TVector(3, 0, 4, 0);  // 5 m/s
    TDeferredVariable debug("player_debug");
    debug.SetInt(1);
    m->currentValue = 1;
    m->RenderManager();
    debug.SetInt(0);
    std::vector<std::string> texts;
    for (const std::string& c : frame.calls)
        if (c.rfind("DrawText", 0) == 0)
            texts.push_back(c);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "DrawText Carlito 80 1820,860 18");
    // rfind with position 0 tests only for the prefix, so the coordinates that follow don't
    // matter.
    EXPECT_EQ(texts[1].rfind("DrawText Liberation Sans 10 50,100 Position x:", 0), 0u);
    EXPECT_EQ(texts[2].rfind("DrawText Liberation Sans 10 50,120 Direction x:", 0), 0u);

    // The crosshair: icons on, a player on foot, an image.
    m->pVehicle = nullptr;
    m->aFPPlayer.SetCount(1);
    m->pPlayer = m->aFPPlayer[0];
    int image = 0;
    m->crosshairImage = &image;
    m->currentValue = 2;
    m->RenderManager();
    EXPECT_EQ(frame.Count("DrawImageCentred"), 0);
    m->iconToggle = 1;
    m->RenderManager();
    EXPECT_EQ(frame.Count("DrawImageCentred"), 1);
    gGame.paused = 1;
    m->RenderManager();
    EXPECT_EQ(frame.Count("DrawImageCentred"), 1);
    // The image is a local variable, so the pointer is cleared before it goes out of scope.
    m->crosshairImage = nullptr;
    m->currentValue = 0;
}

TEST_F(GameFrameTest, ConnectionHelpersAreHandedOutOnce)
{
    m->helperCount = 2;
    TConnectionHelper* a = m->TakeConnectionHelper();
    TConnectionHelper* b = m->TakeConnectionHelper();
    EXPECT_EQ(a, &m->aHelper[0]);
    EXPECT_EQ(b, &m->aHelper[1]);
    // The third request exceeds helperCount and returns null, so a caller has to expect running
    // out.
    EXPECT_EQ(m->TakeConnectionHelper(), nullptr);
}

TEST_F(GameFrameTest, WorkerStepFlipsTheIconToggle)
{
    TFrameTestInput key;
    ActionOf("ToggleIcons", &key);
    key.pressed = true;
    // The key stays pressed over both steps and each step flips the toggle, 0 to 1 and back to 0.
    m->ThreadUpdateManager(0.1f);
    EXPECT_EQ(m->iconToggle, 1);
    m->ThreadUpdateManager(0.1f);
    EXPECT_EQ(m->iconToggle, 0);
}
}  // namespace
