// Particles: emitter data parameters and animations, the effect pool, the simulation of emitters and
// particles, drawing through the shared batch and node systems.
#include <climits>
#include <cmath>
#include <thread>

#include "core/system/core.h"
#include "engine/system/command.h"
#include <cstring>

#include "ogame/particles/particle_fixture.h"

// Checks the particle records on their own, building emitter data and animations directly in each
// test instead of loading them. The layout, limit and area tests pin down sizes and clamps, while
// the parameter tests share a fixture whose root record points at three sub-emitters, so one call
// shows both what changes in the root and what is passed down. Timing, texture passing and driver
// mapping are checked by small worked values.
gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
// ---------------------------------------------------------------------------
// Records

TEST(ParticleRecords, AnimationDeclaresTheReferencesOfAllEightFrames)
{
    TClassInfo* info = gCluster->GetClassInfo(kClassParticleEmitterAnimation);
    ASSERT_NE(info, nullptr);
    int textures = 0, subEmitters = 0;
    for (int i = 0; i < info->GetMemberCount(); ++i)
    {
        const TClusterMember& m = info->GetMember(i);
        const std::string name = m.name;
        if (name == "TParticleEmitterData::aTexture")
        {
            // Frame records start at byte 84 and are 788 bytes apart, with the texture 436 bytes
            // into each. The first is expected at 520 and the eighth at 6036, so the members must
            // be listed in frame order.
            EXPECT_EQ(m.offset, 84u + 788u * uint32_t(textures) + 436u);
            ++textures;
        }
        if (name == "TParticleEmitterData::aSubEmitter")
        {
            EXPECT_EQ(m.count, 16u);
            ++subEmitters;
        }
    }
    EXPECT_EQ(textures, 8);
    EXPECT_EQ(subEmitters, 8);
}

TEST(ParticleRecords, CapacityIsTheLimitsMagnitudeCapped)
{
    TParticleEmitterData d;
    // INT_MIN has no positive counterpart in 32 bits, so plain negation would overflow; the cap is
    // expected instead.
    const std::pair<int32_t, int32_t> cases[] = {{-50, 50}, {50, 50}, {0, 0}, {INT_MIN, kParticleMaxLimit},
                                                 {INT_MAX, kParticleMaxLimit}};
    for (auto [limit, capacity] : cases)
    {
        d.particleLimit = limit;
        EXPECT_EQ(d.GetCapacity(), capacity) << limit;
    }
}

TEST(ParticleRecords, LoadedCountsAreClampedToTheRecordsRoom)
{
    TParticleEmitterData d;
    d.subEmitterCount = 40;
    d.areaCount = -3;
    d.ClampCounts();
    EXPECT_EQ(d.subEmitterCount, 16);
    EXPECT_EQ(d.areaCount, 0);
}

// ---------------------------------------------------------------------------
// Emitter data parameters

class ParameterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            data.aSubEmitter[i] = &subs[i];
        data.subEmitterCount = 3;
    }
    TParticleEmitterData data;
    TParticleEmitterData subs[3];
};

TEST_F(ParameterTest, RateZeroPropagatesWithTheRateMark)
{
    data.rate = {4, 1};
    // The last argument, 1, passes the change on to the sub-emitters. The flags are compared
    // exactly, so the rate mark must come with the general change mark and nothing else.
    EXPECT_EQ(data.SetParameter(3, 0.0f, 0.0f, 1), 2);
    for (TParticleEmitterData* d : {&data, &subs[0], &subs[1], &subs[2]})
    {
        EXPECT_EQ(d->rate.minimum, 0.0f);
        EXPECT_EQ(d->rate.range, 0.0f);
        EXPECT_EQ(d->flags, kParticleParameterChanged | kParticleRateChanged);
    }
}

TEST_F(ParameterTest, VelocityIsScaledAndKeepsItsW)
{
    data.velocityScale = 2.0f;
    const TVector v(1, 2, 3, 0.5f);
    // With 0 as the fourth argument the sub-emitters stay untouched, which is why the first one
    // still has its initial W of 1.
    data.SetParameter(12, 0, 0, 0, &v);
    EXPECT_EQ(data.velocityOffset[0], 2.0f);
    EXPECT_EQ(data.velocityOffset[1], 4.0f);
    EXPECT_EQ(data.velocityOffset[2], 6.0f);
    EXPECT_EQ(data.velocityW, 0.5f);
    EXPECT_EQ(subs[0].velocityW, 1.0f);
}

TEST_F(ParameterTest, SetParameterAtReachesOneSubEmitter)
{
    // Index 2 reaches subs[1], and the root is neither changed nor marked.
    data.SetParameterAt(13, 2, 7.0f, 1.0f);
    EXPECT_EQ(subs[1].life.minimum, 7.0f);
    EXPECT_EQ(subs[1].life.range, 1.0f);
    EXPECT_EQ(subs[0].life.minimum, 0.0f);
    EXPECT_EQ(data.life.minimum, 0.0f);
    EXPECT_EQ(data.flags, 0u);
}

TEST_F(ParameterTest, IdsWithoutAnEffectOnlyMarkTheData)
{
    const std::pair<int, int> cases[] = {{4, 1}, {20, 2}, {-1, 2}};
    for (auto [id, result] : cases)
    {
        data.flags = 0;
        unsigned char before[788];
        // The copy is taken after the flags are cleared. The comparison below skips the first 72
        // bytes, where the flags may change, and requires the other 716 to stay identical.
        std::memcpy(before, &data, sizeof(before));
        EXPECT_EQ(data.SetParameter(id, 9.0f, 9.0f, 1), result) << id;
        EXPECT_EQ(data.flags, kParticleParameterChanged) << id;
        EXPECT_EQ(subs[0].flags, 0u) << id;
        EXPECT_EQ(std::memcmp(reinterpret_cast<unsigned char*>(&data) + 72, before + 72, 788 - 72), 0) << id;
    }
}

TEST_F(ParameterTest, SupportedIdsSetTheirPair)
{
    const struct
    {
        int id;
        // A pointer to member lets one loop check that each id writes its own field, in the root
        // and in a sub-emitter.
        TParticleRange TParticleEmitterData::*field;
    } cases[] = {{1, &TParticleEmitterData::spread},      {6, &TParticleEmitterData::startDelay},
                 {7, &TParticleEmitterData::preWarm},     {8, &TParticleEmitterData::burst},
                 {9, &TParticleEmitterData::timeScale},   {13, &TParticleEmitterData::life},
                 {14, &TParticleEmitterData::speed},      {15, &TParticleEmitterData::rotationSpeed},
                 {17, &TParticleEmitterData::speedChange}};
    for (auto c : cases)
    {
        data.SetParameter(c.id, 3.0f, 0.25f, 1);
        EXPECT_EQ((data.*c.field).minimum, 3.0f) << c.id;
        EXPECT_EQ((subs[2].*c.field).range, 0.25f) << c.id;
    }
    data.SetParameter(2, 0.5f, 0, 0);
    EXPECT_EQ(data.GetParameter(2), 0.5f);
}

TEST(ParticleDeathTest, UnsupportedOperationsAreFatal)
{
    TParticleEmitterData data;
    // Each death check runs its statement in a separate process, so the test carries on with its
    // own objects intact.
    for (int id : {5, 10, 11, 16, 18, 19})
        EXPECT_DEATH(data.SetParameter(id, 0, 0, 0), "unimplemented") << id;
    EXPECT_DEATH(data.GetParameter(3), "unimplemented");
    TParticleEmitterAnimation animation;
    EXPECT_DEATH(animation.Play(), "unimplemented");
    EXPECT_DEATH(animation.GetCurrentFrameData(), "unimplemented");
    TParticleEmitter emitter;
    EXPECT_DEATH(emitter.AssignAnimationData(), "unimplemented");
}

TEST(ParticleAnimation, TimeAndLength)
{
    TParticleEmitterAnimation a;
    EXPECT_EQ(a.GetFrameLength(), 15.0f);
    EXPECT_EQ(a.GetLength(), 0.0f);
    a.frameCount = 8;
    a.SetFrameLength(0.5f);
    EXPECT_EQ(a.GetLength(), 4.0f);
    // At 0.5 per frame, time 3 is frame position 6. Setting the length to 2 then spreads it over 8
    // frames, giving 0.25 each.
    a.SetTime(3.0f);
    EXPECT_EQ(a.GetPosition(), 6.0f);
    EXPECT_EQ(a.GetTime(), 3.0f);
    a.SetLength(2.0f);
    EXPECT_EQ(a.GetFrameLength(), 0.25f);
}

TEST(ParticleEmitterData, TexturesPassToSubEmittersAndStopAtACycle)
{
    TParticleEmitterData a, b, c;
    a.aSubEmitter[0] = &b;
    a.subEmitterCount = 1;
    b.aSubEmitter[0] = &c;
    b.aSubEmitter[1] = &a;  // back to the start
    b.subEmitterCount = 2;
    // This address points at no real texture, so it may be stored and compared but must not be
    // dereferenced.
    TTexture* t = reinterpret_cast<TTexture*>(0x1000);
    a.SetTexture(t, 1);
    EXPECT_EQ(b.GetTexture(1), t);
    EXPECT_EQ(c.GetTexture(1), t);
}

TEST(ParticleEmitterData, AFifthAreaIsRefused)
{
    TParticleEmitterData d;
    const TVector at(1, 2, 3, 1);
    // The address of the same loop variable is passed each time, so an area has to keep the id's
    // value, not the pointer.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d.AddArea(&i, 1, &at, 5.0f, 2.0f), 1);
    const int id = 9;
    EXPECT_EQ(d.AddArea(&id, 1, &at, 5.0f, 2.0f), 0);
    EXPECT_EQ(d.GetAreaCount(), 4);
    EXPECT_EQ(d.GetArea(3)->id, 3);
    EXPECT_EQ(d.GetArea(3)->position[2], 3.0f);
}

TEST(ParticleDriver, MapsAndClamps)
{
    // Input 5 is halfway through 0 to 10, giving 1 + 0.5 * 2 = 2; inputs outside the range stop at
    // 1 or 3.
    const TParticleDriver driver{0, 1, 0.0f, 10.0f, 1.0f, 3.0f};
    EXPECT_EQ(driver.Map(5.0f), 2.0f);
    EXPECT_EQ(driver.Map(-3.0f), 1.0f);
    EXPECT_EQ(driver.Map(12.0f), 3.0f);
    // Equal input bounds leave no width to divide by; an input on the bound gives the upper
    // output.
    const TParticleDriver flat{0, 1, 4.0f, 4.0f, 1.0f, 3.0f};
    EXPECT_EQ(flat.Map(4.0f), 3.0f);
}
}  // namespace
