// Fonts through FreeType and fontconfig, and the sprite batch.
#include "gfx/text/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <mutex>

namespace gfx::text {

namespace {

// Draws text by rasterising glyphs into atlas pages and sending them to the device as textured
// quads. A font finds its file through fontconfig and loads it with FreeType; drawing decodes the
// text to code points, breaks it into lines and queues a quad for each visible glyph in a sprite
// batch. The batch collects quads between Begin and End, and Flush turns them into vertices, with
// one draw call per run of equal textures. Unless told otherwise, Begin saves the device state and
// End restores it. Both objects are reference counted and must be told when the device is lost and
// reset.
const char* kSpriteVs =
    "layout(location = 0) in vec4 a_POSITION0; layout(location = 4) in vec2 a_TEXCOORD0;\n"
    "layout(location = 14) in vec4 a_COLOR0;\n"
    "layout(location = 0) out vec2 v_Tex; layout(location = 1) out vec4 v_Col;\n"
    "void _user_main() { gl_Position = a_POSITION0; v_Tex = a_TEXCOORD0; v_Col = a_COLOR0; }\n";
const char* kSpriteFs =
    "layout(binding = 0) uniform sampler2D s;\n"
    "layout(location = 0) in vec2 v_Tex; layout(location = 1) in vec4 v_Col;\n"
    "layout(location = 0) out vec4 o_Color0;\n"
    "void _user_main() { o_Color0 = v_Col * texture(s, v_Tex); }\n";

// The field order must match the vertex elements in SpriteBatch::Create: position at byte 0,
// texture coordinates at 16, colour at 24, 28 bytes in all.
struct SpriteVertex { float x, y, z, w, u, v; uint32_t c; };
// Quads that fit in one fill of the vertex buffer. Flush refills it as often as needed: 5000 quads
// take three rounds of 2048, 2048 and 904.
constexpr uint32_t kQuadCapacity = 2048;

std::mutex gFtMutex;
FT_Library gFt = nullptr;

FT_Library Ft() {
  std::lock_guard<std::mutex> lock(gFtMutex);
  // A failed start leaves the pointer null, so the next call tries again.
  if (!gFt && FT_Init_FreeType(&gFt) != 0) gFt = nullptr;
  return gFt;
}

// Covers bytes 0x80 to 0x9F, where code page 1252 departs from Latin-1. The five bytes the code
// page leaves undefined, such as 0x81, map to themselves.
const uint16_t kCp1252[32] = {0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                              0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                              0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178};

}  // namespace

// Byte 0x99 reads entry 25 and gives 0x2122, the trademark sign; bytes outside the table already
// equal their code points.
uint32_t Cp1252ToUnicode(uint8_t c) { return c >= 0x80 && c < 0xA0 ? kCp1252[c - 0x80] : c; }

std::string ResolveFont(const char* family, std::string* resolvedFamily) {
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  if (!FcInit()) return std::string();
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(family && *family ? family : "DejaVu Sans"));
  FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
  // Both substitutions have to run before FcFontMatch, which expects a pattern completed by the
  // configuration rules and the defaults. The match is the nearest font, not an exact one, so an
  // unknown family normally yields a substitute.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  std::string file;
  if (match) {
    FcChar8* f = nullptr;
    // The strings belong to the matched pattern and are copied before it is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &f) == FcResultMatch && f) file = reinterpret_cast<const char*>(f);
    FcChar8* fam = nullptr;
    if (resolvedFamily && FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch && fam)
      *resolvedFamily = reinterpret_cast<const char*>(fam);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return file;
}

// ==================================================================================================================
// Sprite batch

Result SpriteBatch::Create(Device* device, SpriteBatch** out) {
  if (!device || !out) return Result::InvalidCall;
  *out = nullptr;
  auto* s = new SpriteBatch();
  s->device_ = device;
  std::string log;
  std::string vs = StageProlog(Stage::Vertex) + kSpriteVs + StageEpilog(Stage::Vertex);
  std::string fs = StageProlog(Stage::Fragment) + kSpriteFs + StageEpilog(Stage::Fragment, "o_Color0");
  VertexElement el[] = {{0, 0, VType::Float4, VUsage::Position, 0}, {0, 16, VType::Float2, VUsage::TexCoord, 0},
                        {0, 24, VType::Color, VUsage::Color, 0}};
  if (device->CreateProgram(Stage::Vertex, vs.c_str(), &s->vs_, &log) != Result::Ok ||
      device->CreateProgram(Stage::Fragment, fs.c_str(), &s->fs_, &log) != Result::Ok ||
      device->CreateVertexLayout(el, 3, &s->layout_) != Result::Ok || s->CreateBuffers() != Result::Ok) {
    Log(90, "gfx::text::SpriteBatch::Create", "cannot create the sprite objects: %s", log.c_str());
    // The chain above stops at the first failure. This drops the only reference, and the
    // destructor frees whichever objects were already made.
    s->Release();
    return Result::Fail;
  }
  s->vs_->SetDebugName("sprite");
  s->fs_->SetDebugName("sprite");
  *out = s;
  return Result::Ok;
}

Result SpriteBatch::CreateBuffers() {
  // A live buffer is kept, so OnResetDevice and Begin can both ask for one without making two.
  if (vb_) return Result::Ok;
  Result r = device_->CreateVertexBuffer(kQuadCapacity * 6 * sizeof(SpriteVertex), UsageDynamic | UsageWriteOnly,
                                         Pool::Default, &vb_);
  if (vb_) vb_->SetDebugName("sprite vertices");
  return r;
}

SpriteBatch::~SpriteBatch() {
  if (vb_) vb_->Release();
  if (layout_) layout_->Release();
  if (vs_) vs_->Release();
  if (fs_) fs_->Release();
}

uint32_t SpriteBatch::Release() {
  if (--refs_ > 0) return refs_;
  delete this;
  return 0;
}

// The vertex buffer lives in the default pool: it goes before a device reset and comes back after it.
void SpriteBatch::OnLostDevice() {
  ++lost_;
  if (vb_) {
    vb_->Release();
    vb_ = nullptr;
  }
}
void SpriteBatch::OnResetDevice() { CreateBuffers(); }

Result SpriteBatch::Begin(uint32_t flags) {
  if (begun_) return Result::InvalidCall;
  // Covers the case where the buffer went with a lost device and has not been made again since.
  if (!vb_ && CreateBuffers() != Result::Ok) return Result::Fail;
  flags_ = flags;
  begun_ = true;
  quads_.clear();
  saved_.reset();
  // The snapshot has to be taken before Flush replaces programs, layout, stream and render states.
  // With SpriteDoNotSaveState the batch's settings stay on the device after End.
  if (!(flags & SpriteDoNotSaveState)) saved_ = std::make_unique<StateBlock>(device_);
  return Result::Ok;
}

Result SpriteBatch::Draw(Texture* texture, const Rect* src, float x, float y, uint32_t argb) {
  return DrawClipped(texture, src, x, y, argb, nullptr);
}

// Only queues a quad; nothing is drawn before Flush. The texture is kept as a plain pointer, so
// the caller must keep it alive until then.
Result SpriteBatch::DrawClipped(Texture* texture, const Rect* src, float x, float y, uint32_t argb, const Rect* clip) {
  if (!begun_ || !texture) return Result::InvalidCall;
  float tw = float(texture->width()), th = float(texture->height());
  Rect r = src ? *src : Rect{0, 0, int32_t(texture->width()), int32_t(texture->height())};
  // The quad has the size of the source region, one texel per pixel. Texture coordinates are edges
  // divided by the texture size: columns 64 to 128 of a 256 wide texture give u from 0.25 to 0.5.
  Quad q{texture, x, y, x + float(r.right - r.left), y + float(r.bottom - r.top), float(r.left) / tw, float(r.top) / th,
         float(r.right) / tw, float(r.bottom) / th, argb};
  if (clip) {
    float cx0 = float(clip->left), cy0 = float(clip->top), cx1 = float(clip->right), cy1 = float(clip->bottom);
    // A quad wholly outside, or merely touching the edge, is dropped and still counts as success.
    if (q.x1 <= cx0 || q.x0 >= cx1 || q.y1 <= cy0 || q.y0 >= cy1) return Result::Ok;
    // Texture distance per pixel, taken before any edge moves because both sides use it. For x 10
    // to 30 with u 0 to 0.5, du is 0.025; a clip edge at 14 moves x0 to 14 and u0 to 0.1.
    float du = (q.u1 - q.u0) / (q.x1 - q.x0), dv = (q.v1 - q.v0) / (q.y1 - q.y0);
    if (q.x0 < cx0) { q.u0 += (cx0 - q.x0) * du; q.x0 = cx0; }
    if (q.x1 > cx1) { q.u1 -= (q.x1 - cx1) * du; q.x1 = cx1; }
    if (q.y0 < cy0) { q.v0 += (cy0 - q.y0) * dv; q.y0 = cy0; }
    if (q.y1 > cy1) { q.v1 -= (q.y1 - cy1) * dv; q.y1 = cy1; }
  }
  quads_.push_back(q);
  return Result::Ok;
}

Result SpriteBatch::Flush() {
  if (!begun_) return Result::InvalidCall;
  if (quads_.empty()) return Result::Ok;
  // Sorting gathers equal textures into fewer draw calls. Being stable, it keeps the queue order
  // within one texture, but quads of different textures end up in pointer order, which matters
  // where they overlap.
  if (flags_ & SpriteSortTexture)
    std::stable_sort(quads_.begin(), quads_.end(), [](const Quad& a, const Quad& b) { return a.texture < b.texture; });
  Device* d = device_;
  Viewport vp = d->GetViewport();
  // Programs and states are set at each Flush and not in Begin, so the caller may change them
  // while quads are being queued.
  d->SetVertexProgram(vs_);
  d->SetFragmentProgram(fs_);
  d->SetVertexLayout(layout_);
  d->SetStream(0, vb_, 0, sizeof(SpriteVertex));
  d->SetRenderState(RS::ZEnable, 0);
  d->SetRenderState(RS::ZWriteEnable, 0);
  d->SetRenderState(RS::CullMode, CullNone);
  d->SetRenderState(RS::FillMode, FillSolid);
  d->SetRenderState(RS::AlphaTestEnable, 0);
  d->SetRenderState(RS::StencilEnable, 0);
  d->SetRenderState(RS::ColorWriteEnable, 15);
  d->SetRenderState(RS::AlphaBlendEnable, (flags_ & SpriteAlphaBlend) ? 1 : 0);
  d->SetRenderState(RS::SrcBlend, BlendSrcAlpha);
  d->SetRenderState(RS::DestBlend, BlendInvSrcAlpha);
  d->SetRenderState(RS::BlendOp, BlendOpAdd);
  d->SetRenderState(RS::SeparateAlphaBlendEnable, 0);
  d->SetSamplerState(0, SS::AddressU, AddressClamp);
  d->SetSamplerState(0, SS::AddressV, AddressClamp);
  d->SetSamplerState(0, SS::MagFilter, FilterPoint);
  d->SetSamplerState(0, SS::MinFilter, FilterPoint);
  d->SetSamplerState(0, SS::MipFilter, FilterNone);
  // positions: pixels of the viewport; texel centres land on pixel centres (Direct3D pixel centres are integers)
  auto cx = [&](float x) { return 2.0f * (x - 0.5f) / float(vp.w) - 1.0f; };
  auto cy = [&](float y) { return 1.0f - 2.0f * (y - 0.5f) / float(vp.h); };
  size_t i = 0;
  Result result = Result::Ok;
  while (i < quads_.size()) {
    size_t n = std::min<size_t>(kQuadCapacity, quads_.size() - i);
    void* p = nullptr;
    // Each round rewrites the buffer from its start, so the old content can be discarded. If the
    // lock fails, the remaining quads are given up.
    if (vb_->Lock(0, uint32_t(n * 6 * sizeof(SpriteVertex)), &p, LockDiscard) != Result::Ok) { result = Result::Fail; break; }
    auto* v = static_cast<SpriteVertex*>(p);
    for (size_t k = 0; k < n; ++k) {
      const Quad& q = quads_[i + k];
      SpriteVertex a{cx(q.x0), cy(q.y0), 0, 1, q.u0, q.v0, q.argb}, b{cx(q.x1), cy(q.y0), 0, 1, q.u1, q.v0, q.argb},
          c{cx(q.x1), cy(q.y1), 0, 1, q.u1, q.v1, q.argb}, e{cx(q.x0), cy(q.y1), 0, 1, q.u0, q.v1, q.argb};
      // Corners a, b, c, e run clockwise from the top left; the triangles a b c and a c e share
      // the diagonal.
      v[k * 6 + 0] = a; v[k * 6 + 1] = b; v[k * 6 + 2] = c; v[k * 6 + 3] = a; v[k * 6 + 4] = c; v[k * 6 + 5] = e;
    }
    vb_->Unlock();
    size_t k = 0;
    while (k < n) {
      size_t e = k;
      while (e < n && quads_[i + e].texture == quads_[i + k].texture) ++e;
      d->SetTexture(0, quads_[i + k].texture);
      // For a run covering quads 3 to 7, k is 3 and e is 8: the draw starts at vertex 18 and has
      // 10 triangles. A failed draw is remembered, but later runs are still tried.
      Result r = d->DrawPrimitive(Prim::TriangleList, uint32_t(k * 6), uint32_t((e - k) * 2));
      if (r != Result::Ok) result = r;
      k = e;
    }
    i += n;
  }
  // The queue is emptied after a failure too, so the next Flush does not draw the same quads
  // again.
  quads_.clear();
  return result;
}

Result SpriteBatch::End() {
  if (!begun_) return Result::InvalidCall;
  // Flush refuses to work on a batch that is not begun, so the flag is cleared after it. The saved
  // state goes back last, once all draws are issued.
  Result r = Flush();
  begun_ = false;
  if (saved_) {
    saved_->Apply();
    saved_.reset();
  }
  return r;
}

// ==================================================================================================================
// Fonts

Result Font::Create(Device* device, const char* faceName, uint32_t pixelHeight, Font** out) {
  if (!device || !out || pixelHeight == 0) return Result::InvalidCall;
  *out = nullptr;
  FT_Library ft = Ft();
  if (!ft) return Result::NotAvailable;
  std::string family;
  std::string file = ResolveFont(faceName, &family);
  FT_Face face = nullptr;
  if (file.empty() || FT_New_Face(ft, file.c_str(), 0, &face) != 0) {
    Log(90, "gfx::text::Font::Create", "no font file for '%s'", faceName ? faceName : "");
    return Result::NotAvailable;
  }
  FT_Set_Pixel_Sizes(face, 0, pixelHeight);
  Font* f = new Font();
  f->device_ = device;
  f->face_ = face;
  f->file_ = file;
  f->family_ = family;
  f->pixelHeight_ = pixelHeight;
  // FreeType metrics are in 1/64 pixel, and adding 63 rounds up: 12.25 pixels is 784, and 847 >> 6
  // gives 13. The descender is negative below the baseline, hence its sign change.
  f->ascender_ = int32_t((face->size->metrics.ascender + 63) >> 6);
  f->lineHeight_ = f->ascender_ + int32_t((-face->size->metrics.descender + 63) >> 6);
  *out = f;
  return Result::Ok;
}

Font::~Font() {
  for (Texture* t : pages_) t->Release();
  if (ownSprite_) ownSprite_->Release();
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
}

uint32_t Font::Release() {
  if (--refs_ > 0) return refs_;
  delete this;
  return 0;
}

void Font::OnLostDevice() {
  ++lost_;
  // Only the font's own batch is told; a batch passed in by a caller must be told by that caller.
  // The atlas pages are made in the managed pool and are kept.
  if (ownSprite_) ownSprite_->OnLostDevice();
}
void Font::OnResetDevice() {
  if (ownSprite_) ownSprite_->OnResetDevice();
}

// Never returns null, which callers rely on when they read the advance unchecked. Code points
// below 256 skip the map lookup after their first use.
const Glyph* Font::GetGlyph(uint32_t cp) {
  if (cp < 256) {
    if (!low_[cp]) low_[cp] = MakeGlyph(cp);
    return low_[cp];
  }
  return MakeGlyph(cp);
}

const Glyph* Font::MakeGlyph(uint32_t cp) {
  auto it = glyphs_.find(cp);
  if (it != glyphs_.end()) return &it->second;
  FT_Face face = static_cast<FT_Face>(face_);
  Glyph g;
  if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
    // A glyph that fails to load is stored empty with advance 0, so it takes no room and is not
    // tried again.
    glyphs_[cp] = g;
    return &glyphs_[cp];
  }
  FT_GlyphSlot slot = face->glyph;
  // Rounds to the nearest pixel: 9.5 pixels is 608, and 640 >> 6 gives 10.
  g.advance = int32_t((slot->advance.x + 32) >> 6);
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = slot->bitmap.width;
  g.height = slot->bitmap.rows;
  constexpr uint32_t kPage = 1024;
  // Glyphs without ink, such as the space, and those too large for a page take no atlas room and
  // keep only their advance.
  if (g.width && g.height && g.width < kPage && g.height < kPage) {
    // Glyphs fill a shelf from left to right with a gap of one texel. With shelfX_ at 1010, a
    // glyph 20 wide would need 1031, so a new shelf starts below the tallest glyph of the current
    // one.
    if (shelfX_ + g.width + 1 > kPage) { shelfX_ = 0; shelfY_ += shelfH_ + 1; shelfH_ = 0; }
    // New glyphs go only to the last page; once a page is full, its leftover space is not used
    // again.
    if (pages_.empty() || shelfY_ + g.height + 1 > kPage) {
      // glyph coverage is the alpha of white texels: luminance 255, alpha the coverage
      Texture* t = nullptr;
      if (device_->CreateTexture(kPage, kPage, 1, 0, Format::A8L8, Pool::Managed, &t) != Result::Ok) {
        // The advance survives so that text keeps its spacing, while the zero width makes Draw
        // skip the glyph.
        glyphs_[cp] = Glyph{g.advance};
        return &glyphs_[cp];
      }
      t->SetDebugName("font atlas");
      pages_.push_back(t);
      shelfX_ = shelfY_ = shelfH_ = 0;
    }
    g.page = uint32_t(pages_.size() - 1);
    g.atlas = {int32_t(shelfX_), int32_t(shelfY_), int32_t(shelfX_ + g.width), int32_t(shelfY_ + g.height)};
    // the glyph's rectangle is written whole: nothing of the page needs reading back
    LockedRect lr;
    if (pages_.back()->LockRect(0, 0, &lr, &g.atlas, LockDiscard) == Result::Ok) {
      for (uint32_t y = 0; y < g.height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch;
        // Rows are stepped by pitch and not by width, since either side may pad its rows.
        const uint8_t* coverage = slot->bitmap.buffer + ptrdiff_t(y) * slot->bitmap.pitch;
        for (uint32_t x = 0; x < g.width; ++x) {
          row[2 * x] = 255;
          row[2 * x + 1] = coverage[x];
        }
      }
      pages_.back()->UnlockRect(0, 0);
    }
    shelfX_ += g.width + 1;
    shelfH_ = std::max(shelfH_, g.height);
  } else {
    g.width = g.height = 0;
  }
  glyphs_[cp] = g;
  return &glyphs_[cp];
}

Result Font::PreloadGlyphs(uint32_t first, uint32_t last) {
  // Both ends are included. Loading glyphs ahead moves the rasterising and atlas writes out of the
  // first draw.
  for (uint32_t c = first; c <= last; ++c) GetGlyph(c);
  return Result::Ok;
}

namespace {
std::u32string FromW(const char16_t* t, int32_t n) {
  std::u32string s;
  if (!t) return s;
  // A negative length means the text ends at its first zero unit.
  if (n < 0) { n = 0; while (t[n]) ++n; }
  for (int32_t i = 0; i < n; ++i) {
    uint32_t c = t[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000) {
      // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
      // surrogate without its partner is passed on unchanged.
      c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      ++i;
    }
    s.push_back(char32_t(c));
  }
  return s;
}
std::u32string FromA(const char* t, int32_t n) {
  std::u32string s;
  if (!t) return s;
  if (n < 0) n = int32_t(std::strlen(t));
  for (int32_t i = 0; i < n; ++i) s.push_back(char32_t(Cp1252ToUnicode(uint8_t(t[i]))));
  return s;
}
}  // namespace

int32_t Font::Width(const std::u32string& text) {
  int32_t w = 0;
  for (char32_t c : text) w += GetGlyph(c)->advance;
  return w;
}

int32_t Font::MeasureW(const char16_t* text, int32_t length) { return Width(FromW(text, length)); }
int32_t Font::MeasureA(const char* text, int32_t length) { return Width(FromA(text, length)); }

int32_t Font::DrawTextW(SpriteBatch* sprite, const char16_t* text, int32_t length, Rect* rect, uint32_t format, uint32_t color) {
  return Draw(sprite, FromW(text, length), rect, format, color);
}

int32_t Font::DrawTextA(SpriteBatch* sprite, const char* text, int32_t length, Rect* rect, uint32_t format, uint32_t color) {
  return Draw(sprite, FromA(text, length), rect, format, color);
}

int32_t Font::Draw(SpriteBatch* sprite, const std::u32string& text, Rect* rect, uint32_t format, uint32_t color) {
  if (!rect) return 0;
  // lines: '\n' breaks; with word breaks, words move to the next line when the rectangle is too narrow
  std::vector<std::u32string> lines;
  int32_t rw = rect->right - rect->left;
  size_t b = 0;
  // The bound includes the end of the text, so an empty text makes one empty line and "a\n" makes
  // two, both counted in the height.
  while (b <= text.size()) {
    size_t e = text.find(U'\n', b);
    std::u32string para = text.substr(b, e == std::u32string::npos ? std::u32string::npos : e - b);
    para.erase(std::remove(para.begin(), para.end(), U'\r'), para.end());
    if (!(format & TextWordBreak)) {
      lines.push_back(para);
    } else {
      // widths add up (no kerning): the line's width grows by a space and the word
      std::u32string line;
      int32_t lineWidth = 0;
      const int32_t spaceWidth = GetGlyph(U' ')->advance;
      size_t p = 0;
      while (p < para.size()) {
        size_t sp = para.find(U' ', p);
        std::u32string word = para.substr(p, sp == std::u32string::npos ? std::u32string::npos : sp - p);
        const int32_t wordWidth = Width(word);
        // With a width of 100, a line of 60, a space of 5 and a word of 40 need 105, so the word
        // moves down. A word wider than the rectangle is not split: it starts a line and overflows
        // it.
        if (!line.empty() && lineWidth + spaceWidth + wordWidth > rw) {
          lines.push_back(line);
          line = word;
          lineWidth = wordWidth;
        } else {
          if (!line.empty()) {
            line += U' ';
            lineWidth += spaceWidth;
          }
          line += word;
          lineWidth += wordWidth;
        }
        if (sp == std::u32string::npos) break;
        p = sp + 1;
      }
      lines.push_back(line);
    }
    if (e == std::u32string::npos) break;
    b = e + 1;
  }
  int32_t height = int32_t(lines.size()) * lineHeight_;
  // Measuring returns before any batch is begun. With word breaks the given width is kept, as the
  // lines were fitted to it, and only the bottom changes.
  if (format & TextCalcRect) {
    int32_t maxW = 0;
    for (auto& l : lines) maxW = std::max(maxW, Width(l));
    if (!(format & TextWordBreak)) rect->right = rect->left + maxW;
    rect->bottom = rect->top + height;
    return height;
  }
  SpriteBatch* sp = sprite;
  bool own = false;
  if (!sp) {
    // Made at the first draw without a caller's batch, then kept for later ones.
    if (!ownSprite_ && SpriteBatch::Create(device_, &ownSprite_) != Result::Ok) return 0;
    sp = ownSprite_;
  }
  // A batch the caller has already begun stays open, so this text joins its queue and appears at
  // its next Flush or End. One begun here is also ended here.
  if (!sp->begun()) {
    if (sp->Begin(SpriteAlphaBlend | SpriteSortTexture) != Result::Ok) return 0;
    own = true;
  }
  // the engine's packing: red in bits 0..7, green 8..15, blue 16..23, alpha 24..31
  uint32_t argb = (color & 0xFF000000u) | ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
  const Rect* clip = (format & TextNoClip) ? nullptr : rect;
  for (size_t i = 0; i < lines.size(); ++i) {
    int32_t lw = Width(lines[i]);
    int32_t x = rect->left;
    // A line of 40 in a width of 100 starts 30 in; one wider than the rectangle gets a negative
    // offset and sticks out on both sides.
    if (format & TextCenter) x = rect->left + (rw - lw) / 2;
    else if (format & TextRight) x = rect->right - lw;
    // The ascender moves from the line's top to its baseline, from which each glyph's top is
    // measured upwards and so subtracted below.
    int32_t baseline = rect->top + int32_t(i) * lineHeight_ + ascender_;
    for (char32_t c : lines[i]) {
      const Glyph* g = GetGlyph(c);
      if (g->width && g->page < pages_.size())
        sp->DrawClipped(pages_[g->page], &g->atlas, float(x + g->left), float(baseline - g->top), argb, clip);
      x += g->advance;
    }
  }
  if (own) sp->End();
  return height;
}

}  // namespace gfx::text
