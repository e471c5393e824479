// System fonts (FreeType and fontconfig) and the sprite batch that draws them: the stand-in for the D3DX font
// and sprite objects.
//
// A font is a face name resolved by fontconfig ("Arial" -> Liberation Sans, "Calibri" -> Carlito, DejaVu Sans as
// the fallback) at a pixel height that is the character (em) height, weight 400, grey antialiasing. Measuring
// uses the integer hinted advances without kerning, the same advances the drawing uses, so measured widths and
// drawn ink always agree.
//
// Colours given to DrawText are read in the engine's packing: first component (red) in bits 0..7, green in
// 8..15, blue in 16..23, alpha in 24..31. The sprite batch's Draw takes ordinary A8R8G8B8 words.
#pragma once

#include "gfx/gfx.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gfx::text {

enum SpriteFlags : uint32_t {
  SpriteDoNotSaveState = 0x1, SpriteAlphaBlend = 0x10, SpriteSortTexture = 0x20, SpriteDoNotAddRefTexture = 0x100
};
enum TextFormat : uint32_t {
  TextLeft = 0, TextCenter = 1, TextRight = 2, TextWordBreak = 0x10, TextNoClip = 0x100, TextCalcRect = 0x400
};

class SpriteBatch {
public:
  static Result Create(Device* device, SpriteBatch** out);
  uint32_t Release();
  Result Begin(uint32_t flags);
  // Draws a texture region (whole texture when src is null) with its top-left corner at (x, y) in pixels of the
  // render target; argb multiplies the texels.
  Result Draw(Texture* texture, const Rect* src, float x, float y, uint32_t argb);
  // As Draw, clipped on the CPU to a rectangle (null: no clipping).
  Result DrawClipped(Texture* texture, const Rect* src, float x, float y, uint32_t argb, const Rect* clip);
  Result Flush();
  Result End();
  void OnLostDevice();
  void OnResetDevice();
  uint32_t lostCount() const { return lost_; }
  bool begun() const { return begun_; }

private:
  SpriteBatch() = default;
  ~SpriteBatch();
  struct Quad { Texture* texture; float x0, y0, x1, y1, u0, v0, u1, v1; uint32_t argb; };
  Result CreateBuffers();
  Device* device_ = nullptr;
  Program* vs_ = nullptr;
  Program* fs_ = nullptr;
  VertexLayout* layout_ = nullptr;
  VertexBuffer* vb_ = nullptr;
  std::vector<Quad> quads_;
  std::unique_ptr<StateBlock> saved_;
  uint32_t flags_ = 0;
  bool begun_ = false;
  uint32_t lost_ = 0;
  uint32_t refs_ = 1;
};

struct Glyph {
  int32_t advance = 0;
  int32_t left = 0, top = 0;       // bitmap offset from the pen (top: above the baseline)
  uint32_t width = 0, height = 0;
  uint32_t page = 0;
  Rect atlas{};                    // texels in the page
};

class Font {
public:
  // pixelHeight: the character (em) height in pixels (the engine passes -size to the GDI-style call: give size).
  static Result Create(Device* device, const char* faceName, uint32_t pixelHeight, Font** out);
  uint32_t Release();
  // The font file fontconfig chose.
  const std::string& file() const { return file_; }
  const std::string& family() const { return family_; }
  int32_t ascender() const { return ascender_; }
  int32_t lineHeight() const { return lineHeight_; }
  Result PreloadGlyphs(uint32_t first, uint32_t last);
  int32_t MeasureW(const char16_t* text, int32_t length);
  int32_t MeasureA(const char* text, int32_t length);   // 8-bit text in code page 1252
  // Draws into rect (top-aligned) with the format flags; answers the height of the drawn text (0 on failure).
  // With TextCalcRect nothing is drawn and rect's bottom (and right for one-line text) are set.
  int32_t DrawTextW(SpriteBatch* sprite, const char16_t* text, int32_t length, Rect* rect, uint32_t format, uint32_t color);
  int32_t DrawTextA(SpriteBatch* sprite, const char* text, int32_t length, Rect* rect, uint32_t format, uint32_t color);
  void OnLostDevice();
  void OnResetDevice();
  uint32_t lostCount() const { return lost_; }

private:
  Font() = default;
  ~Font();
  const Glyph* GetGlyph(uint32_t codepoint);
  const Glyph* MakeGlyph(uint32_t codepoint);   // found in or added to the map
  int32_t Width(const std::u32string& text);   // sum of the hinted advances
  int32_t Draw(SpriteBatch* sprite, const std::u32string& text, Rect* rect, uint32_t format, uint32_t color);
  Device* device_ = nullptr;
  void* face_ = nullptr;   // FT_Face
  std::string file_, family_;
  uint32_t pixelHeight_ = 0;
  int32_t ascender_ = 0, lineHeight_ = 0;
  std::map<uint32_t, Glyph> glyphs_;
  const Glyph* low_[256] = {};     // the glyphs of code points below 256, once made (map entries stay put)
  std::vector<Texture*> pages_;
  uint32_t shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
  SpriteBatch* ownSprite_ = nullptr;
  uint32_t lost_ = 0;
  uint32_t refs_ = 1;
};

// Font file that fontconfig resolves for a family name (empty when none).
std::string ResolveFont(const char* family, std::string* resolvedFamily = nullptr);
// Code page 1252 to Unicode.
uint32_t Cp1252ToUnicode(uint8_t c);

}  // namespace gfx::text
