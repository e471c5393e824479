// The MT19937 generator.
#include <gtest/gtest.h>

#include <random>

#include "core/system/random.h"

namespace
{
TEST(Random, ReferenceSequence)
{
    TRandom random(5489u);
    const uint32_t first[5] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
    for (uint32_t expected : first)
        EXPECT_EQ(random.GetUInt(), expected);
    TRandom again(5489u);
    uint32_t v = 0;
    for (int i = 0; i < 10000; ++i)
        v = again.GetUInt();
    EXPECT_EQ(v, 4123659995u);  // the 10,000th output of the reference generator
}

TEST(Random, SameSeedSameSequenceAcrossTwists)
{
    TRandom a(0xC0FFEEu), b(0xC0FFEEu);
    std::mt19937 reference(0xC0FFEEu);
    for (int i = 0; i < 2000; ++i)
    {
        const uint32_t x = a.GetUInt();
        EXPECT_EQ(x, b.GetUInt());
        ASSERT_EQ(x, reference());
    }
    // Seed then an explicit twist (as at program start) continues the same sequence.
    TRandom c;
    c.Seed(7u);
    c._Twist();
    std::mt19937 seven(7u);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(c.GetUInt(), seven());
}

TEST(Random, IntegersUseTheMask)
{
    TRandom random(1u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(random.GetInt(0), 0u);

    TRandom a(42u);
    std::mt19937 reference(42u);
    bool seen[6] = {};
    for (int i = 0; i < 200; ++i)
    {
        uint32_t expected;
        do
            expected = reference() & 7u;  // mask 7 for 5
        while (expected > 5);
        const uint32_t got = a.GetInt(5);
        ASSERT_EQ(got, expected);
        seen[got] = true;
    }
    for (bool s : seen)
        EXPECT_TRUE(s);
    EXPECT_LE(a.GetInt(0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST(Random, FloatsRangesAndVectors)
{
    TRandom a(9u);
    std::mt19937 reference(9u);
    for (int i = 0; i < 1000; ++i)
    {
        const float f = a.GetFloat();
        float expected = static_cast<float>(reference() * (1.0 / 4294967296.0));
        if (expected >= 1.0f)
            expected = 0x1.fffffep-1f;  // values that would round up to 1 stay below it
        ASSERT_EQ(f, expected);
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
    }
    // The largest draw stays below 1.
    TRandom top(0u);
    top.left = 1;
    top.next = top.state;
    top.state[0] = 0xFFFFFFFFu;  // tempers to some value; only the range matters
    EXPECT_LT(top.GetFloat(), 1.0f);
    TRandom r(3u);
    for (int i = 0; i < 1000; ++i)
    {
        const float v = r.GetRange(-2.0f, 6.0f);
        ASSERT_GE(v, -2.0f);
        ASSERT_LT(v, 6.0f);
    }

    // z first (flag 4), then y (2), then x (1); others 0; w 1.
    TRandom v(11u);
    std::mt19937 draws(11u);
    float out[4];
    v.GetVector(out, 2.0f, 5);
    const double z = (draws() / 2147483648.0 - 1.0) * 2.0;
    const double x = (draws() / 2147483648.0 - 1.0) * 2.0;
    EXPECT_FLOAT_EQ(out[2], static_cast<float>(z));
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(x));
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[3], 1.0f);

    EXPECT_EQ(__RandomFloat(3.5f, 0.0f), 3.5f);
    const float g = __RandomFloat(1.0f, 2.0f);
    EXPECT_GE(g, 1.0f);
    EXPECT_LT(g, 3.0f);
}

TEST(Random, SeedsDifferBetweenCalls)
{
    EXPECT_NE(__RandomSeed(), __RandomSeed());  // the call counter changes every seed
}
}  // namespace
