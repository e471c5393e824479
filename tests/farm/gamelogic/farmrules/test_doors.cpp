#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "farm/gamelogic/farmrules/doors.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/savecontext.h"
#include "network/multiplayer/economyside.h"

namespace
{
struct TFakeDoorWorld : TDoorSeam
{
    int playing[2] = {0, 0};
    int mode = 1;
    TVector player = TVector(0, 0, 1, 1);
    int machineNear = 0, owned = 0, session = 0;
    std::vector<std::string> calls;
    std::vector<TDoorMessage> sent;
    void PlayAnimation(TGameDoors*, int i) override
    {
        playing[i] = 1;
        calls.push_back(i ? "close" : "open");
    }
    int IsPlaying(TGameDoors*, int i) override { return playing[i]; }
    int GetPlayerMode(TVector* p) override
    {
        *p = player;
        return mode;
    }
    int AnyMachineNear(const TVector&, float radius) override { return machineNear && radius >= 50.0f; }
    int AnyWorkerNear(const TVector&, float) override { return 0; }
    int IsLandOwned(void*) override { return owned; }
    void AddLog(const char* key) override { calls.push_back(key); }
    int SessionRunning() override { return session; }
    int LocalPlayerId() override { return 3; }
    void Send(const TDoorMessage& m) override { sent.push_back(m); }
};

class DoorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        game = gDoorSeam;
        gDoorSeam = &world;
    }
    void TearDown() override { gDoorSeam = game; }
    TDoorSeam* game = nullptr;
    // Frames until the running animation ends.
    void Settle()
    {
        door.Update(0.1f);
        world.playing[0] = world.playing[1] = 0;
        door.Update(0.1f);
    }
    TFakeDoorWorld world;
    TGameDoors door;
};

TEST_F(DoorTest, OpenDoorTwiceOpensThenClosesAndUnownedLandStaysShut)
{
    door.flags = kDoorOnFoot;
    int land = 0;
    door.pLand = &land;
    door.OnOpenDoorAction();
    Settle();
    EXPECT_EQ(door.State, kDoorClosed);
    EXPECT_EQ(world.calls, std::vector<std::string>{"locaMsgLandMustBeOwnedToOpenDoor"});

    door.pLand = nullptr;  // no land: no ownership test
    world.calls.clear();
    door.OnOpenDoorAction();
    Settle();
    EXPECT_EQ(door.State, kDoorOpen);
    door.OnOpenDoorAction();
    Settle();
    EXPECT_EQ(door.State, kDoorClosed);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"open", "close"}));
}

TEST_F(DoorTest, AnOpenDoorStaysOpenWhileAMachineIsNearAndClosesAMinuteAfter)
{
    door.flags = kDoorFromVehicle;
    world.mode = 2;
    world.player = TVector(200, 0, 0, 1);
    world.session = 1;
    door.RequestOpen();
    Settle();
    ASSERT_EQ(door.State, kDoorOpen);
    world.machineNear = 1;
    for (int i = 0; i < 100; ++i)
        door.Update(1.0f);
    EXPECT_EQ(door.State, kDoorOpen);
    // The nearness is looked at once the open time passes a minute: the door closes within a minute
    // of the last machine leaving.
    world.machineNear = 0;
    int seconds = 0;
    while (door.State == kDoorOpen && seconds < 200)
    {
        door.Update(1.0f);
        ++seconds;
    }
    EXPECT_EQ(door.State, kDoorClosing);
    EXPECT_LE(seconds, 61);
    ASSERT_EQ(world.sent.size(), 2u);  // the open and the close
    EXPECT_EQ(world.sent[1].open, 0);
    EXPECT_EQ(world.sent[1].playerId, 3);
}

TEST_F(DoorTest, ADoorSavedWhileOpeningLoadsOpening)
{
    door.RequestOpen();
    door.Update(0.1f);
    ASSERT_EQ(door.State, kDoorOpening);
    TMemoryStream stream;
    stream.Open(nullptr, 0);
    TGameSaveContext out(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(door.OnSaveGame(&out), 0);
    ASSERT_EQ(stream.data.count, 68);

    TGameDoors loaded;
    TMemoryStream in;
    in.OpenBuffer(stream.data.data, 68);
    TGameSaveContext back(&in, kGameSaveVersion, 0);
    ASSERT_EQ(loaded.OnLoadGame(&back), 0);
    in.data.Attach(nullptr, 0);
    EXPECT_EQ(loaded.request, kDoorOpening);
    world.calls.clear();
    loaded.Update(0.1f);
    EXPECT_EQ(world.calls, std::vector<std::string>{"open"});
}

TEST_F(DoorTest, DoorMessagesAreCheckedBeforeTheyMoveADoor)
{
    TGameDoors* doors[1] = {&door};
    struct
    {
        int32_t kind, index, value, result;
    } const cases[] = {{1, 0, 1, 0}, {1, 0, 2, 1}, {1, 1, 1, 1}, {1, -1, 0, 1}, {2, 0, 1, 1}};
    for (const auto& c : cases)
    {
        door.request = kDoorClosed;
        const TDoorMessage m{110, 20, 1, c.kind, c.index, c.value};
        EXPECT_EQ(__ReceiveDoorMessage(&m, sizeof(m), doors, 1), c.result) << c.index << " " << c.value;
        EXPECT_EQ(door.request, c.result == 0 ? kDoorOpening : kDoorClosed);
    }
    EXPECT_EQ(__ReceiveDoorMessage(&door, 12, doors, 1), 1);
}

// The level's doors in the game logic manager: the frame, the session and the saved game reach
// them through the game core's seams.
TEST_F(DoorTest, TheGamesDoorsAnswerTheFrameTheSessionAndTheSavedGame)
{
    TGameLogicManager* game = gGameLogicManager;
    ASSERT_EQ(game->aGameDoors.count, 0);
    game->aGameDoors.SetCount(1);
    auto* record = new (game->aGameDoors[0]) TGameDoors();
    record->flags = kDoorOnFoot;

    // A session request opens it (its open time cleared); one for a door the level lacks is dropped.
    record->opentime = 30.0f;
    TEconomyMessageSide& session = __GetEconomyMessageSide();
    EXPECT_EQ(session.GetDoorCount(), 1);
    session.RequestDoorOpen(0);
    EXPECT_EQ(record->request, kDoorOpening);
    EXPECT_EQ(record->opentime, 0.0f);
    TLogCapture log;
    session.RequestDoorClose(1);
    EXPECT_EQ(record->request, kDoorOpening);
    EXPECT_TRUE(log.Contains("no door 1"));

    // The frame plays the opening.
    record->Update(0.1f);
    EXPECT_EQ(record->State, kDoorOpening);
    EXPECT_EQ(world.calls.back(), "open");

    // Every door is saved, and loads back as a request.
    EXPECT_EQ(__DoorCount(), 1);
    TMemoryStream stream;
    stream.Open(nullptr, 0);
    TGameSaveContext out(&stream, kGameSaveVersion, 1);
    ASSERT_EQ(__SaveDoor(0, &out), 0);
    record->request = kDoorClosed;
    TMemoryStream in;
    in.OpenBuffer(stream.data.data, stream.data.count);
    TGameSaveContext back(&in, kGameSaveVersion, 0);
    ASSERT_EQ(__LoadDoor(0, &back), 0);
    in.data.Attach(nullptr, 0);
    EXPECT_EQ(record->request, kDoorOpening);
    game->aGameDoors.SetCount(0);
}
}  // namespace
