#pragma once
// Texture fonts: UTF-16 text drawn from glyph cells baked into texture pages (the font's dependencies,
// in page order). The manager ("TextureFont") holds the current font, scale and letter spacing, maps
// font names to language variants, measures and wraps text and emits glyph quads into the canvas's 2D
// triangle batch.

#include <cstdint>

#include "core/math/vector.h"
#include "core/system/templates/marray.h"
#include "core/system/templates/sset.h"
#include "engine/system/manager.h"
#include "engine/system/prototype.h"
#include "engine/localization/localization.h"
#include "engine/system/resource.h"

class TShader;
class TTexture;

// One glyph of the stored table (32 bytes).
struct TTextureGlyph
{
    uint16_t character;
    uint16_t unused;
    float u0, v0, u1, v1;  // the cell's texture rectangle
    float bearing;         // left bearing
    float advance;
    float spacing;         // spacing after the glyph
};
static_assert(sizeof(TTextureGlyph) == 32);

class TTextureFont : public TResource
{
public:
    TTextureFont();
    ~TTextureFont() override;
    ONDA_PROTOTYPE_GETTER(TTextureFont)

    void OnResourceLoad() override;
    void OnResourceUnload() override;

    // The glyph of a character: index c - 32 when that record holds c, else a search; the first glyph when
    // the table has no such character; null without a usable table.
    const TTextureGlyph* FindGlyph(char16_t c) const;
    int GetGlyphCount() const { return glyphs ? glyphCount : 0; }
    int GetPageCount() const { return GetDependencyCount(); }
    TTexture* GetPage(int page) const;

    // Takes a copy of a stored glyph table once its checks pass; 1 (logged, no glyphs) when refused.
    int LoadTable(const void* data, uint32_t size);
    // Checks a stored glyph table and its metrics before use; the error text, or null when usable.
    static const char* CheckTable(const TTextureFont* font, const void* data, uint32_t size, int* usable);

public:
    int32_t inset;           // subtracted from both coordinates of the text origin
    int32_t lineHeight;      // font units
    float baseline;          // -1: the cell is centred in the line
    float letterSpacing;     // font units
    float cellWidth;
    float cellHeight;
    int32_t glyphCount;
    TTextureGlyph* glyphs;   // run time: the font's own copy of its glyph table
};
ONDA_STORED_LAYOUT(TTextureFont, 100, inset, 68, lineHeight, 72, baseline, 76, letterSpacing, 80, cellWidth, 84,
                   cellHeight, 88, glyphCount, 92, glyphs, 96);

// The text layer: while the layer number is 0 or more, text draws with this shader and texture and
// writes layer + page as the fourth position value.
struct TTextLayer
{
    int32_t layer = -1;
    TShader* shader = nullptr;
    TTexture* texture = nullptr;
};
extern TTextLayer gTextLayer;

class TTextureFontManager : public TManager, public TLocalizationMethods
{
public:
    static constexpr int kMaxAliases = 64;

    TTextureFontManager();
    ~TTextureFontManager() override;

    // Follows the localization's language: registers its listener.
    void BeginManager() override;
    // The language changed: the aliases are rebuilt for the current language's name.
    void OnLanguageChange(int previous) override;

    // Selects a font (its alias first); scale = size / line height.
    void SetFont(TName name, float size, float letterSpacing);
    TTextureFont* GetFont() const { return current; }
    // No current font (before the fonts it could point at go away).
    void ForgetFont() { current = nullptr; }
    float GetScale() const { return scale; }
    // Width of a text (count 0 or less: up to the terminator); -1 without a current font.
    float GetTextWidth(const char16_t* text, int count);
    // (widest line, height, 0, 1) of a text wrapped at a maximum width; (0, 0, 0, 1) without a font.
    TVector MeasureText(float maxWidth, const char16_t* text, float lineSpacing, float paragraphSpacing);
    // A text wrapped into a rectangle (left, top, right, bottom); alignment: tens vertical (0 centre,
    // 2 bottom, else top), units horizontal (1 centre, 2 right, else left).
    void DrawTextRect(const float rect[4], const char16_t* text, int alignment, const TVector& color,
                      float lineSpacing, int justify, float paragraphSpacing);
    // Rebuilds the alias table for a language (empty name: no aliases).
    void SetLanguage(const char* language);
    // One line of text at (x, y) in font F.
    void EmitLine(TTextureFont* font, float x, float y, const TVector& color, const char16_t* text, int count,
                  float scale, float letterSpacing, float spaceExtra);

    // Loaded fonts replace the array: the current font is forgotten.
    int SetArray(int classId, void* elements, int count) override;

    int GetAliasCount() const { return aliases.GetCount(); }
    TTextureFont* FindFont(TName name);

    MArray<TTextureFont, 1, 256> fonts;

private:
    TName Alias(TName name) const;

    TTextureFont* current = nullptr;
    float scale = 1.0f;
    float spacing = 0.0f;
    // Font name to its language variant, sorted (a 65th pair is the set's fatal "count too big").
    SSet<TMapKey<TName, TName>, kMaxAliases, TName, 0> aliases;
};

extern TTextureFontManager* gTextureFontManager;
