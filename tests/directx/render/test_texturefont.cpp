// Texture fonts: widths, measuring and wrapping, glyph quads emitted into the canvas's 2D triangle
// batch (pages, scale, pixel snap), language aliases and the checks of stored glyph tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "directx/render/canvas_fixture.h"
#include "engine/render/texturefont.h"
#include "engine/system/command.h"
#include "engine/system/log_capture.h"

namespace
{
using namespace canvastest;

// Glyphs for ' ' to '~': advance 10, bearing 1, spacing 2; cell u0 = the character's index / 100.
std::vector<TTextureGlyph> Glyphs()
{
    std::vector<TTextureGlyph> glyphs;
    for (char16_t c = 32; c < 127; ++c)
    {
        const float u = float(c - 32) / 100.0f;
        glyphs.push_back({uint16_t(c), 0, u, 0, u + 0.01f, 0.5f, 1, 10, 2});
    }
    return glyphs;
}

class TextureFontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device.SetupBatches(TDxCanvasManager::kCapacity);
        canvas.Prepare();
        previous = gCanvasManager;
        gCanvasManager = &canvas;
        fonts = gTextureFontManager;
        table = Glyphs();
        SetSnap(1);
    }
    void TearDown() override
    {
        gCanvasManager = previous;
        fonts->SetLanguage("");
        fonts->ForgetFont();
        fonts->fonts.DeleteAndFree();
        textures.clear();
        SetSnap(1);
    }
    static void SetSnap(int value)
    {
        TDeferredVariable("font.pixelsnap").SetInt(value);
    }
    // A font of line height 16 and 8 x 16 cells with the glyph table and the given number of pages.
    TTextureFont* AddFont(const char* name, int pages = 1)
    {
        TTextureFont* font = fonts->fonts.Add();
        font->name = TName(name);
        font->lineHeight = 16;
        font->cellWidth = 8;
        font->cellHeight = 16;
        font->baseline = -1.0f;
        for (int p = 0; p < pages; ++p)
        {
            textures.push_back(std::make_unique<TResource>());
            textures.back()->type = kResourceTexture;
            textures.back()->state = kResourceReady;
            font->AddDependency(textures.back().get(), 0);
        }
        font->glyphCount = int(table.size());
        EXPECT_EQ(font->LoadTable(table.data(), uint32_t(table.size() * sizeof(TTextureGlyph))), 0);
        font->state = kResourceReady;
        return font;
    }
    const TDxCanvasBatch& Triangles() const { return canvas.GetBatch(kCanvasTriangles2D); }

    TRecordingCanvasDevice device;
    TDxCanvasManager canvas{&device};
    TCanvasManager* previous = nullptr;
    TTextureFontManager* fonts = nullptr;
    std::vector<TTextureGlyph> table;
    std::vector<std::unique_ptr<TResource>> textures;
};
}  // namespace

TEST_F(TextureFontTest, WidthsHaveNoLeadingBearingNorTrailingSpacing)
{
    AddFont("Body");
    EXPECT_FLOAT_EQ(fonts->GetTextWidth(u"A", 0), -1.0f) << "no font";
    EXPECT_FLOAT_EQ(fonts->MeasureText(100, u"A", 0, 0).x, 0.0f);
    fonts->SetFont(TName("Body"), 16, 0);
    const std::pair<const char16_t*, float> cases[] = {{u"A", 10}, {u"AB", 23}, {u"ABC", 36}, {u"", 0}};
    for (const auto& [text, width] : cases)
        EXPECT_FLOAT_EQ(fonts->GetTextWidth(text, 0), width);
    EXPECT_FLOAT_EQ(fonts->GetTextWidth(u"ABC", 2), 23);
    // Size 32 on line height 16 is scale 2; letter spacing adds per character.
    fonts->SetFont(TName("Body"), 32, 1);
    EXPECT_FLOAT_EQ(fonts->GetScale(), 2);
    EXPECT_FLOAT_EQ(fonts->GetTextWidth(u"AB", 0), (23 + 2) * 2);
}

TEST_F(TextureFontTest, GlyphQuadsAreScaledAndSnapped)
{
    TTextureFont* font = AddFont("Body");
    fonts->SetFont(TName("Body"), 32, 0);
    fonts->EmitLine(font, 10.3f, 20.0f, TVector(1, 0, 0, 1), u"AB", 0, 2, 0, 0);
    ASSERT_EQ(Triangles().count, 12);
    const TCanvasVertex* v = Triangles().block;
    // Centred cell: top = y + 0.5 (16 - 16); first glyph without bearing, snapped, then - 0.5.
    EXPECT_FLOAT_EQ(v[0].x, 10 - 0.5f);
    EXPECT_FLOAT_EQ(v[0].y, 20 - 0.5f);
    EXPECT_FLOAT_EQ(v[1].x, 10 - 0.5f + 16);
    EXPECT_FLOAT_EQ(v[2].y, 20 + 32 - 0.5f);
    EXPECT_FLOAT_EQ(v[0].z, 0.5f);
    EXPECT_FLOAT_EQ(v[0].u, (u'A' - 32) / 100.0f);
    EXPECT_EQ(v[0].color, 0xFFFF0000u);
    // Second glyph: pen 10.3 + (10 + 2) x 2, plus its bearing 1 x 2.
    EXPECT_FLOAT_EQ(v[6].x, std::floor(10.3f + 24 + 2 + 0.5f) - 0.5f);
    canvas.Flush();

    SetSnap(0);
    fonts->EmitLine(font, 10.3f, 20.0f, TVector(1, 1, 1, 1), u"A", 0, 2, 0, 0);
    EXPECT_FLOAT_EQ(Triangles().block[0].x, 10.3f - 0.5f);
}

TEST_F(TextureFontTest, TwoPageFontDrawsEveryCharacterTwice)
{
    TTextureFont* font = AddFont("Paged", 2);
    fonts->EmitLine(font, 0, 0, TVector(1, 0, 0, 0.5f), u"Hi", 0, 1, 0, 0);
    // Each page has its own texture, so the first page's block is drawn when the second is selected.
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].texture, textures[0].get());
    EXPECT_EQ(device.draws[0].count, 12);
    EXPECT_EQ(device.firstVertex[0].color, 0x7FFFFFFFu);
    EXPECT_EQ(Triangles().texture, textures[1].get());
    EXPECT_EQ(Triangles().block[0].color, 0x7FFF0000u);
}

TEST_F(TextureFontTest, CharactersOutsideTheTableTakeTheFirstGlyph)
{
    TTextureFont* font = AddFont("Body");
    EXPECT_EQ(font->FindGlyph(u'A')->character, u'A');
    EXPECT_EQ(font->FindGlyph(u'\u4e00')->character, u' ');
    EXPECT_EQ(font->FindGlyph(char16_t(5))->character, u' ');
    // A table whose order is off is searched.
    std::swap(table[1], table[2]);
    font->LoadTable(table.data(), uint32_t(table.size() * sizeof(TTextureGlyph)));
    EXPECT_EQ(font->FindGlyph(u'!')->character, u'!');
}

TEST_F(TextureFontTest, StoredTablesAreCheckedBeforeUse)
{
    TLogCapture log;
    TTextureFont* font = AddFont("Body");
    const uint32_t bytes = uint32_t(table.size() * sizeof(TTextureGlyph));
    struct Case
    {
        const char* what;
        int glyphs, lineHeight;
        uint32_t size;
        const char* message;
    } cases[] = {
        {"more glyphs than bytes", int(table.size()) + 1, 16, bytes, "96 glyphs in 3040 bytes"},
        {"no glyphs", 0, 16, bytes, "0 glyphs"},
        {"negative count", -5, 16, bytes, "-5 glyphs"},
        {"line height 0", int(table.size()), 0, bytes, "bad font metrics (line height 0)"},
        {"no data", int(table.size()), 16, 0, "glyphs in 0 bytes"},
    };
    for (const auto& test : cases)
    {
        font->glyphCount = test.glyphs;
        font->lineHeight = test.lineHeight;
        EXPECT_EQ(font->LoadTable(test.size ? table.data() : nullptr, test.size), 1) << test.what;
        EXPECT_TRUE(log.Contains(test.message)) << test.what;
        EXPECT_EQ(font->GetGlyphCount(), 0) << test.what;
    }
    // A refused table draws nothing.
    fonts->EmitLine(font, 0, 0, TVector(1, 1, 1, 1), u"AB", 0, 1, 0, 0);
    EXPECT_EQ(Triangles().count, 0);

    font->glyphCount = int(table.size());
    font->lineHeight = 16;
    table[3].advance = std::numeric_limits<float>::infinity();
    EXPECT_EQ(font->LoadTable(table.data(), bytes), 1);
    EXPECT_TRUE(log.Contains("glyph 3 has a bad cell"));

    textures.push_back(std::make_unique<TResource>());
    textures.back()->state = kResourceReady;
    font->AddDependency(textures.back().get(), 0);
    table[3].advance = 10;
    EXPECT_EQ(font->LoadTable(table.data(), bytes), 1);
    EXPECT_TRUE(log.Contains("page 1 is not a texture"));
}

TEST_F(TextureFontTest, MeasuringWrapsAtSpacesAndBreaks)
{
    AddFont("Body");
    fonts->SetFont(TName("Body"), 16, 0);
    // "AB" is 23 wide: one line measures height 0.
    TVector size = fonts->MeasureText(100, u"AB", 0, 0);
    EXPECT_FLOAT_EQ(size.x, 23);
    EXPECT_FLOAT_EQ(size.y, 0);
    // A hard break adds a line step and the paragraph spacing.
    size = fonts->MeasureText(100, u"AB\nCD", 2, 5);
    EXPECT_FLOAT_EQ(size.y, 16 + 2 + 5);
    // Width 60 reached inside the last word: the second line starts after the last space; the widest
    // line is the width walked before the break.
    size = fonts->MeasureText(60, u"A B CDE", 0, 0);
    EXPECT_FLOAT_EQ(size.x, 51);
    EXPECT_FLOAT_EQ(size.y, 16);
}

TEST_F(TextureFontTest, RectangleDrawingAlignsAndBreaksLines)
{
    AddFont("Body");
    fonts->SetFont(TName("Body"), 16, 0);
    // One line centred vertically counts one line height: top = 0 + (100 - 16) / 2.
    const float rect[4] = {0, 0, 100, 100};
    fonts->DrawTextRect(rect, u"AB", 2 /* right */, TVector(1, 1, 1, 1), 0, 0, 0);
    ASSERT_EQ(Triangles().count, 12);
    EXPECT_FLOAT_EQ(Triangles().block[0].y, 42 - 0.5f);
    EXPECT_FLOAT_EQ(Triangles().block[0].x, 100 - 23 - 0.5f);
    canvas.Flush();

    // A width break in a line with only one space breaks at the character that reached the width.
    const float narrow[4] = {0, 0, 40, 100};
    fonts->DrawTextRect(narrow, u"A BCDE", 10 /* top, left */, TVector(1, 1, 1, 1), 0, 0, 0);
    const TCanvasVertex* v = Triangles().block;
    ASSERT_EQ(Triangles().count, 6 * 6);
    // Line one holds "A B" (three cells), "C" starts line two at the left edge.
    EXPECT_FLOAT_EQ(v[18].y, 16 - 0.5f);
    EXPECT_FLOAT_EQ(v[18].x, -0.5f);
    EXPECT_FLOAT_EQ(v[12].y, -0.5f);
}

TEST_F(TextureFontTest, LanguageAliasesSelectTheLanguageFont)
{
    TTextureFont* body = AddFont("Body");
    TTextureFont* bodyDe = AddFont("Body.de");
    AddFont("Title");
    fonts->SetLanguage("de");
    EXPECT_EQ(fonts->GetAliasCount(), 1);
    fonts->SetFont(TName("Body"), 16, 0);
    EXPECT_EQ(fonts->GetFont(), bodyDe);
    fonts->SetFont(TName("Body.de"), 16, 0);
    EXPECT_EQ(fonts->GetFont(), bodyDe);
    fonts->SetLanguage("");
    fonts->SetFont(TName("Body"), 16, 0);
    EXPECT_EQ(fonts->GetFont(), body);

    TLogCapture log;
    fonts->SetFont(TName("Missing"), 16, 0);
    EXPECT_EQ(fonts->GetFont(), body);
    EXPECT_TRUE(log.Contains("TTextureFontManager::SetFont(): error: 'Missing': undeclared font"));
}

// The manager follows the localization: a change of the current language rebuilds the aliases for it.
TEST_F(TextureFontTest, ALanguageChangeRebuildsTheAliases)
{
    TTextureFont* body = AddFont("Body");
    TTextureFont* bodyDe = AddFont("Body.de");
    const int savedLock = gManagerManager->lockState;
    gManagerManager->lockState = kManagerInitialized;
    TLocalizationManager* l = gLocalizationManager;
    const int savedCurrent = l->current;
    const int savedCount = l->names.count;
    l->names.Add(TName("en"));
    l->names.Add(TName("de"));
    fonts->BeginManager();
    ASSERT_EQ(l->SetLanguage("de"), 0);
    fonts->SetFont(TName("Body"), 16, 0);
    EXPECT_EQ(fonts->GetFont(), bodyDe);
    ASSERT_EQ(l->SetLanguage("en"), 0);
    EXPECT_EQ(fonts->GetAliasCount(), 0);
    fonts->SetFont(TName("Body"), 16, 0);
    EXPECT_EQ(fonts->GetFont(), body);
    l->listeners.Remove(fonts, "test", __FILE__, __LINE__);
    l->names.SetCount(savedCount);
    l->current = savedCurrent;
    gManagerManager->lockState = savedLock;
}
