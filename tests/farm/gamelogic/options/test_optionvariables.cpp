// Typed value comparison, the options list (commit, revert, defaults, missing variables) and the
// nearest-entry lookups of the pages' tables.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/system/log_capture.h"
#include "farm/gamelogic/options/optionvariables.h"
#include "options_fixture.h"

using optionstest::TTestVariable;

namespace
{
// CompareValues gives 0 for equal, -1 for smaller and 1 for larger, and 2 when the types differ,
// whatever the numbers. Names have no order: two different names give 1 either way round, so the
// result can't be used to sort them.
TEST(OptionValues, CompareOrdersByTypeAndValue)
{
    using V = TVariableValue;
    struct TCase
    {
        V a, b;
        int expected;
    };
    // The 64-bit rows show which half decides. 1 << 32 against 0xFFFFFFFF is settled by the high
    // words, 1 against 0. With equal high words the low ones are compared unsigned, so 0x80000000
    // is above 0x7FFFFFFF.
    const TCase cases[] = {
        {V::Int(3), V::Int(3), 0},
        {V::Int(-1), V::Int(2), -1},
        {V::Hex(-1), V::Hex(2), 1},  // unsigned: 0xFFFFFFFF is larger
        {V::Int64(int64_t(1) << 32), V::Int64(0xFFFFFFFFll), 1},
        {V::Int64(-1), V::Int64(0), -1},  // high words signed
        {V::Int64(0x80000000ll), V::Int64(0x7FFFFFFFll), 1},  // low words unsigned
        {V::Float(0.5f), V::Float(0.25f), 1},
        {V::Float4(1, 2, 3, 4), V::Float4(1, 2, 3, 9), 0},  // the fourth component is not compared
        {V::Float4(1, 2, 3, 4), V::Float4(1, 2, 4, 4), -1},
        {V::Name("en"), V::Name("en"), 0},
        {V::Name("de"), V::Name("en"), 1},
        {V::Name("en"), V::Name("de"), 1},
        {V::Int(1), V::Float(1.0f), 2},
        {V{}, V::Int(0), 2},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CompareValues(c.a, c.b), c.expected) << c.a.GetText() << " vs " << (c.b.GetText() ? c.b.GetText() : "none");
}

TEST(OptionValues, NearestEntryPrefersTheFirstOfEqualCandidates)
{
    // 300 is 44 away from 256 and 212 away from 512, hence index 2. 384 is 128 away from both, and
    // the earlier entry is kept. Values beyond either end take the end entry.
    const int shadow[] = {0, 128, 256, 512, 1024, 2048, 4096};
    EXPECT_EQ(FindNearestInt(shadow, 7, 300), 2);
    EXPECT_EQ(FindNearestInt(shadow, 7, 384), 2) << "between 256 and 512: the lower";
    EXPECT_EQ(FindNearestInt(shadow, 7, 99999), 6);
    const float distance[] = {0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
    // 0.75 is exactly 0.25 from both 0.5 and 1.0. These numbers have exact binary forms, so the
    // tie is a real one and not a matter of rounding.
    EXPECT_EQ(FindNearestFloat(distance, 7, 0.75f), 2);
    EXPECT_EQ(FindNearestFloat(distance, 7, -1.0f), 0);
    // An empty table also gives 0, so the result is a valid index only when the count is above
    // zero.
    EXPECT_EQ(FindNearestInt(shadow, 0, 5), 0);
}

// Two registered variables and references that find them by name. No variable is registered for
// missingRef, so it stands for a setting the program lacks.
class OptionListTest : public ::testing::Test
{
protected:
    TTestVariable volume{"test_options_volume", TVariableValue::Float(50.0f)};
    TTestVariable size{"test_options_size", TVariableValue::Float4(512, 512, 0, 1)};
    TDeferredVariable volumeRef{"test_options_volume"};
    TDeferredVariable sizeRef{"test_options_size"};
    TDeferredVariable missingRef{"test_options_missing"};
};

TEST_F(OptionListTest, ChangedUntilCommittedOrChangedBack)
{
    TOptionVariableList list;
    EXPECT_FALSE(list.IsChanged()) << "empty";
    list.Add(&volumeRef);
    list.Add(&sizeRef);
    // An entry has no committed value before the first Commit, and that counts as changed.
    EXPECT_TRUE(list.IsChanged()) << "nothing committed yet";
    list.Commit();
    EXPECT_FALSE(list.IsChanged());

    list.Find(&volumeRef).SetValue(TVariableValue::Float(60.0f));
    // A count of 1 also shows that Add and Commit read the variable without running its handler.
    EXPECT_EQ(volume.changes, 1) << "the change handler runs";
    EXPECT_TRUE(list.IsChanged());
    list.Find(&volumeRef).SetValue(TVariableValue::Float(50.0f));
    EXPECT_FALSE(list.IsChanged()) << "changed back";

    // The variable does receive the 7, but CompareValues leaves the fourth component out.
    list.Find(&sizeRef).SetVector(512, 512, 0, 7);
    EXPECT_FALSE(list.IsChanged()) << "only the fourth component differs";
}

TEST_F(OptionListTest, RevertAndDefaults)
{
    TOptionVariableList list;
    list.Add(&volumeRef);
    // Set after Add, so that the list holds two different values: 50 as the default and 70 as the
    // committed one. Revert and ResetToDefaults can then be told apart.
    volume.SetFloat(70.0f);
    list.Commit();
    list.Find(&volumeRef).SetValue(TVariableValue::Float(10.0f));
    list.Revert();
    EXPECT_EQ(volume.value.GetFloat(), 70.0f);
    EXPECT_FALSE(list.IsChanged());

    list.Find(&volumeRef).SetValue(TVariableValue::Float(10.0f));
    list.ResetToDefaults();
    EXPECT_EQ(volume.value.GetFloat(), 50.0f) << "the value at Add";
    EXPECT_FALSE(list.IsChanged()) << "the defaults count as committed";
}

TEST_F(OptionListTest, MissingVariablesAreSkipped)
{
    TLogCapture log;
    TOptionVariableList list;
    list.Add(&missingRef);
    list.Add(&volumeRef);
    list.Commit();
    // The missing entry is left out of the comparison. Otherwise the list would stay changed for
    // good, since Commit has no value to record for it.
    EXPECT_FALSE(list.IsChanged());
    EXPECT_EQ(list.Find(&missingRef).GetInt(), -1);
    list.Find(&missingRef).SetValue(TVariableValue::Int(3));
    // Revert and ResetToDefaults write the variable even when its value is already right, so the
    // handler runs once for each of them. The count at the end rests on this.
    list.Revert();
    list.ResetToDefaults();
    EXPECT_FALSE(list.IsChanged());
    EXPECT_TRUE(log.Contains("unable to find variable 'test.options.missing'"));

    TDeferredVariable other("test_options_other");
    list.Find(&other).SetValue(TVariableValue::Int(1));  // an unlisted reference writes nothing
    EXPECT_EQ(volume.changes, 2) << "the two write-backs of the listed variable only";
}

// What a reading gives when the type doesn't fit: GetInt and GetFloat return -1, and
// GetFirstComponent returns 0 for anything but a vector. A setting that can really be -1 can't be
// told from a failed reading this way.
TEST_F(OptionListTest, ValueReadings)
{
    TTestVariable real{"test_options_real", TVariableValue::Float(-2.7f)};
    TTestVariable name{"test_options_name", TVariableValue::Name("en")};
    TDeferredVariable realRef("test_options_real"), nameRef("test_options_name");
    TOptionVariableList list;
    list.Add(&realRef);
    list.Add(&nameRef);
    list.Add(&sizeRef);
    EXPECT_EQ(list.Find(&realRef).GetInt(), -2) << "truncated toward zero";
    EXPECT_EQ(list.Find(&nameRef).GetInt(), TName("en").GetValue());
    EXPECT_EQ(list.Find(&sizeRef).GetInt(), -1);
    EXPECT_EQ(list.Find(&sizeRef).GetFirstComponent(), 512.0f);
    EXPECT_EQ(list.Find(&realRef).GetFirstComponent(), 0.0f);
    EXPECT_EQ(list.Find(&nameRef).GetFloat(), -1.0f);
}

TEST_F(OptionListTest, ThirtyThirdEntryIsRefused)
{
    TLogCapture log;
    TOptionVariableList list;
    // The same reference is added again and again, and each addition takes a place of its own. The
    // list holds 32, and the next one is dropped with a log message.
    for (int i = 0; i < 33; ++i)
        list.Add(&volumeRef);
    EXPECT_EQ(list.GetCount(), 32);
    EXPECT_TRUE(log.Contains("refused"));
}
}  // namespace
