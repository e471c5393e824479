// Ballistics: the arc, misses, ricochets and impacts against cooked collision meshes and bodies, the
// tracer geometry and its batches, the effect ring and the projectiles in state saves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ageia/collision_fixture.h"
#include "core/stream/stream.h"
#include "engine/render/mesh.h"
#include "engine/system/log_capture.h"
#include "ogame/ballistics/ballistics.h"
#include "ogame/damage/damage.h"
#include "ogame/gamematerial/gamematerial.h"
#include "ogame/particles/particles.h"

namespace
{

// A dynamic mesh that hands out a buffer of its own and records each draw: the vertex count, the
// shader and the texture the material gives the draw.
class TRecordingMesh : public TDynamicMeshData
{
public:
    // One recorded Draw call. The texture and mask are taken during the call because RenderManager
    // puts the material's own values back afterwards.
    struct TDraw
    {
        int vertices;
        TShader* shader;
        TTexture* texture;
        uint32_t mask;
    };
    int IsCreated() override { return 1; }
    void Setup(int vertices, int, const TVertexFormat*, TShader*) override { buffer.resize(size_t(vertices)); }
    void Release() override {}
    void* AppendIndices(int) override { return nullptr; }
    void* AppendVertices(int n) override
    {
        // Each call replaces the whole buffer, so the pointer from the previous call must no
        // longer be used, and only the latest batch's vertices remain.
        buffer.assign(size_t(n), TTracerVertex{});
        return buffer.data();
    }
    void UnlockAll() override {}
    void Reset() override {}
    void* LockVertices(int, int) override { return nullptr; }
    void UnlockVertices() override {}
    void* LockIndices(int, int) override { return nullptr; }
    void UnlockIndices() override {}
    void Draw(int vertices, int, int) override
    {
        draws.push_back({vertices, shader, material ? material->aTexture[0] : nullptr, material ? material->textureMask : 0});
    }
    std::vector<TTracerVertex> buffer;
    std::vector<TDraw> draws;
};

// A projectile flying straight (no arc) from the origin along the direction.
TProjectile Straight(const TVector& origin, const TVector& direction, float range, float flightTime)
{
    TProjectile p;
    TMatrix frame = TMatrix::cIdentity;
    // The up vector must not be parallel to the direction. Straight down has |y| = 1, above 0.9,
    // and takes the x axis; (1, -0.2, 0) has |y| of about 0.196 and keeps the y axis.
    const TVector up = std::fabs(direction.GetNormalized().y) > 0.9f ? TVector(1, 0, 0) : TVector(0, 1, 0);
    frame.SetAxes(direction, up);
    frame.SetTranslation(origin);
    p.frame = frame;
    p.range = range;
    p.flightTime = flightTime;
    p.tracerLength = 1.0f;
    p.tracerHalfWidth = 0.05f;
    p.previous = p.position = origin;
    p.direction = direction.GetNormalized();
    // Distinct values 1 to 6 let a test tell which damage field each one ended up in.
    for (int i = 0; i < 6; ++i)
        p.damage[i] = float(i + 1);
    return p;
}

// The managers are global and outlive a test, so SetUp and TearDown both empty the lists used
// here, and the name table is put back as it was found.
class BallisticsTest : public CollisionTest
{
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        b = gBallisticsManager;
        b->projectiles.SetCount(0);
        b->drawn.SetCount(0);
        b->sounds.SetCount(0);
        b->nextEffectNode = 0;
        // Material adds names to this table; the copy lets TearDown remove them again.
        savedIds = gCluster->userIds;
        gDamageManager->queue.SetCount(0);
        // A fixed seed gives each test the same random sequence.
        b->random.Seed(5489);
    }
    void TearDown() override
    {
        b->projectiles.SetCount(0);
        b->drawn.SetCount(0);
        b->sounds.SetCount(0);
        gDamageManager->queue.SetCount(0);
        gGameMaterialManager->materials.DeleteAndFree();
        gGameMaterialManager->OnClusterClear();
        gCluster->userIds = savedIds;
        CollisionTest::TearDown();
    }
    // Makes a zeroed material and registers its name with the index of the new record, count - 1,
    // before the manager reloads. Tests fill in the fields through the returned pointer
    // afterwards, so a hit has to read them from the record itself.
    TGameMaterial* Material(const char* name)
    {
        TGameMaterial* g = gGameMaterialManager->materials.Add();
        memset(g, 0, sizeof(*g));
        gCluster->userIds.FindOrAdd(TName(name)) =
            TClusterHandle(kClassGameMaterial, gGameMaterialManager->materials.GetCount() - 1);
        gGameMaterialManager->OnClusterLoad();
        return g;
    }
    // A 20 x 20 m floor at height 0 that projectiles see (query group 8), of the material.
    TNxCollisionMesh* Floor(const char* material, uint32_t mask = kBallisticsQueryMask)
    {
        // Built on the first call and shared by the later ones; a static also outlives the meshes
        // cooked from it.
        static TCollisionGrid grid(20, 0.0f);
        TNxCollisionMesh* mesh = Mesh(MakeNode(0, 0, 0, "floor"), Cooked(grid), mask);
        // This name leads a hit on the floor to the record that Material registered under the same
        // name.
        mesh->gameMaterial = TName(material);
        mesh->__Create();
        return mesh;
    }
    // Steps until the projectile is finished or has ricocheted; the number of steps.
    int StepUntilHit(TProjectile& p, float dt, bool* finished)
    {
        for (int i = 1; i <= 100; ++i)
        {
            *finished = b->StepProjectile(p, dt);
            // A ricochet does not finish the projectile; it shows only in anchor.w becoming
            // nonzero. The cap of 100 steps keeps a projectile that does neither from hanging the
            // test, and -1 reports it.
            if (*finished || p.anchor.w != 0)
                return i;
        }
        return -1;
    }

    TBallisticsManager* b = nullptr;
    decltype(TCluster::userIds) savedIds;
};

TEST_F(BallisticsTest, ArcSamplePositionAndDirection)
{
    TProjectile p;
    p.range = 100;
    p.arcHeight = 10;
    TMatrix frame;
    frame.SetRotationY(90);  // forward along world +x
    frame.SetTranslation(TVector(1, 2, 3));
    p.frame = frame;
    TVector at, d;
    __ArcSample(p, 0.5f, &at, &d);
    // Half of range 100 is 50 m along world +x, and the arc's top adds 10 m: (1 + 50, 2 + 10, 3).
    EXPECT_NEAR(at.x, 51, 1e-3);
    EXPECT_NEAR(at.y, 12, 1e-3);
    EXPECT_NEAR(at.z, 3, 1e-3);
    // At the top the arc runs level, forward.
    __ArcSample(p, 0.495f, &at, &d);
    // The direction is the difference to the sample 0.01 further on, so 0.495 is used here: 0.495
    // and 0.505 lie equally far from the top and have the same height.
    EXPECT_NEAR(d.x, 1, 1e-3);
    EXPECT_NEAR(d.y, 0, 1e-3);
    // At the start it climbs: the difference to the sample 0.01 further on.
    __ArcSample(p, 0, &at, &d);
    // 0.01 of range 100 is 1 m forward, while the arc rises 10 x sin(0.01 pi), about 0.31 m.
    const TVector expected = TVector(1, 10 * std::sin(0.01f * 3.14159265f), 0).GetNormalized();
    EXPECT_NEAR(d.x, expected.x, 1e-4);
    EXPECT_NEAR(d.y, expected.y, 1e-4);
    EXPECT_NEAR(d.z, 0, 1e-4);
}

TEST_F(BallisticsTest, MissEndsAfterOneAndAHalfFlightTimes)
{
    TProjectile p = Straight(TVector(0, 50, 0), TVector(1, 0, 0), 10, 1);
    int steps = 0;
    while (!b->StepProjectile(p, 0.25f))
        ++steps;
    EXPECT_EQ(steps, 6);  // 1.5 is not beyond 1.5; the seventh step is
    // A finished record is zeroed, and its flight time of 0 would make another step report it
    // finished again.
    EXPECT_EQ(p.elapsed, 0.0f);
    EXPECT_EQ(p.flightTime, 0.0f);
    EXPECT_EQ(gDamageManager->queue.GetCount(), 0);
    // A record without a flight time is finished at once.
    TProjectile idle;
    EXPECT_TRUE(b->StepProjectile(idle, 0.1f));
}

TEST_F(BallisticsTest, GrazingHitRicochetsWithAShorterRange)
{
    TGameMaterial* metal = Material("Metal");
    metal->ricochetAngle = 0.5f;
    metal->ricochetProbability = 1;
    metal->rangeRetention = 0.5f;
    Floor("Metal");
    const TVector down = TVector(1, -0.2f, 0).GetNormalized();
    TProjectile p = Straight(TVector(1, 1, 10), down, 20, 1);
    const float range = p.range;
    bool finished = false;
    const int steps = StepUntilHit(p, 0.1f, &finished);
    ASSERT_FALSE(finished);
    // 20 m in 1 s is 2 m per step, with a fall of about 0.39 m each. From height 1 the projectile
    // is at 0.22 after two steps, so the third crosses the floor.
    EXPECT_EQ(steps, 3);
    const float c = down.y;  // the floor's normal is +y
    // With |c| of about 0.196 this is 20 x (1 - 0.5 x 0.804), about 11.96. The flatter the hit,
    // the more range is lost.
    EXPECT_NEAR(p.range, range * (1 - 0.5f * (1 - std::fabs(c))), 1e-3);
    EXPECT_EQ(p.elapsed, 0.0f);
    EXPECT_EQ(p.anchor.w, 1.0f);
    EXPECT_NEAR(p.anchor.y, 0, 1e-4);
    // The projectile is lifted 0.01 off the surface, so the next ray does not start on the floor
    // it just hit; the new arc starts at this lifted point too.
    EXPECT_NEAR(p.position.y, 0.01f, 1e-4);
    EXPECT_EQ(p.frame.GetTranslation().x, p.position.x);
    EXPECT_NEAR(p.direction.y, -down.y, 1e-4);  // reflected, no spread
    EXPECT_NEAR(p.directionBefore[1], down.y, 1e-4);
    EXPECT_NEAR(p.frame.m[2][1], -down.y, 1e-4);  // the new arc leaves along the new direction
    EXPECT_EQ(gDamageManager->queue.GetCount(), 0);
}

TEST_F(BallisticsTest, HeadOnHitWithoutRetentionKeepsItsRange)
{
    TGameMaterial* rubber = Material("Rubber");
    rubber->ricochetAngle = 2;  // any angle
    rubber->ricochetProbability = 1;
    rubber->rangeRetention = 0;
    Floor("Rubber");
    TProjectile p = Straight(TVector(5, 1, 5), TVector(0, -1, 0), 20, 1);
    bool finished = false;
    StepUntilHit(p, 0.1f, &finished);
    ASSERT_FALSE(finished);
    // Head on, |c| is 1 and the loss term 1 - |c| of the grazing test vanishes, so the range stays
    // 20.
    EXPECT_EQ(p.range, 20.0f);
    EXPECT_NEAR(p.direction.y, 1, 1e-4);
}

TEST_F(BallisticsTest, TracerBendsAtTheRicochetForOneTracerLength)
{
    TGameMaterial* metal = Material("Metal");
    metal->ricochetAngle = 0.5f;
    metal->ricochetProbability = 1;
    metal->rangeRetention = 1;
    Floor("Metal");
    TProjectile p = Straight(TVector(1, 1, 10), TVector(1, -0.2f, 0), 20, 1);
    p.tracerLength = 3;
    bool finished = false;
    StepUntilHit(p, 0.1f, &finished);
    ASSERT_EQ(p.anchor.w, 1.0f);
    // A bent tracer is two quads of 6 vertices, one on each side of the anchor; a straight one has
    // three quads, hence 18 further down.
    EXPECT_EQ(__TracerVertexCount(p), 12);
    // While the tracer is bent, tracerState is the share of its length that has passed the anchor,
    // so multiplying by the length gives metres.
    float flown = p.tracerState * p.tracerLength;  // already past the anchor
    int steps = 0;
    while (p.anchor.w != 0 && steps < 50)
    {
        // The bend may last only while less than one tracer length has been flown since the
        // ricochet; the small step of 0.02 keeps the overshoot at its end small.
        ASSERT_LT(flown, p.tracerLength + 1e-3f);
        const TVector before = p.position;
        ASSERT_FALSE(b->StepProjectile(p, 0.02f));
        flown += before.Distance(p.position);
        ++steps;
    }
    EXPECT_GE(flown, p.tracerLength - 1e-3f);
    // Once the anchor is cleared, tracerState holds metres flown instead of a share. Starting it
    // at the full length keeps the straight tracer from shrinking at the changeover.
    EXPECT_EQ(p.tracerState, p.tracerLength);
    EXPECT_EQ(__TracerVertexCount(p), 18);
    EXPECT_EQ(p.anchor.x, 0.0f);
}

TEST_F(BallisticsTest, ImpactQueuesDamageAndStartsItsEffectAndSound)
{
    TGameMaterial* wood = Material("Wood");
    TParticleEmitterData* effect = gParticleManager->CreateEmitterData(TName("Splinters"));
    // This program has no sound service: the sound is never read.
    int notRead = 0;
    TSoundData* sound = reinterpret_cast<TSoundData*>(&notRead);
    wood->pImpactEffect = effect;
    // A probability of 1 takes chance out of the test.
    wood->impactEffectProbability = 1;
    wood->pImpactSoundData = sound;
    TNxCollisionMesh* floor = Floor("Wood");
    TProjectile p = Straight(TVector(3, 1, 4), TVector(0, -1, 0), 20, 1);
    bool finished = false;
    StepUntilHit(p, 0.1f, &finished);
    ASSERT_TRUE(finished);
    ASSERT_EQ(gDamageManager->queue.GetCount(), 1);
    const TDamageHit& hit = gDamageManager->queue[0];
    EXPECT_EQ(hit.node, floor->pNode);
    EXPECT_NEAR(hit.position.x, 3, 1e-4);
    EXPECT_NEAR(hit.position.y, 0, 1e-4);
    // Straight numbers the damage values from 1 to 6: the first becomes the direct damage of
    // channel 0 and the last the radius of channel 1.
    EXPECT_EQ(hit.channel[0].direct, 1.0f);
    EXPECT_EQ(hit.channel[1].radius, 6.0f);
    // The effect and the sound wait for the main update: the particle manager's pool takes the
    // effect with the surface normal as its second axis, and an effect node is placed at the hit
    // for the sound.
    ASSERT_EQ(b->effects.GetCount(), 1);
    ASSERT_EQ(b->sounds.GetCount(), 1);
    EXPECT_EQ(b->sounds[0].data, sound);
    // The count before the update is also the index at which the new effect's slot appears in the
    // active list.
    const int active = gParticleManager->pool.activeCount;
    b->UpdateManager(0.1f);
    ASSERT_EQ(gParticleManager->pool.activeCount, active + 1);
    const TParticleEffectSlot& slot = gParticleManager->pool.slots[gParticleManager->pool.active[active]];
    EXPECT_EQ(slot.emitter->GetEmitterData(), effect);
    EXPECT_NEAR(slot.node->world.m[1][1], 1, 1e-5);
    EXPECT_NEAR(slot.node->world.m[3][0], 3, 1e-4);
    // The update empties both queues, so an impact starts its effect and sound once and not again
    // on the next frame.
    EXPECT_EQ(b->effects.GetCount(), 0);
    EXPECT_EQ(b->sounds.GetCount(), 0);
    EXPECT_NEAR(b->effectNodes[0].world.m[3][0], 3, 1e-4);
    // Only the sound took a node from the ring; the particle effect has its slot's own node.
    EXPECT_EQ(b->nextEffectNode, 1);
    // The running effect still refers to the emitter data, so it is cleared before that data is
    // deleted.
    gParticleManager->ClearEffects();
    gParticleManager->emitterData.DeleteAndFree();
}

TEST_F(BallisticsTest, AnEffectReferenceThatIsNoEmitterDataStartsNothing)
{
    TGameMaterial* wood = Material("Wood");
    TGameMaterial other{};
    // The pointer leads to a live object of another type, so the manager has to recognise by
    // itself that this is no emitter data. The impact still finishes the projectile; only the
    // active count must stay unchanged.
    wood->pImpactEffect = reinterpret_cast<TParticleEmitterData*>(&other);
    wood->impactEffectProbability = 1;
    Floor("Wood");
    TProjectile p = Straight(TVector(3, 1, 4), TVector(0, -1, 0), 20, 1);
    bool finished = false;
    StepUntilHit(p, 0.1f, &finished);
    ASSERT_TRUE(finished);
    const int active = gParticleManager->pool.activeCount;
    b->UpdateManager(0.1f);
    EXPECT_EQ(gParticleManager->pool.activeCount, active);
}

TEST_F(BallisticsTest, HitOnABodyUsesTheDefaultMaterialAndNoNode)
{
    TGameMaterial* fallback = Material("Default");
    fallback->ricochetAngle = 2;
    // The angle would allow a ricochet, but probability 0 rules it out, so the hit has to end as
    // an impact.
    fallback->ricochetProbability = 0;
    TDynamicsBody* box = MakeBox(5, 0, 5, 1, 10, false, false);
    // Without this mask the projectile's rays would pass through the box.
    box->GetGeometry(0)->SetGroupsMask(kBallisticsQueryMask);
    box->__Create();
    TLogCapture log;
    TProjectile p = Straight(TVector(5, 5.5f, 5), TVector(0, -1, 0), 20, 1);
    bool finished = false;
    StepUntilHit(p, 0.1f, &finished);
    ASSERT_TRUE(finished);
    ASSERT_EQ(gDamageManager->queue.GetCount(), 1);
    EXPECT_EQ(gDamageManager->queue[0].node, nullptr);
    // The box's top is at height 1. From 5.5 at 2 m per step the projectile reaches 3.5 and 1.5,
    // then hits during the third step.
    EXPECT_NEAR(gDamageManager->queue[0].position.y, 1, 1e-3);
    EXPECT_FALSE(log.Contains("undeclared"));
}

TEST_F(BallisticsTest, WithoutMaterialsAHitIsAPlainImpact)
{
    Floor("Metal");
    // The same slope ricochets in the grazing test; here the floor's name has no material behind
    // it, so the projectile ends at the surface.
    TProjectile p = Straight(TVector(3, 1, 4), TVector(1, -0.2f, 0), 20, 1);
    bool finished = false;
    StepUntilHit(p, 0.1f, &finished);
    EXPECT_TRUE(finished);
    EXPECT_EQ(gDamageManager->queue.GetCount(), 1);
    EXPECT_EQ(b->effects.GetCount(), 0);
    EXPECT_TRUE(b->sounds.GetCount() == 0);
}

TEST_F(BallisticsTest, RaysSeeOnlyQueryGroupEight)
{
    Material("Metal");
    // Mask 1 leaves out the query group that projectiles look for. Range 5 from height 1 would
    // otherwise reach the floor well before the flight ends.
    Floor("Metal", 1);
    TProjectile p = Straight(TVector(3, 1, 4), TVector(0, -1, 0), 5, 1);
    bool finished = false;
    StepUntilHit(p, 0.1f, &finished);
    EXPECT_TRUE(finished);
    EXPECT_EQ(gDamageManager->queue.GetCount(), 0);  // flew through and timed out
}

TEST_F(BallisticsTest, WorkerReplacesAFinishedProjectileAndStepsTheLastAgain)
{
    for (int i = 0; i < 3; ++i)
        b->projectiles.Add(Straight(TVector(float(i), 50, 0), TVector(1, 0, 0), 10, 1));
    b->projectiles[0].flightTime = 0;  // finishes at once
    b->ThreadUpdateManager(0.1f);
    ASSERT_EQ(b->projectiles.GetCount(), 2);
    // The origin's x tells the projectiles apart: number 2, the last, now fills the place of
    // number 0. Its elapsed time of 0.1 shows that it was stepped exactly once, neither skipped
    // after the move nor stepped twice.
    EXPECT_EQ(b->projectiles[0].frame.m[3][0], 2.0f);
    EXPECT_FLOAT_EQ(b->projectiles[0].elapsed, 0.1f);
    EXPECT_FLOAT_EQ(b->projectiles[1].elapsed, 0.1f);
}

TEST_F(BallisticsTest, EffectRingWrapsAfter128Nodes)
{
    TNode* first = b->TakeEffectNode(TVector(1, 2, 3));
    for (int i = 1; i < kBallisticsEffectNodes; ++i)
        b->TakeEffectNode(TVector(0, 0, 0));
    // The first call and the loop use up the 128 nodes, so this call starts over with the first
    // one, which must take the new position and keep no trace of the old.
    EXPECT_EQ(b->TakeEffectNode(TVector(4, 5, 6)), first);
    EXPECT_EQ(first->world.m[3][2], 6.0f);
    EXPECT_EQ(first->world.m[0][0], 1.0f);
    EXPECT_TRUE(first->IsVisible());
    b->OnClusterLoad();
    // The next node would have been the second; getting the first again shows that OnClusterLoad
    // restarts the ring.
    EXPECT_EQ(b->TakeEffectNode(TVector(0, 0, 0)), first);
}

TEST(BallisticsGeometry, OrientationSetPutsTheDirectionOnItsAxis)
{
    const TVector directions[] = {TVector(0, 1, 0), TVector(0.3f, -0.8f, 0.52f), TVector(1, 0, 0), TVector(0, 0, -2)};
    for (int axis = 0; axis < 3; ++axis)
        for (const TVector& v : directions)
        {
            const TMatrix m = __OrientationSet(axis, v);
            const TVector n = v.GetNormalized();
            for (int k = 0; k < 3; ++k)
            {
                // Two unit vectors have a dot product of 1 only when they are equal, so the chosen
                // row is the direction itself; (0, 0, -2) also checks that it is normalised. The
                // other checks ask for unit rows at right angles.
                EXPECT_NEAR(m.GetRow(axis).Dot(n), 1, 1e-5) << axis;
                EXPECT_NEAR(m.GetRow(k).Length(), 1, 1e-5);
                EXPECT_NEAR(m.GetRow(k).Dot(m.GetRow((k + 1) % 3)), 0, 1e-5);
                EXPECT_EQ(m.m[k][3], 0.0f);
            }
            EXPECT_EQ(m.GetRow(3).w, 1.0f);
        }
    // A direction whose swap gives its own negation takes the Y axis as its helper.
    const TMatrix m = __OrientationSet(1, TVector(1, 0, -1));
    // Swapping x and z of (1, 0, -1) gives (-1, 0, 1), which is parallel to it, and their cross
    // product would be zero.
    EXPECT_NEAR(m.m[0][0], 0.70710677f, 1e-5);  // row 0 = v x (0, 1, 0) = (1, 0, 1) / sqrt 2
    EXPECT_NEAR(m.m[0][1], 0, 1e-5);
    EXPECT_NEAR(m.m[0][2], 0.70710677f, 1e-5);
}

TEST(BallisticsGeometry, TracerVertices)
{
    TProjectile p;
    p.position = TVector(0, 0, 0);
    p.direction = TVector(0, 0, 1);
    p.tracerLength = 4;
    p.tracerHalfWidth = 0.5f;
    // With 2 m flown, less than the full length of 4, the tail is at z = -2.
    p.tracerState = 2;
    TTracerVertex v[18];
    ASSERT_EQ(__WriteTracer(p, TVector(0, 10, 0), v), 18);
    struct Expected
    {
        int index;
        // Vertices 0 to 5 are the ribbon, widened by 0.5 to each side across the view from (0, 10,
        // 0). The other two quads stand across the flight line at 0.3 of the drawn length, 0.3 x 2
        // = 0.6 behind the head, one below the line and one above.
        float x, y, z, u, v;
    } straight[] = {{0, 0.5f, 0, 0, 0, 0}, {1, 0.5f, 0, -2, 1, 0}, {2, -0.5f, 0, -2, 1, 1}, {5, -0.5f, 0, 0, 0, 1},
                    {6, 0.5f, 0, -0.6f, 0.3f, 0}, {7, 0.5f, -0.5f, -0.6f, 0, 0}, {13, 0.5f, 0.5f, -0.6f, 0, 0}};
    for (const Expected& e : straight)
    {
        EXPECT_NEAR(v[e.index].position[0], e.x, 1e-5) << e.index;
        EXPECT_NEAR(v[e.index].position[1], e.y, 1e-5) << e.index;
        EXPECT_NEAR(v[e.index].position[2], e.z, 1e-5) << e.index;
        EXPECT_EQ(v[e.index].u, e.u) << e.index;
        EXPECT_EQ(v[e.index].v, e.v) << e.index;
    }
    for (const TTracerVertex& x : v)
        EXPECT_EQ(x.colour, 0xFFFFFFFFu);
    // A tracer shorter than it may be is as long as its flight so far.
    p.tracerState = 9;
    __WriteTracer(p, TVector(0, 10, 0), v);
    EXPECT_NEAR(v[1].position[2], -4, 1e-5);

    // Bending at a ricochet: a quarter past the anchor along the new direction, the rest behind it
    // along the old one.
    p.anchor = TVector(0, 0, 0, 1);
    // A quarter of length 4 puts the head 1 m past the anchor and leaves 3 m behind it. The
    // position still equals the anchor, so the bent shape is measured from the anchor.
    p.tracerState = 0.25f;
    p.direction = TVector(0, 0, 1);
    p.directionBefore[0] = 1, p.directionBefore[1] = 0, p.directionBefore[2] = 0;
    ASSERT_EQ(__WriteTracer(p, TVector(0, 10, 0), v), 12);
    EXPECT_NEAR(v[1].position[2], 1, 1e-5);   // E + S
    EXPECT_NEAR(v[7].position[0], -2.5f, 1e-5);  // G + S: 3 back along x, then the side
    // The u coordinate runs from 0 at the head to 1 at the tail, so the bend is at 0.25.
    EXPECT_EQ(v[0].u, 0.25f);
    EXPECT_EQ(v[7].u, 1.0f);
}

TEST_F(BallisticsTest, TracersAreDrawnFromTheCopyInBatchesOf1536)
{
    TRecordingMesh mesh;
    TDynamicMeshData* saved = b->tracerMesh;
    b->tracerMesh = &mesh;
    mesh.material = &b->tracerMaterial;
    // Only the address matters: it is compared with the recorded texture and never read as one.
    TTexture* trailTexture = reinterpret_cast<TTexture*>(&mesh);
    b->trailTexture = trailTexture;
    for (int i = 0; i < 100; ++i)
        b->projectiles.Add(Straight(TVector(float(i), 50, 0), TVector(1, 0, 0), 10, 1));
    b->UpdateManager(0.0f);
    b->projectiles.SetCount(0);  // the copy is what is drawn
    b->RenderManager();
    ASSERT_EQ(mesh.draws.size(), 2u);
    // A straight tracer takes 18 vertices and 1536 / 18 is 85.3, so a batch holds 85 whole
    // tracers; the other 15 of the 100 go into a second draw.
    EXPECT_EQ(mesh.draws[0].vertices, 85 * 18);
    EXPECT_EQ(mesh.draws[1].vertices, 15 * 18);
    EXPECT_EQ(mesh.draws[0].texture, trailTexture);
    EXPECT_EQ(mesh.draws[0].mask & 1u, 1u);
    // The material's own texture comes back after the draw.
    EXPECT_EQ(b->tracerMaterial.aTexture[0], nullptr);
    EXPECT_EQ(b->tracerMaterial.textureMask & 1u, 0u);
    // The recording mesh lives on this test's stack while the manager lives on, so the pointers to
    // it must be taken out before the test returns.
    b->tracerMesh = saved;
    b->trailTexture = nullptr;
    b->textureInUse = nullptr;
}

TEST_F(BallisticsTest, StateSaveKeepsProjectilesBitForBit)
{
    for (int i = 0; i < 3; ++i)
    {
        TProjectile p = Straight(TVector(float(i), 50, 0), TVector(1, 0.1f * float(i), 0), 10, 1);
        // Different directions and step lengths make the three records differ, so a swapped or
        // repeated record would show in the comparison.
        b->StepProjectile(p, 0.1f + 0.01f * float(i));
        b->projectiles.Add(p);
    }
    std::vector<uint8_t> before(b->projectiles.GetCount() * sizeof(TProjectile));
    memcpy(before.data(), b->projectiles.GetData(), before.size());
    TMemoryStream stream;
    for (int pass = 0; pass < 5; ++pass)
        ASSERT_EQ(b->OnStateSave(pass, &stream), 0);
    // A count of 4 bytes, then 208 bytes for each projectile. A change to the size of TProjectile
    // changes the saved format and fails here.
    EXPECT_EQ(stream.GetSize(), 4 + 3 * 208);
    b->projectiles.SetCount(0);
    stream.Seek(0, 0);
    for (int pass = 0; pass < 5; ++pass)
        ASSERT_EQ(b->OnStateLoad(pass, &stream), 0);
    ASSERT_EQ(b->projectiles.GetCount(), 3);
    EXPECT_EQ(memcmp(before.data(), b->projectiles.GetData(), before.size()), 0);
}

TEST_F(BallisticsTest, StateLoadRefusesMoreThan512Projectiles)
{
    TMemoryStream stream;
    const uint32_t count = 513;
    stream.Write(&count, 4);
    std::vector<uint8_t> records(513 * sizeof(TProjectile), 0xAB);
    stream.Write(records.data(), int(records.size()));
    stream.Seek(0, 0);
    // This projectile is there before the load, so a count of 0 afterwards shows that a refused
    // load also drops what the list held.
    b->projectiles.Add(TProjectile());
    TLogCapture log;
    EXPECT_NE(b->OnStateLoad(3, &stream), 0);
    EXPECT_EQ(b->projectiles.GetCount(), 0);
    EXPECT_TRUE(log.Contains("TBallisticsManager::OnStateLoad(): error: load context read error"));
    // A stream that ends inside the records fails as well and keeps none.
    TMemoryStream shortStream;
    const uint32_t two = 2;
    shortStream.Write(&two, 4);
    // 300 bytes hold one whole record of 208 and 92 bytes of the second; the complete one must not
    // be kept either.
    shortStream.Write(records.data(), 300);
    shortStream.Seek(0, 0);
    EXPECT_NE(b->OnStateLoad(3, &shortStream), 0);
    EXPECT_EQ(b->projectiles.GetCount(), 0);
}

}  // namespace
