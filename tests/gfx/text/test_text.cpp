// Fonts and sprites: measuring agrees with drawing, alignment, clipping, the colour word, state restoration.
// Pixel tests pin DejaVu Sans so that they do not depend on the fonts installed.
#include "gfx/text/text.h"
#define GFXTEST_SUPPRESSIONS
#include "gfx/gfx_test_util.h"

#include <unistd.h>

using namespace gfx;
using namespace gfx::text;
using gfxtest::DeviceTest;
using gfxtest::Rgb;

namespace {

// Gives each test a 16-size DejaVu Sans font and a sprite batch made on the DeviceTest device.
// Text goes through Render into a 64x64 back buffer whose pixels come back as a row-major vector,
// so pixel (x, y) is px[y * 64 + x].
class GfxText : public DeviceTest {
protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A failed ASSERT here ends SetUp and gtest skips the test body but still runs TearDown, which
    // is why both pointers start out null and are tested there.
    ASSERT_EQ(Font::Create(dev_, "DejaVu Sans", 16, &font_), Result::Ok);
    ASSERT_EQ(SpriteBatch::Create(dev_, &sprite_), Result::Ok);
    font_->PreloadGlyphs(0, 127);
    // The tests clear colour only, so no depth surface stays bound that could carry values from
    // one draw into the next.
    dev_->SetDepthStencil(nullptr);
  }
  // The font and sprite were created from dev_, so they are released before the base class tears
  // the device down.
  void TearDown() override {
    if (font_) font_->Release();
    if (sprite_) sprite_->Release();
    DeviceTest::TearDown();
  }
  // Draws with the sprite into a cleared back buffer and reads it.
  template <class F> std::vector<uint32_t> Render(F draw) {
    // Opaque black is the "no ink" value: InkRight and AnyInk count any pixel whose RGB is not
    // zero.
    dev_->Clear(ClearColor, 0xFF000000, 1, 0);
    dev_->BeginScene();
    // EXPECT is needed here, since ASSERT returns without a value and would not compile in a
    // function returning a vector.
    EXPECT_EQ(sprite_->Begin(SpriteAlphaBlend | SpriteSortTexture | SpriteDoNotAddRefTexture), Result::Ok);
    draw();
    EXPECT_EQ(sprite_->End(), Result::Ok);
    dev_->EndScene();
    return ReadBack();
  }
  // Gives the rightmost inked column, or -1 for a blank picture, so a greater-than check on it
  // also fails when nothing was drawn.
  static int32_t InkRight(const std::vector<uint32_t>& px) {
    int32_t r = -1;
    for (int32_t y = 0; y < 64; ++y) for (int32_t x = 0; x < 64; ++x) if (Rgb(px[y * 64 + x])) r = std::max(r, x);
    return r;
  }
  static bool AnyInk(const std::vector<uint32_t>& px) { for (uint32_t p : px) if (Rgb(p)) return true; return false; }

  Font* font_ = nullptr;
  SpriteBatch* sprite_ = nullptr;
};

TEST_F(GfxText, FaceNamesResolveToDebianFonts) {
  std::string family;
  EXPECT_FALSE(ResolveFont("DejaVu Sans", &family).empty());
  EXPECT_EQ(family, "DejaVu Sans");
  // The substitute is checked only where its file is readable, so a machine without that font
  // package still passes.
  if (access("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", R_OK) == 0) {
    ResolveFont("Arial", &family);
    EXPECT_EQ(family, "Liberation Sans");
  }
  if (access("/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf", R_OK) == 0) {
    ResolveFont("Calibri", &family);
    EXPECT_EQ(family, "Carlito");
  }
  EXPECT_GT(font_->lineHeight(), 16);
}

// The width of "Hello" is where drawing "HelloX" puts the X.
TEST_F(GfxText, MeasureAgreesWithDrawing) {
  // A length of -1 measures up to the terminator; the narrow call passes the count 5 and must give
  // the same width.
  int32_t w = font_->MeasureW(u"Hello", -1);
  EXPECT_GT(w, 20);
  EXPECT_EQ(w, font_->MeasureA("Hello", 5));
  // With w = 38, for example, the lone X starts at x = 40. Each draw has its own rectangle because
  // DrawTextW takes a pointer and can write through it, as TextCalcRect does.
  Rect r1{2, 10, 64, 40}, r2{2 + w, 10, 64, 40}, r3{2, 10, 64, 40};
  auto split = Render([&] {
    font_->DrawTextW(sprite_, u"Hello", -1, &r1, TextLeft, 0xFFFFFFFF);
    font_->DrawTextW(sprite_, u"X", -1, &r2, TextLeft, 0xFFFFFFFF);
  });
  auto whole = Render([&] { font_->DrawTextW(sprite_, u"HelloX", -1, &r3, TextLeft, 0xFFFFFFFF); });
  EXPECT_TRUE(AnyInk(whole));
  // Every pixel is compared, edges included, so an X placed one pixel off fails. The ink check
  // before it rules out two blank pictures matching.
  EXPECT_EQ(split, whole);
}

TEST_F(GfxText, CenterAndRightPlaceInkAsMeasured) {
  int32_t w = font_->MeasureW(u"Hi", -1);
  Rect r{0, 10, 64, 40};
  auto left = Render([&] { Rect q = r; font_->DrawTextW(sprite_, u"Hi", -1, &q, TextLeft, 0xFFFFFFFF); });
  auto right = Render([&] { Rect q = r; font_->DrawTextW(sprite_, u"Hi", -1, &q, TextRight, 0xFFFFFFFF); });
  auto center = Render([&] { Rect q = r; font_->DrawTextW(sprite_, u"Hi", -1, &q, TextCenter, 0xFFFFFFFF); });
  // For w = 19 the right-aligned text moves by 45 and the centred text by 22, the odd pixel being
  // dropped by integer division.
  int32_t shiftR = 64 - w, shiftC = (64 - w) / 2;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      uint32_t l = left[y * 64 + x];
      // Pixels that would move past column 63 are skipped; their index would otherwise land in the
      // next row.
      if (x + shiftR < 64) {
        ASSERT_EQ(right[y * 64 + x + shiftR], l) << x << "," << y;
      }
      if (x + shiftC < 64) {
        ASSERT_EQ(center[y * 64 + x + shiftC], l) << x << "," << y;
      }
    }
}

TEST_F(GfxText, ClippingUnlessNoClip) {
  // The right and bottom edges are exclusive: columns 10 to 19 and rows 10 to 29 may hold ink,
  // column 20 and row 30 may not.
  Rect r{10, 10, 20, 30};
  auto clipped = Render([&] { Rect q = r; font_->DrawTextW(sprite_, u"WWWW", -1, &q, TextLeft, 0xFFFFFFFF); });
  EXPECT_TRUE(AnyInk(clipped));
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x)
      if (x < 10 || x >= 20 || y < 10 || y >= 30) {
        ASSERT_EQ(Rgb(clipped[y * 64 + x]), 0u) << x << "," << y;
      }
  auto free = Render([&] { Rect q = r; font_->DrawTextW(sprite_, u"WWWW", -1, &q, TextLeft | TextNoClip, 0xFFFFFFFF); });
  // Ink beyond column 30 is well past 19, the last column the clipped draw could reach.
  EXPECT_GT(InkRight(free), 30);
}

// The colour word is read in the engine's packing: a red first component draws red.
TEST_F(GfxText, ColourWordInEnginePacking) {
  // packed is the colour handed to DrawTextW, channelShift the place of that channel in the pixel
  // read back. Red sits in the low byte of 0xFF0000FF but is expected at bit 16, as 0xFF0000.
  struct Case { uint32_t packed; uint32_t channelShift; const char* name; };
  const Case cases[] = {{0xFF0000FFu, 16, "red"}, {0xFF00FF00u, 8, "green"}, {0xFFFF0000u, 0, "blue"}};
  for (const Case& c : cases) {
    auto px = Render([&] { Rect q{2, 10, 64, 40}; font_->DrawTextW(sprite_, u"MM", -1, &q, TextLeft, c.packed); });
    uint32_t strongest = 0;
    // Glyph edges are only partly covered, so the brightest pixel of the expected channel is
    // judged. Comparing its whole RGB also catches colour leaking into the other two channels.
    for (uint32_t p : px) if (((p >> c.channelShift) & 255) > ((strongest >> c.channelShift) & 255)) strongest = p;
    EXPECT_EQ(Rgb(strongest), 0xFFu << c.channelShift) << c.name;
  }
}

TEST_F(GfxText, WordBreakCalcRectAndCodePage) {
  int32_t wa = font_->MeasureW(u"aaa", -1);
  // Two pixels of slack let "aaa" fit but not "aaa bbb", so the text breaks at the space into two
  // lines. TextCalcRect returns the height and stores it in bottom, and it is called here outside
  // Begin and End.
  Rect r{0, 0, wa + 2, 0};
  EXPECT_EQ(font_->DrawTextW(sprite_, u"aaa bbb", -1, &r, TextWordBreak | TextCalcRect, 0), 2 * font_->lineHeight());
  EXPECT_EQ(r.bottom, 2 * font_->lineHeight());
  // The zero width does not matter without TextWordBreak; only the newline makes the second line.
  Rect one{0, 0, 0, 0};
  EXPECT_EQ(font_->DrawTextW(sprite_, u"a\nb", -1, &one, TextCalcRect, 0), 2 * font_->lineHeight());
  // Byte 0x80 is the euro sign in Windows-1252, so the narrow text must be converted with that
  // code page to match U+20AC.
  const char euro[] = {char(0x80), 0};
  EXPECT_EQ(font_->MeasureA(euro, -1), font_->MeasureW(u"\u20AC", -1));
  EXPECT_GT(font_->MeasureA(euro, -1), 0);
}

// The sprite saves and restores the device state: a draw after it matches a draw without it.
TEST_F(GfxText, SpriteRestoresDeviceState) {
  dev_->SetRenderState(RS::AlphaBlendEnable, 0);
  dev_->SetRenderState(RS::ZEnable, 1);
  dev_->SetRenderState(RS::CullMode, CullCCW);
  dev_->SetSamplerState(0, SS::MagFilter, FilterLinear);
  float c[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  dev_->SetVertexConstantsF(3, c, 1);
  // The quad has half alpha while blending is off, so blending left on by the sprite can show in
  // the picture.
  auto quad = Quad(-0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0x80FF8000);
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  dev_->BeginScene();
  DrawColor(quad);
  dev_->EndScene();
  auto reference = ReadBack();
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  dev_->BeginScene();
  ASSERT_EQ(sprite_->Begin(SpriteAlphaBlend | SpriteSortTexture | SpriteDoNotAddRefTexture), Result::Ok);
  Rect r{0, 0, 64, 64};
  font_->DrawTextW(sprite_, u"state", -1, &r, TextLeft, 0xFFFFFFFF);
  sprite_->End();
  EXPECT_EQ(dev_->GetRenderState(RS::AlphaBlendEnable), 0u);
  EXPECT_EQ(dev_->GetRenderState(RS::ZEnable), 1u);
  EXPECT_EQ(dev_->GetRenderState(RS::CullMode), uint32_t(CullCCW));
  EXPECT_EQ(dev_->GetSamplerState(0, SS::MagFilter), uint32_t(FilterLinear));
  // Register 3 begins at float 12, so index 13 is its second component, 0.5.
  EXPECT_EQ(dev_->VertexConstants()[3 * 4 + 1], 0.5f);
  EXPECT_EQ(dev_->GetVertexLayout(), colorLayout_);
  // The clear wipes the text, and the quad is drawn again without setting any state, so the
  // picture depends on what End put back.
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  DrawColor(quad);
  dev_->EndScene();
  EXPECT_EQ(ReadBack(), reference);
}

// A font and a sprite may be created (and the glyphs preloaded) on a loading thread: the creations answer with
// their results and the objects draw on the render thread as those made there.
TEST_F(GfxText, CreatedOnALoadingThread) {
  Font* font = nullptr;
  SpriteBatch* sprite = nullptr;
  // Both start as Fail so that an assignment that never happens is not taken for success.
  Result fontResult = Result::Fail, spriteResult = Result::Fail;
  // The results are read straight after this call, so it must not return before the lambda has
  // finished.
  OffThread([&] {
    fontResult = Font::Create(dev_, "DejaVu Sans", 16, &font);
    spriteResult = SpriteBatch::Create(dev_, &sprite);
    if (font) font->PreloadGlyphs(0, 127);
  });
  ASSERT_EQ(fontResult, Result::Ok);
  ASSERT_EQ(spriteResult, Result::Ok);
  Rect a{2, 10, 64, 40}, b{2, 10, 64, 40};
  auto reference = Render([&] { font_->DrawTextW(sprite_, u"Hello", -1, &a, TextLeft, 0xFFFFFFFF); });
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  dev_->BeginScene();
  // Unlike Render, this leaves out SpriteDoNotAddRefTexture; the pixels must be the same either
  // way.
  ASSERT_EQ(sprite->Begin(SpriteAlphaBlend | SpriteSortTexture), Result::Ok);
  EXPECT_GT(font->DrawTextW(sprite, u"Hello", -1, &b, TextLeft, 0xFFFFFFFF), 0);
  EXPECT_EQ(sprite->End(), Result::Ok);
  dev_->EndScene();
  EXPECT_TRUE(AnyInk(reference));
  EXPECT_EQ(ReadBack(), reference);
  font->Release();
  sprite->Release();
}

// The sprite's vertex buffer lives in the default pool: lost releases it so that Reset works, reset brings it back.
TEST_F(GfxText, LostAndResetAroundDeviceReset) {
  // The fixture's own vertex buffer has to go as well before Reset, and the pointer is cleared so
  // that it is not released twice.
  vb_->Release();
  vb_ = nullptr;
  sprite_->OnLostDevice();
  font_->OnLostDevice();
  PresentParams pp;
  pp.width = pp.height = 64;
  ASSERT_EQ(dev_->Reset(pp, nullptr), Result::Ok);
  sprite_->OnResetDevice();
  font_->OnResetDevice();
  EXPECT_EQ(font_->lostCount(), 1u);
  // Repeats the unbinding from SetUp so that Render starts from the same state after the Reset.
  dev_->SetDepthStencil(nullptr);
  auto px = Render([&] { Rect q{2, 10, 64, 40}; font_->DrawTextW(sprite_, u"ok", -1, &q, TextLeft, 0xFFFFFFFF); });
  EXPECT_TRUE(AnyInk(px));
  // a font without a sprite draws through its own
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  dev_->BeginScene();
  Rect q{2, 10, 64, 40};
  EXPECT_GT(font_->DrawTextW(nullptr, u"ok", -1, &q, TextLeft, 0xFFFFFFFF), 0);
  dev_->EndScene();
  EXPECT_TRUE(AnyInk(ReadBack()));
}

}  // namespace
