// Texture font rasterising: the ink of each glyph starts at its cell's left edge (after the outline) and
// spans its advance; the outline page covers the ink and spreads around it.

#include <gtest/gtest.h>

#include <algorithm>

#include "tools/contentc/font.h"

namespace
{
uint8_t Alpha(const TRgbaImage& page, int x, int y)
{
    return page.rgba[(size_t(y) * size_t(page.width) + size_t(x)) * 4 + 3];
}

TEST(ContentFont, InkStartsAtTheCellEdgeAndTheOutlineSurroundsIt)
{
    TTextureFontEntry e;
    e.name = "F";
    e.sourcePath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    e.size = 16;
    e.characters = {{65, 90}, {32, 32}, {106, 106}};  // A..Z, the space, and 'j' (it reaches left of its pen)
    e.page[0] = e.page[1] = 128;
    e.outline = 1;
    TRasterFont font;
    ASSERT_EQ(RasteriseFont(e, &font), "");
    ASSERT_EQ(font.glyphs.size(), 28u);
    ASSERT_EQ(font.pages.size(), 2u);
    EXPECT_EQ(font.lineHeight, 16);
    EXPECT_EQ(font.cellHeight, 18.0f);
    EXPECT_EQ(font.glyphs[0].character, u' ');
    EXPECT_EQ(font.glyphs[27].character, u'j');
    EXPECT_GT(font.glyphs[0].advance, 0.0f);
    EXPECT_LT(font.glyphs[27].bearing, 0.0f);

    const TRgbaImage& outline = font.pages[0];
    const TRgbaImage& ink = font.pages[1];
    for (const TTextureGlyph& g : font.glyphs)
    {
        SCOPED_TRACE(char(g.character));
        const int x0 = int(g.u0 * 128 + 0.5f), y0 = int(g.v0 * 128 + 0.5f);
        const int x1 = int(g.u1 * 128 + 0.5f), y1 = int(g.v1 * 128 + 0.5f);
        EXPECT_EQ(x1 - x0, int(font.cellWidth));
        EXPECT_EQ(y1 - y0, 18);
        int inkLeft = x1, inkRight = x0 - 1, wider = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                EXPECT_EQ(ink.rgba[(size_t(y) * 128 + size_t(x)) * 4], 255);  // white, the coverage in alpha
                EXPECT_GE(Alpha(outline, x, y), Alpha(ink, x, y));
                wider += Alpha(outline, x, y) > Alpha(ink, x, y);
                if (Alpha(ink, x, y))
                {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
            }
        if (g.character == u' ')
        {
            EXPECT_EQ(inkRight, x0 - 1);
            continue;
        }
        EXPECT_GT(wider, 0);
        // The rendered box of the ink (which may hold a blank edge column) and the outline on both sides
        // are the advance.
        EXPECT_GE(inkLeft, x0 + 1);
        EXPECT_LE(inkLeft, x0 + 2);
        EXPECT_LE(inkRight, x0 + int(g.advance) - 2);
        EXPECT_GE(inkRight, x0 + int(g.advance) - 3);
    }
}
}  // namespace
