// Damage: stages by health ratio, direct and splash hits, the hit queue, deferred stage switches and
// the health of props in state saves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/stream/stream.h"
#include "engine/render/prop.h"
#include "ogame/damage/damage.h"
#include "ogame/particles/particles.h"

namespace
{

// Notes, at each visibility change of its node, whether the particle manager counts emitters that
// start now as live.
class TLiveProbe : public TNodeObject
{
public:
    void OnVisibilityChanged(int visible) override { seen.push_back(gParticleManager->IsLive()); }
    std::vector<int> seen;
};

class DamageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        m = gDamageManager;
        m->queue.SetCount(0);
    }
    void TearDown() override
    {
        for (int i = 0; i < m->actors.GetCount(); ++i)
            m->actors[i]->pNode->DeleteObject(m->actors[i]);
        for (int i = 0; i < gPropManager->props.GetCount(); ++i)
            if (gPropManager->props[i]->pNode)
                gPropManager->props[i]->pNode->DeleteObject(gPropManager->props[i]);
        m->actors.DeleteAndFree();
        gPropManager->props.DeleteAndFree();
        m->queue.SetCount(0);
        for (TNode* n : nodes)
            delete n;
        gManagerManager->lockState = savedLock;
    }
    TNode* Node(float x = 0, TNode* parent = nullptr)
    {
        // A child sits at its parent's place.
        TNode* n = new TNode();
        n->flags &= ~kNodeDeferredUpdate;
        if (!parent)
            n->world.SetTranslation(TVector(x, 0, 0));
        n->local = n->world;
        if (parent)
        {
            parent->AttachChild(n, 1);
            n->UpdateWorldMatrix(TName());
        }
        nodes.push_back(n);
        return n;
    }
    // A prop at the root of a tree, and an actor below it with four stages (thresholds 0.75, 0.5,
    // 0.25), each stage a node with a second node for stage 0.
    TDamageActor* Actor(TProp** propOut = nullptr, float x = 0)
    {
        TNode* root = Node(x);
        TProp* prop = gPropManager->props.Add();
        root->AddObject(prop);
        TDamageActor* a = m->actors.Add();
        Node(x, root)->AddObject(a);
        a->stageCount = 4;
        a->thresholdCount = 3;
        const float t[4] = {0.75f, 0.5f, 0.25f, 0.0f};
        memcpy(a->thresholds, t, sizeof(t));
        for (int i = 0; i < 4; ++i)
            a->aNode[i] = Node(x, root);
        a->node1Count = 1;
        a->aNode1[0] = Node(x, root);
        if (propOut)
            *propOut = prop;
        return a;
    }
    // The visible stage nodes, as a bit per stage (bit 4: the second node of stage 0).
    static int Shown(const TDamageActor* a)
    {
        int bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= (a->aNode[i]->flags & kNodeVisible) ? 1 << i : 0;
        return bits | ((a->aNode1[0]->flags & kNodeVisible) ? 16 : 0);
    }
    static float Health(TProp* prop)
    {
        const uint32_t* v = prop->FindValue(gDamageHealthKey.value);
        float f = -1;
        if (v)
            memcpy(&f, v, 4);
        return f;
    }
    static void SetHealthValue(TProp* prop, float f)
    {
        uint32_t u;
        memcpy(&u, &f, 4);
        prop->SetValue(gDamageHealthKey.value, u);
    }
    void Hit(float x, const float damage[6], TNode* node = nullptr)
    {
        const float at[4] = {x, 0, 0, 1};
        m->AddHit(at, damage, node);
    }

    TDamageManager* m = nullptr;
    int savedLock = 0;
    std::vector<TNode*> nodes;
};

TEST_F(DamageTest, StagesFollowTheHealthRatio)
{
    TProp* prop = nullptr;
    TDamageActor* a = Actor(&prop);
    a->pProp = prop;
    struct Case
    {
        float ratio;
        int stage;
        int shown;
    } cases[] = {{1.0f, 0, 1 | 16}, {0.75f, 0, 1 | 16}, {0.6f, 1, 2}, {0.5f, 1, 2}, {0.3f, 2, 4},
                 {0.1f, 3, 8},      {0.0f, 3, 8},       {0.9f, 0, 1 | 16}};
    for (const Case& c : cases)
    {
        a->SetHealth(c.ratio * a->maxHealth, 1, 0);
        EXPECT_EQ(a->stage, c.stage) << c.ratio;
        EXPECT_EQ(Shown(a), c.shown) << c.ratio;
        EXPECT_FLOAT_EQ(Health(prop), c.ratio);
    }
    // Health is kept within 0..maximum, and below 0.1 it is 0.
    a->SetHealth(250, 1, 0);
    EXPECT_EQ(a->health, 100.0f);
    a->SetHealth(0.05f, 1, 0);
    EXPECT_EQ(a->health, 0.0f);
    a->SetHealth(-3, 1, 0);
    EXPECT_EQ(a->health, 0.0f);
    // Only a loud switch suspends the particles around it: emitters its stage starts are not live,
    // and the particle manager's count is back afterwards.
    TLiveProbe probe;
    a->aNode[1]->AddObject(&probe);
    const int32_t counter = gParticleManager->liveCounter;
    gParticleManager->SetLive(1, 1);
    a->SetHealth(60, 0, 0);
    a->SetHealth(10, 1, 0);
    a->SetHealth(60, 1, 0);
    EXPECT_EQ(probe.seen, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(gParticleManager->IsLive(), 1);
    a->aNode[1]->DeleteObject(&probe);
    gParticleManager->liveCounter = counter;
    // Without stages only the health is tracked.
    a->stageCount = 0;
    a->SetHealth(10, 1, 0);
    EXPECT_EQ(a->stage, 0);
}

TEST_F(DamageTest, DirectHitsSplashAndImpactNodes)
{
    TDamageActor* a = Actor(nullptr, 10);
    a->response[0] = {2.0f, 1.0f, 0.25f};  // direct x2, splash x1 less a quarter
    a->response[1] = {1.0f, 3.0f, 0.0f};
    TNode* impact = Node(50);
    a->impactNodeCount = 1;
    a->aImpactNode[0] = impact;
    const float damage[6] = {5, 4, 2.0f, 1, 1, 0.5f};
    TDamageHit hit{};
    memcpy(hit.channel, damage, sizeof(hit.channel));
    struct Case
    {
        float x;
        TNode* node;
        float expected;
    } cases[] = {
        {10, nullptr, 2 * 5 + 1 * 1},               // at the node: direct on both channels
        {10.1f, nullptr, 0.75f * 4 + 3 * 1},        // inside both radii: splash
        {11.99f, nullptr, 0.75f * 4},               // just inside radius 1, outside radius 2
        {12.5f, nullptr, 0},                        // outside both
        {500, impact, 2 * 5 + 1 * 1},               // an impact node's hit is direct anywhere
        {500, nodes[0], 0},                         // another node does not count
    };
    for (const Case& c : cases)
    {
        hit.position = TVector(c.x, 0, 0, 1);
        hit.node = c.node;
        EXPECT_FLOAT_EQ(a->GetDamage(hit), c.expected) << c.x;
    }
}

TEST_F(DamageTest, WorkerAppliesHitsAndTheMainUpdateShowsTheStage)
{
    TDamageActor* a = Actor();
    a->SetHealth(100, 1, 1);
    a->response[0].directFactor = 1;
    const float damage[6] = {70, 0, 0, 0, 0, 0};
    Hit(0, damage);
    m->ThreadUpdateManager(0.05f);
    EXPECT_FLOAT_EQ(a->health, 30);
    EXPECT_EQ(a->hitCount, 1);
    // Chosen on the worker: nothing switched yet.
    EXPECT_EQ(a->pendingStage, 2);
    EXPECT_EQ(a->stage, 0);
    EXPECT_EQ(Shown(a), 1 | 16);
    m->UpdateManager(0.05f);
    EXPECT_EQ(a->stage, 2);
    EXPECT_EQ(a->pendingStage, -1);
    EXPECT_EQ(Shown(a), 4);
    // A hit that leaves 0.05 destroys the actor; later hits are ignored.
    const float finish[6] = {29.95f, 0, 0, 0, 0, 0};
    Hit(0, finish);
    m->ThreadUpdateManager(0.05f);
    EXPECT_EQ(a->health, 0.0f);
    Hit(0, damage);
    m->ThreadUpdateManager(0.05f);
    EXPECT_EQ(a->hitCount, 2);
    // Hidden actors take no hits.
    a->SetHealth(100, 1, 1);
    a->pNode->SetVisible(0, 0);
    Hit(0, damage);
    m->ThreadUpdateManager(0.05f);
    EXPECT_EQ(a->health, 100.0f);
}

TEST_F(DamageTest, QueueHoldsAtMost1024Hits)
{
    TDamageActor* a = Actor();
    a->SetHealth(100, 1, 1);
    a->response[0].directFactor = 1;
    const float damage[6] = {0.01f, 0, 0, 0, 0, 0};
    for (int i = 0; i < 1025; ++i)
        Hit(0, damage);
    EXPECT_EQ(m->queue.GetCount(), 1024);
    m->ThreadUpdateManager(0.05f);
    EXPECT_EQ(a->hitCount, 1024);
    EXPECT_EQ(m->queue.GetCount(), 0);
}

TEST_F(DamageTest, BecomingVisibleTakesThePropsHealth)
{
    TProp* prop = nullptr;
    TDamageActor* a = Actor(&prop);
    SetHealthValue(prop, 0.4f);
    a->pNode->SetVisible(0, 0);
    a->pNode->SetVisible(1, 0);
    EXPECT_EQ(a->pProp, prop);
    EXPECT_FLOAT_EQ(a->health, 40);
    EXPECT_EQ(a->stage, 2);
    EXPECT_EQ(Shown(a), 4);
    // A prop without a health value resets its actor.
    TProp* bare = nullptr;
    TDamageActor* b = Actor(&bare);
    b->health = 3;
    b->pNode->SetVisible(0, 0);
    b->pNode->SetVisible(1, 0);
    EXPECT_EQ(b->health, 100.0f);
    EXPECT_EQ(b->stage, 0);
    EXPECT_FLOAT_EQ(Health(bare), 1.0f);
}

TEST_F(DamageTest, StateSaveRestoresEveryPropsStage)
{
    TProp* props[3];
    TDamageActor* actors[3];
    const float ratios[3] = {0.6f, 0.1f, 1.0f};
    for (int i = 0; i < 3; ++i)
    {
        actors[i] = Actor(&props[i], float(i) * 10);
        actors[i]->pProp = props[i];
        actors[i]->SetHealth(ratios[i] * 100, 1, 1);
    }
    TProp* lone = gPropManager->props.Add();  // a prop without a health value saves 1.0
    TMemoryStream stream;
    for (int pass = 0; pass < 5; ++pass)
        ASSERT_EQ(m->OnStateSave(pass, &stream), 0);
    EXPECT_EQ(stream.GetSize(), 16);
    for (TDamageActor* a : actors)
        a->Reset();
    stream.Seek(0, 0);
    for (int pass = 0; pass < 5; ++pass)
        ASSERT_EQ(m->OnStateLoad(pass, &stream), 0);
    const int stages[3] = {1, 3, 0};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(actors[i]->stage, stages[i]) << i;
        EXPECT_FLOAT_EQ(actors[i]->health, ratios[i] * 100) << i;
        EXPECT_EQ(actors[i]->pProp, props[i]);
    }
    EXPECT_EQ(Shown(actors[1]), 8);
    EXPECT_FLOAT_EQ(Health(lone), 1.0f);

    // A stream that runs short fails the pass and changes no prop.
    for (TDamageActor* a : actors)
        a->SetHealth(100, 1, 1);
    TMemoryStream shortStream;
    const float three[3] = {0.2f, 0.2f, 0.2f};
    shortStream.Write(three, sizeof(three));
    shortStream.Seek(0, 0);
    EXPECT_NE(m->OnStateLoad(3, &shortStream), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(Health(props[i]), 1.0f) << i;
}

}  // namespace
