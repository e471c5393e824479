// Internals of the render device layer (not for engine code).
#pragma once

#include "gfx/gfx.h"

#include <epoxy/gl.h>

#include <array>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace gfx {

struct GlFormat {
  GLenum internal, format, type;
  GLint swizzle[4];
  bool compressed = false;
  bool expand = false;   // converted on the CPU at upload (A8R3G3B2, A4L4)
  bool depth = false;
  bool stencil = false;
};
bool GetGlFormat(Format f, GlFormat* out);
bool GetGlVertexType(VType t, GLint* size, GLenum* type, GLboolean* normalized);
void ExpandToGl(Format f, const uint8_t* src, uint8_t* dst, size_t pixels);
void CollapseFromGl(Format f, const uint8_t* src, uint8_t* dst, size_t pixels);
uint32_t GlBytesPerPixel(Format f);
// Compiles and links one separable program stage; 0 on failure. The log receives the compiler's output.
GLuint CompileSeparable(Stage stage, const char* source, std::string* log);

constexpr uint32_t kTextureUnits = 21;   // 16 pixel samplers, 4 vertex samplers, the displacement map
constexpr uint32_t kSamplerTables = 21;

// What GL currently has (the state cache). Values are GL's.
struct GlShadow {
  bool valid = false;
  GLuint drawFbo = ~0u;
  GLint viewport[4] = {-1, -1, -1, -1};
  float depthRange[2] = {-1, -1};
  int scissorTest = -1;
  GLint scissor[4] = {-1, -1, -1, -1};
  int depthTest = -1, depthMask = -1;
  GLenum depthFunc = 0;
  int cull = -1;
  GLenum cullFace = 0;
  int blend = -1;
  GLenum blendFunc[4] = {0, 0, 0, 0};
  GLenum blendEq[2] = {0, 0};
  float blendColor[4] = {-1, -1, -1, -1};
  uint32_t colorMask[4] = {99, 99, 99, 99};
  int stencilTest = -1;
  GLuint stencilTestState[2][3] = {{0, ~0u, 0}, {0, ~0u, 0}};   // function, reference, read mask per face
  GLenum stencilOps[2][3] = {{0, 0, 0}, {0, 0, 0}};
  GLuint stencilWriteMask = 0x12345;
  int polyOffset = -1;
  float polyOffsetValues[2] = {-1e30f, -1e30f};
  GLenum polygonMode = 0;
  GLuint vsProgram = ~0u, fsProgram = ~0u;
  GLuint vao = ~0u;
  std::array<GLuint, kTextureUnits> textures{};
  std::array<GLuint, kTextureUnits> samplers{};
  std::array<GLenum, kTextureUnits> textureTargets{};
};

struct FboKey {
  std::array<uint32_t, 5> name{};    // GL texture or renderbuffer names
  std::array<uint32_t, 5> sub{};     // level | face << 8 | renderbuffer bit
  bool operator<(const FboKey& o) const { return name != o.name ? name < o.name : sub < o.sub; }
};

struct SamplerKey {
  std::array<uint32_t, 11> v{};
  bool operator<(const SamplerKey& o) const { return v < o.v; }
};

struct DeviceImpl {
  Device* self = nullptr;
  System* system = nullptr;
  Backend* backend = nullptr;
  PresentParams pp;
  DisplayMode fsMode{};
  std::thread::id renderThread;
  bool extended = false;
  bool inScene = false;

  // jobs queued from other threads, run on the render thread
  std::mutex jobMutex;
  std::vector<std::function<void()>> jobs;
  bool draining = false;   // render thread only

  // the posted frame
  std::mutex mailboxMutex;
  std::vector<uint32_t> mailbox;
  uint32_t mailboxW = 0, mailboxH = 0;
  bool mailboxNew = false;

  // live objects
  mutable std::mutex liveMutex;
  std::set<Resource*> live;

  // device-owned objects
  Texture* backBuffer = nullptr;
  Surface* autoDepth = nullptr;
  Texture* front = nullptr;
  GLuint frontFbo = 0;
  GLuint gammaLut = 0;
  GLuint presentVs = 0, presentFs = 0, presentPipeline = 0, emptyVao = 0;
  uint16_t gamma[3][256];
  bool gammaSet = false;     // a ramp was given (applied while full screen)
  bool gammaDirty = true;    // the lookup texture does not hold the ramp yet
  GLuint deviceUbo = 0, vsUbo = 0, fsUbo = 0;
  GLuint pipeline = 0;
  std::vector<GLsync> frameFences;
  uint32_t maxFrameLatency = 3;
  uint64_t flushEpoch = 1;

  // the wanted (Direct3D) state
  uint32_t rs[kRenderStateCount];
  uint32_t ss[kSamplerTables][kSamplerStateCount];
  uint32_t tss[kTextureStages][kTextureStageStateCount];
  Texture* textures[kTextureUnits] = {};
  Surface* rt[4] = {};
  Surface* ds = nullptr;
  Viewport vp{};
  Rect scissor{};
  Program* vsProgram = nullptr;
  Program* fsProgram = nullptr;
  float vsRegs[kRegisterCount * 4];
  float fsRegs[kRegisterCount * 4];
  int32_t vsInts[16 * 4], fsInts[16 * 4], vsBools[16], fsBools[16];
  uint32_t vsDirtyLo = kRegisterCount, vsDirtyHi = 0, fsDirtyLo = kRegisterCount, fsDirtyHi = 0;
  bool deviceRegsDirty = true;
  VertexLayout* layout = nullptr;
  struct Stream { VertexBuffer* vb = nullptr; uint32_t offset = 0, stride = 0; } streams[16];
  IndexBuffer* indices = nullptr;
  // per-VAO binding shadow: vb, offset, stride, ib
  std::map<GLuint, std::array<uint32_t, 4>> vaoBindings;

  GlShadow gl;
  bool cacheEnabled = true;
  bool pictureDrawing = true;
  Stats stats;
  int32_t* changeCounters = nullptr;
  Device::ReleaseObserver releaseObserver = nullptr;
  void CountChange(ChangeCounter which, uint32_t n = 1) {
    if (changeCounters) changeCounters[which] += int32_t(n);
  }
  FaultInjection* faults = nullptr;

  std::map<FboKey, GLuint> fbos;
  std::map<SamplerKey, GLuint> samplers;

  static GLuint GlName(const Texture* t) { return t ? t->gl_ : 0; }
  static GLuint GlName(const Program* p) { return p ? p->gl_ : 0; }

  // --- helpers
  bool OnRenderThread() const { return std::this_thread::get_id() == renderThread; }
  bool RequireRenderThread(const char* method);
  void Queue(std::function<void()> job);
  // GL work of a creation: at once on the render thread, else queued for it.
  template <class F> void RunOrQueue(F job) {
    if (OnRenderThread()) job();
    else Queue(std::move(job));
  }
  // GL work whose answer the caller needs: at once on the render thread; from another thread it is queued and
  // the caller waits until the render thread has run it (the render thread drains at the start of every frame,
  // on every draw and clear, and in DrainJobs). The caller must not hold a lock the render thread waits for.
  template <class F> auto RunSync(F job) -> decltype(job()) {
    if (OnRenderThread()) return job();
    using R = decltype(job());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    std::future<R> answer = task->get_future();
    Queue([task] { (*task)(); });
    return answer.get();
  }
  void DrainJobs();
  void SetDefaults();
  void Register(Resource* r);
  void Unregister(Resource* r);
  void Forget(Resource* r);     // drops every binding of a resource that goes away
  void CreateBackBuffer();
  void DestroyBackBuffer();
  void ResetViewportToTarget();

  // GL state application
  void Call(bool redundant) { stats.glCalls++; if (redundant) stats.glRedundantCalls++; }
  template <class T> bool Change(T& shadow, const T& value) {
    bool same = gl.valid && shadow == value;
    if (same && cacheEnabled) return false;
    Call(same);
    shadow = value;
    return true;
  }
  template <class T, size_t N> bool ChangeArray(T (&shadow)[N], const T (&value)[N]) {
    bool same = gl.valid && std::memcmp(shadow, value, sizeof(shadow)) == 0;
    if (same && cacheEnabled) return false;
    Call(same);
    std::memcpy(shadow, value, sizeof(shadow));
    return true;
  }
  GLuint FramebufferFor(Surface* const targets[4], Surface* depth);
  void BindFramebuffer(GLuint fbo);
  void ApplyTargetsAndViewport();
  void ApplyRasterState();
  bool ApplyDrawState();
  // The picture is not drawn and every bound target is a surface of the picture: nothing to draw.
  bool SkipsPicture() const;
  bool PrepareDraw(const char* method, uint32_t primCount, Result* r);
  void CountDraw(uint32_t vertices, uint32_t primCount);
  void UploadRegisters();
  GLuint SamplerFor(uint32_t table);
  void InvalidateShadow() { gl = GlShadow(); vaoBindings.clear(); }
  void DestroyFramebuffersOf(GLuint name, bool renderbuffer);
  // A deleted object's name leaves the state cache: the driver may give the name to the next new object.
  void ForgetTextureName(GLuint name);
  void ForgetBufferName(GLuint name);

  // resources
  void RealiseTexture(Texture* t);
  void UploadLevel(Texture* t, uint32_t face, uint32_t level, const Rect& r, const uint8_t* data, uint32_t pitch);
  bool ReadLevel(Texture* t, uint32_t face, uint32_t level, const Rect& r, uint8_t* out, uint32_t pitch);
  void RealiseBuffer(VertexBuffer* b);
  void RealiseLayout(VertexLayout* l);
  void RealiseSurface(Surface* s);
  static Result CreateTextureCommon(Device* dev, TextureKind kind, uint32_t w, uint32_t h, uint32_t d, uint32_t levels,
                                    uint32_t usage, Format f, Pool pool, Texture** out);
  static Result CreateBufferCommon(Device* dev, VertexBuffer* b, uint32_t bytes, uint32_t usage);

  // presentation
  void InitPresent();
  void PresentCopy();
};

DeviceImpl* Impl(Device* d);

}  // namespace gfx
