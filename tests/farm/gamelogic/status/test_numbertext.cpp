// The number texts: integers, money and floats with their groups and suffixes, and dates.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/system/format.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/numbertext.h"
#include "farm/gamelogic/status/status.ux.h"

namespace
{
// Pins the exact characters of the number and date texts, so a change in grouping, rounding,
// suffix or truncation shows at once. Most tests run a table of inputs against expected strings
// and print the input when one fails. The integer and float cases go through the functions that
// return a text, while the buffer test calls the formatters that write into the caller's memory.
TEST(NumberTextTest, IntegersAndMoney)
{
    // The edges are 999 and 1000, where the first comma appears, and -100, where the sign must not
    // count as a digit and yield "-,100". INT_MIN is there because its magnitude does not fit an
    // int, so plain negation would overflow.
    struct
    {
        int value;
        const char* suffix;
        int flags;
        const char* expected;
    } cases[] = {
        {0, nullptr, kNumberGroups, "0"},
        {999, nullptr, kNumberGroups, "999"},
        {1000, nullptr, kNumberGroups, "1,000"},
        {1234567, nullptr, 0, "1234567"},
        {1234567, " m", kNumberGroups, "1,234,567 m"},
        {-1234, nullptr, kNumberGroups, "-1,234"},
        {-100, nullptr, kNumberGroups, "-100"},
        {INT_MIN, nullptr, kNumberGroups, "-2,147,483,648"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GetIntegerText(c.value, c.suffix, c.flags), c.expected) << c.value;

    EXPECT_STREQ(GetMoneyText(1234567), "1,234,567\x80");
    EXPECT_STREQ(GetMoneyText(999), "999\x80");
    EXPECT_STREQ(GetMoneyText(1000), "1,000\x80");
    // The euro byte of code page 1252 reads as U+20AC in the windows' UTF-16 texts.
    char16_t wide[32];
    FormatStringNW(wide, 32, u"%S", GetMoneyText(12345));
    EXPECT_EQ(std::u16string(wide), u"12,345\u20AC");
}

TEST(NumberTextTest, Floats)
{
    // The value is rounded before it is grouped: 999.96 with one decimal becomes 1000.0 and so
    // gains a comma.
    struct
    {
        double value;
        int decimals;
        int flags;
        const char* expected;
    } cases[] = {
        {1234.5, 1, kNumberGroups, "1,234.5"},
        {1234.4, 0, kNumberGroups, "1,234"},
        {1234.4, 0, 0, "1234"},
        {999.96, 1, kNumberGroups, "1,000.0"},
        {-98765.25, 2, kNumberGroups, "-98,765.25"},
        {0.5, 3, kNumberGroups, "0.500"},
        {12.0, 12, 0, "12.000000000"},  // at most nine decimals
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GetFloatText(c.value, c.decimals, nullptr, c.flags), c.expected) << c.value;
    EXPECT_STREQ(GetFloatText(2500.0, 0, " l", kNumberGroups), "2,500 l");
}

TEST(NumberTextTest, ShortBuffersAreCutAndTerminated)
{
    // Six bytes hold five characters and the terminator. "1,234,567" is cut after "1,234", and the
    // suffix is lost with the rest. The cut keeps the leading digits, so 1e30 reads "1,000".
    char buffer[6];
    EXPECT_STREQ(FormatInteger(buffer, sizeof(buffer), 1234567, kEuroSign, kNumberGroups), "1,234");
    EXPECT_STREQ(FormatFloat(buffer, sizeof(buffer), 1234.5, 1, nullptr, kNumberGroups), "1,234");
    EXPECT_STREQ(FormatFloat(buffer, sizeof(buffer), 1e30, 0, nullptr, kNumberGroups), "1,000");
}

TEST(NumberTextTest, Dates)
{
    // The initializer gives year, month, a third field left at 0, then the day, whereas the text
    // puts the day before the month. Day and month get no leading zero: 2 January starts with
    // "2/1".
    struct
    {
        TDateTime date;
        const char* expected;
    } cases[] = {
        {{2013, 12, 0, 13, 10, 0, 0, 0}, "13/12/03"},
        {{2020, 1, 0, 2, 0, 0, 0, 0}, "2/1/00"},
        {{2019, 7, 0, 31, 23, 59, 59, 0}, "31/7/09"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GetDateText(c.date.GetFileTime()), c.expected);
}
}  // namespace
