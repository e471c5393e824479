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

// The orthographic camera's projection with half size 10 (P00 = P11 = 1/10, P22 = -1/20, P32 = 0.5, P33 = 1, in
// the engine's row-major storage, applied as p x M) maps z = -10 to depth 1, z = 0 to 0.5 and z = 10 to 0. Three
// quads side by side write their depth as red.
TEST_F(GfxBasics, OrthographicDepth) {
  const float ortho[16] = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, -0.05f, 0, 0, 0, 0.5f, 1};
  dev_->SetVertexConstantsF(0, ortho, 4);
  dev_->SetVertexProgram(Vs("layout(location = 0) in vec4 a_POSITION0; layout(location = 14) in vec4 a_COLOR0;\n"
                            "layout(std140, binding = 0) uniform _VsRegs { layout(row_major) mat4 TFinalMatrix; };\n"
                            "void _user_main() { gl_Position = vec4(a_POSITION0.xyz, 1.0) * TFinalMatrix; }\n"));
  dev_->SetFragmentProgram(Fs("layout(location = 0) out vec4 o_Color0;\n"
                              "void _user_main() { o_Color0 = vec4(gl_FragCoord.z, 0.0, 0.0, 1.0); }\n"));
  dev_->BeginScene();
  dev_->Clear(ClearColor | ClearDepth, 0xFF00FF00, 1.0f, 0);
  const float z[3] = {-10, 0, 10};
  for (int i = 0; i < 3; ++i) {
    float x0 = -10 + 20.0f * i / 3, x1 = -10 + 20.0f * (i + 1) / 3;
    DrawColor(Quad(x0, 10, x1, -10, z[i], 0xFFFFFFFF), Prim::TriangleList, false);
  }
  dev_->EndScene();
  auto px = ReadBack();
  const uint32_t want[3] = {255, 128, 0};
  for (int i = 0; i < 3; ++i) {
    uint32_t p = px[32 * 64 + 10 + 21 * i];
    EXPECT_EQ((p >> 8) & 255, 0u) << "quad " << i << " drawn (not clipped)";
    EXPECT_NEAR(double((p >> 16) & 255), double(want[i]), 1.0) << "depth of z = " << z[i];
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
