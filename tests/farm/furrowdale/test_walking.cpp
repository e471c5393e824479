// The farmer on foot in the loaded farm: a new game puts the figure at the yard's start, its keys
// walk it the way the game's frames pass them (the figure packs its keys and steps, then takes its
// input), and E enters the tractor in front of it and leaves it again.
#include <cmath>

#include "engine/input/held_key.h"
#include "farm/furrowdale/demofarm_fixture.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamedynamics.h"
#include "farm/gamelogic/vehicle2.h"
#include "network/multiplayer/multiplayer.h"

namespace
{
enum
{
    kSlotForward = 2,
    kSlotEnter = 19,
    kActionExitVehicle = 1,
};

class DemoFarmWalking : public DemoFarmFieldWork
{
protected:
    void SetUp() override
    {
        DemoFarmFieldWork::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(g->aFPPlayer.count, kMultiPlayerSlots) << "the farm has a figure for each player";
        figure = reinterpret_cast<TFPPlayer*>(g->aFPPlayer[0]);
        tractor = Vehicle("Lynx");
        ASSERT_NE(tractor, nullptr);
        // One key walks, E both enters (the figure's action) and leaves (the game's).
        // The game's leave action, as the level's start resolves it.
        savedExit = g->aAction[kActionExitVehicle];
        exitAction = gInputManager->CreateAction(TName("ExitVehicle"), 0);
        g->aAction[kActionExitVehicle] = exitAction;
        TInputAction* bound[] = {figure->aInputAction[kSlotForward], figure->aInputAction[kSlotEnter], exitAction};
        TTestKey* keys[] = {&walk, &e, &e};
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_NE(bound[i], nullptr) << "action " << i;
            actions[i] = bound[i];
            saved[i] = bound[i]->pPrimary;
            bound[i]->pPrimary = keys[i];
        }
        // A new game's start: the local player on foot at the start node.
        g->pVehicle = nullptr;
        g->pPlayer = nullptr;
        g->ExitVehicle(1);
        ASSERT_EQ(g->pPlayer, reinterpret_cast<TGameRecord<kFPPlayerClassId>*>(figure));
        Play(60);
    }
    void TearDown() override
    {
        if (g)
        {
            g->pVehicle = nullptr;
            g->pPlayer = nullptr;
            g->aAction[kActionExitVehicle] = savedExit;
        }
        for (int i = 0; i < 3; ++i)
            if (actions[i])
                actions[i]->pPrimary = saved[i];
        DemoFarmFieldWork::TearDown();
    }
    // Frames of play in the game's order: the figure's step (it packs its keys, may enter the machine
    // it aims at) or the driven machine's keys, the game's input (the figure's move, leaving the
    // machine), then the frame with its physics step.
    void Play(int frames, float dt = 1.0f / 60)
    {
        for (int k = 0; k < frames; ++k)
        {
            if (g->pPlayer)
                figure->Update(dt);
            if (g->pVehicle)
            {
                tractor->CollectInput();
                gVehicle2Manager->UpdateManager(dt);
            }
            g->OnInput(dt);
            Frame(dt);
            for (TTestKey* key : {&walk, &e})
                key->pressed = key->released = false;
        }
    }
    void Tap(TTestKey& key)
    {
        key.Hold(true);
        Play(1);
        key.Hold(false);
        Play(1);
    }
    TVector Feet() const { return At(figure->GetBodyNode()); }
    TVector Velocity() const { return gGameDynamics->GetLinearVelocity(figure->pBody); }
    bool Driving() const { return g->pVehicle == reinterpret_cast<TGameRecord<137>*>(tractor) && !g->pPlayer; }

    TFPPlayer* figure = nullptr;
    TGameVehicle* tractor = nullptr;
    TInputAction* exitAction = nullptr;
    TInputAction* savedExit = nullptr;
    TTestKey walk, e;
    TInputAction* actions[3] = {};
    TInput* saved[3] = {};
};
}  // namespace

// The figure stands upright at the start, 11 m south of the tractor and facing it: E does nothing
// out of reach. The walk key takes it north; within reach, E puts the player in the tractor and the
// figure away; E again puts the figure beside the tractor and gives it the view back.
TEST_F(DemoFarmWalking, EachPlayerHasAFigureTheGuestsHiddenUntilTheyComeOnFoot)
{
    for (int i = 0; i < kMultiPlayerSlots; ++i)
    {
        TFPPlayer* each = reinterpret_cast<TFPPlayer*>(g->aFPPlayer[i]);
        ASSERT_NE(each->GetBodyNode(), nullptr) << i;
        if (i > 0)
        {
            EXPECT_FALSE(each->GetBodyNode()->IsVisible()) << i;
        }
    }
    EXPECT_TRUE(figure->GetBodyNode()->IsVisible());
}

TEST_F(DemoFarmWalking, TheFigureWalksToTheTractorEntersItAndLeavesIt)
{
    const TVector start = Feet();
    EXPECT_NEAR(start.x, 0.0f, 0.2f);
    EXPECT_NEAR(start.z, 29.0f, 0.2f);
    EXPECT_NEAR(start.y, Height(0.0f, 29.0f) + 0.9f, 0.15f) << "standing on the ground";
    EXPECT_EQ(figure->active, 1);
    EXPECT_NEAR(figure->GetCameraNode()->GetWorldMatrix().GetRow(2).z, 1.0f, 0.01f) << "facing north";

    Play(60);
    EXPECT_LT(Feet().Distance(start), 0.1f) << "without a key it stands";
    Tap(e);
    EXPECT_TRUE(g->pPlayer) << "the tractor is out of reach";

    walk.Hold(true);
    Play(40);
    walk.Hold(false);
    Play(10);
    const TVector walked = Feet();
    EXPECT_GT(walked.z - start.z, 1.5f) << "walked north";
    EXPECT_LT(std::fabs(walked.x - start.x), 0.2f) << "straight ahead";
    EXPECT_NEAR(walked.y, start.y, 0.15f) << "upright on the ground";
    ASSERT_LT(tractor->GetPosition().Distance(walked), 10.0f);

    Tap(e);
    ASSERT_TRUE(Driving()) << "E entered the tractor in front";
    EXPECT_EQ(figure->active, 0);
    EXPECT_FALSE(figure->GetBodyNode()->IsVisible());
    Play(30);
    EXPECT_TRUE(Driving()) << "the press that entered does not leave";

    Tap(e);
    ASSERT_EQ(g->pPlayer, reinterpret_cast<TGameRecord<kFPPlayerClassId>*>(figure)) << "E left the tractor";
    EXPECT_EQ(g->pVehicle, nullptr);
    EXPECT_EQ(figure->active, 1);
    Play(30);
    const TVector beside = Feet();
    EXPECT_LT(beside.Distance(At(tractor->pBody->pNode)), 4.0f) << "beside the tractor";
    EXPECT_TRUE(g->pPlayer) << "the press that left does not enter";
    walk.Hold(true);
    Play(20);
    walk.Hold(false);
    EXPECT_GT(Feet().Distance(beside), 0.5f) << "and walks again";
}

// A minute of standing while the player looks around, in a busy game's uneven frames
// (every third one a tenth of a second): the view sweeps right round again and again (the aim
// joint's target passes from one side of a half turn to the other) and nods up and down, then looks
// down at something before the feet (the tilt joint's target just under a full turn). The body
// keeps its place and its height and hardly moves; then it walks on the ground.
TEST_F(DemoFarmWalking, StandingWhileLookingAroundKeepsTheFigureStillOnTheGround)
{
    const TVector start = Feet();
    ASSERT_NEAR(start.y, Height(start.x, start.z) + 0.9f, 0.15f);
    float lowest = start.y, highest = start.y, drift = 0.0f, fastest = 0.0f;
    for (int k = 0; k < 1800; ++k)
    {
        // Half the frames looking round, the other half looking down.
        const bool round = k < 900;
        figure->Rotation.y += round ? 4.0f : 0.1f;
        figure->Rotation.x = round ? 40.0f * std::sin(k * 0.05f) : 30.0f;
        Play(1, k % 3 == 0 ? 0.1f : 1.0f / 60);
        const TVector at = Feet();
        const TVector v = Velocity();
        lowest = std::fmin(lowest, at.y);
        highest = std::fmax(highest, at.y);
        drift = std::fmax(drift, std::hypot(at.x - start.x, at.z - start.z));
        fastest = std::fmax(fastest, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    }
    EXPECT_GT(lowest, start.y - 0.03f) << "sank";
    EXPECT_LT(highest, start.y + 0.03f) << "rose";
    EXPECT_LT(drift, 0.05f) << "moved off its place";
    EXPECT_LT(fastest, 0.2f) << "shook";

    walk.Hold(true);
    Play(60);
    walk.Hold(false);
    Play(10);
    const TVector walked = Feet();
    EXPECT_GT(std::hypot(walked.x - start.x, walked.z - start.z), 1.5f) << "walks";
    EXPECT_NEAR(walked.y, Height(walked.x, walked.z) + 0.9f, 0.15f) << "on the ground";
}
