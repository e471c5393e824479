// Light sets: activation and its totals, the scene's set activated before its queues draw, and lights drawn
// only while their set is active.
#include <gtest/gtest.h>

#include "../node/node_fixture.h"
#include "engine/render/light.h"
#include "engine/render/renderscene.h"
#include "engine/system/log_capture.h"

namespace
{

class LightSetTest : public NodeTest
{
protected:
    void TearDown() override
    {
        gLightManager->lightSets.DeleteAndFree();
        for (int32_t& t : gLightManager->totals)
            t = 0;
        NodeTest::TearDown();
    }
    TLightSet* AddSet(int32_t flags, std::initializer_list<int32_t> counters)
    {
        TLightSet* set = gLightManager->lightSets.Add();
        set->flags = flags;
        int i = 0;
        for (int32_t c : counters)
            set->counters[i++] = c;
        return set;
    }
    std::vector<int32_t> Totals() const
    {
        return std::vector<int32_t>(std::begin(gLightManager->totals), std::end(gLightManager->totals));
    }
};

TEST_F(LightSetTest, ActivationAddsCountersAndAnExclusiveSetStandsAlone)
{
    TLightSet* a = AddSet(0, {0, 1, 2, 0, 0, 0});
    TLightSet* b = AddSet(0, {0, 0, 1, 3, 0, 0});
    TLightSet* exclusive = AddSet(kLightSetExclusive, {1, 1, 0, 0, 0, 0});
    TLightSet::Activate(a);
    TLightSet::Activate(b);
    EXPECT_EQ(Totals(), (std::vector<int32_t>{0, 1, 3, 3, 0, 0}));
    TLightSet::Activate(a);  // already active: nothing
    EXPECT_EQ(Totals(), (std::vector<int32_t>{0, 1, 3, 3, 0, 0}));

    TLightSet::Activate(exclusive);
    EXPECT_EQ(Totals(), (std::vector<int32_t>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(a->flags & kLightSetActive, 0);
    EXPECT_EQ(b->flags & kLightSetActive, 0);
    EXPECT_EQ(exclusive->flags & kLightSetActive, int32_t(kLightSetActive));
}

TEST_F(LightSetTest, SceneActivatesItsSetBeforeItsLightsAreDrawn)
{
    TLightSet* set = AddSet(0, {0, 0, 1, 0, 0, 0});
    TNode node;
    node.flags &= ~kNodeDeferredUpdate;
    TLight inSet, alone;
    inSet.pSettings = set;
    node.AddObject(&inSet);
    node.AddObject(&alone);
    EXPECT_FALSE(inSet.IsDrawable(0));
    EXPECT_TRUE(alone.IsDrawable(0));  // a light of no set is always on

    TRenderScene scene{};
    scene.pLightSet = set;
    ASSERT_NE(gActivateLightSet, nullptr);
    gRenderSceneManager->RenderScene(nullptr, &scene);
    EXPECT_TRUE(inSet.IsDrawable(0));
    EXPECT_EQ(gLightManager->totals[kLightPoint], 1);
    node.DeleteObject(&inSet);
    node.DeleteObject(&alone);
}

TEST_F(LightSetTest, LoadedSetsBecomeCurrentAndStoredReferencesNameThem)
{
    AddSet(0, {});
    TLightSet* second = AddSet(0, {});
    EXPECT_EQ(gLightManager->SetArray(kClassLightSet, nullptr, 2), 0);
    EXPECT_EQ(gLightManager->currentLightSet, gLightManager->lightSets[0]);

    // A light's and a scene's set are stored as references to the set's record (null as the null word).
    TLight light, alone;
    light.pSettings = second;
    uint32_t stored[2][268 / 4];
    gCluster->SaveObjects(stored[0], gCluster->GetClassInfo(kClassLight), &light, 1);
    gCluster->SaveObjects(stored[1], gCluster->GetClassInfo(kClassLight), &alone, 1);
    EXPECT_EQ(stored[0][132 / 4], 32u);
    EXPECT_EQ(stored[1][132 / 4], kClusterNull);
    TRenderScene scene{};
    scene.pLightSet = second;
    uint32_t storedScene[108 / 4];
    gCluster->SaveObjects(storedScene, GetRenderSceneClassInfo(), &scene, 1);
    EXPECT_EQ(storedScene[104 / 4], 32u);
}

}  // namespace

// A light's visibility counts it in its set by type, and in the manager's totals while the set is active;
// type 6 never counts, and types outside 0..6 are refused with a log line.
TEST_F(LightSetTest, VisibilityCountsTheLightInItsSetAndTheActiveTotals)
{
    TLightSet* active = AddSet(0, {0, 0, 0, 0, 0, 0});
    TLightSet::Activate(active);
    TLightSet* inactive = AddSet(0, {0, 0, 0, 2, 0, 0});
    const struct
    {
        TLightSet* set;
        int type;
        int visible;
        std::vector<int32_t> setCounters, totals;
    } cases[] = {
        {active, kLightSpot, 1, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0}},
        {active, kLightPoint, 1, {0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0}},
        {inactive, kLightSpot, 0, {0, 0, 0, 1, 0, 0}, {0, 0, 1, 1, 0, 0}},  // the set's counter alone
        {active, kLightTypeNone, 1, {0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0}},
        {active, 9, 1, {0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0}},
        {active, kLightSpot, 0, {0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0}},
    };
    TLogCapture log;
    for (const auto& c : cases)
    {
        TLight light;
        light.type = c.type;
        light.pSettings = c.set;
        light.OnVisibilityChanged(c.visible);
        EXPECT_EQ(std::vector<int32_t>(std::begin(c.set->counters), std::end(c.set->counters)), c.setCounters) << c.type;
        EXPECT_EQ(Totals(), c.totals) << c.type;
    }
    EXPECT_TRUE(log.Contains("light type 9 outside 0..6"));
}
