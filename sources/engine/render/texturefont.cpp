/*
 * Turns UTF-16 text into textured quads for the canvas, using fonts whose glyph tables are checked
 * and copied when they load. SetFont resolves a language alias and fixes the current font, scale
 * and spacing, which the measuring and rectangle drawing methods then share. Measuring and
 * rectangle drawing break lines with the same walker, Wrap, which reports each finished line to a
 * callback. EmitLine is the last step: it places the glyphs of one line and writes six vertices
 * per character, once for each font page.
 */
#include "engine/render/texturefont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/system/log.h"
#include "engine/render/canvas.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"

TTextLayer gTextLayer;

ONDA_VARIABLE(font_pixelsnap, TVariableValue::Int(1), 0, "") {}
ONDA_VARIABLE(font_pixelsnap_leading, TVariableValue::Float(0.1f), 0, "") {}

namespace
{
TDeferredVariable sPixelSnap("font.pixelsnap");
TDeferredVariable sPixelSnapLeading("font.pixelsnap.leading");

TClusterClass<TTextureFont, "TTextureFont"> sTextureFontInfo(TTextureFont::GetPrototype());

// Runs during static initialisation. It must stay below sTextureFontInfo, because objects in one
// translation unit are constructed in the order they are defined.
struct TTextureFontClassMembers
{
    TTextureFontClassMembers() { TResource::DescribeClass(&sTextureFontInfo); }
} sTextureFontClassMembers;

constexpr int kTextureFontClassId = 38;

// Characters a canvas reservation holds: the 2D triangle batch's 1,152 vertices, six per character.
constexpr int kCharactersPerBlock = 1152 / 6;

// A float is cut to an integer first, so 0.5 counts as off and 1.0 as on. A variable of any type
// not listed here counts as on.
bool PixelSnap()
{
    const TVariableValue& v = sPixelSnap.GetValue();
    switch (v.type)
    {
    case kValueInt:
    case kValueHex:
    case kValueName:
        return v.scalar.i != 0;
    case kValueFloat:
        return (int)v.scalar.f != 0;
    default:
        return true;
    }
}

// Halves go up, also below zero: 10.5 becomes 11 and -2.5 becomes -2.
float Snap(bool snap, float v)
{
    return snap ? std::floor(v + 0.5f) : v;
}

// A positive count is taken as it is, with no look for a terminator. Zero or less means "up to the
// terminator", so a caller with an empty piece of a longer text must not pass its count of 0.
int Length(const char16_t* text, int count)
{
    if (!text)
        return 0;
    if (count > 0)
        return count;
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

// Each of the two characters ends a line by itself, so 13 followed by 10 gives two breaks in Wrap.
bool IsBreak(char16_t c)
{
    return c == 13 || c == 10;
}

// One line of wrapped text: its characters, width, space extra and whether a hard break ended it.
struct TWrappedLine
{
    int start, count;
    float width, spaceExtra;
    float walked;  // the line's width as walked, up to the character that ended it
};

// Walks a text wrapped at width W as the measure and the rectangle drawing do; calls out(line) for every
// line that ends, and once more for the remaining characters (count may be 0). Measuring keeps the
// character that reached W in the finished line; drawing starts the next line with it.
template <class Out>
void Wrap(const TTextureFont* font, const char16_t* text, int n, float W, float k, float e, bool justify,
          bool measuring, Out out)
{
    // w is the width walked since the line began, and atSpace is what it was just before the
    // latest space. lastSpace and atSpace mean something only while spaces is above 0, which is
    // why a line end resets just the count.
    float w = 0, atSpace = 0;
    int spaces = 0, lastSpace = -1, start = 0;
    for (int i = 0; i < n; ++i)
    {
        const char16_t c = text[i];
        if (IsBreak(c))
        {
            // The break character belongs to neither line: the count stops before it and the next
            // line starts after it.
            out(TWrappedLine{start, i - start, w, 0, w}, true);
            start = i + 1;
            w = 0;
            spaces = 0;
            continue;
        }
        const TTextureGlyph* g = font->FindGlyph(c);
        const float before = w;
        if (g)
        {
            if (i > 0)
                w += g->bearing * k;
            w += (g->advance + e) * k;
            if (i < n - 1)
                w += g->spacing * k;
        }
        if (c == u' ')
        {
            ++spaces;
            lastSpace = i;
            atSpace = before;
        }
        // A line ends as soon as its width reaches W, so an exact fit is already too wide.
        if (w < W)
            continue;
        // Breaking at a space takes two of them in the line. The last one is dropped at the break,
        // so the justified rest is shared by spaces - 1 gaps, and the test keeps that divisor at 1
        // or more. With W 100, atSpace 90 and three spaces, each gap grows by 10 / 2 = 5.
        if (spaces >= 2)
        {
            const float extra = justify ? (W - atSpace) / float(spaces - 1) : 0.0f;
            out(TWrappedLine{start, lastSpace - start, justify ? before : atSpace, extra, before}, false);
            start = lastSpace + 1;
            // Characters walked since the break already belong to the new line, so their width
            // carries over: w 104 with atSpace 90 leaves 14.
            w -= atSpace;
        }
        else
        {
            out(TWrappedLine{start, i - start, before, 0, before}, false);
            start = i;
            // The two modes differ only in the width carried over. With before 95 and w 103,
            // drawing goes on from 8, the width of this character, and measuring from 0.
            w = measuring ? 0.0f : w - before;
        }
        spaces = 0;
    }
    // Runs for an empty text too, so a caller gets at least one line; the line counts in
    // MeasureText and DrawTextRect build on that.
    out(TWrappedLine{start, n - start, w, 0, w}, false);
}

TTextureFontManager sTextureFontManager;
}  // namespace

TTextureFontManager* gTextureFontManager = &sTextureFontManager;

// ---------------------------------------------------------------------------
// TTextureFont

TTextureFont::TTextureFont()
    : inset(0), lineHeight(0), baseline(-1.0f), letterSpacing(0), cellWidth(0), cellHeight(0), glyphCount(0),
      glyphs(nullptr)
{
}

TTextureFont::~TTextureFont()
{
    std::free(glyphs);
}

// The error text lives in one static buffer, so it holds only until the next failing check and
// must be used or copied before then. The tests go from metrics to table size to glyphs, since the
// glyph loop may read the data only after the size has been confirmed.
const char* TTextureFont::CheckTable(const TTextureFont* font, const void* data, uint32_t size, int* usable)
{
    static char message[160];
    const char* name = font->name.GetString() ? font->name.GetString() : "";
    *usable = 0;
    auto finite = [](float f) { return std::isfinite(f); };
    if (font->lineHeight <= 0 || !finite(font->baseline) || !finite(font->letterSpacing) ||
        !finite(font->cellWidth) || !finite(font->cellHeight))
    {
        std::snprintf(message, sizeof(message), "'%s': bad font metrics (line height %d)", name, font->lineHeight);
        return message;
    }
    // Dividing the size avoids an overflow that multiplying the count could cause. 100 bytes hold
    // 3 whole glyphs of 32, and left-over bytes are accepted. The test for a count below 1 comes
    // first, so the cast never sees a negative number.
    if (!data || font->glyphCount < 1 || uint32_t(font->glyphCount) > size / sizeof(TTextureGlyph))
    {
        std::snprintf(message, sizeof(message), "'%s': %d glyphs in %u bytes of glyph table", name, font->glyphCount,
                      size);
        return message;
    }
    const TTextureGlyph* g = static_cast<const TTextureGlyph*>(data);
    for (int i = 0; i < font->glyphCount; ++i)
    {
        TTextureGlyph glyph;
        // Copied out before reading, so the stored table may start at any alignment.
        std::memcpy(&glyph, g + i, sizeof(glyph));
        for (float f : {glyph.u0, glyph.v0, glyph.u1, glyph.v1, glyph.bearing, glyph.advance, glyph.spacing})
            if (!finite(f))
            {
                std::snprintf(message, sizeof(message), "'%s': glyph %d has a bad cell", name, i);
                return message;
            }
    }
    // GetPage casts dependencies to TTexture without a test of its own and relies on this one.
    for (int p = 0; p < font->GetDependencyCount(); ++p)
        if (!font->GetDependency(p) || font->GetDependency(p)->GetType() != kResourceTexture)
        {
            std::snprintf(message, sizeof(message), "'%s': page %d is not a texture", name, p);
            return message;
        }
    *usable = 1;
    return nullptr;
}

int TTextureFont::LoadTable(const void* data, uint32_t size)
{
    // The old table goes first, so a refused one leaves glyphs null. GetGlyphCount then reports 0
    // whatever glyphCount says, and FindGlyph returns null.
    std::free(glyphs);
    glyphs = nullptr;
    int usable = 0;
    if (const char* error = CheckTable(this, data, size, &usable))
    {
        if (gLog)
            gLog->Print(kLogLevelError, "TTextureFont::OnResourceLoad(): error: ", "%s", error);
        return 1;
    }
    // A lasting copy: a streamed repository hands out a scratch buffer that the next read reuses.
    glyphs = static_cast<TTextureGlyph*>(std::malloc(sizeof(TTextureGlyph) * glyphCount));
    std::memcpy(glyphs, data, sizeof(TTextureGlyph) * glyphCount);
    return 0;
}

void TTextureFont::OnResourceLoad()
{
    FindRepository();
    // The result is ignored: a font with a refused table is still marked as loaded and behaves as
    // one without glyphs.
    LoadTable(GetData(0, dataSize), dataSize);
    SetLoaded(1, 0);
}

void TTextureFont::OnResourceUnload()
{
    std::free(glyphs);
    // Cleared because LoadTable and the destructor free this pointer again.
    glyphs = nullptr;
}

const TTextureGlyph* TTextureFont::FindGlyph(char16_t c) const
{
    const int count = GetGlyphCount();
    if (count < 1)
        return nullptr;
    // In a table that runs on from the space character, 'A' (65) is found at index 33 without a
    // search. Characters below 32 give a negative index and go to the search, where the first
    // match wins.
    const int index = int(c) - 32;
    if (index >= 0 && index < count && glyphs[index].character == c)
        return &glyphs[index];
    for (int i = 0; i < count; ++i)
        if (glyphs[i].character == c)
            return &glyphs[i];
    return &glyphs[0];
}

TTexture* TTextureFont::GetPage(int page) const
{
    return static_cast<TTexture*>(GetDependency(page));
}

// ---------------------------------------------------------------------------
// TTextureFontManager

TTextureFontManager::TTextureFontManager()
{
    // The static instance (the pointer to it is set before any constructor runs) declares the font
    // array and registers the manager; other instances stay private.
    if (this == gTextureFontManager)
    {
        AddArray(fonts, &sTextureFontInfo);
        gManagerManager->AddManager("TextureFont", "", &gTextureFontManager, this);
    }
}

TTextureFontManager::~TTextureFontManager() {}

void TTextureFontManager::BeginManager()
{
    if (gLocalizationManager)
        gLocalizationManager->AddMethod(this);
}

void TTextureFontManager::OnLanguageChange(int)
{
    const TLocalizationManager* l = gLocalizationManager;
    // Without a localization manager the index is -1, so the range test below fails before l is
    // used. An index out of range gives an empty name, which clears the aliases.
    const int language = l ? l->GetCurrentLanguage() : -1;
    SetLanguage(language >= 0 && language < l->GetLanguageCount() ? l->GetLanguageName(language).GetString() : "");
}

int TTextureFontManager::SetArray(int classId, void*, int)
{
    if (classId == kTextureFontClassId)
        current = nullptr;
    return 0;
}

TTextureFont* TTextureFontManager::FindFont(TName name)
{
    for (int i = 0; i < fonts.GetCount(); ++i)
        if (fonts[i]->name == name)
            return fonts[i];
    return nullptr;
}

TName TTextureFontManager::Alias(TName name) const
{
    // One step only: the replacement is not looked up again.
    const TName* replacement = aliases.FindValue(name);
    return replacement ? *replacement : name;
}

// Pairs each font with the variant named after it plus a dot and the language: for "fr", "title"
// maps to "title.fr" if such a font exists. Names that already contain the suffix are passed over.
// The pairs take effect at the next SetFont; the current font stays selected until then.
void TTextureFontManager::SetLanguage(const char* language)
{
    aliases.Clear();
    if (!language || !*language)
        return;
    const std::string suffix = std::string(".") + language;
    for (int i = 0; i < fonts.GetCount(); ++i)
    {
        const char* text = fonts[i]->name.GetString();
        if (!text || std::strstr(text, suffix.c_str()))
            continue;
        const TName candidate((std::string(text) + suffix).c_str());
        if (FindFont(candidate))
            aliases.Insert(TMapKey<TName, TName>{fonts[i]->name, candidate});
    }
}

void TTextureFontManager::SetFont(TName name, float size, float letterSpacing)
{
    const TName requested = name;
    if (aliases.GetCount())
        name = Alias(name);
    TTextureFont* font = FindFont(name);
    if (!font)
    {
        if (gLog)
            gLog->Print(kLogLevelError, "TTextureFontManager::SetFont(): error: ", "'%s': undeclared font",
                        requested.GetString() ? requested.GetString() : "");
        font = fonts.GetCount() ? fonts[0] : nullptr;
    }
    current = font;
    // Size 24 with a line height of 32 gives 0.75. With no font at all the scale is 1, and the
    // measuring and rectangle drawing methods return early on the null current font.
    scale = font && font->lineHeight > 0 ? size / float(font->lineHeight) : 1.0f;
    spacing = letterSpacing;
}

float TTextureFontManager::GetTextWidth(const char16_t* text, int count)
{
    if (!current)
        return -1.0f;
    current->Load();
    const int n = Length(text, count);
    float width = 0;
    // The text is taken as a single line, with break characters measured like others. The first
    // bearing and the last spacing are left out, as they lie outside the text.
    for (int i = 0; i < n; ++i)
        if (const TTextureGlyph* g = current->FindGlyph(text[i]))
            width += ((i > 0 ? g->bearing : 0) + g->advance + (i < n - 1 ? g->spacing : 0) + spacing) * scale;
    return width;
}

TVector TTextureFontManager::MeasureText(float maxWidth, const char16_t* text, float lineSpacing,
                                         float paragraphSpacing)
{
    if (!current)
        return TVector(0, 0, 0, 1);
    current->Load();
    const float k = scale, e = current->letterSpacing * k + spacing;
    const float lineStep = float(current->lineHeight) * k + lineSpacing;
    float widest = 0;
    // Starts at -1 because the final call from Wrap ends no line step. Three lines with a step of
    // 20, one hard break and a paragraph spacing of 6 give 2 * 20 + 6 = 46, and a single line
    // gives 0.
    int ends = -1, hard = 0;
    // Every line end adds a line step, a hard break the paragraph spacing as well; the last line adds nothing.
    Wrap(current, text, Length(text, 0), maxWidth, k, e, false, true, [&](const TWrappedLine& line, bool isHard) {
        // A line that was already at or past the limit is kept out of the widest value.
        if (line.walked < maxWidth)
            widest = std::max(widest, line.walked);
        ++ends;
        hard += isHard;
    });
    const float height = float(ends) * lineStep + float(hard) * paragraphSpacing;
    return TVector(widest, height, 0, 1);
}

void TTextureFontManager::DrawTextRect(const float rect[4], const char16_t* text, int alignment, const TVector& color,
                                       float lineSpacing, int justify, float paragraphSpacing)
{
    if (!current)
        return;
    current->Load();
    const int n = Length(text, 0);
    const float k = scale, e = current->letterSpacing * k + spacing, W = rect[2] - rect[0];
    const float lineHeight = float(current->lineHeight) * k;
    int ends = 0, hard = 0;
    // A first walk only counts lines, since the block's height must be known before the first line
    // can be placed.
    Wrap(current, text, n, W, k, e, false, true, [&](const TWrappedLine&, bool isHard) {
        ++ends;
        hard += isHard;
    });
    // Three lines of height 20, line spacing 2 and one hard break with 6 give 20 + 2 * 22 + 6 =
    // 70. Centred between 100 and 200, the text then starts at y 115.
    const float H = lineHeight + float(ends - 1) * (lineHeight + lineSpacing) + float(hard) * paragraphSpacing;
    const int vertical = alignment / 10, horizontal = alignment % 10;
    float y = vertical == 0 ? rect[1] + (rect[3] - rect[1] - H) / 2 : vertical == 2 ? rect[3] - H : rect[1];
    Wrap(current, text, n, W, k, e, justify != 0, false, [&](const TWrappedLine& line, bool isHard) {
        // A count of 0 must not reach EmitLine, where Length would read it as "up to the
        // terminator" and draw the rest of the text. Empty lines still move y below.
        if (line.count > 0)
        {
            const float x = horizontal == 1 ? rect[0] + (W - line.width) / 2
                            : horizontal == 2 ? rect[0] + W - line.width
                                              : rect[0];
            EmitLine(current, x, y, color, text + line.start, line.count, k, e, line.spaceExtra);
        }
        y += lineHeight + lineSpacing + (isHard ? paragraphSpacing : 0.0f);
    });
}

void TTextureFontManager::EmitLine(TTextureFont* font, float x, float y, const TVector& color, const char16_t* text,
                                   int count, float k, float letterSpacing, float spaceExtra)
{
    const int n = Length(text, count);
    if (!font || !gCanvasManager || n < 1)
        return;
    font->Load();
    // Past this test FindGlyph cannot return null, so the loop uses its result unchecked.
    if (font->GetGlyphCount() < 1)
        return;
    const bool snap = PixelSnap();
    const float x0 = x - float(font->inset), y0 = y - float(font->inset);
    const float top = font->baseline == -1.0f ? y0 + 0.5f * (float(font->lineHeight) - font->cellHeight)
                                              : y0 - font->baseline * k;
    const float quadWidth = font->cellWidth * k, quadHeight = font->cellHeight * k;
    // An active text layer supplies its own texture, so it draws even for a font without pages.
    // Otherwise a font without pages draws nothing.
    const int pages = std::max(font->GetPageCount(), gTextLayer.layer >= 0 ? 1 : 0);
    const TVector white(1, 1, 1, color.w);
    TShader* shader = gTextLayer.layer >= 0 ? gTextLayer.shader : gCanvasManager->GetShader(kCanvasShader2D);
    for (int p = 0; p < pages; ++p)
    {
        TTexture* texture = gTextLayer.layer >= 0 ? gTextLayer.texture : font->GetPage(p);
        // The whole line is drawn once per page, and only the last page takes the text colour.
        // Earlier pages are white with the colour's alpha, so they keep the colours of their
        // texture.
        const uint32_t packed = CanvasARGB(p == pages - 1 ? color : white);
        const float pageValue = gTextLayer.layer >= 0 ? float(p + gTextLayer.layer) : 0.0f;
        float penX = x0, penY = top;
        TCanvasVertex* block = nullptr;
        for (int i = 0; i < n; ++i)
        {
            // A line of 200 characters reserves a block for 192 and then one for 8. The block is
            // zeroed because a skipped character leaves its six vertices unwritten, and all-zero
            // vertices form triangles without area.
            if (i % kCharactersPerBlock == 0)
            {
                const int chars = std::min(kCharactersPerBlock, n - i);
                block = gCanvasManager->AllocateTriangles2D(chars * 6, shader, texture);
                std::memset(block, 0, sizeof(TCanvasVertex) * 6 * chars);
            }
            const char16_t c = text[i];
            if (c == 13)
                continue;
            if (c == 10)
            {
                penX = x0;
                penY = Snap(snap, penY + float(font->lineHeight));
            }
            const TTextureGlyph* g = font->FindGlyph(c);
            const float b = i > 0 ? g->bearing : 0.0f;
            // Rounding comes before the half-pixel shift, so with snapping on the left edge lands
            // on a half: 10.3 gives 9.5. The right edge follows from the unrounded width, while
            // the lower edge is rounded by itself.
            const float left = Snap(snap, penX + b * k) - 0.5f, right = left + quadWidth;
            const float upper = Snap(snap, penY) - 0.5f, lower = Snap(snap, penY + quadHeight) - 0.5f;
            TCanvasVertex* v = block + (i % kCharactersPerBlock) * 6;
            // Two triangles that share the diagonal from upper left to lower right.
            const float corners[6][4] = {{left, upper, g->u0, g->v0},  {right, upper, g->u1, g->v0},
                                         {right, lower, g->u1, g->v1}, {left, upper, g->u0, g->v0},
                                         {right, lower, g->u1, g->v1}, {left, lower, g->u0, g->v1}};
            for (int j = 0; j < 6; ++j)
                v[j] = TCanvasVertex{corners[j][0], corners[j][1], 0.5f, pageValue, corners[j][2], corners[j][3], packed};
            penX += (g->advance + (i < n - 1 ? g->spacing : 0.0f) + b + letterSpacing) * k;
            // Not multiplied by k, because Wrap worked it out from widths that were already
            // scaled.
            if (c == u' ' && spaceExtra > 0)
                penX += spaceExtra;
        }
    }
}
