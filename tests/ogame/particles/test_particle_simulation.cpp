// Emitters and particles: the rate and its countdown, distance fall-off, the free list, life ends, motion,
// gravity, areas, bursts, spawn shapes, live and restored starts.
#include <cmath>

#include "ogame/particles/particle_fixture.h"

namespace
{
// Most tests skip the manager and call the emitter directly, with Emit, Update, EvaluateRate or
// UpdateParticle, so each step's length and its single effect are known. Particles are then read
// straight from the system's slots. The last two tests also use the manager, for its live counter
// and for the marks its update clears.
class ParticleSimulationTest : public ParticleTest
{
protected:
    // A system 20 units from the camera (within the full-rate distance), its storage ready.
    TParticleSystem* Quiet(TParticleEmitterData* data, const TVector& at = TVector(0, 10, -20, 1))
    {
        return MakeSystem(data, at);
    }
    // One particle at rest at the origin of a stopped emitter.
    TParticle& OneParticle(TParticleSystem* s)
    {
        // Marking the emitter active avoids Start, which could add burst or pre-warm particles.
        s->GetEmitter()->active = 1;
        EXPECT_EQ(s->GetEmitter()->Emit(1), 1);
        s->GetEmitter()->Stop();
        // Slots are handed out from the top, so in a new system the first particle is in the last
        // one.
        return s->particles[s->count - 1];
    }
};

TEST_F(ParticleSimulationTest, ALowRateWaitsForItsCountdown)
{
    TParticleEmitterData* data = MakeData();
    data->rate = {0.5f, 0.0f};
    TParticleSystem* s = Quiet(data);
    TParticleEmitter* e = s->GetEmitter();
    e->Start();
    e->Update(0.1f);
    // At 0.5 a second one particle takes 1 / 0.5 = 2 seconds. The first update only sets the
    // countdown and takes nothing off it.
    EXPECT_FLOAT_EQ(e->countdown, 2.0f);
    int updates = 1;
    // The limit of 40 ends the loop if no particle ever comes.
    while (Live(s) == 0 && updates < 40)
    {
        e->Update(0.1f);
        ++updates;
    }
    // One update sets the countdown and twenty of 0.1 run it down, which makes 21; rounding may
    // shift that by one.
    EXPECT_NEAR(updates, 21, 1);  // the first particle two seconds after the countdown began
    EXPECT_EQ(Live(s), 1);
    EXPECT_FLOAT_EQ(e->countdown, 2.0f);  // and the next countdown runs
}

TEST_F(ParticleSimulationTest, RateByDistanceAndTheFractionIsDropped)
{
    const struct
    {
        float rate;
        float distance;
        // At 30 units the full rate holds: 29 * 0.1 = 2.9 gives 2 and 9.5 gives 9. At 139 units
        // the 9.9 is scaled down to between 3 and 4 and gives 3.
        int count;
    } cases[] = {{29.0f, 30.0f, 2}, {95.0f, 30.0f, 9}, {99.0f, 139.0f, 3}};
    for (auto c : cases)
    {
        TParticleEmitterData* data = MakeData();
        data->rate = {c.rate, 0.0f};
        TParticleSystem* s = Quiet(data, TVector(0, 10, -c.distance, 1));
        EXPECT_EQ(s->GetEmitter()->EvaluateRate(0.1f), c.count) << c.rate << " at " << c.distance;
    }
}

TEST_F(ParticleSimulationTest, EmitFromAnEmptyFreeListChangesNothing)
{
    TParticleEmitterData* data = MakeData();
    data->particleLimit = 2;
    TParticleSystem* s = Quiet(data);
    // Asked for five with two slots, Emit takes two and says so.
    EXPECT_EQ(s->GetEmitter()->Emit(5), 2);
    EXPECT_EQ(s->freeHead, -1);
    EXPECT_EQ(s->GetEmitter()->Emit(1), 0);
    EXPECT_EQ(Live(s), 2);
    // Taken from the highest slot down; the last one taken has LOD class 15.
    EXPECT_EQ(s->particles[1].lodClass, 0);
    EXPECT_EQ(s->particles[0].lodClass, 15);
}

TEST_F(ParticleSimulationTest, LifeEnds)
{
    const struct
    {
        int lifeEnd;
        bool alive;
        float age;
    } cases[] = {{0, false, -1.0f}, {1, true, 0.5f}, {2, true, 1.0f}, {3, true, 0.0f}};
    for (auto c : cases)
    {
        TParticleEmitterData* data = MakeData();
        data->lifeEnd = c.lifeEnd;
        TParticleSystem* s = Quiet(data);
        TParticle& p = OneParticle(s);
        p.age = 0.0f;
        // The list head and slot index are passed so that a dying particle can give its slot back.
        EXPECT_EQ(s->GetEmitter()->UpdateParticle(&s->freeHead, s->count - 1, p, 1.5f, TMatrix::cIdentity), c.alive)
            << c.lifeEnd;
        EXPECT_FLOAT_EQ(p.age, c.age) << c.lifeEnd;
    }
}

TEST_F(ParticleSimulationTest, MotionGravityAndSpeedChange)
{
    TParticleEmitterData* data = MakeData();
    TParticleSystem* s = Quiet(data);
    TParticleEmitter* e = s->GetEmitter();
    TParticle& p = OneParticle(s);
    p.age = 0.0f;
    // A life rate of 0 stops the ageing, so no step can end the particle, and the null list head
    // below is never needed.
    p.lifeRate = 0.0f;

    // Speed change -5 on a speed of 3 for one second: stops at 0.
    p.speed = 3.0f;
    p.speedChange = -5.0f;
    p.direction[0] = 1.0f;
    p.direction[1] = p.direction[2] = 0.0f;
    const float x = p.position[0];
    e->UpdateParticle(nullptr, -1, p, 1.0f, TMatrix::cIdentity);
    // The move uses the speed from before the change: 3 for one second. Only then does 3 - 5 = -2
    // get held at 0.
    EXPECT_FLOAT_EQ(p.position[0], x + 3.0f);
    EXPECT_EQ(p.speed, 0.0f);

    // Gravity 1 for half a second on a particle at rest: 9 units a second downwards.
    data->gravity = 1.0f;
    p.speedChange = 0.0f;
    e->UpdateParticle(nullptr, -1, p, 0.5f, TMatrix::cIdentity);
    // Gravity 1 adds 18 units a second for each second, so half a second gives 9. At rest there is
    // no other motion, and the direction becomes straight down.
    EXPECT_FLOAT_EQ(p.speed, 9.0f);
    EXPECT_FLOAT_EQ(p.direction[1], -1.0f);

    // Gravity that stops a rising particle leaves its direction as it was.
    p.direction[1] = 1.0f;
    // 9 upwards meets 9 downwards. The resulting velocity has no length to divide by, so the old
    // direction is kept and no NaN appears.
    e->UpdateParticle(nullptr, -1, p, 0.5f, TMatrix::cIdentity);
    EXPECT_EQ(p.speed, 0.0f);
    EXPECT_FLOAT_EQ(p.direction[1], 1.0f);
    EXPECT_FALSE(std::isnan(p.direction[0]));
}

TEST_F(ParticleSimulationTest, AreasPushWithinTheirRadiusOnly)
{
    TParticleEmitterData* data = MakeData();
    const TVector centre(0, 0, 0, 1);
    const int id = 1;
    data->AddArea(&id, 0, &centre, 2.0f, 4.0f);  // pulls towards the emitter node
    TParticleSystem* s = Quiet(data, TVector(0, 0, 0, 1));
    TParticleEmitter* e = s->GetEmitter();
    TParticle& p = OneParticle(s);
    p.lifeRate = 0.0f;
    p.speed = 1.0f;
    p.direction[0] = 0.0f, p.direction[1] = 0.0f, p.direction[2] = 1.0f;
    p.position[0] = 5.0f, p.position[1] = 0.0f, p.position[2] = 0.0f;
    e->UpdateParticle(nullptr, -1, p, 0.1f, e->NodeWorld());
    // The comparison is exact on purpose: a particle outside must not even have its direction
    // normalised again.
    EXPECT_EQ(p.speed, 1.0f);  // outside: exactly as before
    EXPECT_EQ(p.direction[2], 1.0f);

    // The last step moved the particle along z, so z is put back as well.
    p.position[0] = 1.0f, p.position[2] = 0.0f;
    e->UpdateParticle(nullptr, -1, p, 0.1f, e->NodeWorld());
    EXPECT_LT(p.direction[0], 0.0f);  // inside: pulled towards -x

    // A global area pushes every particle.
    TParticleGlobalArea* global = manager->CreateGlobalArea(NewNode(TVector(0, 0, 0, 1)));
    EXPECT_EQ(global->values[1], 1.0f);
    global->area = {2, 1, {0, 0, 0}, 1, 10.0f, 4.0f, 0, 0x1 | 0x4};  // repels along y only
    // Dropping the emitter's own area leaves the global one as the only force.
    data->areaCount = 0;
    // From rest, any speed after the step comes from the area. At y = 1, above the centre, being
    // repelled means going up.
    p.speed = 0.0f;
    p.position[0] = 0.0f, p.position[1] = 1.0f, p.position[2] = 0.0f;
    e->UpdateParticle(nullptr, -1, p, 0.1f, e->NodeWorld());
    EXPECT_GT(p.speed, 0.0f);
    EXPECT_FLOAT_EQ(p.direction[1], 1.0f);
}

TEST_F(ParticleSimulationTest, BurstNeedsARange)
{
    for (float range : {0.0f, 1.0f})
    {
        TParticleEmitterData* data = MakeData();
        data->burst = {5.0f, range};
        TParticleSystem* s = Quiet(data);
        s->GetEmitter()->Start();
        // A count of 5 with a range of 0 gives no burst at all, not a burst of exactly five.
        EXPECT_EQ(Live(s), range == 0.0f ? 0 : 5) << range;
    }
}

TEST_F(ParticleSimulationTest, SpawnShapesStayWithinTheirExtents)
{
    // Shape 4 gives the same single point as shape 0.
    for (int shape : {0, 1, 2, 3, 6, 7, 4})
    {
        TParticleEmitterData* data = MakeData();
        data->spawnShape = shape;
        data->extent[0] = {1.0f, 0.0f};
        data->extent[1] = {2.0f, 0.0f};
        data->extent[2] = {3.0f, 0.0f};
        TParticleSystem* s = Quiet(data, TVector(10, 0, 0, 1));
        s->GetEmitter()->active = 1;
        s->GetEmitter()->Emit(50);
        for (int i = 0; i < s->count; ++i)
        {
            const TParticle& p = s->particles[i];
            if (p.age < 0.0f)
                continue;
            // Positions are in world space, so the emitter's x of 10 is taken off to compare with
            // the extents.
            const float x = p.position[0] - 10.0f, y = p.position[1], z = p.position[2];
            const float e = 1e-4f;
            switch (shape)
            {
            case 0:
            case 4:
                EXPECT_NEAR(std::fabs(x) + std::fabs(y) + std::fabs(z), 0.0f, e) << shape;
                break;
            case 1:
                // Shape 1 uses only the four corners of a flat rectangle.
                EXPECT_NEAR(std::fabs(x), 1.0f, e);
                EXPECT_NEAR(std::fabs(y), 2.0f, e);
                EXPECT_NEAR(z, 0.0f, e);
                break;
            case 2:
                // Shape 2 uses the eight corners of the box.
                EXPECT_NEAR(std::fabs(x), 1.0f, e);
                EXPECT_NEAR(std::fabs(y), 2.0f, e);
                EXPECT_NEAR(std::fabs(z), 3.0f, e);
                break;
            case 3:
                // Shape 3 lies on the surface of an ellipsoid with half-axes 1, 2 and 3, so the
                // squares 1, 4 and 9 divide the terms.
                EXPECT_NEAR(x * x + y * y / 4 + z * z / 9, 1.0f, 1e-3f);
                break;
            case 6:
                EXPECT_LE(std::fabs(x), 1.0f + e);
                EXPECT_LE(std::fabs(y), 2.0f + e);
                EXPECT_LE(std::fabs(z), 3.0f + e);
                break;
            case 7:
                // Shape 7 fills the same ellipsoid, so the sum may be anything up to 1.
                EXPECT_LE(x * x + y * y / 4 + z * z / 9, 1.0f + 1e-3f);
                break;
            }
        }
    }
}

TEST_F(ParticleSimulationTest, StartsWhileNotLive)
{
    TParticleEmitterData* onlyLive = MakeData("only live");
    onlyLive->flags = kParticleOnlyLive;
    TParticleEmitterData* restored = MakeData("restored");
    restored->flags = kParticlePreWarmRestored;
    restored->rate = {10.0f, 0.0f};
    // A life of 100 seconds outlasts the pre-warm, so no particle dies and the live count measures
    // the time simulated.
    restored->life = {100.0f, 0.0f};
    restored->particleLimit = 1000;
    TParticleSystem* a = Quiet(onlyLive);
    TParticleSystem* b = Quiet(restored);

    manager->SetLive(0, 1);
    a->GetEmitter()->Start();
    b->GetEmitter()->Start();
    EXPECT_FALSE(a->GetEmitter()->IsActive());
    EXPECT_TRUE(b->GetEmitter()->IsActive());
    // 10 to 14 seconds at ten a second.
    EXPECT_GE(Live(b), 95);
    EXPECT_LE(Live(b), 145);

    manager->SetLive(1, 1);
    a->GetEmitter()->Start();
    EXPECT_TRUE(a->GetEmitter()->IsActive());
}

TEST_F(ParticleSimulationTest, TheRateMarkKeepsAStoppedRateEmitterGoingUntilCleared)
{
    TParticleEmitterData* data = MakeData();
    TParticleSystem* s = Quiet(data);
    s->Start();
    // The last argument sets the change mark along with the zero rate. The mark keeps the emitter
    // running although it has nothing to emit.
    data->SetParameter(3, 0.0f, 0.0f, 1);
    s->GetEmitter()->Update(0.1f);
    EXPECT_TRUE(s->IsActive());
    // The marks last until the manager's update, so a rate set to zero stops the emitter only on
    // its next update after that.
    manager->UpdateManager(0.1f);  // clears the marks
    s->GetEmitter()->Update(0.1f);
    EXPECT_FALSE(s->IsActive());
}
}  // namespace
