// Shared fixture of the render layer tests: a headless device on llvmpipe and small drawing helpers.
#pragma once

#include "gfx/gfx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Leak-sanitizer suppressions for the third-party libraries that keep process-lifetime caches (Mesa's LLVM JIT,
// the GL and window-system libraries, fontconfig). One test file per program defines GFXTEST_SUPPRESSIONS.
#ifdef GFXTEST_SUPPRESSIONS
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libLLVM\nleak:libgallium\nleak:_dri.so\nleak:libGLX_mesa\nleak:libEGL_mesa\nleak:libglapi\n"
         "leak:libfontconfig\nleak:libX11\nleak:libSDL2\nleak:libdbus\nleak:libxcb\n";
}
#endif

namespace gfxtest {

// A log sink that keeps the lines (tests check error texts).
struct CaptureSink : gfx::LogSink {
  std::vector<std::string> lines;
  void Write(int level, const char* method, const char* text) override {
    lines.push_back(std::string(method) + "|" + std::to_string(level) + "|" + text);
  }
  bool Contains(const std::string& s) const {
    for (auto& l : lines)
      if (l.find(s) != std::string::npos) return true;
    return false;
  }
};

// One headless debug context per test program, on a driver that reuses GL names, kept to the end of the process
// (unloading the GL driver before the leak check would leave the driver's caches without their library names).
struct Env {
  std::unique_ptr<gfx::Backend> backend;
  ~Env() { static gfx::Backend* kept; kept = backend.release(); (void)kept; }
  gfx::System* system = nullptr;
  static Env& Get(uint32_t w = 64, uint32_t h = 64) {
    static Env env;
    if (!env.system) {
      setenv("LP_NUM_THREADS", "2", 0);
      // Mesa hands the names of deleted objects to new ones, as other drivers do: stale names in caches show
      setenv("force_gl_names_reuse", "true", 0);
      gfx::HeadlessConfig c;
      c.clientWidth = w;
      c.clientHeight = h;
      c.debugContext = true;
      env.backend = gfx::CreateHeadlessBackend(c);
      if (gfx::System::Create(env.backend.get(), &env.system) != gfx::Result::Ok) env.system = nullptr;
    }
    return env;
  }
};

// Reads a 32-bit render target of a device as A8R8G8B8 words (row 0 = top).
inline std::vector<uint32_t> ReadSurface(gfx::Device* dev, gfx::Surface* rt) {
  std::vector<uint32_t> px;
  gfx::Surface* tmp = nullptr;
  EXPECT_EQ(dev->CreateOffscreenSurface(rt->width(), rt->height(), rt->format(), gfx::Pool::SystemMem, &tmp), gfx::Result::Ok);
  if (!tmp) return px;
  EXPECT_EQ(dev->GetRenderTargetData(rt, tmp), gfx::Result::Ok);
  gfx::LockedRect lr;
  EXPECT_EQ(tmp->LockRect(&lr, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
  px.resize(size_t(rt->width()) * rt->height());
  for (uint32_t y = 0; y < rt->height(); ++y)
    std::memcpy(&px[y * rt->width()], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, rt->width() * 4);
  tmp->UnlockRect();
  tmp->Release();
  return px;
}

// Vertex with a clip-space position and a D3DCOLOR.
struct ColorVertex { float x, y, z, w; uint32_t color; };

class DeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    Env& e = Env::Get();
    ASSERT_NE(e.system, nullptr) << "no headless OpenGL 4.5 context";
    system_ = e.system;
    backend_ = gfx::AsHeadless(e.backend.get());
    glErrors_ = system_->GlErrorCount();
    CreateDevice(false);
  }
  // Every test fails on a GL error or a high-severity debug message of the driver.
  void TearDown() override {
    ReleaseDevice();
    EXPECT_EQ(system_->GlErrorCount(), glErrors_) << "GL reported: " << system_->LastGlError();
  }
  // The 64x64 device with the colour programs, their layout and a dynamic vertex buffer.
  void CreateDevice(bool extended) {
    gfx::PresentParams pp;
    pp.width = 64;
    pp.height = 64;
    if (extended) ASSERT_EQ(system_->CreateDeviceEx(0, pp, nullptr, &dev_), gfx::Result::Ok);
    else ASSERT_EQ(system_->CreateDevice(0, pp, nullptr, &dev_), gfx::Result::Ok);
    gfx::VertexElement el[] = {{0, 0, gfx::VType::Float4, gfx::VUsage::Position, 0},
                               {0, 16, gfx::VType::Color, gfx::VUsage::Color, 0}};
    ASSERT_EQ(dev_->CreateVertexLayout(el, 2, &colorLayout_), gfx::Result::Ok);
    colorVs_ = Vs("layout(location = 0) in vec4 a_POSITION0; layout(location = 14) in vec4 a_COLOR0;\n"
                  "layout(location = 0) out vec4 v_Col;\n"
                  "void _user_main() { gl_Position = a_POSITION0; v_Col = a_COLOR0; }\n");
    colorFs_ = Fs("layout(location = 0) in vec4 v_Col; layout(location = 0) out vec4 o_Color0;\n"
                  "void _user_main() { o_Color0 = v_Col; }\n");
    ASSERT_EQ(dev_->CreateVertexBuffer(64 * 1024, gfx::UsageDynamic | gfx::UsageWriteOnly, gfx::Pool::Default, &vb_),
              gfx::Result::Ok);
  }
  void ReleaseDevice() {
    for (gfx::Resource* r : owned_) r->Release();
    owned_.clear();
    if (vb_) vb_->Release();
    if (colorLayout_) colorLayout_->Release();
    vb_ = nullptr;
    colorLayout_ = nullptr;
    if (dev_) {
      uint32_t left = dev_->Release();
      EXPECT_EQ(left, 0u) << "test left objects alive";
    }
    dev_ = nullptr;
  }
  gfx::Program* MakeProgram(gfx::Stage st, const std::string& body, const char* out = "o_Color0") {
    std::string src = gfx::StageProlog(st) + body + gfx::StageEpilog(st, out);
    gfx::Program* p = nullptr;
    std::string log;
    EXPECT_EQ(dev_->CreateProgram(st, src.c_str(), &p, &log), gfx::Result::Ok) << log << "\n" << src;
    if (p) owned_.push_back(p);
    return p;
  }
  gfx::Program* Vs(const std::string& body) { return MakeProgram(gfx::Stage::Vertex, body); }
  gfx::Program* Fs(const std::string& body, const char* out = "o_Color0") { return MakeProgram(gfx::Stage::Fragment, body, out); }
  template <class T> T* Own(T* r) { owned_.push_back(r); return r; }

  // Draws triangles from clip-space coloured vertices with the colour programs (unless others are set).
  void DrawColor(const std::vector<ColorVertex>& v, gfx::Prim prim = gfx::Prim::TriangleList, bool setPrograms = true) {
    void* p = nullptr;
    ASSERT_EQ(vb_->Lock(0, uint32_t(v.size() * sizeof(ColorVertex)), &p, gfx::LockDiscard), gfx::Result::Ok);
    std::memcpy(p, v.data(), v.size() * sizeof(ColorVertex));
    vb_->Unlock();
    if (setPrograms) {
      dev_->SetVertexProgram(colorVs_);
      dev_->SetFragmentProgram(colorFs_);
    }
    dev_->SetVertexLayout(colorLayout_);
    dev_->SetStream(0, vb_, 0, sizeof(ColorVertex));
    uint32_t n = uint32_t(v.size());
    uint32_t prims = prim == gfx::Prim::TriangleList ? n / 3 : prim == gfx::Prim::LineList ? n / 2 : n - 2;
    ASSERT_EQ(dev_->DrawPrimitive(prim, 0, prims), gfx::Result::Ok);
  }
  // Axis-aligned quad in clip space (x0,y0 top-left in D3D clip terms: y up), clockwise on screen.
  static std::vector<ColorVertex> Quad(float x0, float y0, float x1, float y1, float z, uint32_t c) {
    return {{x0, y0, z, 1, c}, {x1, y0, z, 1, c}, {x1, y1, z, 1, c}, {x0, y0, z, 1, c}, {x1, y1, z, 1, c}, {x0, y1, z, 1, c}};
  }
  // Reads a 32-bit render target as A8R8G8B8 words (row 0 = top).
  std::vector<uint32_t> Read(gfx::Surface* rt) { return ReadSurface(dev_, rt); }
  std::vector<uint32_t> ReadBack() { return Read(dev_->BackBuffer()); }
  // Runs work on another thread (a loading thread) while this, the render thread, drains the device's jobs.
  template <class F> void OffThread(F work) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      work();
      done = true;
    });
    while (!done) {
      dev_->DrainJobs();
      std::this_thread::yield();
    }
    t.join();
    dev_->DrainJobs();
  }

  gfx::System* system_ = nullptr;
  gfx::HeadlessBackend* backend_ = nullptr;
  gfx::Device* dev_ = nullptr;
  gfx::VertexLayout* colorLayout_ = nullptr;
  gfx::Program* colorVs_ = nullptr;
  gfx::Program* colorFs_ = nullptr;
  gfx::VertexBuffer* vb_ = nullptr;
  std::vector<gfx::Resource*> owned_;
  uint32_t glErrors_ = 0;
};

inline uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

}  // namespace gfxtest
