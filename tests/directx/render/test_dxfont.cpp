// Inline codes of 8-bit font text: widths, column stops, alignment and colour codes, through a font
// whose characters are all 10 pixels wide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directx/render/dxfont.h"
#include "engine/system/log_capture.h"

namespace
{
struct TFontRun
{
    std::string text;
    float left, right, top;
    uint32_t format, color;
};

class TFixedFont : public TFontData
{
public:
    bool ready = true;
    std::vector<TFontRun> runs;
    int GetTextWidthW(const char16_t*, int) override { return 0; }
    int WriteTextRectW(const TFontRect&, const float*, const char16_t*, int) override { return 0; }
    int WriteTextW(float, float, const float*, const char16_t*, int) override { return 0; }
    int WriteText(float, float, const float*, const char*, int) override { return 0; }

protected:
    bool IsReady() override { return ready; }
    int MeasureRun(const char*, int length) override { return 10 * length; }
    void DrawRun(const TFontRect& r, uint32_t format, uint32_t color, const char* text, int length) override
    {
        runs.push_back({std::string(text, length), r.left, r.right, r.top, format, color});
    }
};
}  // namespace

TEST(FontCodes, TextWidths)
{
    TFixedFont font;
    const std::pair<const char*, int> cases[] = {
        {"", 0},
        {"abc", 30},
        {"abc|120de", 140},   // a column stop drops what came before
        {"ab^^c", 40},        // "^^" measures one "^"
        {"ab^", 30},          // a trailing "^" is a character
        {"ab|12", 50},        // too short for a column stop
        {"ab^>cdef", 20},     // right-aligned runs add nothing
        {"^|abcd", 20},       // centred runs add half
        {"^cred^:x", 40},     // colour codes take no width
    };
    for (const auto& [text, width] : cases)
        EXPECT_EQ(font.GetTextWidth(text, -1), width) << text;
    EXPECT_EQ(font.GetTextWidth("abc", 0), 0);
    EXPECT_EQ(font.GetTextWidth("abcdef", 2), 20);
    font.ready = false;
    EXPECT_EQ(font.GetTextWidth("ab^cd", -1), -2);
}

TEST(FontCodes, ColourCodesAndTheirSwap)
{
    TFixedFont font;
    const float base[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_EQ(font.WriteTextRect({0, 0, 200, 100}, base, "^cred^:grey", 0), 40);
    ASSERT_EQ(font.runs.size(), 2u);
    EXPECT_EQ(font.runs[0].text, "red");
    EXPECT_EQ(font.runs[0].color, 0x800000FFu);  // red with the base alpha
    EXPECT_EQ(font.runs[1].text, "grey");
    EXPECT_EQ(font.runs[1].color, PackFontColor(base));
    EXPECT_FLOAT_EQ(font.runs[1].left, 30);
}

TEST(FontCodes, ColumnStopsRightAlignmentAndNewlines)
{
    TFixedFont font;
    const float white[4] = {1, 1, 1, 1};
    font.WriteTextRect({5.7f, 10, 400, 100}, white, "name|100^>12\n^^x", 0);
    ASSERT_EQ(font.runs.size(), 4u);
    EXPECT_EQ(font.runs[0].text, "name");
    EXPECT_FLOAT_EQ(font.runs[0].left, 5.7f);
    // "12" right-aligned against column 100 of the line that starts at 5
    EXPECT_EQ(font.runs[1].text, "12");
    EXPECT_EQ(font.runs[1].format, 2u);
    EXPECT_FLOAT_EQ(font.runs[1].left, 5);
    EXPECT_FLOAT_EQ(font.runs[1].right, 105);
    // the newline returns to the line start, 15 pixels down, left-aligned; "^^" draws one "^"
    EXPECT_EQ(font.runs[2].text, "^");
    EXPECT_FLOAT_EQ(font.runs[2].top, 25);
    EXPECT_EQ(font.runs[2].format, 0u);
    EXPECT_EQ(font.runs[3].text, "x");
}

TEST(FontCodes, MissingUserColourLogsAndDrawsWhite)
{
    TFixedFont font;
    TLogCapture log;
    const float base[4] = {0, 0, 0, 0.25f};
    font.WriteTextRect({0, 0, 100, 20}, base, "^Ax", 0);
    ASSERT_EQ(font.runs.size(), 1u);
    EXPECT_EQ(font.runs[0].color, 0x40FFFFFFu);
    EXPECT_TRUE(log.Contains("only 0 user colors are set (A accessed)"));
    const float table[1][4] = {{0, 1, 0, 1}};
    gFontManager->userColorCount = 1;
    gFontManager->userColors = table;
    font.WriteTextRect({0, 0, 100, 20}, base, "^Ay", 0);
    gFontManager->userColorCount = 0;
    gFontManager->userColors = nullptr;
    EXPECT_EQ(font.runs.back().color, 0x4000FF00u);
}

TEST(FontCodes, PackingAndBuiltinColours)
{
    const float c[4] = {1.5f, -1, 0.5f, 1};
    EXPECT_EQ(PackFontColor(c), 0xFF800000u | 0xFFu);
    EXPECT_FLOAT_EQ(GetBuiltinFontColor('k')[0], 192 / 255.0f);
    EXPECT_EQ(GetBuiltinFontColor('s'), nullptr);
}

// A face name of 64 characters or more is kept cut to 63: asking for it again finds that font instead of
// adding one each time; another size is another font.
TEST(FontManager, LongFaceNamesAreFoundByTheirCutForm)
{
    TDxFontManager fonts;   // not the registered one: fonts are only listed here, never drawn
    const std::string longName(70, 'F');
    TFontData* first = fonts.GetFont(longName.c_str(), 16);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(fonts.GetFont(longName.c_str(), 16), first);
    EXPECT_EQ(fonts.GetFontCount(), 1);
    EXPECT_EQ(std::string(static_cast<TDxFontData*>(first)->GetName()), longName.substr(0, 63));
    EXPECT_NE(fonts.GetFont(longName.c_str(), 18), first);
    EXPECT_EQ(fonts.GetFontCount(), 2);
}
