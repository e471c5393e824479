// The animal controller with a recording world (camera, frame counter, random numbers, rays, areas)
// and a recording body (poses, groups, animations, sounds, the item's tie): throttling by distance,
// wandering only where allowed, fleeing and the chicken chase, walking into a storage, the target
// search and its probes, the drag ray, the area scan's reach and the saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/render/animation.h"
#include "engine/render/skeleton.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/economy/tradecarry.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradeseams.h"
#include "ogame/sound/gamesound.h"

namespace
{
// Runs TAnimalControl without an engine: the world and body it reaches through gAnimalSeams are
// fakes that answer from plain fields and record what they are asked to do. A test sets those
// fields, advances the animal with Step and then checks its state, its pose and the recordings.
// Poses live in the fake body, so movement shows as a changed pose there, while the clock and
// frame counter move only when a test moves them. The last two tests call the seams' own base
// classes instead.
struct TRayCall
{
    TVector start, direction;
    float length;
};

struct TFakeWorld : TAnimalWorldSeam
{
    TVector CameraPosition() override { return camera; }
    void CameraRay(TVector* start, TVector* direction) override
    {
        *start = camera;
        *direction = view;
    }
    uint32_t FrameCounter() override { return frame; }
    float Now() override { return now; }
    // Values queued in randoms go out first, in order. After that a seeded generator takes over,
    // so a run repeats exactly; its results lie from 0 up to but not including 1, and seed 1 gives
    // about 0.775 first.
    float Random() override
    {
        if (randoms.empty())
        {
            seed = seed * 1103515245u + 12345u;
            return float((seed >> 8) & 0xFFFF) / 65536.0f;
        }
        const float r = randoms.front();
        randoms.pop_front();
        return r;
    }
    // The ray is recorded before the hit is decided, so rays also counts misses. Terrain rays are
    // not recorded, which lets the tests count physics probes alone. On a miss the hit is left
    // untouched.
    int RayPhysics(const TVector& s, const TVector& d, float l, TDynamicsBody*, TAnimalHit* hit) override
    {
        rays.push_back({s, d, l});
        if (!physicsHit)
            return 0;
        *hit = physics;
        return 1;
    }
    int RayTerrain(const TVector& s, const TVector& d, float l, TAnimalHit* hit) override
    {
        if (!terrainHit)
            return 0;
        *hit = terrain;
        return 1;
    }
    void ShowPointerHint(int hint) override { hints.push_back(hint); }
    // The map keeps the highest value of a counter, while raised keeps every value handed over, so
    // a test can check the end result and each step towards it.
    void RaiseAchievement(const char* counter, float value) override
    {
        if (achievements[counter] < value)
            achievements[counter] = value;
        raised.push_back(value);
    }
    int IndexOf(TAnimalControl* animal) override { return index[animal]; }
    int GetAreaCount() override { return int(areas.size()); }
    TAnimalArea* GetArea(int i) override { return areas[size_t(i)]; }

    TVector camera{0, 1.8f, 0, 1}, view{0, 0, 1, 0};
    uint32_t frame = 0, seed = 1;
    float now = 0.0f;
    std::deque<float> randoms;
    bool physicsHit = false, terrainHit = false;
    TAnimalHit physics{}, terrain{};
    std::vector<TRayCall> rays;
    std::vector<int> hints;
    std::map<std::string, float> achievements;
    std::vector<float> raised;
    std::map<TAnimalControl*, int> index;
    std::vector<TAnimalArea*> areas;
};

// Only the poses are kept per body. The simulated flag, dominance and actor group are single
// values shared by all bodies, so a test with two animals sees the last one written.
struct TFakeBody : TAnimalBodySeam
{
    // The count check keeps a mere read from adding an entry; a body without a pose stands at the
    // identity.
    TMatrix GetPose(TDynamicsBody* b) override { return poses.count(b) ? poses[b] : TMatrix::cIdentity; }
    void SetPose(TDynamicsBody* b, const TMatrix& pose) override { poses[b] = pose; }
    int IsSimulated(TDynamicsBody*) override { return simulated; }
    void SetSimulated(TDynamicsBody*, int on) override { simulated = on; }
    int GetDominanceGroup(TDynamicsBody*) override { return dominance; }
    void SetDominanceGroup(TDynamicsBody*, int g) override { dominance = g; }
    void SetActorGroup(TDynamicsBody*, int g) override { actorGroup = g; }
    void PlayAnimation(TSkeleton*, TAnimation* a, int randomStart, int backwards) override
    {
        animations.push_back({a, randomStart, backwards});
    }
    int IsSoundPlaying(TGameSoundNode*) override { return 0; }
    void PlaySound(TGameSoundNode* s) override { sounds.push_back(s); }
    int ItemStorageKind(TTradeItem*) override { return storageKind; }
    // Ties and unties go into one list as 1 and 0, which keeps their order.
    void TieItem(TTradeItem*) override { ties.push_back(1); }
    void UntieItem(TTradeItem*) override { ties.push_back(0); }

    struct TPlayed
    {
        TAnimation* animation;
        int randomStart, backwards;
    };
    std::map<TDynamicsBody*, TMatrix> poses;
    int simulated = 0, dominance = 0, actorGroup = 0, storageKind = 0;
    std::vector<TPlayed> animations;
    std::vector<TGameSoundNode*> sounds;
    std::vector<int> ties;
};

// Makes a distinct non-null handle for each index: 0x1000 for 0, 0x1100 for 1. It points at no
// object and serves only as a map key, so it must never be dereferenced.
TDynamicsBody* Body(int k)
{
    return reinterpret_cast<TDynamicsBody*>(0x1000 + 0x100 * k);
}

class Animals : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gAnimalSeams = {&world, &body};
        // The global list's ends point into the fixture's own array, so TearDown has to clear them
        // before that array goes away.
        gActiveAnimals.head = &list[0];
        gActiveAnimals.tail = &list[1];
    }
    void TearDown() override
    {
        // The seams point at members of this fixture and must be let go before it is destroyed.
        gAnimalSeams.Reset();
        gActiveAnimals.head = gActiveAnimals.tail = nullptr;
        for (TAnimalArea* a : world.areas)
            delete a;
    }
    // An animal standing at (x, 0, z) facing +z, its probe node 0.5 m above its body.
    TAnimalControl& Animal(float x, float z, int index = 0)
    {
        TAnimalControl& a = animals[size_t(index)];
        a.pNode = &nodes[size_t(index)];
        nodes[size_t(index)].flags = kNodeVisible | kNodeVisibleInherited;
        a.pBody = Body(index);
        TMatrix pose = TMatrix::cIdentity;
        pose.SetTranslation(TVector(x, 0, z, 1));
        body.poses[a.pBody] = pose;
        world.index[&a] = index;
        // Reset comes last, when the node, body, pose and index are in place, so anything it reads
        // through the seams is already the test's.
        a.Reset();
        return a;
    }
    // The area belongs to world.areas and is deleted in TearDown. A test changes it afterwards
    // through the returned pointer or world.areas.back().
    TAnimalArea* Area(uint32_t flags, const TVector& at, float radius)
    {
        TAnimalArea* area = new TAnimalArea();
        // A deque keeps its elements in place when it grows at the end, so the pNode of earlier
        // areas stays valid.
        areaNodes.emplace_back();
        TNode& node = areaNodes.back();
        node.flags = kNodeVisible | kNodeVisibleInherited;
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(at);
        node.world = m;
        area->pNode = &node;
        area->flags = flags;
        area->shape = 1;
        area->radius = radius;
        world.areas.push_back(area);
        return area;
    }
    TVector Position(const TAnimalControl& a) { return body.poses[a.pBody].GetTranslation(); }
    // One frame: the main update, then the worker's part, both under the same frame number and
    // time. What the worker finds is therefore seen by the main update of the next step.
    void Step(TAnimalControl& a, float dt = 0.1f)
    {
        a.Update(dt);
        a.ThreadUpdate(dt);
        ++world.frame;
        world.now += dt;
    }

    TFakeWorld world;
    TFakeBody body;
    TAnimalControl* list[2] = {nullptr, nullptr};
    TAnimalControl animals[2];
    TNode nodes[2];
    std::deque<TNode> areaNodes;
};

TEST_F(Animals, FarAnimalsDoTheirThrottledWorkRarelyAndOnDifferentFrames)
{
    const std::pair<float, int> table[] = {{10, 1},  {16, 5},  {31, 15},  {51, 30},
                                           {101, 60}, {160, 120}, {201, 180}};
    for (const auto& [distance, interval] : table)
        EXPECT_EQ(TAnimalControl::IntervalFor(distance), interval) << distance;

    TAnimalControl& a = Animal(0, 160, 0);
    TAnimalControl& b = Animal(0.5f, 160, 1);
    // Update sets the interval from the distance to the camera; at about 160 m that is 120 frames
    // for both animals.
    a.Update(0.1f);
    b.Update(0.1f);
    ASSERT_EQ(a.updateInterval, 120);
    std::vector<uint32_t> framesA, framesB;
    for (world.frame = 0; world.frame < 240; ++world.frame)
    {
        if (a.IsThrottledFrame())
            framesA.push_back(world.frame);
        if (b.IsThrottledFrame())
            framesB.push_back(world.frame);
    }
    EXPECT_EQ(framesA, (std::vector<uint32_t>{0, 120}));
    // The index shifts the phase: an animal works when frame + index is a multiple of the
    // interval. Index 1 gives 119 + 1 = 120 and 239 + 1 = 240, so neighbours do not share a frame.
    EXPECT_EQ(framesB, (std::vector<uint32_t>{119, 239}));
}

TEST_F(Animals, WanderingNeedsAnAreaOrItsOwnBit)
{
    TAnimalControl& a = Animal(0, 5);
    // 200 steps of 0.1 s are 20 s, far beyond the longest idle time, so staying idle comes from
    // the missing permission and not from a timer.
    for (int k = 0; k < 200; ++k)
        Step(a);
    EXPECT_EQ(a.currstate, kAnimalIdle);
    EXPECT_FALSE(a.Attribute & kAnimalTargetWanted);

    // With the bit the idle time (2 to 6 s) ends, a target is asked for, the worker finds one and
    // the animal walks.
    a.Attribute |= kAnimalWanderAnywhere;
    // 80 steps are 8 s: the longest idle time of 6 s plus room for the request and the search.
    for (int k = 0; k < 80 && a.currstate == kAnimalIdle; ++k)
        Step(a);
    EXPECT_EQ(a.currstate, kAnimalMoveRandom);
    const TVector target = a.aState[kAnimalMoveRandom].target;
    // Measured in the ground plane from the starting point (0, 5).
    const float d = std::sqrt(target.x * target.x + (target.z - 5) * (target.z - 5));
    EXPECT_GE(d, a.walkRange[0] - 0.01f);
    EXPECT_LE(d, a.walkRange[1] + 0.5f);

    // Inside a wandering area the same.
    TAnimalControl& b = Animal(20, 20, 1);
    // This animal does not have the wander-anywhere bit, so the area around it alone must allow
    // the walk.
    Area(0x1, TVector(20, 0, 20, 1), 30);
    for (int k = 0; k < 80 && b.currstate == kAnimalIdle; ++k)
        Step(b);
    EXPECT_EQ(b.currstate, kAnimalMoveRandom);
}

TEST_F(Animals, AFleeThatLosesItsSourceRunsOnForASecondAndAHalf)
{
    TAnimalControl& a = Animal(3, 0);
    // The animal stands 3 m from the centre of a source that reaches 10 m, so the first step
    // already makes it flee.
    Area(0x2, TVector(0, 0, 0, 1), 10);
    Step(a);
    ASSERT_EQ(a.currstate, kAnimalFlee);
    const float start = world.now;
    // Clearing the flags ends the source while the area stays in the list.
    world.areas.back()->flags = 0;
    while (a.currstate == kAnimalFlee && world.now < 5.0f)
        Step(a);
    EXPECT_EQ(a.currstate, kAnimalIdle);
    // 1.5 s of running on plus one step of 0.1 s; the tolerance allows one step either way.
    EXPECT_NEAR(world.now - start, 1.6f, 0.11f);
    EXPECT_EQ(a.chaseDistance, 0.0f);
    // It ran away from the source.
    EXPECT_GT(Position(a).x, 3.0f);
}

TEST_F(Animals, AChickenChaseCountsUpToTwentyMetres)
{
    TTradeItemClass chicken;
    chicken.Name = TName("animal.domestic.small.chicken");
    TAnimalControl& a = Animal(3, 0);
    a.pClass = &chicken;
    a.speed[kAnimalAnimRun] = 6.0f;
    // The radius of 1000 m keeps the animal inside the source to the end. At 6 m/s, 100 steps of
    // 0.1 s make up to 60 m, well past the 20 m where the counter stops.
    Area(0x2, TVector(0, 0, 0, 1), 1000);
    for (int k = 0; k < 100; ++k)
        Step(a);
    ASSERT_EQ(a.currstate, kAnimalFlee);
    // The animal's own distance runs on past 20; only the value reported for the achievement is
    // capped.
    EXPECT_GT(a.chaseDistance, 20.0f);
    EXPECT_FLOAT_EQ(world.achievements["challanges.chickenchase"], 20.0f);
    for (float v : world.raised)
        EXPECT_LE(v, 20.0f);
}

TEST_F(Animals, WalkingIntoAStorageLinksWithinTwentyCentimetres)
{
    TAnimalControl& a = Animal(0, 0);
    // A starting value other than 0, so that both the raise to 3 and the return to 2 can be seen.
    body.dominance = 2;
    a.NewPos = TVector(0, 0, 3, 1);
    a.Attribute |= kAnimalBitWalkIn;
    Step(a);
    ASSERT_EQ(a.currstate, kAnimalMoveTradeStorage);
    EXPECT_EQ(body.dominance, 3);
    EXPECT_EQ(body.actorGroup, 8);
    // The frame limit ends the loop if the link never comes; the state check after it then fails
    // instead of hanging.
    while (a.currstate == kAnimalMoveTradeStorage && world.frame < 200)
        Step(a);
    EXPECT_EQ(a.currstate, kAnimalLink);
    // The walk may end up to 20 cm short, but the animal must then stand on NewPos itself.
    EXPECT_NEAR(Position(a).z, 3.0f, 1e-5f);
    EXPECT_EQ(body.dominance, 2);
    EXPECT_EQ(body.ties, std::vector<int>{});  // no item

    // Placed at once.
    TAnimalControl& b = Animal(10, 0, 1);
    b.NewPos = TVector(10, 0, 8, 1);
    b.Attribute |= kAnimalBitPlaceIn;
    // A single Update is enough here: placing neither walks nor needs the worker's part.
    b.Update(0.1f);
    EXPECT_EQ(b.currstate, kAnimalLink);
    EXPECT_FLOAT_EQ(Position(b).z, 8.0f);

    // Leaving backwards: untied, walking backwards to NewPos, then idle with the exit shown again.
    TNode exit;
    // The exit starts without its own visible flag, so finding that flag at the end shows that
    // leaving has set it.
    exit.flags = kNodeVisibleInherited;
    b.pExitNode = &exit;
    b.exitIndex = 2;
    b.NewPos = TVector(10, 0, 6, 1);
    b.Attribute |= kAnimalBitLeave | kAnimalBitBackwards;
    b.Update(0.1f);
    ASSERT_EQ(b.currstate, kAnimalUnlink);
    EXPECT_EQ(body.animations.back().backwards, 1);
    // The frame counter goes on from the first animal's walk, hence the higher limit.
    while (b.currstate == kAnimalUnlink && world.frame < 400)
        Step(b);
    EXPECT_EQ(b.currstate, kAnimalIdle);
    EXPECT_EQ(b.exitIndex, -1);
    EXPECT_TRUE(exit.flags & kNodeVisible);
    EXPECT_EQ(body.actorGroup, 0);
}

TEST_F(Animals, TheTargetSearchProbesFiveRaysAndTriesTenTimes)
{
    TAnimalControl& a = Animal(0, 0);
    TNode probe;
    TMatrix m = TMatrix::cIdentity;
    m.SetTranslation(TVector(0, 0.5f, 0.3f, 1));
    probe.world = m;
    // The search takes the node in slot 2 as the origin of its probes.
    a.aNode[2] = &probe;
    TVector out;
    // Free: one try, five rays of the probe size 0.1 from the probe and around it.
    world.rays.clear();
    ASSERT_EQ(a.GetMovementVector(&out, 1), 1);
    ASSERT_EQ(world.rays.size(), 5u);
    const float c = 0.1f;  // 0.2 x 0.5
    // The side and downward offsets grow with the probe's height of 0.5: 0.2 x 0.5 = 0.1 to either
    // side, 0.6 x 0.5 = 0.3 and 0.3 x 0.5 = 0.15 downwards.
    EXPECT_FLOAT_EQ(world.rays[1].start.x, c);
    EXPECT_FLOAT_EQ(world.rays[2].start.y, 0.5f - 0.3f);
    EXPECT_FLOAT_EQ(world.rays[3].start.x, -c);
    EXPECT_FLOAT_EQ(world.rays[4].start.y, 0.5f - 0.15f);
    EXPECT_FLOAT_EQ(world.rays[0].length, 0.1f);
    EXPECT_FLOAT_EQ(out.w, 1.0f);
    // Blocked everywhere: ten tries, each ended by its first ray.
    world.physicsHit = true;
    world.rays.clear();
    EXPECT_EQ(a.GetMovementVector(&out, 1), 0);
    EXPECT_EQ(world.rays.size(), 10u);
    // Off its throttled frames it does not search.
    world.physicsHit = false;
    a.updateInterval = 5;
    // With index 0 and an interval of 5, frame 1 is not a throttled frame.
    world.frame = 1;
    EXPECT_EQ(a.GetMovementVector(&out, 1), 0);
    // Back to a frame on which the search runs; otherwise the calls below would return 0 without
    // trying.
    world.frame = 0;
    a.updateInterval = 1;

    // Type 2 is no movement type: logged, and the walk range is used.
    TLogCapture log;
    // Equal ends fix the distance whatever the random number is. As walking gives 4 and running 9,
    // the result tells which range was used.
    a.walkRange[0] = a.walkRange[1] = 4.0f;
    a.runRange[0] = a.runRange[1] = 9.0f;
    ASSERT_EQ(a.GetMovementVector(&out, 2), 1);
    EXPECT_TRUE(log.Contains("TAnimalControl::GetMovementVector(): error: Invalid animation state!"));
    // The target is moved by 0.3 in x and z, which has to be taken off again before the distance
    // is measured.
    const float lift = 0.6f * 0.5f;
    EXPECT_NEAR(std::hypot(out.x - lift, out.z - lift), 4.0f, 1e-4f);

    // Inside its area a target must keep the probe size from the edge: 3 m out (plus the lift of
    // 0.3 m in x and z) never lies 0.1 m inside 2.5 m.
    Area(0x1, TVector(0, 0, 0, 1), 2.5f);
    // The update makes the animal pick up the new area; the search tests targets against pArea.
    a.Update(0.1f);
    ASSERT_EQ(a.pArea, world.areas.back());
    a.walkRange[0] = a.walkRange[1] = 3.0f;
    world.rays.clear();
    // Even when the lift points straight back at the centre, 3 - 0.42 = 2.58 m is still beyond the
    // allowed 2.4 m, so every try fails whatever its direction.
    EXPECT_EQ(a.GetMovementVector(&out, 1), 0);
    // The edge is checked before the probes, so a target outside the area costs no ray.
    EXPECT_TRUE(world.rays.empty());
}

TEST_F(Animals, TheDragRayTakesTheNearerHitButNotASteepOne)
{
    TAnimalControl& a = Animal(0, 0);
    world.camera = TVector(0, 2, -5, 1);
    world.terrainHit = true;
    // The hits are given as position, normal and distance. The terrain is flat but at 10 m, so the
    // wall at 9 m is the one chosen.
    world.terrain = {TVector(0, 0, 10, 1), TVector(0, 1, 0, 0), 10.0f};
    world.physicsHit = true;
    world.physics = {TVector(0, 0, 4, 1), TVector(1, 0, 0, 0), 9.0f};  // a wall, nearer
    a.Attribute |= kAnimalDragged;
    Step(a);
    ASSERT_EQ(a.currstate, kAnimalMoveDrag);
    // The first step only entered the drag state; this one acts on the ray. The steep hit shows
    // the hint and leaves the animal where it is, without falling back to the flat terrain behind
    // it.
    Step(a);
    EXPECT_EQ(world.hints, std::vector<int>{7});
    EXPECT_FLOAT_EQ(Position(a).z, 0.0f);
    // A floor instead: the animal goes for it.
    world.physics.normal = TVector(0, 1, 0, 0);
    Step(a);
    // The physics hit still wins with 9 against 10, so the goal is its z of 4 and not the
    // terrain's 10.
    EXPECT_FLOAT_EQ(a.NewPos.z, 4.0f);
    EXPECT_GT(Position(a).z, 0.0f);
    // Let go near NewPos: idle.
    a.Attribute &= ~kAnimalDragged;
    // Putting NewPos on the animal leaves no way to go, so the release ends in idle at once.
    a.NewPos = Position(a);
    Step(a);
    EXPECT_EQ(a.currstate, kAnimalIdle);
}

TEST_F(Animals, TheAreaScanReaches75MetresOr300WithTheViewFlag)
{
    TAnimalControl& a = Animal(0, 100);
    // The animal stands at the area's centre, but the camera is 100 m away. That lies between 75
    // and 300, so the result shows that the reach is measured from the camera.
    Area(0x1 | 0x4, TVector(0, 0, 100, 1), 5);
    a.ScanAreas();
    EXPECT_EQ(a.Attribute & kAnimalAreaBits, 0u);
    EXPECT_EQ(a.pArea, nullptr);
    a.viewFlag = 1;
    a.ScanAreas();
    // The two area flags arrive as two attribute bits: 0x1 lets the animal wander, 0x4 is the
    // marker.
    EXPECT_EQ(a.Attribute & kAnimalAreaBits, kAnimalWander | kAnimalAreaMarker);
    // An area for another class does not apply; one for a parent class does.
    TTradeItemClass animal, cow, sheep;
    // The class test climbs from the animal's class through its parents: cow reaches animal but
    // never sheep.
    cow.pParent = &animal;
    a.pClass = &cow;
    world.areas.back()->pClass = &sheep;
    a.ScanAreas();
    EXPECT_EQ(a.pArea, nullptr);
    world.areas.back()->pClass = &animal;
    a.ScanAreas();
    EXPECT_EQ(a.pArea, world.areas.back());
}

TEST_F(Animals, ASavedStateOutsideTheStatesBecomesIdle)
{
    TAnimalControl& a = Animal(0, 0);
    TLogCapture log;
    // Goes through the trade seam that sets an animal's state from outside. A number that is no
    // state is logged and replaced by idle, while a valid one is taken as it is.
    gTradeSeams.animals->SetState(&a, 17);
    EXPECT_EQ(a.currstate, kAnimalIdle);
    EXPECT_TRUE(log.Contains("17"));
    gTradeSeams.animals->SetState(&a, kAnimalLink);
    EXPECT_EQ(a.currstate, kAnimalLink);
}
}  // namespace

// The animals' own skeleton player and calls: a looped animation from a random frame or backwards
// from its end; the animation already playing is only turned, never restarted (the link state asks
// for it every update); a call plays at its node and counts as playing while its sounds play.
TEST(AnimalBodySeam, AnimationsLoopFromARandomFrameAndThePlayingOneIsNotRestarted)
{
    TAnimalBodySeam body;
    TSkeleton skeleton;
    TAnimationData data;
    // Both animations share these 40 frames, so a start time must lie from 0 to 40.
    data.frameCount = 40;
    TAnimation idle, walk;
    idle.pAnimationData = walk.pAnimationData = &data;

    std::set<float> starts;
    for (int i = 0; i < 8; ++i)
    {
        body.PlayAnimation(&skeleton, &idle, 1, 0);
        EXPECT_EQ(skeleton.function.aAnimation[0], &idle);
        EXPECT_EQ(idle.state, kAnimationPlaying);
        EXPECT_EQ(idle.loop, 1);
        EXPECT_GT(idle.speed, 0.0f);
        EXPECT_GE(idle.time, 0.0f);
        EXPECT_LE(idle.time, 40.0f);
        starts.insert(idle.time);
        // Playing the other animation in between makes the next call for idle a real start; asked
        // for twice in a row it would just go on.
        body.PlayAnimation(&skeleton, &walk, 0, 0);
        EXPECT_EQ(walk.time, 0.0f) << "without a random start from the beginning";
    }
    EXPECT_GT(starts.size(), 1u) << "random frames";

    // A time that is neither the start nor the end: a restart would show as 0 or 40.
    walk.time = 12.5f;
    body.PlayAnimation(&skeleton, &walk, 0, 0);
    EXPECT_EQ(walk.time, 12.5f) << "the playing animation goes on";
    body.PlayAnimation(&skeleton, &walk, 0, 1);
    EXPECT_EQ(walk.time, 12.5f);
    EXPECT_LT(walk.speed, 0.0f) << "turned backwards where it stands";
    // Idle is not the playing animation here, so it starts anew, and backwards means from frame
    // 40.
    body.PlayAnimation(&skeleton, &idle, 0, 1);
    EXPECT_EQ(idle.time, 40.0f) << "backwards from its end";
    body.PlayAnimation(nullptr, &idle, 0, 0);
    body.PlayAnimation(&skeleton, nullptr, 0, 0);
    // A call without a skeleton or an animation does nothing, so slot 0 still holds idle.
    EXPECT_EQ(skeleton.function.aAnimation[0], &idle);

    TGameSound sound;
    TGameSoundNode call;
    EXPECT_EQ(body.IsSoundPlaying(&call), 0) << "no sound";
    call.pGameSound = &sound;
    EXPECT_EQ(body.IsSoundPlaying(&call), 0);
    // The call has no playing state of its own; it follows the flag of the sound it refers to.
    sound.playing = 1;
    EXPECT_EQ(body.IsSoundPlaying(&call), 1);
    EXPECT_EQ(body.IsSoundPlaying(nullptr), 0);
    // Passes if it returns: a missing call is ignored.
    body.PlaySound(nullptr);
}

// The drag hint goes to the pointer icon of the player on foot.
TEST(AnimalWorldSeam, ThePointerHintSetsThePlayersPointerIcon)
{
    struct TPointer : TTradeCarrySeam
    {
        std::vector<int> icons;
        void SetPointerIcon(int icon) override { icons.push_back(icon); }
    } pointer;
    // The seam is global, so the earlier one is put back before the local pointer goes out of
    // scope.
    TTradeCarrySeam* saved = gTradeCarrySeam;
    gTradeCarrySeam = &pointer;
    // Uses the base class itself, since the fake world of the other tests overrides this method
    // and only records the hint.
    TAnimalWorldSeam().ShowPointerHint(7);
    gTradeCarrySeam = saved;
    EXPECT_EQ(pointer.icons, std::vector<int>{7});
}
