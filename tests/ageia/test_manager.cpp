// The dynamics manager: stepping, timing, the parameter record, listeners and materials.
#include <cmath>
#include <cstring>

#include "dynamics_fixture.h"

namespace {

// Returns the lengths of the steps simulated since count from. The manager logs them in a ring of
// 16, so step 17 sits in slot 1, and the result holds only while no more than 16 steps were made
// since then.
std::vector<float> Times(TNxDynamicsManager* m, int from)
{
    std::vector<float> out;
    for (int i = from; i < m->simulateCount; ++i)
        out.push_back(m->simulateTimes[i % 16]);
    return out;
}

}  // namespace

// A frame time is cut into steps of 0.1 plus a remainder: 0.25 gives 0.1, 0.1, 0.05. Two edges
// matter: 0.2 must not leave a tiny third piece from float rounding, and 0 still makes one step of
// length 0.
TEST_F(DynamicsTest, StepIsCutIntoPiecesOfAtMostATenth)
{
    struct Case
    {
        float dt;
        std::vector<float> pieces;
    } cases[] = {{0.25f, {0.1f, 0.1f, 0.05f}}, {0.2f, {0.1f, 0.1f}}, {0.0f, {0.0f}}, {0.35f, {0.1f, 0.1f, 0.1f, 0.05f}}};
    for (const Case& c : cases)
    {
        int from = m->simulateCount;
        m->ThreadUpdateManager(c.dt);
        std::vector<float> got = Times(m, from);
        ASSERT_EQ(got.size(), c.pieces.size()) << c.dt;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.pieces[i], 1e-6f) << c.dt;
    }
}

TEST_F(DynamicsTest, TimingBeforeAndAfterTheFirstLoad)
{
    // Before a load: 1 / step length with ceil(0.2 / step) sub-steps.
    TVariable* rate = gCommandManager->FindVariable(TName("physics.framerate"));
    ASSERT_NE(rate, nullptr);
    // The variable has to be set before the scene is rebuilt, because the new scene's timing is
    // what is checked: step 1/60 and ceil(0.2 * 60) = 12 sub-steps.
    rate->SetFloat(60.0f);
    m->FinalizeManager();
    m->_CreateScene();
    float step;
    int maxIter;
    m->world->GetTiming(step, maxIter);
    EXPECT_FLOAT_EQ(step, 1.0f / 60);
    EXPECT_EQ(maxIter, 12);
    // After a load: the record's 1/120 and 8, whatever the variable says.
    m->OnClusterLoad();
    m->world->GetTiming(step, maxIter);
    EXPECT_FLOAT_EQ(step, 1.0f / 120);
    EXPECT_EQ(maxIter, 8);
    // Puts the usual step length back. The 24 sub-steps expected in
    // RecordTimingOutsideItsBoundsIsRefused are ceil(0.2 * 120).
    m->stepLength = 1.0f / 120;
}

// Sends a record through SetSection, applies it with a cluster load and reads it back. SetSection
// only stores the record; the load is what carries the entries into the world.
TEST_F(DynamicsTest, ParameterRecordEntries)
{
    EXPECT_EQ(m->GetSectionCount(), 1);
    EXPECT_EQ(m->GetSectionsSize(), 172);
    TDynamicsParameters p = m->parameters;
    p.groupCollisionCount = 2;
    // An entry packs one group in the low five bits, the other in the next five and the flag in
    // bit 10. 0x0422 & 31 is 2, (0x0422 >> 5) & 31 is 1, and 0x0400 is set.
    p.groupCollision[0] = 0x0422;  // groups 2 and 1, flag set
    p.groupCollision[1] = 0x0023;  // groups 3 and 1, flag clear
    p.dominanceCount = 1;
    p.dominance[0] = 0x0400 | (4 << 5) | 5;  // group 5 dominates group 4
    ASSERT_EQ(m->SetSection(0, &p, sizeof(p)), 0);
    // Set to the opposite of the record, so the flag found after the load must come from the
    // entry. The pair is read as (2, 1) below, as the order of the two groups does not matter.
    m->world->SetGroupCollisionFlag(1, 2, false);
    m->OnClusterLoad();
    EXPECT_TRUE(m->world->GetGroupCollisionFlag(2, 1));
    EXPECT_FALSE(m->world->GetGroupCollisionFlag(3, 1));
    float d0, d1;
    m->world->GetDominanceGroupPair(5, 4, d0, d1);
    EXPECT_EQ(d0, 0.0f);
    EXPECT_EQ(d1, 1.0f);
    void* data;
    int size;
    ASSERT_EQ(m->GetSection(0, &data, &size), 0);
    EXPECT_EQ(size, 172);
    EXPECT_EQ(memcmp(data, &p, 172), 0);
    // A record with more entries than the table holds is refused and changes nothing.
    p.groupCollisionCount = 33;
    TLogCapture log;
    // The refusal leaves the earlier record in place, so the count is still 2, and it is logged
    // once. A record of the wrong size is refused as well.
    EXPECT_NE(m->SetSection(0, &p, sizeof(p)), 0);
    EXPECT_EQ(m->parameters.groupCollisionCount, 2);
    EXPECT_EQ(log.Count("parameter record refused"), 1);
    EXPECT_NE(m->SetSection(0, &p, 100), 0);
}

TEST_F(DynamicsTest, GroupDominanceIgnoresEqualGroupsAsSixteenBits)
{
    TLogCapture log;
    // 65537 is 0x10001, whose low 16 bits are 1, so this names group 1 twice and is dropped like
    // the (3, 3) call. Without the cut to 16 bits the two would look different and reach the
    // world.
    m->SetGroupDominance(65537, 1, 1);
    m->SetGroupDominance(3, 3, 1);
    float d0, d1;
    m->world->GetDominanceGroupPair(1, 1, d0, d1);
    EXPECT_EQ(d0, 1.0f);
    EXPECT_TRUE(log.lines.empty());
    m->SetGroupDominance(2, 1, 1);
    m->world->GetDominanceGroupPair(2, 1, d0, d1);
    EXPECT_EQ(d0, 0.0f);
    EXPECT_EQ(d1, 1.0f);
    // A third argument of 0 takes the dominance back, and the first factor returns to 1.
    m->SetGroupDominance(2, 1, 0);
    m->world->GetDominanceGroupPair(2, 1, d0, d1);
    EXPECT_EQ(d0, 1.0f);
}

TEST_F(DynamicsTest, MaterialsKeepIndexAndSettingsOverAClusterLoad)
{
    TDynamicsMaterial* mats[3];
    for (int i = 0; i < 3; ++i)
    {
        mats[i] = m->CreateMaterial(TName("mat"));
        // Numbering starts at 1 because index 0 is the world's default material.
        EXPECT_EQ(mats[i]->GetIndex(), i + 1);
        mats[i]->SetStaticFriction(0.1f * (i + 1));
        mats[i]->SetRestitutionCombineMode(3);
        mats[i]->SetDynamicFrictionV(0.7f);
        EXPECT_EQ(mats[i]->material, nullptr);  // made by the next re-creation
    }
    EXPECT_EQ(mats[0]->GetFrictionCombineMode(), 0u);
    EXPECT_EQ(mats[0]->GetDynamicFrictionV(), 0.7f);
    // Two loads, because one would not show whether indices creep upward. Each load makes the
    // layer materials anew, and they must land on 1 to 3 again with their stored settings, keeping
    // the highest index at 3.
    for (int load = 0; load < 2; ++load)
    {
        m->OnClusterLoad();
        for (int i = 0; i < 3; ++i)
        {
            phl::Material* sdk = m->world->GetMaterial(uint16_t(i + 1));
            ASSERT_NE(sdk, nullptr);
            EXPECT_EQ(mats[i]->material, sdk);
            EXPECT_FLOAT_EQ(sdk->Desc().staticFriction, 0.1f * (i + 1));
            EXPECT_EQ(sdk->Desc().restitutionCombineMode, 3u);
        }
        EXPECT_EQ(m->world->GetHighestMaterialIndex(), 3);
    }
    // A setter reaches the live material.
    mats[1]->SetRestitution(0.9f);
    EXPECT_FLOAT_EQ(m->world->GetMaterial(2)->Desc().restitution, 0.9f);
    // The default material follows the record.
    EXPECT_FLOAT_EQ(m->world->GetMaterial(0)->Desc().staticFriction, m->parameters.staticFriction);
}

TEST_F(DynamicsTest, ListenerListIsBoundedAndOrdered)
{
    std::vector<std::string> journal;
    std::vector<TDynamicsJournal> listeners;
    listeners.reserve(33);
    for (int i = 0; i < 33; ++i)
        listeners.emplace_back(&journal, std::to_string(i).c_str());
    TLogCapture log;
    // The manager keeps the listeners' addresses, so they are registered only once the vector is
    // complete; growing it afterwards could move them.
    for (int i = 0; i < 33; ++i)
        m->AddMethod(&listeners[i]);
    EXPECT_EQ(m->GetMethodCount(), 32);
    EXPECT_EQ(log.Count("TDynamicsManager::AddMethod(): error: listener refused"), 1);
    // Every event reaches the 32 in registration order, and never the refused one.
    TDynamicsBody* first = MakeBox(0, 5, 0, 0.5f, 1);
    TDynamicsBody* second = MakeBox(5, 5, 0, 0.5f, 1);
    Step(1);
    // Each of the two bodies wakes once, and an event goes to all 32 listeners before the next one
    // starts. The journal therefore reads 0 to 31 twice, not 0, 0, 1, 1.
    std::vector<std::string> expected;
    for (int i = 0; i < 32; ++i)
        expected.push_back(std::to_string(i) + ":wake");
    std::vector<std::string> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(journal, twice);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(listeners[i].woken, (std::vector<TDynamicsBody*>{first, second})) << i;
    EXPECT_TRUE(listeners[32].woken.empty());
}

TEST_F(DynamicsTest, JointsAreFoundByTheirNodesName)
{
    TDynamicsManager* base = m;
    // A joint without a node takes index 0, so the two joints named "hitch" sit at 1 and 2 and the
    // search must return the one at 1.
    TDynamicsJoint* nodeless = base->CreateJoint(nullptr, 9);
    TDynamicsJoint* hitch = base->CreateJoint(MakeNode(0, 0, 0, "hitch"), 3);
    TDynamicsJoint* second = base->CreateJoint(MakeNode(0, 0, 0, "hitch"), 8);
    EXPECT_EQ(base->GetJointCount(), 3);
    EXPECT_EQ(base->GetJoint(1), hitch);
    EXPECT_EQ(base->FindJoint(TName("hitch")), hitch) << "the first in array order";
    EXPECT_EQ(base->FindJoint(TName("")), nodeless) << "a joint without a node carries the empty name";
    EXPECT_EQ(base->FindJoint(TName("drawbar")), nullptr);
    EXPECT_NE(second, nullptr);
}

TEST_F(DynamicsTest, ArraysAreDeclaredWithJointsBeforeProxies)
{
    std::vector<int> classes;
    // The cluster's item list holds the arrays of several managers, so only those registered by
    // this one are picked, in their declared order. That order is not numeric: 82 comes before 81.
    for (int i = 0; i < gCluster->items.count; ++i)
        if (gCluster->items[i].manager == static_cast<TClusterManager*>(m))
            classes.push_back(gCluster->items[i].info->classId);
    EXPECT_EQ(classes, (std::vector<int>{78, 79, 80, 82, 81}));
}

// Each case loads a good record first and then the one under test. Not-a-number is among them
// because every ordered comparison with it is false, so a check written only as "too small or too
// large" would let it pass.
TEST_F(DynamicsTest, RecordTimingOutsideItsBoundsIsRefused)
{
    struct Case
    {
        float steps;
        int32_t subSteps;
        bool taken;
    } cases[] = {{1e6f, 8, false}, {120, 1000000, false}, {0, 8, false}, {120, 0, false}, {std::nanf(""), 8, false},
                 {1000, 256, true}, {1, 1, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.steps);
        SCOPED_TRACE(c.subSteps);
        m->parameters.stepsPerSecond = 120;
        m->parameters.maxSubSteps = 8;
        m->OnClusterLoad();
        m->parameters.stepsPerSecond = c.steps;
        m->parameters.maxSubSteps = c.subSteps;
        // The capture starts after the good load, so the count covers only the load of the case's
        // own record.
        TLogCapture log;
        m->OnClusterLoad();
        float step;
        int maxIter;
        m->world->GetTiming(step, maxIter);
        // Refused: the fresh scene keeps its own timing (1 / step length, ceil(0.2 / step) sub-steps).
        EXPECT_FLOAT_EQ(step, c.taken ? 1.0f / c.steps : m->stepLength);
        EXPECT_EQ(maxIter, c.taken ? c.subSteps : 24);
        EXPECT_EQ(log.Count("sub-steps refused"), c.taken ? 0 : 1);
    }
    m->parameters.stepsPerSecond = 120;
    m->parameters.maxSubSteps = 8;
}

// The first hook must receive the world still in use before the load, the second the one the
// manager holds afterwards, so a listener can let go of the old world and attach to the new one.
TEST_F(DynamicsTest, SceneReplacementIsAnnounced)
{
    struct TWatcher : TDynamicsSceneMethods
    {
        phl::World* before = nullptr;
        phl::World* after = nullptr;
        void OnSceneReplacing(phl::World* w) override { before = w; }
        void OnSceneReplaced(phl::World* w) override { after = w; }
    } watcher;
    m->AddSceneMethod(&watcher);
    phl::World* old = m->world;
    m->OnClusterLoad();
    EXPECT_EQ(watcher.before, old);
    EXPECT_EQ(watcher.after, m->world);
}

TEST_F(DynamicsTest, LayerMessagesReachTheLog)
{
    TLogCapture log;
    // A step of 0 makes the layer complain, and the text must arrive in the engine's log with the
    // error stream's prefix.
    m->world->SetTiming(0, 8);
    EXPECT_EQ(log.Count("TNxErrorStream::print(): SetTiming: step 0 refused"), 1);
}
