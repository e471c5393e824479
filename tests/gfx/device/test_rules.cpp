// Implicit Direct3D 9 rules: viewport and scissor limits of Clear, viewport reset by SetRenderTarget, MRT clears,
// strict-mode refusals.
#include "gfx/gfx_test_util.h"

using namespace gfx;
using gfxtest::DeviceTest;
using gfxtest::Rgb;

namespace {

// Checks device rules by changing state through dev_, drawing or clearing, and then reading pixels
// or return codes. Most tests read the 64x64 back buffer, where pixel (x, y) sits at index y * 64
// + x; the render target tests read their own small textures instead. A test that binds its own
// targets puts the back buffer and its depth surface back before it ends. The refusal test draws
// no pixels and compares results and one log line.
class GfxRules : public DeviceTest {};

TEST_F(GfxRules, ClearIsLimitedToViewportAndScissor) {
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  // Position 8,4 and size 16x8 cover x 8 to 23 and y 4 to 11; the right and bottom edges, 24 and
  // 12, are outside.
  Viewport vp{8, 4, 16, 8, 0, 1};
  ASSERT_EQ(dev_->SetViewport(vp), Result::Ok);
  dev_->Clear(ClearColor, 0xFFFF0000, 1, 0);
  auto px = ReadBack();
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      bool in = x >= 8 && x < 24 && y >= 4 && y < 12;
      ASSERT_EQ(Rgb(px[y * 64 + x]), in ? 0xFF0000u : 0u) << x << "," << y;
    }
  // The scissor is given as edges, not as a size. Together with the viewport it leaves x 12 to 23
  // and y 4 to 5: pixel (12,4) turns green, (12,6) stays red, and (30,4) stays black although the
  // scissor alone would admit it.
  dev_->SetScissorRect({12, 0, 64, 6});
  dev_->SetRenderState(RS::ScissorTestEnable, 1);
  dev_->Clear(ClearColor, 0xFF00FF00, 1, 0);
  px = ReadBack();
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      bool vpIn = x >= 8 && x < 24 && y >= 4 && y < 12;
      bool both = vpIn && x >= 12 && y < 6;
      ASSERT_EQ(Rgb(px[y * 64 + x]), both ? 0x00FF00u : vpIn ? 0xFF0000u : 0u) << x << "," << y;
    }
}

// SetRenderTarget(0, 1x1 target) resets the viewport (and the scissor rectangle) to the whole target, so a
// full-screen quad fills it.
TEST_F(GfxRules, SetRenderTargetResetsViewport) {
  Texture* one = Own([&] { Texture* t = nullptr; dev_->CreateTexture(1, 1, 1, UsageRenderTarget, Format::A8R8G8B8, Pool::Default, &t); return t; }());
  ASSERT_NE(one, nullptr);
  // Both rectangles start at 10, outside a 1x1 target, so if either survived the switch the quad
  // below could not reach the only pixel.
  dev_->SetViewport({10, 10, 20, 20, 0, 1});
  dev_->SetScissorRect({10, 10, 20, 20});
  ASSERT_EQ(dev_->SetRenderTarget(0, one->level(0, 0)), Result::Ok);
  Viewport vp = dev_->GetViewport();
  EXPECT_EQ(vp.x, 0u); EXPECT_EQ(vp.y, 0u); EXPECT_EQ(vp.w, 1u); EXPECT_EQ(vp.h, 1u);
  Rect sc = dev_->GetScissorRect();
  EXPECT_EQ(sc.right, 1); EXPECT_EQ(sc.bottom, 1);
  dev_->SetDepthStencil(nullptr);
  dev_->BeginScene();
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  DrawColor(Quad(-1, 1, 1, -1, 0, 0xFF123456));
  dev_->EndScene();
  // The whole value is compared, so alpha must arrive as well as the colour.
  EXPECT_EQ(Read(one->level(0, 0))[0], 0xFF123456u);
  dev_->SetRenderTarget(0, dev_->BackBuffer());
  dev_->SetDepthStencil(dev_->AutoDepthStencil());
}

TEST_F(GfxRules, ClearWithMrtClearsEveryTarget) {
  Texture* t[4];
  for (auto& x : t) {
    ASSERT_EQ(dev_->CreateTexture(8, 8, 1, UsageRenderTarget, Format::A8R8G8B8, Pool::Default, &x), Result::Ok);
    Own(x);
  }
  for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(dev_->SetRenderTarget(i, t[i]->level(0, 0)), Result::Ok);
  dev_->SetDepthStencil(nullptr);
  dev_->Clear(ClearColor, 0xFF336699, 1, 0);
  // Index 63 is the last pixel of an 8x8 target, so the one Clear has to reach the far corner of
  // each.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Read(t[i]->level(0, 0))[63], 0xFF336699u) << "target " << i;
  // Targets 1 to 3 are unbound with null. Target 0 refuses null, so it goes back to the back
  // buffer instead.
  for (uint32_t i = 1; i < 4; ++i) dev_->SetRenderTarget(i, nullptr);
  dev_->SetRenderTarget(0, dev_->BackBuffer());
  dev_->SetDepthStencil(dev_->AutoDepthStencil());
}

TEST_F(GfxRules, StrictRefusals) {
  // The sink is a local object, so it is detached from the log before the test returns.
  gfxtest::CaptureSink sink;
  SetLogSink(&sink);
  Texture* rt = nullptr;
  ASSERT_EQ(dev_->CreateTexture(8, 8, 1, UsageRenderTarget, Format::A8R8G8B8, Pool::Default, &rt), Result::Ok);
  Own(rt);
  LockedRect lr;
  EXPECT_EQ(rt->LockRect(0, 0, &lr, nullptr, 0), Result::InvalidCall) << "default-pool textures without dynamic usage";
  EXPECT_EQ(dev_->SetRenderTarget(0, nullptr), Result::InvalidCall);
  EXPECT_EQ(dev_->BeginScene(), Result::Ok);
  // The refused call leaves the first scene open: one EndScene still succeeds and the next has
  // nothing to close.
  EXPECT_EQ(dev_->BeginScene(), Result::InvalidCall) << "nested scene";
  EXPECT_EQ(dev_->EndScene(), Result::Ok);
  EXPECT_EQ(dev_->EndScene(), Result::InvalidCall);
  EXPECT_EQ(dev_->DrawPrimitive(Prim::TriangleList, 0, 1), Result::InvalidCall) << "draw outside a scene";
  Texture* bad = nullptr;
  EXPECT_EQ(dev_->CreateTexture(8, 8, 1, 0, Format::P8, Pool::Managed, &bad), Result::InvalidCall);
  EXPECT_EQ(dev_->CreateTexture(8, 8, 1, 0, Format::D24S8, Pool::Managed, &bad), Result::InvalidCall);
  // 60 + 10 = 70 runs past the 64 pixel edge of the target.
  EXPECT_EQ(dev_->SetViewport({60, 60, 10, 10, 0, 1}), Result::InvalidCall);
  SetLogSink(nullptr);
  EXPECT_TRUE(sink.Contains("cannot be locked"));
}

// Alpha test through the device registers: pixels whose alpha fails the reference are discarded.
TEST_F(GfxRules, AlphaTest) {
  dev_->BeginScene();
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  dev_->SetRenderState(RS::AlphaTestEnable, 1);
  dev_->SetRenderState(RS::AlphaRef, 0x80);
  dev_->SetRenderState(RS::AlphaFunc, CmpGreaterEqual);
  DrawColor(Quad(-1, 1, 0, -1, 0, 0x7FFF0000));   // alpha 0x7F < 0x80: discarded
  DrawColor(Quad(0, 1, 1, -1, 0, 0x80FF0000));    // alpha 0x80 passes
  dev_->SetRenderState(RS::AlphaTestEnable, 0);
  dev_->EndScene();
  auto px = ReadBack();
  // The quads fill the left and right halves, so x = 10 tests the first and x = 50 the second.
  EXPECT_EQ(Rgb(px[10 * 64 + 10]), 0u);
  EXPECT_EQ(Rgb(px[10 * 64 + 50]), 0xFF0000u);
}

// Blending, colour write masks and stencil reach GL as Direct3D defines them.
TEST_F(GfxRules, BlendColorMaskAndStencil) {
  dev_->BeginScene();
  dev_->Clear(ClearColor | ClearStencil | ClearDepth, 0xFF0000FF, 1, 0);
  dev_->SetRenderState(RS::AlphaBlendEnable, 1);
  dev_->SetRenderState(RS::SrcBlend, BlendSrcAlpha);
  dev_->SetRenderState(RS::DestBlend, BlendInvSrcAlpha);
  // Alpha 0x80 is 128/255, about 0.502: red becomes 255 * 0.502 = 128 and the blue below keeps 255
  // * 0.498 = 127.
  DrawColor(Quad(-1, 1, 0, 0, 0, 0x80FF0000));
  dev_->SetRenderState(RS::AlphaBlendEnable, 0);
  dev_->SetRenderState(RS::ColorWriteEnable, 2);   // green only
  DrawColor(Quad(0, 1, 1, 0, 0, 0xFFFFFFFF));
  dev_->SetRenderState(RS::ColorWriteEnable, 15);
  // stencil: mark the lower-left quadrant, then draw white where the stencil equals 1
  dev_->SetRenderState(RS::StencilEnable, 1);
  dev_->SetRenderState(RS::StencilFunc, CmpAlways);
  dev_->SetRenderState(RS::StencilPass, StencilReplace);
  dev_->SetRenderState(RS::StencilRef, 1);
  // With colour writes off this quad changes the stencil only, so the quadrant is still blue when
  // the white quad comes.
  dev_->SetRenderState(RS::ColorWriteEnable, 0);
  DrawColor(Quad(-1, 0, 0, -1, 0, 0));
  dev_->SetRenderState(RS::ColorWriteEnable, 15);
  dev_->SetRenderState(RS::StencilFunc, CmpEqual);
  dev_->SetRenderState(RS::StencilPass, StencilKeep);
  // The quad covers the whole lower half, but only its left part has stencil 1. The right part
  // holds the 0 of the clear and stays blue.
  DrawColor(Quad(-1, 0, 1, -1, 0, 0xFFFFFFFF));
  dev_->SetRenderState(RS::StencilEnable, 0);
  dev_->EndScene();
  auto px = ReadBack();
  uint32_t blended = px[10 * 64 + 10];
  EXPECT_NEAR(double((blended >> 16) & 255), 128.0, 1.0);
  EXPECT_NEAR(double(blended & 255), 127.0, 1.0);
  EXPECT_EQ(Rgb(px[10 * 64 + 50]), 0x00FFFFu) << "green written, red kept at 0, blue kept";
  EXPECT_EQ(Rgb(px[50 * 64 + 10]), 0xFFFFFFu);
  EXPECT_EQ(Rgb(px[50 * 64 + 50]), 0x0000FFu);
}

}  // namespace
