// The engine's formatter: Windows-runtime conventions for wide text and 64-bit integers.
#include <gtest/gtest.h>

#include <string>

#include "core/system/format.h"
#include "core/system/templates/sstring.h"
#include "core/system/text.h"

namespace
{
// Pins down printf-style formatting and the conversions between UTF-8, UTF-16 and code page 1252
// with fixed inputs and expected text. F runs one format through __VFormat in a stack buffer and
// returns a copy, so a table can hold many results at once; the other tests call the sized
// functions and string templates directly to fix where output is cut and what is returned. The
// conversion tests reuse their buffers, so contents must be checked right after the call that
// wrote them.
std::string F(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    __VFormat(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

TEST(Format, NarrowConversions)
{
    struct TCase
    {
        std::string got, expected;
    };
    const char16_t* wide = u"Wei\u00DFe \u20AC";
    long long big = -1234567890123LL;
    // The literal is split after \xDF because the hex escape would otherwise swallow the e. %hd
    // keeps the low 16 bits, 70000 - 65536 = 4464; %.0d prints nothing for zero; 2.005 gives 2.00
    // because the nearest double lies slightly below it.
    TCase cases[] = {
        {F("%S", wide), "Wei\xDF" "e \x80"},  // UTF-16 to code page 1252
        {F("%S", u"\u4E2D"), "?"},
        {F("%ls|%hs", u"w", "n"), "w|n"},
        {F("%C%c", u'\u00E9', 'x'), "\xE9x"},
        {F("%I64d", big), "-1234567890123"},
        {F("%I64u", 18446744073709551615ULL), "18446744073709551615"},
        {F("%I64X", 0xABCDEF0123ULL), "ABCDEF0123"},
        {F("%lld|%d", 5LL, 6), "5|6"},
        {F("%I32d|%Id", -1, 2), "-1|2"},
        {F("%03d | %8.3f | %s", 5, 1.5, "x"), "005 |    1.500 | x"},
        {F("%-5d|%5s|%-3s|", 12, "ab", "c"), "12   |   ab|c  |"},
        {F("%+d % d %x %#x %o %#o", 3, 4, 255, 255, 8, 8), "+3  4 ff 0xff 10 010"},
        {F("%.3d|%.0d|%5.2s", 7, 0, "abcdef"), "007||   ab"},
        {F("%*d|%-*d|%.*s", 4, 1, 3, 2, 2, "xyz"), "   1|2  |xy"},
        {F("%p", reinterpret_cast<void*>(0x1A2B)), "00001A2B"},
        {F("%s|%S", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr)), "(null)|(null)"},
        {F("%e|%g|%.2f", 1.5, 0.25, 2.005), "1.500000e+00|0.25|2.00"},
        {F("100%%"), "100%"},
        {F("%hd|%hu", 70000, 70000), "4464|4464"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(Format, WideConversions)
{
    char16_t buffer[128];
    // In a wide format %s and %c take UTF-16 while %S and %C take code page 1252, the reverse of
    // the narrow table, so byte 0x80 becomes U+20AC.
    FormatStringNW(buffer, 128, u"%s/%S/%d/%c/%C", u"w\u20AC", "n\x80", 42, u'\u00FC', 'a');
    EXPECT_EQ(std::u16string(buffer), u"w\u20AC/n\u20AC/42/\u00FC/a");
    SUniString<16> s;
    // 1LL << 40 is 1099511627776, so the full text has 3 + 13 = 16 characters; the last digit
    // gives way to the terminator, which GetCount includes.
    s.Format(u"%s-%I64d", u"ab", 1LL << 40);
    EXPECT_EQ(std::u16string(s.GetString()), u"ab-109951162777");  // cut at 15 characters
    EXPECT_EQ(s.GetCount(), 16);
}

TEST(Format, CutAndTerminated)
{
    char small[8];
    // The result counts the characters kept, 7 of 10, unlike snprintf, which returns the uncut
    // length.
    EXPECT_EQ(FormatStringN(small, sizeof(small), "%s", "0123456789"), 7);
    EXPECT_STREQ(small, "0123456");
    char one[1];
    EXPECT_EQ(FormatStringN(one, 1, "abc"), 0);
    EXPECT_EQ(one[0], 0);
    char n128[128];
    std::string longText(300, 'y');
    EXPECT_EQ(FormatString(n128, "%s", longText.c_str()), 127);
    SString<256> s;
    s.Format("%s%s", longText.c_str(), "z");
    EXPECT_EQ(s.GetLength(), 255);
}

TEST(Text, Conversions)
{
    char16_t wide[32];
    char narrow[32];
    // Six characters of one unit each plus a surrogate pair for U+1F69C make 8; the terminator is
    // not counted.
    EXPECT_EQ(__Utf8ToUtf16(wide, 32, "F\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x9A\x9C"), 8);
    EXPECT_EQ(std::u16string(wide), u"F\u00FC\u00DF \u20AC \U0001F69C");
    EXPECT_EQ(__Utf16ToUtf8(narrow, 32, wide), 14);
    EXPECT_STREQ(narrow, "F\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x9A\x9C");
    EXPECT_EQ(__Utf8ToUtf16(wide, 32, "a\xFF" "b"), 3);
    EXPECT_EQ(wide[1], 0xFFFD);
    __Cp1252ToUtf16(wide, 32, "\x80\x9F");
    EXPECT_EQ(std::u16string(wide), u"\u20AC\u0178");
    __Utf16ToCp1252(narrow, 32, u"\u20AC\u0178\u4E2D");
    EXPECT_STREQ(narrow, "\x80\x9F?");
}

// One implementation, two modes: kTextCut cuts and replaces, kTextStrict fails and leaves the
// destination empty.
TEST(Text, ConversionModes)
{
    char16_t wide[8];
    char narrow[8];
    struct TCase
    {
        int got;
        int expected;
        const char* what;
    };
    const char16_t lone[] = {u'a', 0xDC00, u'b', 0};
    const char16_t pair[] = {u'x', 0xD83D, 0xDE9C, u'y', 0};
    // The rows share two buffers and all run before the loop, so only the returned counts can be
    // compared here. In the first row, three units hold ab and the terminator.
    TCase cases[] = {
        {__Utf8ToUtf16(wide, 3, "ab\xF0\x9F\x9A\x9C"), 2, "a pair that does not fit is cut whole"},
        {__Utf8ToUtf16(wide, 3, "ab\xF0\x9F\x9A\x9C", -1, kTextStrict), -1, "strict: does not fit"},
        {__Utf8ToUtf16(wide, 8, "\xE2\x82", -1, kTextCut), 1, "a sequence cut by the end"},
        {__Utf8ToUtf16(wide, 8, "\xE2\x82\xAC", 2, kTextStrict), -1, "strict: cut by the length"},
        {__Utf8ToUtf16(wide, 8, "\xC0\xAF", -1, kTextStrict), -1, "strict: overlong"},
        {__Utf8ToUtf16(wide, 8, nullptr, -1, kTextStrict), -1, "strict: null source"},
        {__Utf8ToUtf16(wide, 8, nullptr), 0, "cut: null reads as empty"},
        {__Utf16ToUtf8(narrow, 8, lone), 5, "a lone surrogate becomes U+FFFD"},
        {__Utf16ToUtf8(narrow, 8, lone, -1, kTextStrict), -1, "strict: lone surrogate"},
        {__Utf16ToCp1252(narrow, 8, lone, -1, kTextStrict), 3, "no code-page character: '?' in both modes"},
        {__Utf16ToCp1252(narrow, 8, pair, -1, kTextStrict), 3, "a pair is one character"},
        {__Cp1252ToUtf16(wide, 4, "abcdef"), 3, "cut"},
        {__Cp1252ToUtf16(wide, 4, "abcdef", -1, kTextStrict), -1, "strict: does not fit"},
        {__Cp1252ToUtf16(wide, 4, "abcdef", 3, kTextStrict), 3, "length"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    __Utf16ToCp1252(narrow, 8, pair);
    EXPECT_STREQ(narrow, "x?y");
    __Utf16ToUtf8(narrow, 8, lone);
    EXPECT_STREQ(narrow, "a\xEF\xBF\xBD" "b");
    // The last table row left 'a' in wide[0], so the zero below must come from this failing call.
    EXPECT_EQ(__Utf8ToUtf16(wide, 8, "\xE2\x82\xAC", 2, kTextStrict), -1);
    EXPECT_EQ(wide[0], 0);  // a failure leaves the destination empty
}
}  // namespace
