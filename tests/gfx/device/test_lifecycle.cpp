// Device life: reset rules, fault injection, live objects, threads and the job queue, state blocks, gamma,
// surface saving and window capture.
#include "gfx/gfx_test_util.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <thread>

using namespace gfx;
using gfxtest::DeviceTest;
using gfxtest::Rgb;

namespace {

// The layer's contract is its public header: it gives no GL names and no way into the device's internals.
template <class T> concept GivesGlName = requires(T& t) { t.glName(); };
template <class T> concept GivesImpl = requires(T& t) { t.impl(); };
// A concept is simply false when its expression does not compile, so giving one of these classes a
// public glName() or impl() later stops the build here rather than failing a test at run time.
static_assert(!GivesGlName<Texture> && !GivesGlName<VertexBuffer> && !GivesGlName<IndexBuffer> && !GivesGlName<Program>);
static_assert(!GivesImpl<Device>);

// Adds nothing to the fixture. It gives these tests their own suite name, while dev_, system_,
// backend_, vb_ and the colour programs come from DeviceTest.
class GfxLifecycle : public DeviceTest {};

// T13 (layer half): Reset refuses while a default-pool object lives, and names it.
TEST_F(GfxLifecycle, ResetRefusesWhileDefaultPoolObjectsLive) {
  // The sink collects the layer's log text so the test can check which object a refused Reset
  // names. It is a local, which is why it is unhooked again with SetLogSink(nullptr) before the
  // test ends.
  gfxtest::CaptureSink sink;
  SetLogSink(&sink);
  VertexBuffer* dyn = nullptr;
  ASSERT_EQ(dev_->CreateVertexBuffer(256, UsageDynamic, Pool::Default, &dyn), Result::Ok);
  dyn->SetDebugName("canvas batch");
  Texture* managed = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &managed), Result::Ok);
  Texture* stored = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Default, &stored), Result::Ok);
  stored->SetDebugName("stored texture");
  PresentParams pp;
  pp.width = 32;
  pp.height = 16;
  // the fixture's own dynamic buffer lives in the default pool too
  vb_->Release();
  vb_ = nullptr;
  // Two default-pool objects are alive at this point, the dynamic buffer and the plain texture.
  // They are released one at a time below, so each has to be enough on its own to make Reset
  // refuse.
  EXPECT_EQ(dev_->Reset(pp, nullptr), Result::InvalidCall);
  EXPECT_TRUE(sink.Contains("'canvas batch' is still alive"));
  dyn->Release();
  EXPECT_EQ(dev_->Reset(pp, nullptr), Result::InvalidCall) << "the plain device keeps no default-pool object";
  EXPECT_TRUE(sink.Contains("'stored texture' is still alive"));
  stored->Release();
  EXPECT_EQ(dev_->Reset(pp, nullptr), Result::Ok);
  // The back buffer and the viewport both take the new 32x16 size, so a successful Reset also
  // replaces the viewport that was set for the old size.
  EXPECT_EQ(dev_->BackBuffer()->width(), 32u);
  EXPECT_EQ(dev_->GetViewport().h, 16u);
  // The fault is a count that Reset uses up: with 1, the next call fails and the one after it
  // works. Fail also keeps the injected failure apart from InvalidCall, the answer for objects
  // still alive.
  dev_->faults().failReset = 1;
  EXPECT_EQ(dev_->Reset(pp, nullptr), Result::Fail);
  EXPECT_EQ(dev_->Reset(pp, nullptr), Result::Ok);
  EXPECT_EQ(dev_->LiveObjectCount(Pool::Managed), 4u) << "managed texture, layout and two programs survive";
  managed->Release();
  SetLogSink(nullptr);
}

// The extended device keeps its static default-pool textures and buffers (the stored resources of that path,
// loaded through system-memory staging) across a reset, content included; dynamic objects and render targets
// must still be released first.
TEST_F(GfxLifecycle, ExtendedResetKeepsStaticDefaultPoolObjects) {
  // The fixture's device has to go before the extended one can be made, because a second device is
  // refused while one exists.
  ReleaseDevice();
  CreateDevice(true);
  ASSERT_TRUE(dev_->Extended());
  gfxtest::CaptureSink sink;
  SetLogSink(&sink);
  Texture* staging = nullptr;
  Texture* stored = nullptr;
  ASSERT_EQ(dev_->CreateTexture(2, 2, 1, UsageDynamic, Format::A8R8G8B8, Pool::SystemMem, &staging), Result::Ok);
  ASSERT_EQ(dev_->CreateTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Default, &stored), Result::Ok);
  // Own hands the object to the fixture for release and returns the same pointer, which is why the
  // name can be set in the same statement.
  Own(stored)->SetDebugName("stored texture");
  LockedRect lr;
  ASSERT_EQ(staging->LockRect(0, 0, &lr, nullptr, 0), Result::Ok);
  // Rows start lr.pitch bytes apart, so the row address is worked out in bytes first and only then
  // treated as 32-bit texels.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = 0xFF336699;
  staging->UnlockRect(0, 0);
  ASSERT_EQ(dev_->UpdateTexture(staging, stored), Result::Ok);
  staging->Release();
  VertexBuffer* mesh = nullptr;
  // Neither UsageDynamic nor UsageRenderTarget is given, which makes this a static default-pool
  // buffer, the kind that an extended reset lets live.
  ASSERT_EQ(dev_->CreateVertexBuffer(6 * sizeof(gfxtest::ColorVertex), UsageWriteOnly, Pool::Default, &mesh), Result::Ok);
  Own(mesh)->SetDebugName("stored mesh");
  void* p = nullptr;
  ASSERT_EQ(mesh->Lock(0, 0, &p, 0), Result::Ok);
  auto q = Quad(-1, 1, 1, -1, 0, 0xFFFFFFFF);
  std::memcpy(p, q.data(), q.size() * sizeof(q[0]));
  mesh->Unlock();
  Texture* target = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, UsageRenderTarget, Format::A8R8G8B8, Pool::Default, &target), Result::Ok);
  target->SetDebugName("light buffer");
  vb_->Release();   // the fixture's dynamic buffer
  vb_ = nullptr;
  PresentParams pp;
  pp.width = pp.height = 32;
  // The render target is the one object left that blocks the reset, as the fixture's dynamic
  // buffer is already gone.
  EXPECT_EQ(dev_->Reset(pp, nullptr), Result::InvalidCall);
  EXPECT_TRUE(sink.Contains("'light buffer' is still alive"));
  // Both static objects have "stored" in their debug names, so this one check shows that neither
  // the texture nor the mesh was reported as blocking.
  EXPECT_FALSE(sink.Contains("stored"));
  target->Release();
  ASSERT_EQ(dev_->Reset(pp, nullptr), Result::Ok);
  SetLogSink(nullptr);
  // The draw needs both survivors: the mesh must still cover the screen, and the fragment program
  // ignores the white vertex colour and shows texel (1,1) of the texture. Losing either content
  // changes the pixel read below.
  dev_->SetVertexProgram(colorVs_);
  dev_->SetFragmentProgram(Fs("layout(binding = 0) uniform sampler2D s; layout(location = 0) out vec4 o_Color0;\n"
                              "void _user_main() { o_Color0 = texelFetch(s, ivec2(1), 0); }\n"));
  dev_->SetTexture(0, stored);
  dev_->SetVertexLayout(colorLayout_);
  dev_->SetStream(0, mesh, 0, sizeof(gfxtest::ColorVertex));
  dev_->BeginScene();
  ASSERT_EQ(dev_->DrawPrimitive(Prim::TriangleList, 0, 2), Result::Ok);
  dev_->EndScene();
  // Row 16, column 16 of the 32-pixel-wide back buffer, near its centre and well inside the
  // full-screen quad.
  EXPECT_EQ(ReadBack()[16 * 32 + 16], 0xFF336699u) << "texture and buffer kept their content";
  dev_->SetTexture(0, nullptr);
}

// Objects created on another thread and released on the render thread before its next drain: the queued jobs
// that refer to them run first (a depth-stencil surface made off the render thread works as well).
TEST_F(GfxLifecycle, ReleaseOnRenderThreadRunsQueuedJobsFirst) {
  // Taken before anything is created, so the comparison at the end shows that all three objects
  // are really gone and not merely released by the test.
  uint32_t before = dev_->LiveObjectCount();
  Texture* tex = nullptr;
  Program* prog = nullptr;
  Surface* depth = nullptr;
  // a program answers its compile at once: the loading thread waits for the render thread
  OffThread([&] {
    // CreateProgram is given the complete source, so the stage's prolog and epilog are put around
    // the body by hand.
    std::string src = StageProlog(Stage::Fragment) + "layout(location = 0) out vec4 o_Color0; void _user_main() { o_Color0 = vec4(1.0); }\n" +
                      StageEpilog(Stage::Fragment);
    ASSERT_EQ(dev_->CreateProgram(Stage::Fragment, src.c_str(), &prog, nullptr), Result::Ok);
  });
  // The render thread blocks in join() and serves no jobs meanwhile. Calls placed in this lambda
  // must therefore not wait for the render thread, or both threads would hang; a program compile
  // does wait, which is why it is made through OffThread above.
  std::thread loader([&] {
    ASSERT_EQ(dev_->CreateTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, &tex), Result::Ok);
    LockedRect lr;
    ASSERT_EQ(tex->LockRect(0, 0, &lr, nullptr, 0), Result::Ok);
    // The 2x2 level has four texels of 4 bytes, written as one run of 16 bytes.
    std::memset(lr.bits, 0xFF, 16);
    ASSERT_EQ(tex->UnlockRect(0, 0), Result::Ok);
    ASSERT_EQ(dev_->CreateDepthStencil(64, 64, Format::D24S8, &depth), Result::Ok);
  });
  loader.join();
  ASSERT_TRUE(tex && prog && depth);
  // Released before any DrainJobs call, so jobs queued by the loading thread may still refer to
  // these two objects. They have to run before the objects are destroyed.
  tex->Release();
  prog->Release();
  dev_->SetDepthStencil(depth);
  dev_->BeginScene();
  dev_->Clear(ClearColor | ClearDepth | ClearStencil, 0xFF000000, 0.25f, 7);
  // The quad lies at depth 0.5 and the surface was cleared to 0.25, so the depth test rejects it
  // and the pixel stays black. White would mean that the clear never reached this depth surface.
  DrawColor(Quad(-1, 1, 1, -1, 0.5f, 0xFFFFFFFF));   // behind the cleared depth 0.25
  dev_->EndScene();
  EXPECT_EQ(Rgb(ReadBack()[32 * 64 + 32]), 0u) << "the depth surface made off the render thread holds the clear";
  // The device's own depth surface goes back in place before the test gives up its reference to
  // the one that is bound.
  dev_->SetDepthStencil(dev_->AutoDepthStencil());
  depth->Release();
  // Leftover jobs are run first, so that nothing still queued can hold an object or change the
  // count while it is compared.
  dev_->DrainJobs();
  EXPECT_EQ(dev_->LiveObjectCount(), before);
}

// Client size 0 means the window's client area; a resize of the fake window queues WM_SIZE.
TEST_F(GfxLifecycle, ResetTakesClientSize) {
  vb_->Release();
  vb_ = nullptr;
  backend_->UserResize(48, 24);
  // The whole queue is read, not just its first message, since other messages may stand before the
  // resize. The size arrives packed in lparam, width 48 and height 24.
  WindowMessage m{};
  bool sawSize = false;
  while (backend_->PollMessage(&m))
    if (m.message == kMsgSize) {
      sawSize = true;
      EXPECT_EQ(m.lparam, MakeLParam(48, 24));
    }
  EXPECT_TRUE(sawSize);
  PresentParams pp;
  ASSERT_EQ(dev_->Reset(pp, nullptr), Result::Ok);
  EXPECT_EQ(dev_->BackBuffer()->width(), 48u);
  EXPECT_EQ(dev_->BackBuffer()->height(), 24u);
  // The window goes back to 64x64 and the messages this causes are thrown away, so neither the
  // small size nor a pending resize stays behind in the backend.
  backend_->UserResize(64, 64);
  while (backend_->PollMessage(&m)) {}
}

// Walks a device through refusal, forced status and shutdown by hand. The test itself gives back
// what the fixture holds, clearing each pointer or list as it goes, so that the number returned by
// Release counts the kept texture alone.
TEST_F(GfxLifecycle, FaultInjectionAndRelease) {
  // the device of the fixture exists: a second one is refused
  Device* second = nullptr;
  EXPECT_EQ(system_->CreateDevice(0, PresentParams(), nullptr, &second), Result::InvalidCall);
  dev_->faults().forcedStatus = DeviceStatus::NotReset;
  // Each CheckStatus uses up one of the two forced answers: the first and second report NotReset
  // and the third is Ok again.
  dev_->faults().forcedStatusFrames = 2;
  EXPECT_EQ(dev_->CheckStatus(), DeviceStatus::NotReset);
  EXPECT_EQ(dev_->CheckStatus(), DeviceStatus::NotReset);
  EXPECT_EQ(dev_->CheckStatus(), DeviceStatus::Ok);
  // release with an object still held: the count is answered and the object stays safe to release later
  Texture* kept = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &kept), Result::Ok);
  // The fixture's references have to go before the device does, otherwise they would be counted
  // together with the kept texture. The list is then emptied because its pointers are no longer
  // owned.
  for (Resource* r : owned_) r->Release();
  owned_.clear();
  vb_->Release();
  vb_ = nullptr;
  colorLayout_->Release();
  colorLayout_ = nullptr;
  // Device::Release answers with the number of objects still held, here 1 for the kept texture,
  // and not with a reference count of its own.
  EXPECT_EQ(dev_->Release(), 1u);
  dev_ = nullptr;
  // The texture outlives its device. Its last reference is given back here and the count reaches
  // 0, although the device is already released.
  EXPECT_EQ(kept->Release(), 0u);
  // injected creation failures: the next two fail, the third works
  system_->faults().failCreateDevice = 2;
  Device* d = nullptr;
  EXPECT_EQ(system_->CreateDevice(0, PresentParams(), nullptr, &d), Result::Fail);
  EXPECT_EQ(system_->CreateDevice(0, PresentParams(), nullptr, &d), Result::Fail);
  ASSERT_EQ(system_->CreateDevice(0, PresentParams(), nullptr, &d), Result::Ok);
  // The new device starts from zero, so nothing of the earlier device, including the texture that
  // outlived it, enters its count.
  EXPECT_EQ(d->LiveObjectCount(), 0u);
  EXPECT_EQ(d->Release(), 0u);
}

// Checks what the system reports about its adapter, formats and modes, and then that values forced
// through its faults are used both in its own answers and in the device's argument checks.
TEST_F(GfxLifecycle, AdapterInfoCapsAndFormats) {
  AdapterInfo info = system_->Identifier(0);
  EXPECT_NE(std::string(info.description), "");
  EXPECT_GT(info.driverVersion[0], 0);
  Caps caps = system_->GetCaps(0);
  EXPECT_EQ(caps.maxRenderTargets, 4u);
  EXPECT_EQ(caps.psMajor, 3u);
  EXPECT_TRUE(system_->CheckFormat(0, Format::A8R8G8B8, UsageNone, false));
  EXPECT_TRUE(system_->CheckFormat(0, Format::A16B16G16R16F, UsageNone, true));
  EXPECT_TRUE(system_->CheckFormat(0, Format::R32F, UsageRenderTarget, false));
  EXPECT_TRUE(system_->CheckFormat(0, Format::D24X8, UsageDepthStencil, false));
  EXPECT_FALSE(system_->CheckFormat(0, Format::P8, UsageNone, false));
  EXPECT_GT(system_->ModeCount(0, Format::X8R8G8B8), 4u);
  EXPECT_EQ(system_->Mode(0, Format::X8R8G8B8, 0).width, 640u);
  system_->faults().availableTextureMemMB = 100;
  EXPECT_EQ(system_->AvailableTextureMemMB(), 100u);
  system_->faults().availableTextureMemMB = -1;
  system_->faults().overrideCaps = true;
  // The real caps are copied first and one field is changed, so the lower target count is the
  // single difference the device sees.
  system_->faults().caps = caps;
  system_->faults().caps.maxRenderTargets = 3;
  Texture* t = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, UsageRenderTarget, Format::A8R8G8B8, Pool::Default, &t), Result::Ok);
  Own(t);
  // With three render targets the valid indices are 0 to 2, so index 3 is refused. Under the real
  // caps of four it would be the last valid one, and the texture itself is a proper render target.
  EXPECT_EQ(dev_->SetRenderTarget(3, t->level(0, 0)), Result::InvalidCall);
  // The override belongs to system_ and not to the device, so it would stay in force for later
  // caps queries if it were left on.
  system_->faults().overrideCaps = false;
}

// Creation, lock and unlock from another thread go through CPU storage and the job queue; the render thread
// realises them before its next GL work.
TEST_F(GfxLifecycle, OffThreadCreationAndUploadGoThroughTheJobQueue) {
  Texture* tex = nullptr;
  VertexBuffer* vb = nullptr;
  std::thread loader([&] {
    ASSERT_EQ(dev_->CreateTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, &tex), Result::Ok);
    LockedRect lr;
    ASSERT_EQ(tex->LockRect(0, 0, &lr, nullptr, 0), Result::Ok);
    for (int i = 0; i < 4; ++i) static_cast<uint32_t*>(lr.bits)[i] = 0xFF00FF00;
    ASSERT_EQ(tex->UnlockRect(0, 0), Result::Ok);
    ASSERT_EQ(dev_->CreateVertexBuffer(6 * sizeof(gfxtest::ColorVertex), 0, Pool::Managed, &vb), Result::Ok);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), Result::Ok);
    auto q = Quad(-1, 1, 1, -1, 0, 0xFFFFFFFF);
    std::memcpy(p, q.data(), q.size() * sizeof(q[0]));
    ASSERT_EQ(vb->Unlock(), Result::Ok);
    // Clear is not queued like creation and unlock. Off the render thread it answers InvalidCall
    // at once, so the caller learns that nothing was drawn.
    EXPECT_EQ(dev_->Clear(ClearColor, 0, 1, 0), Result::InvalidCall) << "GL work is refused off the render thread";
  });
  loader.join();
  ASSERT_NE(tex, nullptr);
  // The fixture's list of owned objects is touched only after join(), when the loading thread can
  // no longer run beside it.
  Own(tex);
  Own(vb);
  // Runs the queued creations and uploads, so that the texture and the buffer exist in GL with
  // their content before the draw.
  dev_->DrainJobs();
  gfx::Program* fs = Fs("layout(binding = 0) uniform sampler2D s; layout(location = 0) out vec4 o_Color0;\n"
                        "void _user_main() { o_Color0 = texelFetch(s, ivec2(0), 0); }\n");
  dev_->SetVertexProgram(colorVs_);
  dev_->SetFragmentProgram(fs);
  dev_->SetTexture(0, tex);
  dev_->SetVertexLayout(colorLayout_);
  dev_->SetStream(0, vb, 0, sizeof(gfxtest::ColorVertex));
  dev_->BeginScene();
  ASSERT_EQ(dev_->DrawPrimitive(Prim::TriangleList, 0, 2), Result::Ok);
  dev_->EndScene();
  // The loaded buffer decides whether the centre pixel is covered and the loaded texture gives its
  // colour. Green therefore needs both uploads: the vertices are white and the program ignores
  // them.
  EXPECT_EQ(ReadBack()[32 * 64 + 32], 0xFF00FF00u);
  dev_->SetTexture(0, nullptr);
}

// The tests' context is a debug context: a GL error is counted, logged as an error and its text kept (every test
// fails on one).
TEST_F(GfxLifecycle, DebugContextCountsGlErrors) {
  gfxtest::CaptureSink sink;
  SetLogSink(&sink);
  uint32_t before = system_->GlErrorCount();
  // Called straight into GL, past the layer, so the layer can learn of the error only through the
  // debug context's report.
  glEnable(0x1234);   // not a capability: GL_INVALID_ENUM
  // GL keeps an error flag until it is read. Reading it here stops this deliberate error from
  // turning up in a later glGetError call.
  glGetError();
  SetLogSink(nullptr);
  EXPECT_EQ(system_->GlErrorCount(), before + 1);
  EXPECT_NE(system_->LastGlError(), "");
  EXPECT_TRUE(sink.Contains("gfx::GL|90|"));
  glErrors_ = system_->GlErrorCount();   // that one was made on purpose
}

// Caps are read once from the context and are the same on every thread: a texture as large as the render thread
// may create is accepted from a loading thread too.
TEST_F(GfxLifecycle, CapsAreTheSameOnEveryThread) {
  Caps here = system_->GetCaps(0);
  // The texture made below is 8192 wide, so the test only makes sense on a context that allows
  // this size.
  ASSERT_GE(here.maxTextureWidth, 8192u);
  Caps there{};
  AdapterInfo info{};
  Texture* big = nullptr;
  // Starts as Fail, so a creation call that was never reached cannot pass for a success.
  Result made = Result::Fail;
  OffThread([&] {
    there = system_->GetCaps(0);
    info = system_->Identifier(0);
    made = dev_->CreateTexture(8192, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &big);
  });
  EXPECT_EQ(there.maxTextureWidth, here.maxTextureWidth);
  EXPECT_EQ(there.maxTextureHeight, here.maxTextureHeight);
  EXPECT_EQ(there.maxRenderTargets, here.maxRenderTargets);
  EXPECT_EQ(std::string(info.description), std::string(system_->Identifier(0).description));
  EXPECT_EQ(made, Result::Ok);
  if (big) Own(big);
}

// The calls a loading thread makes that need the GL context go through the job queue and answer with their real
// result: copies, render-target read-back, read-only locks, queries and program compiles (a failure included).
TEST_F(GfxLifecycle, LoadingThreadCallsAnswerWithTheirResults) {
  Texture* rt = nullptr;
  ASSERT_EQ(dev_->CreateTexture(2, 2, 1, UsageRenderTarget, Format::A8R8G8B8, Pool::Default, &rt), Result::Ok);
  Own(rt);
  // The target's texels come from a clear and not from a lock, so the loading thread can get this
  // colour only through a real read-back from GL.
  dev_->SetRenderTarget(0, rt->level(0, 0));
  dev_->SetDepthStencil(nullptr);
  dev_->Clear(ClearColor, 0xFF123456, 1, 0);
  // The back buffer and its depth surface are bound again before the loading thread starts, and
  // the draws at the end of the test go to them.
  dev_->SetRenderTarget(0, dev_->BackBuffer());
  dev_->SetDepthStencil(dev_->AutoDepthStencil());
  Texture* managed = nullptr;
  ASSERT_EQ(dev_->CreateTexture(2, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, &managed), Result::Ok);
  Own(managed);
  LockedRect lr;
  ASSERT_EQ(managed->LockRect(0, 0, &lr, nullptr, 0), Result::Ok);
  static_cast<uint32_t*>(lr.bits)[0] = 0xFF0000FF;
  static_cast<uint32_t*>(lr.bits)[1] = 0xFF00FF00;
  managed->UnlockRect(0, 0);
  VertexBuffer* readable = nullptr;
  ASSERT_EQ(dev_->CreateVertexBuffer(16, 0, Pool::Managed, &readable), Result::Ok);
  Own(readable);
  void* p = nullptr;
  ASSERT_EQ(readable->Lock(0, 0, &p, 0), Result::Ok);
  const uint32_t words[4] = {1, 2, 3, 4};
  std::memcpy(p, words, 16);
  readable->Unlock();
  // One destination for each copy call. If UpdateTexture and UpdateSurface shared one, the second
  // copy could hide a failure of the first.
  Texture* copied[2] = {};
  for (Texture*& t : copied) {
    ASSERT_EQ(dev_->CreateTexture(2, 1, 1, 0, Format::A8R8G8B8, Pool::Default, &t), Result::Ok);
    Own(t);
  }
  // Each Result starts as the opposite of what the checks below expect: Fail where Ok is wanted,
  // and Ok for the program that must fail to compile. A step that is skipped therefore shows up as
  // a failed check.
  struct {
    Result updateTexture = Result::Fail, updateSurface = Result::Fail, targetData = Result::Fail;
    Result textureLock = Result::Fail, bufferLock = Result::Fail;
    Result query = Result::Fail, issue = Result::Fail, data = Result::Fail;
    Result badProgram = Result::Ok, goodProgram = Result::Fail;
    uint32_t targetTexel = 0, textureTexel = 0, bufferWord = 0;
    std::string badLog;
    Program* bad = nullptr;
  } r;
  // An ASSERT in here leaves only the lambda, so the checks after it still run on whatever was
  // recorded so far. OffThread is needed instead of a plain thread and join because these calls
  // wait for the render thread to answer.
  OffThread([&] {
    Texture* staging = nullptr;
    ASSERT_EQ(dev_->CreateTexture(2, 1, 1, UsageDynamic, Format::A8R8G8B8, Pool::SystemMem, &staging), Result::Ok);
    LockedRect l;
    ASSERT_EQ(staging->LockRect(0, 0, &l, nullptr, 0), Result::Ok);
    static_cast<uint32_t*>(l.bits)[0] = 0xFFFF0000;
    static_cast<uint32_t*>(l.bits)[1] = 0xFFFFFFFF;
    staging->UnlockRect(0, 0);
    r.updateTexture = dev_->UpdateTexture(staging, copied[0]);
    r.updateSurface = dev_->UpdateSurface(staging->level(0, 0), nullptr, copied[1]->level(0, 0), nullptr);
    staging->Release();
    Surface* sys = nullptr;
    ASSERT_EQ(dev_->CreateOffscreenSurface(2, 2, Format::A8R8G8B8, Pool::SystemMem, &sys), Result::Ok);
    r.targetData = dev_->GetRenderTargetData(rt->level(0, 0), sys);
    if (sys->LockRect(&l, nullptr, LockReadOnly) == Result::Ok) {
      // Index 3 is the last of the 2x2 texels, row 1 and column 1, so the read-back must have
      // reached beyond the first row.
      r.targetTexel = static_cast<uint32_t*>(l.bits)[3];
      sys->UnlockRect();
    }
    sys->Release();
    // The texture is locked again for reading, and texel 1 must still be the green that the render
    // thread wrote there before the lambda started.
    r.textureLock = managed->LockRect(0, 0, &l, nullptr, LockReadOnly);
    if (r.textureLock == Result::Ok) {
      r.textureTexel = static_cast<uint32_t*>(l.bits)[1];
      managed->UnlockRect(0, 0);
    }
    void* bytes = nullptr;
    r.bufferLock = readable->Lock(0, 0, &bytes, LockReadOnly);
    if (r.bufferLock == Result::Ok) {
      // Word 2 of the stored sequence 1, 2, 3, 4, so the expected value is 3.
      r.bufferWord = static_cast<uint32_t*>(bytes)[2];
      readable->Unlock();
    }
    Query* q = nullptr;
    r.query = dev_->CreateQuery(QueryKind::Event, &q);
    if (q) {
      r.issue = q->Issue(false);
      uint32_t done = 0;
      // WasStillDrawing is the start value that lets the loop run. The limit of 1000 polls makes
      // an event that never completes end as a failed check and not as a hang.
      r.data = Result::WasStillDrawing;
      for (int i = 0; i < 1000 && r.data == Result::WasStillDrawing; ++i) r.data = q->GetData(&done, 4, QueryFlush);
      q->Release();
    }
    // A failed compile must leave the program pointer null and put the compiler's message into the
    // log, both of which are checked below.
    r.badProgram = dev_->CreateProgram(Stage::Fragment, "this is not GLSL", &r.bad, &r.badLog);
    std::string src = StageProlog(Stage::Fragment) + "layout(location = 0) out vec4 o_Color0; void _user_main() { o_Color0 = vec4(1.0); }\n" +
                      StageEpilog(Stage::Fragment);
    Program* good = nullptr;
    r.goodProgram = dev_->CreateProgram(Stage::Fragment, src.c_str(), &good, nullptr);
    if (good) good->Release();
  });
  EXPECT_EQ(r.updateTexture, Result::Ok);
  EXPECT_EQ(r.updateSurface, Result::Ok);
  EXPECT_EQ(r.targetData, Result::Ok);
  EXPECT_EQ(r.targetTexel, 0xFF123456u) << "the render target's content";
  EXPECT_EQ(r.textureLock, Result::Ok);
  EXPECT_EQ(r.textureTexel, 0xFF00FF00u);
  EXPECT_EQ(r.bufferLock, Result::Ok);
  EXPECT_EQ(r.bufferWord, 3u);
  EXPECT_EQ(r.query, Result::Ok);
  EXPECT_EQ(r.issue, Result::Ok);
  EXPECT_EQ(r.data, Result::Ok) << "the event completes";
  EXPECT_EQ(r.badProgram, Result::Fail) << "a compile failure is the creation's result";
  EXPECT_EQ(r.bad, nullptr);
  EXPECT_NE(r.badLog, "");
  EXPECT_EQ(r.goodProgram, Result::Ok);
  // both copies landed
  Program* fs = Fs("layout(binding = 0) uniform sampler2D s; layout(location = 0) out vec4 o_Color0;\n"
                   "void _user_main() { o_Color0 = texelFetch(s, ivec2(int(gl_FragCoord.x) % 2, 0), 0); }\n");
  // The program picks its texel from the pixel's column, modulo 2: column 0 shows texel 0, red,
  // and column 1 shows texel 1, white. Two neighbouring pixels thus prove that both texels were
  // copied.
  for (Texture* t : copied) {
    dev_->SetTexture(0, t);
    dev_->SetFragmentProgram(fs);
    dev_->SetVertexProgram(colorVs_);
    dev_->BeginScene();
    DrawColor(Quad(-1, 1, 1, -1, 0, 0xFFFFFFFF), Prim::TriangleList, false);
    dev_->EndScene();
    auto px = ReadBack();
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[1], 0xFFFFFFFFu);
  }
  dev_->SetTexture(0, nullptr);
}

// Deleting a texture or a buffer takes its GL name out of the state cache: an object made afterwards under the
// same name (the test driver reuses names) is really bound.
TEST_F(GfxLifecycle, DeletedObjectsLeaveTheStateCache) {
  // The helper returns a pointer, so it uses EXPECT: the ASSERT macros contain a plain return and
  // compile only in functions that return void.
  auto texture = [&](uint32_t argb) {
    Texture* t = nullptr;
    EXPECT_EQ(dev_->CreateTexture(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, &t), Result::Ok);
    LockedRect lr;
    EXPECT_EQ(t->LockRect(0, 0, &lr, nullptr, 0), Result::Ok);
    *static_cast<uint32_t*>(lr.bits) = argb;
    t->UnlockRect(0, 0);
    return t;
  };
  auto buffer = [&](uint32_t argb) {
    VertexBuffer* b = nullptr;
    auto q = Quad(-1, 1, 1, -1, 0, argb);
    EXPECT_EQ(dev_->CreateVertexBuffer(uint32_t(q.size() * sizeof(q[0])), UsageWriteOnly, Pool::Managed, &b), Result::Ok);
    void* p = nullptr;
    EXPECT_EQ(b->Lock(0, 0, &p, 0), Result::Ok);
    std::memcpy(p, q.data(), q.size() * sizeof(q[0]));
    b->Unlock();
    return b;
  };
  Program* sample = Fs("layout(binding = 0) uniform sampler2D s; layout(location = 0) out vec4 o_Color0;\n"
                       "void _user_main() { o_Color0 = texelFetch(s, ivec2(0), 0); }\n");
  // Sets everything for the draw except the texture, which the caller binds to stage 0 beforehand,
  // and returns the centre pixel of the 64x64 back buffer.
  auto draw = [&](Program* fs, VertexBuffer* vb) {
    dev_->SetVertexProgram(colorVs_);
    dev_->SetFragmentProgram(fs);
    dev_->SetVertexLayout(colorLayout_);
    dev_->SetStream(0, vb, 0, sizeof(gfxtest::ColorVertex));
    dev_->BeginScene();
    EXPECT_EQ(dev_->DrawPrimitive(Prim::TriangleList, 0, 2), Result::Ok);
    dev_->EndScene();
    return ReadBack()[32 * 64 + 32];
  };
  VertexBuffer* quad = Own(buffer(0xFFFFFFFF));
  Texture* red = texture(0xFFFF0000);
  dev_->SetTexture(0, red);
  EXPECT_EQ(draw(sample, quad), 0xFFFF0000u);
  // Red is released while it is still the last texture set on stage 0. If green then gets the same
  // GL name, a stale cache entry would make its bind look redundant, and it would be dropped.
  red->Release();
  Texture* green = Own(texture(0xFF00FF00));
  dev_->SetTexture(0, green);
  EXPECT_EQ(draw(sample, quad), 0xFF00FF00u) << "the new texture is sampled";
  dev_->SetTexture(0, nullptr);
  VertexBuffer* first = buffer(0xFFFF0000);
  EXPECT_EQ(draw(colorFs_, first), 0xFFFF0000u);
  // The same for a stream: no other buffer is set in between. The second buffer has the same size
  // and layout but blue vertices, so drawing with a stale binding could not give the expected
  // colour.
  first->Release();
  VertexBuffer* second = Own(buffer(0xFF0000FF));
  EXPECT_EQ(draw(colorFs_, second), 0xFF0000FFu) << "the new buffer is drawn";
}

// The block takes the device's state when it is constructed and writes it back in Apply, so the
// old values must be set before it and the new ones after it.
TEST_F(GfxLifecycle, StateBlockRestoresEverything) {
  dev_->SetRenderState(RS::AlphaBlendEnable, 0);
  dev_->SetSamplerState(3, SS::AddressU, AddressClamp);
  float c[4] = {1, 2, 3, 4};
  dev_->SetVertexConstantsF(7, c, 1);
  StateBlock sb(dev_);
  dev_->SetRenderState(RS::AlphaBlendEnable, 1);
  dev_->SetSamplerState(3, SS::AddressU, AddressWrap);
  float d[4] = {9, 9, 9, 9};
  dev_->SetVertexConstantsF(7, d, 1);
  dev_->SetViewport({1, 1, 2, 2, 0, 1});
  sb.Apply();
  EXPECT_EQ(dev_->GetRenderState(RS::AlphaBlendEnable), 0u);
  EXPECT_EQ(dev_->GetSamplerState(3, SS::AddressU), uint32_t(AddressClamp));
  // Register 7 starts at float 28, so this is its third component: 3 from the saved vector, where
  // the later one had 9.
  EXPECT_EQ(dev_->VertexConstants()[7 * 4 + 2], 3.0f);
  // The test set no viewport before the block was made, so the width that returns is the fixture's
  // 64 and not the 2 set afterwards.
  EXPECT_EQ(dev_->GetViewport().w, 64u);
}

// The state cache drops GL calls that would set values GL already has.
TEST_F(GfxLifecycle, StateCacheRemovesRedundantCalls) {
  auto q = Quad(-1, 1, 1, -1, 0, 0xFFFFFFFF);
  dev_->BeginScene();
  // This first draw sends the outstanding state to GL. The statistics are reset after it, so the
  // ten draws that follow are measured with nothing left to change.
  DrawColor(q);
  dev_->ResetStats();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(dev_->DrawPrimitive(Prim::TriangleList, 0, 2), Result::Ok);
  Stats cached = dev_->stats();
  // With the cache off the same ten draws send their state again each time. The check for more
  // than 100 redundant calls below means over ten for each draw.
  dev_->SetStateCacheEnabled(false);
  dev_->ResetStats();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(dev_->DrawPrimitive(Prim::TriangleList, 0, 2), Result::Ok);
  Stats uncached = dev_->stats();
  dev_->SetStateCacheEnabled(true);
  dev_->EndScene();
  EXPECT_EQ(cached.glCalls, 10u) << "only the draws";
  EXPECT_EQ(cached.glRedundantCalls, 0u);
  // constants: identical registers upload nothing, a change uploads once
  float c[4] = {1, 2, 3, 4};
  dev_->BeginScene();
  dev_->SetVertexConstantsF(5, c, 1);
  // Brings register 5 into GL before the statistics are reset, so that setting the same values
  // again really is a repeat.
  dev_->DrawPrimitive(Prim::TriangleList, 0, 2);
  dev_->ResetStats();
  dev_->SetVertexConstantsF(5, c, 1);
  dev_->DrawPrimitive(Prim::TriangleList, 0, 2);
  EXPECT_EQ(dev_->stats().glCalls, 1u) << "the same constants again: no upload";
  c[0] = 9;
  dev_->SetVertexConstantsF(5, c, 1);
  dev_->DrawPrimitive(Prim::TriangleList, 0, 2);
  // The statistics are not reset after the previous check, so the 3 is made up of the earlier
  // draw, one upload for the changed register and the new draw.
  EXPECT_EQ(dev_->stats().glCalls, 3u) << "one upload and the draw";
  dev_->EndScene();
  EXPECT_GT(uncached.glRedundantCalls, 100u);
  EXPECT_EQ(cached.draws, 10u);
}

// The outside change counters take what changed, as it changes: a program or texture set again counts
// nothing, constants count their registers, a state block that puts things back counts those too.
TEST_F(GfxLifecycle, ChangeCountersFollowStateChanges) {
  int32_t counters[kChangeCounterCount] = {};
  // The device writes into this local array from now on, so it has to be detached with
  // SetChangeCounters(nullptr) before the array goes out of scope.
  dev_->SetChangeCounters(counters);
  Texture* a = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &a), Result::Ok);
  Own(a);
  Texture* target = nullptr;
  ASSERT_EQ(dev_->CreateTexture(8, 8, 1, UsageRenderTarget, Format::A8R8G8B8, Pool::Default, &target), Result::Ok);
  Own(target);
  Surface* surface = target->level(0, 0);
  Surface* back = dev_->BackBuffer();

  // Made before the changes and with the counters already attached, so the expected numbers also
  // show that taking a state block counts nothing.
  StateBlock sb(dev_);
  dev_->SetVertexProgram(colorVs_);
  dev_->SetVertexProgram(colorVs_);
  dev_->SetFragmentProgram(colorFs_);
  float c[12] = {};
  dev_->SetVertexConstantsF(0, c, 3);
  dev_->SetFragmentConstantsF(4, c, 2);
  dev_->SetTexture(0, a);
  dev_->SetTexture(0, a);
  dev_->SetRenderTarget(0, surface);
  // The 3 and the 2 are the register counts of the two constant calls. The ones stand for the two
  // programs, the texture and the render target; the vertex program and the texture were each set
  // twice and still count once.
  const int32_t expected[kChangeCounterCount] = {1, 1, 3, 1, 2, 1};
  for (int i = 0; i < int(kChangeCounterCount); ++i) EXPECT_EQ(counters[i], expected[i]) << i;
  sb.Apply();
  // Putting the old target and the old texture back are changes as well, so both counters go from
  // 1 to 2.
  EXPECT_EQ(counters[kChangeRenderTargets], 2);
  EXPECT_EQ(counters[kChangeTextures], 2);
  EXPECT_EQ(dev_->GetRenderTarget(0), back);
  dev_->SetChangeCounters(nullptr);
  dev_->SetTexture(0, nullptr);
  EXPECT_EQ(counters[kChangeTextures], 2);
}

// T14: gamma applies to what the window shows only while full screen; entry 128 of gamma 1.0 is 32768.
TEST_F(GfxLifecycle, GammaOnlyInFullScreen) {
  uint16_t ramp[256];
  // Entry i is the square root of i/256 on a 16-bit scale, rounded. For i = 64 this is 0.5 * 65535
  // + 0.5 = 32768, which brightens a 0x40 grey visibly; an identity ramp could not show whether
  // gamma was applied.
  for (int i = 0; i < 256; ++i) {
    double v = std::pow(i * 0.00390625, 0.5) * 65535.0 + 0.5;
    ramp[i] = uint16_t(std::min(65535.0, v));
  }
  dev_->SetGammaRamp(ramp, ramp, ramp);
  dev_->Clear(ClearColor, 0xFF404040, 1, 0);
  dev_->Present();
  EXPECT_EQ(Rgb(Read(dev_->FrontTexture()->level(0, 0))[0]), 0x404040u) << "windowed: stored, not applied";
  vb_->Release();
  vb_ = nullptr;
  PresentParams pp;
  pp.width = 64;
  pp.height = 64;
  // The ramp set while windowed is not set again after this switch, so it must also survive the
  // reset to take effect in full screen.
  pp.windowed = false;
  pp.format = Format::X8R8G8B8;
  DisplayMode mode{64, 64, 60, Format::X8R8G8B8, true};
  ASSERT_EQ(dev_->Reset(pp, &mode), Result::Ok);
  dev_->Clear(ClearColor, 0xFF404040, 1, 0);
  dev_->Present();
  // ramp[0x40] is 32768, which is 127.502 on the 8-bit scale and rounds to 128, against 64 without
  // gamma. The check below allows one step either way for rounding on the GPU.
  uint32_t want = uint32_t(std::lround(ramp[0x40] / 65535.0 * 255.0));
  uint32_t front = Read(dev_->FrontTexture()->level(0, 0))[0];
  EXPECT_NEAR(double(front & 255), double(want), 1.0);
  EXPECT_EQ(Rgb(ReadBack()[0]), 0x404040u) << "the back buffer keeps its content";
  // Leaves full screen again, so the window is not kept in that mode after the test.
  PresentParams windowed;
  windowed.width = windowed.height = 64;
  ASSERT_EQ(dev_->Reset(windowed, nullptr), Result::Ok);
}

// T1 / T14: the JPEG screenshot and the capture DIB have the quad where Direct3D puts it.
TEST_F(GfxLifecycle, ScreenshotAndCaptureOrientation) {
  dev_->BeginScene();
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  // Covers x from -1 to 0 and y from 1 to 0, the top-left quarter: pixels 0 to 31 in both
  // directions of the 64x64 image. A flipped image would show it at the bottom.
  DrawColor(Quad(-1, 1, 0, 0, 0, 0xFFFFFFFF));
  dev_->EndScene();
  dev_->Present();
  std::string path = std::string(::testing::TempDir()) + "gfx_shot.jpg";
  ASSERT_EQ(SaveSurfaceToFile(path.c_str(), ImageFile::Jpeg, dev_->BackBuffer()), Result::Ok);
  std::vector<uint8_t> rgb;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(ReadJpeg(path.c_str(), &rgb, &w, &h));
  ASSERT_EQ(w, 64u);
  // JPEG is lossy, so the samples are compared with limits near white and black, and both lie 8
  // pixels from the image's edges, far from the edge of the quad.
  EXPECT_GT(rgb[(8 * 64 + 8) * 3], 240);    // top-left: white
  EXPECT_LT(rgb[(56 * 64 + 8) * 3], 16);    // bottom-left: black
  std::remove(path.c_str());
  uint32_t cw = 0, ch = 0, stride = 0;
  auto dib = CaptureFront(dev_, &cw, &ch, &stride);
  ASSERT_EQ(dib.size(), size_t(stride) * ch);
  // DIB rows run from the bottom up, so the white top-left corner is at the start of row ch - 1,
  // while the first byte of the data belongs to the black bottom row.
  EXPECT_EQ(dib[size_t(ch - 1) * stride], 0xFF) << "the top of the image is the last DIB row";
  EXPECT_EQ(dib[0], 0x00);
}

// A width of 13 makes the padding visible: 13 pixels of 3 bytes are 39, rounded up to a multiple
// of 4 gives a stride of 40, and three rows take 120 bytes.
TEST_F(GfxLifecycle, CaptureStridePadsRows) {
  vb_->Release();
  vb_ = nullptr;
  PresentParams pp;
  pp.width = 13;
  pp.height = 3;
  ASSERT_EQ(dev_->Reset(pp, nullptr), Result::Ok);
  dev_->Present();
  uint32_t w, h, stride;
  auto dib = CaptureFront(dev_, &w, &h, &stride);
  EXPECT_EQ(stride, 40u);
  EXPECT_EQ(dib.size(), 120u);
}

// An intro frame posted from another thread is shown by the render thread, upright, newest first.
TEST_F(GfxLifecycle, PostedFrameMailbox) {
  // With nothing posted yet the call has to say so and present nothing.
  EXPECT_FALSE(dev_->PresentPosted());
  std::vector<uint32_t> img(4 * 2);
  std::thread loader([&] {
    for (int x = 0; x < 4; ++x) { img[x] = 0xFF0000FF; img[4 + x] = 0xFFFF0000; }   // bottom-up: row 0 is the bottom
    dev_->PostFrame(img.data(), 4, 2, true);
    for (int x = 0; x < 4; ++x) img[4 + x] = 0xFF00FF00;
    dev_->PostFrame(img.data(), 4, 2, true);   // replaces the first
  });
  loader.join();
  uint32_t presents = backend_->PresentCount();
  // Two frames were posted but one present follows, and the next call finds the mailbox empty:
  // showing a frame takes it out.
  EXPECT_TRUE(dev_->PresentPosted());
  EXPECT_EQ(backend_->PresentCount(), presents + 1);
  EXPECT_FALSE(dev_->PresentPosted());
  auto px = ReadBack();
  EXPECT_EQ(Rgb(px[0]), 0x00FF00u) << "the top row is the last stored row";
  EXPECT_EQ(Rgb(px[64]), 0x0000FFu);
  // Column 5 lies right of the 4-pixel-wide frame and is black, so the frame is drawn at its own
  // size and not stretched over the window.
  EXPECT_EQ(Rgb(px[5]), 0u);
}

// A system-memory bitmap copied onto the back buffer lands upright at the top-left corner.
TEST_F(GfxLifecycle, UpdateSurfaceOntoBackBuffer) {
  Texture* bmp = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 2, 1, 0, Format::X8R8G8B8, Pool::SystemMem, &bmp), Result::Ok);
  Own(bmp);
  LockedRect lr;
  ASSERT_EQ(bmp->LockRect(0, 0, &lr, nullptr, 0), Result::Ok);
  for (int x = 0; x < 4; ++x) {
    static_cast<uint32_t*>(lr.bits)[x] = 0xFFFF0000;
    // The second row starts lr.pitch bytes after the first, so it is reached through a byte
    // pointer. The rows differ in colour so that an upside-down copy would be noticed.
    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + lr.pitch)[x] = 0xFF0000FF;
  }
  bmp->UnlockRect(0, 0);
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  ASSERT_EQ(dev_->UpdateSurface(bmp->level(0, 0), nullptr, dev_->BackBuffer(), nullptr), Result::Ok);
  auto px = ReadBack();
  EXPECT_EQ(Rgb(px[0]), 0xFF0000u);
  EXPECT_EQ(Rgb(px[64]), 0x0000FFu);
  // Index 128 is the start of row 2, just below the two-row bitmap, and must still hold the black
  // of the clear.
  EXPECT_EQ(Rgb(px[128]), 0u);
}

}  // namespace
