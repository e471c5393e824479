// Orientation, byte order, winding, depth and the half-pixel rule against analytic expectations.
#define GFXTEST_SUPPRESSIONS
#include "gfx/gfx_test_util.h"

using namespace gfx;
using gfxtest::DeviceTest;
using gfxtest::Rgb;

namespace {

class GfxBasics : public DeviceTest {};

// Clear to 0x80402010, a quad in the upper-left clip quadrant: row 0 of the lock is the top of the image and
// the bytes of a pixel are B, G, R, A.
TEST_F(GfxBasics, OrientationAndByteOrder) {
  ASSERT_EQ(dev_->BeginScene(), Result::Ok);
  dev_->Clear(ClearColor | ClearDepth, 0x80402010, 1.0f, 0);
  DrawColor(Quad(-1, 1, 0, 0, 0.5f, 0xFF00FF00));
  dev_->EndScene();
  Surface* tmp = nullptr;
  ASSERT_EQ(dev_->CreateOffscreenSurface(64, 64, Format::X8R8G8B8, Pool::SystemMem, &tmp), Result::Ok);
  ASSERT_EQ(dev_->GetRenderTargetData(dev_->BackBuffer(), tmp), Result::Ok);
  LockedRect lr;
  ASSERT_EQ(tmp->LockRect(&lr, nullptr, LockReadOnly), Result::Ok);
  EXPECT_EQ(lr.pitch, 64 * 4);
  const uint8_t* row0 = static_cast<uint8_t*>(lr.bits);
  const uint8_t* row63 = row0 + 63 * lr.pitch;
  EXPECT_EQ(row0[0], 0x00); EXPECT_EQ(row0[1], 0xFF); EXPECT_EQ(row0[2], 0x00);        // quad, top-left
  EXPECT_EQ(row0[63 * 4 + 0], 0x10); EXPECT_EQ(row0[63 * 4 + 1], 0x20);                 // clear, top-right
  EXPECT_EQ(row0[63 * 4 + 2], 0x40); EXPECT_EQ(row0[63 * 4 + 3], 0x80);
  EXPECT_EQ(row63[0], 0x10);                                                           // clear, bottom-left
  tmp->UnlockRect();
  tmp->Release();
  auto px = ReadBack();
  EXPECT_EQ(px[31 * 64 + 31], 0xFF00FF00u);
  EXPECT_EQ(Rgb(px[32 * 64 + 31]), 0x402010u);
  EXPECT_EQ(Rgb(px[31 * 64 + 32]), 0x402010u);
}

// With the default cull mode a clockwise (on screen) triangle draws and a counter-clockwise one is culled.
TEST_F(GfxBasics, WindingCulledInBackBufferAndTarget) {
  Texture* rt = nullptr;
  ASSERT_EQ(dev_->CreateTexture(32, 32, 1, UsageRenderTarget, Format::A8R8G8B8, Pool::Default, &rt), Result::Ok);
  Own(rt);
  for (Surface* target : {dev_->BackBuffer(), rt->level(0, 0)}) {
    dev_->SetRenderTarget(0, target);
    dev_->BeginScene();
    dev_->Clear(ClearColor, 0xFF000000, 1, 0);
    std::vector<gfxtest::ColorVertex> cw = {{-1, 1, 0, 1, 0xFFFF0000}, {0, 1, 0, 1, 0xFFFF0000}, {-1, 0, 0, 1, 0xFFFF0000}};
    std::vector<gfxtest::ColorVertex> ccw = {{0, 0, 0, 1, 0xFF0000FF}, {0, -1, 0, 1, 0xFF0000FF}, {1, 0, 0, 1, 0xFF0000FF}};
    DrawColor(cw);
    DrawColor(ccw);
    dev_->EndScene();
    auto px = Read(target);
    uint32_t w = target->width(), h = target->height();
    EXPECT_EQ(px[(h / 8) * w + w / 8], 0xFFFF0000u) << "clockwise triangle must draw";
    EXPECT_EQ(px[(h / 2 + h / 8) * w + w / 2 + w / 8], 0xFF000000u) << "counter-clockwise triangle must be culled";
    dev_->SetRenderState(RS::CullMode, CullCW);
    dev_->BeginScene();
    DrawColor(ccw);
    dev_->EndScene();
    px = Read(target);
    EXPECT_EQ(px[(h / 2 + h / 8) * w + w / 2 + w / 8], 0xFF0000FFu) << "CullCW draws counter-clockwise triangles";
    dev_->SetRenderState(RS::CullMode, CullCCW);
  }
  dev_->SetRenderTarget(0, dev_->BackBuffer());
}

// Two quads at z 0.3 and 0.6 with ZFunc LessEqual: the nearer one wins in either order.
TEST_F(GfxBasics, DepthNearerWinsInEitherOrder) {
  for (int order = 0; order < 2; ++order) {
    dev_->BeginScene();
    dev_->Clear(ClearColor | ClearDepth, 0, 1.0f, 0);
    auto nearQ = Quad(-1, 1, 1, -1, 0.3f, 0xFFFF0000), farQ = Quad(-1, 1, 1, -1, 0.6f, 0xFF00FF00);
    if (order == 0) { DrawColor(nearQ); DrawColor(farQ); } else { DrawColor(farQ); DrawColor(nearQ); }
    dev_->EndScene();
    EXPECT_EQ(ReadBack()[32 * 64 + 32], 0xFFFF0000u) << "order " << order;
  }
}

// Half-pixel rule: a quad covering pixel coordinates [-0.5, 3.5] in Direct3D screen space covers exactly
// pixels 0..3 (pixel centres at integer coordinates).
TEST_F(GfxBasics, HalfPixelRuleCoversIntegerCentres) {
  dev_->BeginScene();
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  auto toClipX = [](float x) { return x / 32.0f - 1.0f; };
  auto toClipY = [](float y) { return 1.0f - y / 32.0f; };
  DrawColor(Quad(toClipX(-0.5f), toClipY(-0.5f), toClipX(3.5f), toClipY(3.5f), 0, 0xFFFFFFFF));
  dev_->EndScene();
  auto px = ReadBack();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(Rgb(px[y * 64 + x]), (x < 4 && y < 4) ? 0xFFFFFFu : 0u) << x << "," << y;
}

}  // namespace
