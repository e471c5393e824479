// GfxFormats: float MRT, DXT blocks decoded per their definition, 16-bit layouts, swizzles, vertex element types,
// cube face assignment and volume slices.
#include "gfx/gfx_test_util.h"

#include <cmath>

using namespace gfx;
using gfxtest::DeviceTest;
using gfxtest::Rgb;

namespace {

struct V4 { float x, y, z, w; };

class GfxFormats : public DeviceTest {
protected:
  // Renders "value(ivec2 p)" of a fragment body into an 8x8 A16B16G16R16F target and reads it back as floats.
  std::vector<V4> RenderFloat(const std::string& fsBody, uint32_t w = 8, uint32_t h = 8) {
    Texture* rt = nullptr;
    EXPECT_EQ(dev_->CreateTexture(w, h, 1, UsageRenderTarget, Format::A16B16G16R16F, Pool::Default, &rt), Result::Ok);
    dev_->SetRenderTarget(0, rt->level(0, 0));
    dev_->SetDepthStencil(nullptr);
    dev_->SetFragmentProgram(Fs(fsBody));
    dev_->SetVertexProgram(colorVs_);
    dev_->BeginScene();
    DrawColor(Quad(-1, 1, 1, -1, 0, 0xFFFFFFFF), Prim::TriangleList, false);
    dev_->EndScene();
    std::vector<V4> out = ReadHalf(rt->level(0, 0));
    dev_->SetRenderTarget(0, dev_->BackBuffer());
    dev_->SetDepthStencil(dev_->AutoDepthStencil());
    rt->Release();
    return out;
  }
  std::vector<V4> ReadHalf(Surface* s) {
    Surface* tmp = nullptr;
    EXPECT_EQ(dev_->CreateOffscreenSurface(s->width(), s->height(), s->format(), Pool::SystemMem, &tmp), Result::Ok);
    EXPECT_EQ(dev_->GetRenderTargetData(s, tmp), Result::Ok);
    LockedRect lr;
    tmp->LockRect(&lr, nullptr, LockReadOnly);
    std::vector<V4> out(size_t(s->width()) * s->height());
    for (uint32_t y = 0; y < s->height(); ++y)
      for (uint32_t x = 0; x < s->width(); ++x) {
        const uint16_t* p = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch) + x * 4;
        out[y * s->width() + x] = {HalfToFloat(p[0]), HalfToFloat(p[1]), HalfToFloat(p[2]), HalfToFloat(p[3])};
      }
    tmp->UnlockRect();
    tmp->Release();
    return out;
  }
  Texture* Make(uint32_t w, uint32_t h, Format f, const void* data, uint32_t levels = 1) {
    Texture* t = nullptr;
    EXPECT_EQ(dev_->CreateTexture(w, h, levels, 0, f, Pool::Managed, &t), Result::Ok);
    LockedRect lr;
    EXPECT_EQ(t->LockRect(0, 0, &lr, nullptr, 0), Result::Ok);
    uint32_t pitch = FormatPitch(f, w), rows = FormatRows(f, h);
    EXPECT_EQ(uint32_t(lr.pitch), pitch);
    for (uint32_t r = 0; r < rows; ++r)
      std::memcpy(static_cast<uint8_t*>(lr.bits) + r * lr.pitch, static_cast<const uint8_t*>(data) + r * pitch, pitch);
    t->UnlockRect(0, 0);
    return Own(t);
  }
  // Texel (x, y) of texture in sampler 0 through texelFetch.
  std::vector<V4> Fetch(Texture* t) {
    dev_->SetTexture(0, t);
    auto r = RenderFloat("layout(binding = 0) uniform sampler2D s; layout(location = 0) out vec4 o_Color0;\n"
                         "void _user_main() { ivec2 p = ivec2(gl_FragCoord.xy); o_Color0 = texelFetch(s, p % textureSize(s, 0), 0); }\n");
    dev_->SetTexture(0, nullptr);
    return r;
  }
};

void ExpectNear(const V4& v, float x, float y, float z, float w, float tol, const char* what) {
  EXPECT_NEAR(v.x, x, tol) << what;
  EXPECT_NEAR(v.y, y, tol) << what;
  EXPECT_NEAR(v.z, z, tol) << what;
  EXPECT_NEAR(v.w, w, tol) << what;
}

// T6: four RGBA16F targets hold values an 8-bit fallback would clamp.
TEST_F(GfxFormats, FloatMrtKeepsRange) {
  Texture* t[4];
  for (auto& x : t) {
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, UsageRenderTarget, Format::A16B16G16R16F, Pool::Default, &x), Result::Ok);
    Own(x);
  }
  for (uint32_t i = 0; i < 4; ++i) dev_->SetRenderTarget(i, t[i]->level(0, 0));
  dev_->SetDepthStencil(nullptr);
  dev_->SetVertexProgram(colorVs_);
  dev_->SetFragmentProgram(Fs("layout(location = 0) out vec4 o_Color0; layout(location = 1) out vec4 o1;\n"
                              "layout(location = 2) out vec4 o2; layout(location = 3) out vec4 o3;\n"
                              "void _user_main() { o_Color0 = vec4(1.5); o1 = vec4(-2.0); o2 = vec4(1000.0); o3 = vec4(0.25); }\n"));
  dev_->BeginScene();
  DrawColor(Quad(-1, 1, 1, -1, 0, 0), Prim::TriangleList, false);
  dev_->EndScene();
  const float want[4] = {1.5f, -2.0f, 1000.0f, 0.25f};
  for (uint32_t i = 0; i < 4; ++i) {
    V4 v = ReadHalf(t[i]->level(0, 0))[5];
    ExpectNear(v, want[i], want[i], want[i], want[i], 0.0f, "mrt");
  }
  for (uint32_t i = 1; i < 4; ++i) dev_->SetRenderTarget(i, nullptr);
  dev_->SetRenderTarget(0, dev_->BackBuffer());
  dev_->SetDepthStencil(dev_->AutoDepthStencil());
}

// T6: an R32F shadow-map value is sampled back with its missing channels reading 1.
TEST_F(GfxFormats, R32FMissingChannelsReadOne) {
  Texture* sm = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, UsageRenderTarget, Format::R32F, Pool::Default, &sm), Result::Ok);
  Own(sm);
  dev_->SetRenderTarget(0, sm->level(0, 0));
  dev_->SetDepthStencil(nullptr);
  dev_->SetVertexProgram(colorVs_);
  dev_->SetFragmentProgram(Fs("layout(location = 0) out vec4 o_Color0; void _user_main() { o_Color0 = vec4(0.375, 0.0, 0.0, 0.0); }\n"));
  dev_->BeginScene();
  DrawColor(Quad(-1, 1, 1, -1, 0, 0), Prim::TriangleList, false);
  dev_->EndScene();
  auto v = Fetch(sm);
  ExpectNear(v[0], 0.375f, 1, 1, 1, 0, "R32F");
}

// T7: DXT blocks against texels computed from the block definition.
TEST_F(GfxFormats, DxtBlocksDecodeByDefinition) {
  // colour block: c0 = red (0xF800), c1 = blue (0x001F), c0 > c1: four colours; row r uses index r
  const uint8_t colour[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
  const float ramp[4][3] = {{1, 0, 0}, {0, 0, 1}, {2.0f / 3, 0, 1.0f / 3}, {1.0f / 3, 0, 2.0f / 3}};
  {
    auto v = Fetch(Make(4, 4, Format::DXT1, colour));
    for (int y = 0; y < 4; ++y) ExpectNear(v[y * 8 + 1], ramp[y][0], ramp[y][1], ramp[y][2], 1, 0.02f, "DXT1");
  }
  {
    // DXT1 with c0 <= c1 (blue 0x001F, red 0xF800): three colours and punch-through; index 2 is the midpoint and
    // index 3 transparent black
    const uint8_t punch[8] = {0x1F, 0x00, 0x00, 0xF8, 0x00, 0x55, 0xAA, 0xFF};
    const float want[4][4] = {{0, 0, 1, 1}, {1, 0, 0, 1}, {0.5f, 0, 0.5f, 1}, {0, 0, 0, 0}};
    auto v = Fetch(Make(4, 4, Format::DXT1, punch));
    for (int y = 0; y < 4; ++y) ExpectNear(v[y * 8 + 2], want[y][0], want[y][1], want[y][2], want[y][3], 0.02f, "DXT1 punch-through");
  }
  {
    // DXT3: explicit 4-bit alpha, row r = nibbles of value 5r (alpha 0, 1/3, 2/3, 1)
    uint8_t block[16];
    for (int r = 0; r < 4; ++r) { uint8_t n = uint8_t(5 * r); block[2 * r] = block[2 * r + 1] = uint8_t(n | (n << 4)); }
    std::memcpy(block + 8, colour, 8);
    auto v = Fetch(Make(4, 4, Format::DXT3, block));
    for (int y = 0; y < 4; ++y) ExpectNear(v[y * 8 + 2], ramp[y][0], ramp[y][1], ramp[y][2], float(5 * y) / 15.0f, 0.02f, "DXT3");
  }
  // DXT5: alpha0 255 > alpha1 0 is the eight-value mode (codes 0 and 1 give 255 and 0; texel k uses code k % 2);
  // alpha0 50 <= alpha1 200 the six-value mode (codes 2..5 interpolate in fifths, 6 is 0, 7 is 255; code k % 8)
  struct Dxt5 { uint8_t a0, a1; int codes; float alpha[8]; const char* name; };
  const Dxt5 dxt5[] = {{255, 0, 2, {255, 0}, "DXT5 eight-value"},
                       {50, 200, 8, {50, 200, 80, 110, 140, 170, 0, 255}, "DXT5 six-value"}};
  for (const Dxt5& c : dxt5) {
    uint8_t block[16] = {c.a0, c.a1};
    uint64_t bits = 0;
    for (int k = 0; k < 16; ++k) bits |= uint64_t(k % c.codes) << (3 * k);
    for (int i = 0; i < 6; ++i) block[2 + i] = uint8_t(bits >> (8 * i));
    std::memcpy(block + 8, colour, 8);
    auto v = Fetch(Make(4, 4, Format::DXT5, block));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_NEAR(v[y * 8 + x].w, c.alpha[(y * 4 + x) % c.codes] / 255.0f, 0.01f) << c.name << " " << x << "," << y;
  }
  EXPECT_EQ(FormatPitch(Format::DXT1, 10), 24u);   // three blocks of 8 bytes
  EXPECT_EQ(FormatPitch(Format::DXT5, 10), 48u);
}

TEST_F(GfxFormats, SwizzlesAndPackedLayouts) {
  struct Case { Format f; std::vector<uint8_t> texel; V4 want; const char* name; };
  const Case cases[] = {
    {Format::X8R8G8B8, {0x40, 0x80, 0xFF, 0x00}, {1.0f, 128 / 255.f, 64 / 255.f, 1}, "X8R8G8B8 alpha reads 1"},
    {Format::A8R8G8B8, {0x40, 0x80, 0xFF, 0x33}, {1.0f, 128 / 255.f, 64 / 255.f, 0.2f}, "A8R8G8B8"},
    {Format::A8B8G8R8, {0xFF, 0x80, 0x40, 0x33}, {1.0f, 128 / 255.f, 64 / 255.f, 0.2f}, "A8B8G8R8"},
    {Format::L8, {0x33}, {0.2f, 0.2f, 0.2f, 1}, "L8"},
    {Format::A8, {0x33}, {0, 0, 0, 0.2f}, "A8"},
    {Format::A8L8, {0x33, 0x66}, {0.2f, 0.2f, 0.2f, 0.4f}, "A8L8"},
    {Format::R5G6B5, {0x00, 0xF8}, {1, 0, 0, 1}, "R5G6B5 red"},
    {Format::A1R5G5B5, {0x1F, 0x80}, {0, 0, 1, 1}, "A1R5G5B5 blue"},
    {Format::A4R4G4B4, {0x0F, 0xF0}, {0, 0, 1, 1}, "A4R4G4B4 blue"},
    {Format::R8G8B8, {0x00, 0x00, 0xFF}, {1, 0, 0, 1}, "R8G8B8 red"},
    {Format::A4L4, {0xF8}, {8 / 15.f, 8 / 15.f, 8 / 15.f, 1}, "A4L4"},
    {Format::A8R3G3B2, {0xE0, 0x80}, {1, 0, 0, 128 / 255.f}, "A8R3G3B2 red"},
    {Format::G16R16F, {0x00, 0x3E, 0x00, 0xC0}, {1.5f, -2.0f, 1, 1}, "G16R16F missing channels 1"},
    {Format::V8U8, {0x7F, 0x81}, {1, -1, 1, 1}, "V8U8"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> img(c.texel.size() * 4 * 4);
    for (size_t i = 0; i < 16; ++i) std::memcpy(&img[i * c.texel.size()], c.texel.data(), c.texel.size());
    auto v = Fetch(Make(4, 4, c.f, img.data()));
    ExpectNear(v[9], c.want.x, c.want.y, c.want.z, c.want.w, 0.004f, c.name);
  }
}

// R5G6B5 render-target content locks as Direct3D lays it out: pure red is 0xF800.
TEST_F(GfxFormats, R5G6B5TargetLock) {
  Texture* t = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, UsageRenderTarget, Format::R5G6B5, Pool::Default, &t), Result::Ok);
  Own(t);
  dev_->SetRenderTarget(0, t->level(0, 0));
  dev_->SetDepthStencil(nullptr);
  dev_->Clear(ClearColor, 0xFFFF0000, 1, 0);
  Surface* tmp = nullptr;
  ASSERT_EQ(dev_->CreateOffscreenSurface(4, 4, Format::R5G6B5, Pool::SystemMem, &tmp), Result::Ok);
  ASSERT_EQ(dev_->GetRenderTargetData(t->level(0, 0), tmp), Result::Ok);
  LockedRect lr;
  tmp->LockRect(&lr, nullptr, LockReadOnly);
  EXPECT_EQ(lr.pitch, 8);
  EXPECT_EQ(*static_cast<uint16_t*>(lr.bits), 0xF800);
  tmp->UnlockRect();
  tmp->Release();
  dev_->SetRenderTarget(0, dev_->BackBuffer());
  dev_->SetDepthStencil(dev_->AutoDepthStencil());
}

// Every vertex element type reaches the shader decoded as Direct3D decodes it.
TEST_F(GfxFormats, VertexTypesDecode) {
  struct Case { VType t; std::vector<uint8_t> bytes; V4 want; };
  auto b16 = [](std::initializer_list<int> v) { std::vector<uint8_t> o; for (int x : v) { o.push_back(uint8_t(x)); o.push_back(uint8_t(x >> 8)); } return o; };
  auto bf = [](std::initializer_list<float> v) { std::vector<uint8_t> o(v.size() * 4); std::memcpy(o.data(), v.begin(), o.size()); return o; };
  uint32_t dec = (511u) | ((uint32_t(-511) & 0x3FF) << 10) | (0u << 20);
  const Case cases[] = {
    {VType::Float1, bf({2.5f}), {2.5f, 0, 0, 1}},
    {VType::Float2, bf({1, 2}), {1, 2, 0, 1}},
    {VType::Float3, bf({1, 2, 3}), {1, 2, 3, 1}},
    {VType::Float4, bf({1, 2, 3, 4}), {1, 2, 3, 4}},
    {VType::Color, {0x00, 0x80, 0xFF, 0x40}, {1, 128 / 255.f, 0, 64 / 255.f}},
    {VType::UByte4, {1, 2, 3, 255}, {1, 2, 3, 255}},
    {VType::Short2, b16({-5, 300}), {-5, 300, 0, 1}},
    {VType::Short4, b16({-5, 300, 7, -1}), {-5, 300, 7, -1}},
    {VType::UByte4N, {255, 0, 51, 102}, {1, 0, 0.2f, 0.4f}},
    {VType::Short2N, b16({32767, -32767}), {1, -1, 0, 1}},
    {VType::Short4N, b16({32767, -32767, 0, 32767}), {1, -1, 0, 1}},
    {VType::UShort2N, b16({65535, 0}), {1, 0, 0, 1}},
    {VType::UShort4N, b16({65535, 0, 65535, 0}), {1, 0, 1, 0}},
    {VType::Dec3N, {uint8_t(dec), uint8_t(dec >> 8), uint8_t(dec >> 16), uint8_t(dec >> 24)}, {1, -1, 0, 1}},
    {VType::Float16x2, b16({FloatToHalf(1.5f), FloatToHalf(-2.0f)}), {1.5f, -2, 0, 1}},
    {VType::Float16x4, b16({FloatToHalf(1.5f), FloatToHalf(-2.0f), FloatToHalf(0.25f), FloatToHalf(8)}), {1.5f, -2, 0.25f, 8}},
  };
  Texture* rt = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, UsageRenderTarget, Format::A16B16G16R16F, Pool::Default, &rt), Result::Ok);
  Own(rt);
  dev_->SetRenderTarget(0, rt->level(0, 0));
  dev_->SetDepthStencil(nullptr);
  for (const Case& c : cases) {
    uint32_t es = VertexTypeSize(c.t);
    ASSERT_EQ(es, c.bytes.size());
    VertexElement el[] = {{0, 0, VType::Float4, VUsage::Position, 0}, {0, 16, c.t, VUsage::TexCoord, 0}};
    VertexLayout* layout = nullptr;
    ASSERT_EQ(dev_->CreateVertexLayout(el, 2, &layout), Result::Ok);
    std::string ty = AttributeGlslType(c.t);
    std::string widen = ty == "float" ? "vec4(a_TEXCOORD0, 0, 0, 1)" : ty == "vec2" ? "vec4(a_TEXCOORD0, 0, 1)"
                      : ty == "vec3" ? "vec4(a_TEXCOORD0, 1)" : "a_TEXCOORD0";
    Program* vs = Vs("layout(location = 0) in vec4 a_POSITION0; layout(location = 4) in " + ty + " a_TEXCOORD0;\n"
                     "layout(location = 0) out vec4 v;\nvoid _user_main() { gl_Position = a_POSITION0; v = " + widen + "; }\n");
    Program* fs = Fs("layout(location = 0) in vec4 v; layout(location = 0) out vec4 o_Color0; void _user_main() { o_Color0 = v; }\n");
    uint32_t stride = 16 + es;
    std::vector<uint8_t> data(stride * 6);
    const float pos[6][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < 6; ++i) {
      float p[4] = {pos[i][0], pos[i][1], 0, 1};
      std::memcpy(&data[i * stride], p, 16);
      std::memcpy(&data[i * stride + 16], c.bytes.data(), es);
    }
    void* ptr = nullptr;
    vb_->Lock(0, uint32_t(data.size()), &ptr, LockDiscard);
    std::memcpy(ptr, data.data(), data.size());
    vb_->Unlock();
    dev_->SetVertexProgram(vs);
    dev_->SetFragmentProgram(fs);
    dev_->SetVertexLayout(layout);
    dev_->SetStream(0, vb_, 0, stride);
    dev_->BeginScene();
    ASSERT_EQ(dev_->DrawPrimitive(Prim::TriangleList, 0, 2), Result::Ok);
    dev_->EndScene();
    V4 v = ReadHalf(rt->level(0, 0))[5];
    std::string name = "type " + std::to_string(int(c.t));
    ExpectNear(v, c.want.x, c.want.y, c.want.z, c.want.w, 0.004f, name.c_str());
    layout->Release();
  }
  dev_->SetRenderTarget(0, dev_->BackBuffer());
  dev_->SetDepthStencil(dev_->AutoDepthStencil());
}

// T8: cube faces in Direct3D order answer the matching directions, each texel of each face where Direct3D puts
// it; a render target copied into face k through the render-target lock path (read back into system memory, a
// one-level system-memory texture, UpdateSurface onto the face) lands in face k unmirrored; volume slices sample
// by depth.
TEST_F(GfxFormats, CubeFacesAndVolumeSlices) {
  // texel (x, y) of face f: red = 40 f + 20, green = x ? 200 : 50, blue = y ? 200 : 50 (24 distinct texels)
  auto texel = [](uint32_t f, uint32_t x, uint32_t y) {
    return 0xFF000000u | ((40 * f + 20) << 16) | ((x ? 200u : 50u) << 8) | (y ? 200u : 50u);
  };
  // pixel i samples face i / 4 at texel (i % 2, i / 2 % 2) through the direction Direct3D gives that texel
  const char* body =
      "layout(binding = 0) uniform samplerCube s; layout(location = 0) out vec4 o_Color0;\n"
      "void _user_main() { int i = int(gl_FragCoord.x); int f = i / 4;\n"
      "  float sc = (i % 2) == 0 ? -0.5 : 0.5, tc = ((i / 2) % 2) == 0 ? -0.5 : 0.5;\n"
      "  vec3 d = f == 0 ? vec3(1, -tc, -sc) : f == 1 ? vec3(-1, -tc, sc) : f == 2 ? vec3(sc, 1, tc)\n"
      "         : f == 3 ? vec3(sc, -1, -tc) : f == 4 ? vec3(sc, -tc, 1) : vec3(-sc, -tc, -1);\n"
      "  o_Color0 = texture(s, d); }\n";
  auto check = [&](Texture* cube, const char* what) {
    dev_->SetTexture(0, cube);
    auto v = RenderFloat(body, 24, 1);
    dev_->SetTexture(0, nullptr);
    for (uint32_t i = 0; i < 24; ++i) {
      uint32_t c = texel(i / 4, i % 2, i / 2 % 2);
      ExpectNear(v[i], float((c >> 16) & 255) / 255, float((c >> 8) & 255) / 255, float(c & 255) / 255, 1, 0.004f,
                 (std::string(what) + " face " + std::to_string(i / 4) + " texel " + std::to_string(i % 4)).c_str());
    }
  };
  Texture* cube = nullptr;
  ASSERT_EQ(dev_->CreateCubeTexture(2, 1, 0, Format::A8R8G8B8, Pool::Managed, &cube), Result::Ok);
  Own(cube);
  for (uint32_t f = 0; f < 6; ++f) {
    LockedRect lr;
    ASSERT_EQ(cube->LockRect(f, 0, &lr, nullptr, 0), Result::Ok);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 2; ++x) reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = texel(f, x, y);
    cube->UnlockRect(f, 0);
  }
  check(cube, "locked");

  // each face drawn into a 2x2 target (a clear per texel) and copied through the lock path
  Texture* rt = nullptr;
  ASSERT_EQ(dev_->CreateTexture(2, 2, 1, UsageRenderTarget, Format::A8R8G8B8, Pool::Default, &rt), Result::Ok);
  Own(rt);
  Texture* env = nullptr;
  ASSERT_EQ(dev_->CreateCubeTexture(2, 1, 0, Format::A8R8G8B8, Pool::Default, &env), Result::Ok);
  Own(env);
  Surface* readBack = nullptr;
  ASSERT_EQ(dev_->CreateOffscreenSurface(2, 2, Format::A8R8G8B8, Pool::SystemMem, &readBack), Result::Ok);
  Own(readBack);
  dev_->SetRenderTarget(0, rt->level(0, 0));
  dev_->SetDepthStencil(nullptr);
  for (uint32_t f = 0; f < 6; ++f) {
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 2; ++x) {
        dev_->SetViewport({x, y, 1, 1, 0, 1});
        dev_->Clear(ClearColor, texel(f, x, y), 1, 0);
      }
    ASSERT_EQ(dev_->GetRenderTargetData(rt->level(0, 0), readBack), Result::Ok);
    LockedRect src;
    ASSERT_EQ(readBack->LockRect(&src, nullptr, LockReadOnly), Result::Ok);
    Texture* upload = nullptr;
    ASSERT_EQ(dev_->CreateTexture(2, 2, 1, UsageDynamic, Format::A8R8G8B8, Pool::SystemMem, &upload), Result::Ok);
    LockedRect dst;
    ASSERT_EQ(upload->LockRect(0, 0, &dst, nullptr, 0), Result::Ok);
    std::memcpy(dst.bits, src.bits, size_t(src.pitch) * 2);
    upload->UnlockRect(0, 0);
    readBack->UnlockRect();
    ASSERT_EQ(dev_->UpdateSurface(upload->level(0, 0), nullptr, env->level(f, 0), nullptr), Result::Ok);
    upload->Release();
  }
  dev_->SetRenderTarget(0, dev_->BackBuffer());
  check(env, "copied");

  Texture* vol = nullptr;
  ASSERT_EQ(dev_->CreateVolumeTexture(2, 2, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &vol), Result::Ok);
  Own(vol);
  LockedBox box;
  ASSERT_EQ(vol->LockBox(0, &box, 0), Result::Ok);
  EXPECT_EQ(box.rowPitch, 8);
  EXPECT_EQ(box.slicePitch, 16);
  for (int z = 0; z < 4; ++z)
    for (int i = 0; i < 4; ++i) reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(box.bits) + z * box.slicePitch)[i] = 0xFF000000u | uint32_t(z * 0x40);
  vol->UnlockBox(0);
  dev_->SetTexture(0, vol);
  auto v = RenderFloat("layout(binding = 0) uniform sampler3D s; layout(location = 0) out vec4 o_Color0;\n"
                  "void _user_main() { o_Color0 = texelFetch(s, ivec3(0, 0, int(gl_FragCoord.x) % 4), 0); }\n", 4, 1);
  for (int z = 0; z < 4; ++z) EXPECT_NEAR(v[z].z, float(z * 0x40) / 255.0f, 0.004f) << "slice " << z;
  dev_->SetTexture(0, nullptr);
}

// A render target with automatic mipmaps shows one level and gets its chain when next sampled.
TEST_F(GfxFormats, AutoGeneratedMips) {
  Texture* rt = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 0, UsageRenderTarget | UsageAutoGenMips, Format::A8R8G8B8, Pool::Default, &rt), Result::Ok);
  Own(rt);
  EXPECT_EQ(rt->levels(), 1u);
  dev_->SetRenderTarget(0, rt->level(0, 0));
  dev_->SetDepthStencil(nullptr);
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  dev_->SetViewport({0, 0, 4, 2, 0, 1});
  dev_->Clear(ClearColor, 0xFFFFFFFF, 1, 0);
  dev_->SetRenderTarget(0, dev_->BackBuffer());
  dev_->SetTexture(0, rt);
  dev_->SetSamplerState(0, SS::MipFilter, FilterPoint);
  auto v = RenderFloat("layout(binding = 0) uniform sampler2D s; layout(location = 0) out vec4 o_Color0;\n"
                       "void _user_main() { o_Color0 = textureLod(s, vec2(0.5), 2.0); }\n");
  EXPECT_NEAR(v[0].x, 0.5f, 0.01f) << "the 1x1 level averages the white and black halves";
  dev_->SetSamplerState(0, SS::MipFilter, FilterNone);
  dev_->SetTexture(0, nullptr);
}

// T3: the canvas's DrawImage of a 4x4 checker into a 4x4 target reproduces the checker exactly. The unit
// rectangle spans -0.5..0.5 (y 0.5 at the top) with texture coordinates 0..1; the screen transform of image
// (0, 0)-(4, 4) on a 4x4 aperture is ((r-l)/W, (l+r)/W*0.5-0.5, (b-t)/H, 0.5-(t+b)/H*0.5) = (1, 0, 1, 0) and the
// texture transform adds half a texel, (1, 0.125, 1, 0.125). With Direct3D's pixel centres every pixel then
// samples the centre of its texel, so point and linear filtering both give the texel; a half-pixel error blends
// neighbours half and half under linear filtering and a one-pixel error shifts the checker.
TEST_F(GfxFormats, CheckerThroughCanvasTransformsReproducesExactly) {
  uint32_t img[16];
  for (int i = 0; i < 16; ++i) img[i] = ((i % 4 + i / 4) % 2) ? 0xFFFFFFFF : 0xFF000000;
  Texture* tex = Make(4, 4, Format::A8R8G8B8, img);
  Texture* rt = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, UsageRenderTarget, Format::A8R8G8B8, Pool::Default, &rt), Result::Ok);
  Own(rt);
  dev_->SetRenderTarget(0, rt->level(0, 0));
  dev_->SetDepthStencil(nullptr);
  Program* vs = Vs("layout(location = 0) in vec4 a_POSITION0; layout(location = 14) in vec4 a_COLOR0;\n"
                   "layout(std140, binding = 0) uniform _VsRegs { vec4 TScreenMatrix[2]; };\n"
                   "layout(location = 0) out vec2 v_Tex;\n"
                   "void _user_main() { vec4 s = TScreenMatrix[0], t = TScreenMatrix[1];\n"
                   "  gl_Position = vec4(2.0 * (a_POSITION0.x * s.x + s.y), 2.0 * (a_POSITION0.y * s.z + s.w), 0.5, 1.0);\n"
                   "  v_Tex = vec2(a_POSITION0.z * t.x + t.y, a_POSITION0.w * t.z + t.w); }\n");
  Program* fs = Fs("layout(binding = 0) uniform sampler2D s; layout(location = 0) in vec2 v_Tex;\n"
                   "layout(location = 0) out vec4 o_Color0; void _user_main() { o_Color0 = texture(s, v_Tex); }\n");
  const float transforms[8] = {1, 0, 1, 0, 1, 0.125f, 1, 0.125f};
  dev_->SetVertexConstantsF(0, transforms, 2);
  // the unit rectangle: x, y, u, v
  std::vector<gfxtest::ColorVertex> q = {{-0.5f, 0.5f, 0, 0, 0}, {0.5f, 0.5f, 1, 0, 0}, {0.5f, -0.5f, 1, 1, 0},
                                         {-0.5f, 0.5f, 0, 0, 0}, {0.5f, -0.5f, 1, 1, 0}, {-0.5f, -0.5f, 0, 1, 0}};
  dev_->SetTexture(0, tex);
  for (uint32_t filter : {FilterPoint, FilterLinear}) {
    dev_->SetSamplerState(0, SS::MagFilter, filter);
    dev_->SetSamplerState(0, SS::MinFilter, filter);
    dev_->SetVertexProgram(vs);
    dev_->SetFragmentProgram(fs);
    dev_->BeginScene();
    dev_->Clear(ClearColor, 0xFF808080, 1, 0);
    DrawColor(q, Prim::TriangleList, false);
    dev_->EndScene();
    auto px = Read(rt->level(0, 0));
    for (int i = 0; i < 16; ++i) {
      if (filter == FilterPoint) {
        EXPECT_EQ(px[i], img[i]) << "texel " << i << " point";
        continue;
      }
      // the vertical sample sits 1/256 pixel above the centre (the top-left fill rule's tie break): one step
      for (int c = 0; c < 32; c += 8)
        EXPECT_NEAR(double((px[i] >> c) & 255), double((img[i] >> c) & 255), 1.0) << "texel " << i << " linear";
    }
  }
  dev_->SetSamplerState(0, SS::MagFilter, FilterPoint);
  dev_->SetSamplerState(0, SS::MinFilter, FilterPoint);
  dev_->SetTexture(0, nullptr);
  dev_->SetRenderTarget(0, dev_->BackBuffer());
  dev_->SetDepthStencil(dev_->AutoDepthStencil());
}

// Without DISCARD a lock sees the level as it is: writing one texel of a whole-level lock keeps the others.
TEST_F(GfxFormats, LockWithoutDiscardKeepsContent) {
  const uint32_t texels[2] = {0xFFFF0000, 0xFF00FF00};
  Texture* t = Make(2, 1, Format::A8R8G8B8, texels);
  LockedRect lr;
  ASSERT_EQ(t->LockRect(0, 0, &lr, nullptr, 0), Result::Ok);
  EXPECT_EQ(static_cast<uint32_t*>(lr.bits)[0], 0xFFFF0000u);
  static_cast<uint32_t*>(lr.bits)[1] = 0xFF0000FF;
  t->UnlockRect(0, 0);
  auto v = Fetch(t);
  ExpectNear(v[0], 1, 0, 0, 1, 0, "untouched texel");
  ExpectNear(v[1], 0, 0, 1, 1, 0, "written texel");
}

}  // namespace
