// The device: Direct3D 9 state model applied lazily to OpenGL 4.5 core.
#include "gfx/gfx_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gfx {

DeviceImpl* Impl(Device* d) { return d ? d->impl_ : nullptr; }

namespace {

// Draws one triangle that covers the whole target without a vertex buffer. Vertex ids 0, 1 and 2
// give the corners (-1,-1), (3,-1) and (-1,3), so the clip square from -1 to 1 lies inside it.
const char* kPresentVs =
    "#version 450 core\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "void main() { vec2 p = vec2((gl_VertexID & 1) * 4.0 - 1.0, (gl_VertexID & 2) * 2.0 - 1.0);\n"
    "  gl_Position = vec4(p, 0.0, 1.0); }\n";
const char* kPresentFs =
    "#version 450 core\n"
    "layout(binding = 0) uniform sampler2D bb;\n"
    "layout(binding = 1) uniform sampler2D lut;\n"
    "layout(location = 0) out vec4 o;\n"
    "void main() { vec4 c = texelFetch(bb, ivec2(gl_FragCoord.xy), 0);\n"
    "  ivec3 i = clamp(ivec3(c.rgb * 255.0 + 0.5), 0, 255);\n"
    "  o = vec4(texelFetch(lut, ivec2(i.r, 0), 0).r, texelFetch(lut, ivec2(i.g, 0), 0).g,\n"
    "           texelFetch(lut, ivec2(i.b, 0), 0).b, c.a); }\n";

// Render and sampler states are stored as 32-bit integers, and float-valued ones hold the raw IEEE
// bits. Copying the bytes turns 0x3F800000 into 1.0f, where a plain cast would give 1065353216.0f.
float F(uint32_t bits) { float f; std::memcpy(&f, &bits, 4); return f; }

// The translators below take raw state values, which the setters do not check. A value without a
// case falls to the default, here GL_ALWAYS, so that an unknown number still gives a valid GL
// enum.
GLenum GlCompare(uint32_t c) {
  switch (c) {
    case CmpNever: return GL_NEVER; case CmpLess: return GL_LESS; case CmpEqual: return GL_EQUAL;
    case CmpLessEqual: return GL_LEQUAL; case CmpGreater: return GL_GREATER; case CmpNotEqual: return GL_NOTEQUAL;
    case CmpGreaterEqual: return GL_GEQUAL; default: return GL_ALWAYS;
  }
}
// Unknown factors become GL_ONE. The two "both" factors of Direct3D have no case here because
// ApplyRasterState splits them into a source and destination pair before it calls this.
GLenum GlBlend(uint32_t b) {
  switch (b) {
    case BlendZero: return GL_ZERO; case BlendOne: return GL_ONE; case BlendSrcColor: return GL_SRC_COLOR;
    case BlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR; case BlendSrcAlpha: return GL_SRC_ALPHA;
    case BlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA; case BlendDestAlpha: return GL_DST_ALPHA;
    case BlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA; case BlendDestColor: return GL_DST_COLOR;
    case BlendInvDestColor: return GL_ONE_MINUS_DST_COLOR; case BlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case BlendBlendFactor: return GL_CONSTANT_COLOR; case BlendInvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}
GLenum GlBlendOp(uint32_t o) {
  switch (o) {
    case BlendOpSubtract: return GL_FUNC_SUBTRACT; case BlendOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOpMin: return GL_MIN; case BlendOpMax: return GL_MAX; default: return GL_FUNC_ADD;
  }
}
// The saturating operations map to GL_INCR and GL_DECR, which clamp, and the plain ones to the
// wrapping GL variants. Swapping them would change what happens at 0 and 255.
GLenum GlStencilOp(uint32_t o) {
  switch (o) {
    case StencilZero: return GL_ZERO; case StencilReplace: return GL_REPLACE; case StencilIncrSat: return GL_INCR;
    case StencilDecrSat: return GL_DECR; case StencilInvert: return GL_INVERT; case StencilIncr: return GL_INCR_WRAP;
    case StencilDecr: return GL_DECR_WRAP; default: return GL_KEEP;
  }
}
GLenum GlPrim(Prim p) {
  switch (p) {
    case Prim::PointList: return GL_POINTS; case Prim::LineList: return GL_LINES;
    case Prim::LineStrip: return GL_LINE_STRIP; case Prim::TriangleList: return GL_TRIANGLES;
    case Prim::TriangleStrip: return GL_TRIANGLE_STRIP; default: return GL_TRIANGLE_FAN;
  }
}
// Turns Direct3D's primitive count into the vertex or index count GL wants. Ten triangles take 30
// vertices as a list but 12 as a strip or fan, and ten lines take 20 as a list but 11 as a strip.
uint32_t PrimVertices(Prim p, uint32_t n) {
  switch (p) {
    case Prim::PointList: return n; case Prim::LineList: return 2 * n; case Prim::LineStrip: return n + 1;
    case Prim::TriangleList: return 3 * n; default: return n + 2;
  }
}

struct RsDefault { RS s; uint32_t v; };
// Start values that SetDefaults writes over a zeroed array, so a state not listed here starts at
// 0. Float states are given as bits: 0x3F800000 is 1.0 and 0x46000000 is 8192.0.
const RsDefault kRsDefaults[] = {
  {RS::ZEnable, 1}, {RS::FillMode, 3}, {RS::ShadeMode, 2}, {RS::ZWriteEnable, 1}, {RS::AlphaTestEnable, 0},
  {RS::LastPixel, 1}, {RS::SrcBlend, 2}, {RS::DestBlend, 1}, {RS::CullMode, 3}, {RS::ZFunc, 4}, {RS::AlphaRef, 0},
  {RS::AlphaFunc, 8}, {RS::DitherEnable, 0}, {RS::AlphaBlendEnable, 0}, {RS::FogEnable, 0},
  {RS::SpecularEnable, 0}, {RS::FogColor, 0}, {RS::FogTableMode, 0}, {RS::FogStart, 0},
  {RS::FogEnd, 0x3F800000}, {RS::FogDensity, 0x3F800000}, {RS::RangeFogEnable, 0}, {RS::StencilEnable, 0},
  {RS::StencilFail, 1}, {RS::StencilZFail, 1}, {RS::StencilPass, 1}, {RS::StencilFunc, 8}, {RS::StencilRef, 0},
  {RS::StencilMask, 0xFFFFFFFF}, {RS::StencilWriteMask, 0xFFFFFFFF}, {RS::TextureFactor, 0xFFFFFFFF},
  {RS::Clipping, 1}, {RS::Lighting, 1}, {RS::Ambient, 0}, {RS::FogVertexMode, 0}, {RS::ColorVertex, 1},
  {RS::LocalViewer, 1}, {RS::NormalizeNormals, 0}, {RS::DiffuseMaterialSource, 1},
  {RS::SpecularMaterialSource, 2}, {RS::AmbientMaterialSource, 0}, {RS::EmissiveMaterialSource, 0},
  {RS::VertexBlend, 0}, {RS::ClipPlaneEnable, 0}, {RS::PointSize, 0x3F800000}, {RS::PointSizeMin, 0x3F800000},
  {RS::PointSpriteEnable, 0}, {RS::PointScaleEnable, 0}, {RS::PointScaleA, 0x3F800000}, {RS::PointScaleB, 0},
  {RS::PointScaleC, 0}, {RS::MultiSampleAntiAlias, 1}, {RS::MultiSampleMask, 0xFFFFFFFF},
  {RS::PatchEdgeStyle, 0}, {RS::DebugMonitorToken, 0}, {RS::PointSizeMax, 0x46000000},
  {RS::IndexedVertexBlendEnable, 0}, {RS::ColorWriteEnable, 15}, {RS::TweenFactor, 0}, {RS::BlendOp, 1},
  {RS::PositionDegree, 3}, {RS::NormalDegree, 1}, {RS::ScissorTestEnable, 0}, {RS::SlopeScaleDepthBias, 0},
  {RS::AntiAliasedLineEnable, 0}, {RS::MinTessellationLevel, 0x3F800000},
  {RS::MaxTessellationLevel, 0x3F800000}, {RS::TwoSidedStencilMode, 0}, {RS::CcwStencilFail, 1},
  {RS::CcwStencilZFail, 1}, {RS::CcwStencilPass, 1}, {RS::CcwStencilFunc, 8}, {RS::ColorWriteEnable1, 15},
  {RS::ColorWriteEnable2, 15}, {RS::ColorWriteEnable3, 15}, {RS::BlendFactor, 0xFFFFFFFF},
  {RS::SrgbWriteEnable, 0}, {RS::DepthBias, 0}, {RS::SeparateAlphaBlendEnable, 0}, {RS::SrcBlendAlpha, 2},
  {RS::DestBlendAlpha, 1}, {RS::BlendOpAlpha, 1},
};

// Maps an API sampler number to its row in the sampler state table: 0 to 15 keep their number, 256
// to 260 become rows 16 to 20, and anything else gives -1, which callers must test before
// indexing.
int SamplerTable(uint32_t sampler) {
  if (sampler < 16) return int(sampler);
  if (sampler >= 256 && sampler <= 260) return int(16 + sampler - 256);
  return -1;
}
// Gives the sampler state row for a texture unit. Units 0 to 15 use their own row, units 16 to 19
// use rows 17 to 20 (samplers 257 to 260), and any other unit uses row 16 (sampler 256). The order
// differs from SamplerTable, so a unit number must not be used as a row directly.
int UnitTable(uint32_t unit) { return unit < 16 ? int(unit) : unit < 20 ? int(17 + unit - 16) : 16; }

// The extended device keeps its static default-pool textures and buffers across a reset. Dynamic objects,
// render targets, depth-stencil surfaces and queries must be released first, as on the plain device.
bool KeptByExtendedReset(const Resource* r) {
  switch (r->type()) {
    case ResourceType::Texture:
      return !(static_cast<const Texture*>(r)->usage() & (UsageDynamic | UsageRenderTarget | UsageDepthStencil));
    case ResourceType::VertexBuffer:
    case ResourceType::IndexBuffer: return !(static_cast<const VertexBuffer*>(r)->usage() & UsageDynamic);
    default: return false;
  }
}

}  // namespace

// ==================================================================================================================
// Device creation and destruction

Result System::CreateDevice(uint32_t adapter, const PresentParams& pp, const DisplayMode* fs, Device** out) {
  return NewDevice(adapter, pp, fs, false, out);
}

Result System::CreateDeviceEx(uint32_t adapter, const PresentParams& pp, const DisplayMode* fs, Device** out) {
  return NewDevice(adapter, pp, fs, true, out);
}

// Checks run before anything is created, so a refused call leaves no GL objects behind and *out
// null. A system holds at most one device at a time; Device::Release clears device_ and makes room
// for the next.
Result System::NewDevice(uint32_t adapter, const PresentParams& pp, const DisplayMode* fs, bool extended, Device** out) {
  if (!out) return Result::InvalidCall;
  *out = nullptr;
  // The injected failure is a countdown: each failing call uses up one, and creation works again
  // once it reaches zero.
  if (faults_.failCreateDevice) {
    --faults_.failCreateDevice;
    Log(90, "gfx::System::CreateDevice", "device creation failed (injected)");
    return Result::Fail;
  }
  if (device_) {
    Log(90, "gfx::System::CreateDevice", "a device exists already; release it first");
    return Result::InvalidCall;
  }
  if (adapter >= AdapterCount()) return Result::InvalidCall;
  backend_->MakeCurrent();
  Device* d = new Device();
  DeviceImpl* m = new DeviceImpl();
  d->impl_ = m;
  m->self = d;
  m->system = this;
  m->backend = backend_;
  m->faults = &faults_;
  m->extended = extended;
  m->pp = pp;
  if (fs) m->fsMode = *fs;
  // The creating thread becomes the render thread. Clear, Present, PresentPosted, Reset and the
  // draw calls refuse to run on another one, and DrainJobs does nothing there.
  m->renderThread = std::this_thread::get_id();

  // Gives GL Direct3D's conventions: window row 0 at the top and clip depth from 0 to 1. Viewport
  // and scissor rectangles can therefore be passed on without flipping y.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Clockwise triangles count as front faces. The cull mode and the two-sided stencil mapping in
  // ApplyRasterState both depend on this choice.
  glFrontFace(GL_CW);
  // GL's default alignment of 4 would expect padding after rows whose byte length is not a
  // multiple of four, such as a 3-pixel row of a 1-byte format. With 1, rows are taken as tightly
  // packed.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glCreateProgramPipelines(1, &m->pipeline);
  glBindProgramPipeline(m->pipeline);
  glCreateBuffers(1, &m->vsUbo);
  glCreateBuffers(1, &m->fsUbo);
  glCreateBuffers(1, &m->deviceUbo);
  // Each register is one vec4 of 16 bytes, the same layout the shaders see. The device block is 32
  // bytes: the two vec4 values declared by StageProlog.
  glNamedBufferData(m->vsUbo, kRegisterCount * 16, nullptr, GL_DYNAMIC_DRAW);
  glNamedBufferData(m->fsUbo, kRegisterCount * 16, nullptr, GL_DYNAMIC_DRAW);
  glNamedBufferData(m->deviceUbo, 32, nullptr, GL_DYNAMIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, kVertexRegisterBinding, m->vsUbo);
  glBindBufferBase(GL_UNIFORM_BUFFER, kFragmentRegisterBinding, m->fsUbo);
  glBindBufferBase(GL_UNIFORM_BUFFER, kDeviceRegisterBinding, m->deviceUbo);
  // Clears the CPU copy and the buffer together. SetRegs skips data equal to the CPU copy, so the
  // two must start out the same or a first write of zeros would never reach GL.
  std::memset(m->vsRegs, 0, sizeof(m->vsRegs));
  std::memset(m->fsRegs, 0, sizeof(m->fsRegs));
  glNamedBufferSubData(m->vsUbo, 0, sizeof(m->vsRegs), m->vsRegs);
  glNamedBufferSubData(m->fsUbo, 0, sizeof(m->fsRegs), m->fsRegs);
  // Identity ramp. Multiplying by 257 spreads 0..255 over the full 16 bits exactly: 128 becomes
  // 32896 and 255 becomes 65535.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) m->gamma[c][i] = uint16_t(i * 257);

  // The order of these steps matters. The window takes its final mode before CreateBackBuffer may
  // ask for the client size, InitPresent needs the size that CreateBackBuffer stores in pp, and
  // SetDefaults binds the back buffer and depth surface made before it.
  backend_->SetFullscreen(!pp.windowed, fs);
  backend_->SetSwapInterval(pp.interval == PresentInterval::Immediate ? 0 : 1);
  m->CreateBackBuffer();
  m->InitPresent();
  m->SetDefaults();
  device_ = d;
  *out = d;
  return Result::Ok;
}

Device::~Device() { delete impl_; }

// Tears down the device whatever is still alive and returns how many registered objects were left,
// not a reference count. The Device is deleted here, so the caller's pointer is invalid
// afterwards.
uint32_t Device::Release() {
  DeviceImpl* m = impl_;
  // Queued jobs run first, because they may use objects or GL names that the steps below destroy.
  m->DrainJobs();
  std::vector<Resource*> left;
  {
    // The list is copied out so that the lock is not held during DestroyGL. Register and
    // Unregister take the same non-recursive mutex, and a nested lock on this thread would hang.
    std::lock_guard<std::mutex> lock(m->liveMutex);
    left.assign(m->live.begin(), m->live.end());
    m->live.clear();
  }
  // What the engine still holds loses its GL objects; releasing it later only frees memory.
  for (Resource* r : left) {
    r->DestroyGL();
    r->device_ = nullptr;
    r->registered_ = false;
  }
  m->DestroyBackBuffer();
  // The front texture and the back buffer were unregistered when they were created, so the loop
  // above does not reach them and they are freed separately.
  if (m->front) { m->front->DestroyGL(); delete m->front; m->front = nullptr; }
  for (auto& f : m->fbos) glDeleteFramebuffers(1, &f.second);
  for (auto& s : m->samplers) glDeleteSamplers(1, &s.second);
  for (GLsync s : m->frameFences) glDeleteSync(s);
  glDeleteFramebuffers(1, &m->frontFbo);
  glDeleteTextures(1, &m->gammaLut);
  glDeleteProgram(m->presentVs);
  glDeleteProgram(m->presentFs);
  glDeleteProgramPipelines(1, &m->presentPipeline);
  glDeleteVertexArrays(1, &m->emptyVao);
  GLuint buffers[3] = {m->vsUbo, m->fsUbo, m->deviceUbo};
  glDeleteBuffers(3, buffers);
  glBindProgramPipeline(0);
  glDeleteProgramPipelines(1, &m->pipeline);
  // Lets NewDevice create another device. It has to come before the delete, since m is owned by
  // this object.
  m->system->device_ = nullptr;
  delete this;
  return uint32_t(left.size());
}

// Creates the colour target, and a depth surface if asked for, both owned by the device. A zero
// width or height takes both from the window's client area, and a size that is still zero becomes
// 1. The result is written back to pp, where later steps read the real size.
void DeviceImpl::CreateBackBuffer() {
  uint32_t w = pp.width, h = pp.height;
  if (w == 0 || h == 0) backend->GetClientSize(&w, &h);
  if (w == 0) w = 1;
  if (h == 0) h = 1;
  pp.width = w;
  pp.height = h;
  Format f = pp.format == Format::Unknown ? Format::X8R8G8B8 : pp.format;
  Texture* t = nullptr;
  // On failure backBuffer stays null. SetDefaults then binds no target 0, and Present returns
  // Fail.
  if (self->CreateTexture(w, h, 1, UsageRenderTarget, f, Pool::Default, &t) != Result::Ok) return;
  // Taken out of the live set so that Reset does not count it as a leftover default-pool object
  // and LiveObjectCount reports only what the caller created.
  Unregister(t);
  t->deviceOwned_ = true;
  t->SetDebugName(".backbuffer");
  // Marks the surface as part of the visible picture. SkipsPicture uses the mark to drop work on
  // it while picture drawing is off.
  t->level(0, 0)->SetPicture(true);
  backBuffer = t;
  autoDepth = nullptr;
  if (pp.autoDepth) {
    Surface* s = nullptr;
    if (self->CreateDepthStencil(w, h, pp.depthFormat, &s) == Result::Ok) {
      Unregister(s);
      s->deviceOwned_ = true;
      s->SetDebugName(".depthstencil");
      s->SetPicture(true);
      autoDepth = s;
    }
  }
}

// Forget runs first on each object, while the pointer is still valid, to clear every binding that
// refers to it. Since r equals backBuffer in that call, render target 0 becomes null rather than
// falling back to the object being deleted.
void DeviceImpl::DestroyBackBuffer() {
  if (backBuffer) {
    Forget(backBuffer);
    backBuffer->DestroyGL();
    delete backBuffer;
    backBuffer = nullptr;
  }
  if (autoDepth) {
    Forget(autoDepth);
    autoDepth->DestroyGL();
    delete autoDepth;
    autoDepth = nullptr;
  }
}

// Runs at creation and after each reset. The programs, lookup table and framebuffer are made only
// once, guarded by presentPipeline, while the front texture is rebuilt every time because its size
// follows pp.
void DeviceImpl::InitPresent() {
  if (!presentPipeline) {
    presentVs = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &kPresentVs);
    presentFs = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &kPresentFs);
    glCreateProgramPipelines(1, &presentPipeline);
    glUseProgramStages(presentPipeline, GL_VERTEX_SHADER_BIT, presentVs);
    glUseProgramStages(presentPipeline, GL_FRAGMENT_SHADER_BIT, presentFs);
    glCreateVertexArrays(1, &emptyVao);
    glCreateTextures(GL_TEXTURE_2D, 1, &gammaLut);
    // Sixteen bits per channel keep the full precision of the ramp, which PresentCopy uploads as
    // unsigned shorts.
    glTextureStorage2D(gammaLut, 1, GL_RGBA16, 256, 1);
    glTextureParameteri(gammaLut, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(gammaLut, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glCreateFramebuffers(1, &frontFbo);
  }
  if (front) { front->DestroyGL(); delete front; front = nullptr; }
  Texture* t = nullptr;
  if (self->CreateTexture(pp.width, pp.height, 1, UsageRenderTarget, Format::X8R8G8B8, Pool::Default, &t) != Result::Ok)
    return;
  Unregister(t);
  t->deviceOwned_ = true;
  t->SetDebugName(".front");
  front = t;
  // The framebuffer object outlives the front texture, so the new texture has to be attached again
  // after each rebuild.
  glNamedFramebufferTexture(frontFbo, GL_COLOR_ATTACHMENT0, front->gl_, 0);
}

// Puts the state back to its defaults after creation or reset. Only the CPU-side values are
// written; the GL calls follow at the next draw or clear. backBuffer and autoDepth must already be
// set, as they become the bound targets.
void DeviceImpl::SetDefaults() {
  std::memset(rs, 0, sizeof(rs));
  for (const RsDefault& d : kRsDefaults) rs[uint32_t(d.s)] = d.v;
  for (uint32_t i = uint32_t(RS::Wrap0); i <= uint32_t(RS::Wrap7); ++i) rs[i] = 0;
  for (uint32_t i = uint32_t(RS::Wrap8); i <= uint32_t(RS::Wrap15); ++i) rs[i] = 0;
  for (auto& t : ss) {
    std::memset(t, 0, sizeof(t));
    t[uint32_t(SS::AddressU)] = t[uint32_t(SS::AddressV)] = t[uint32_t(SS::AddressW)] = AddressWrap;
    t[uint32_t(SS::MagFilter)] = t[uint32_t(SS::MinFilter)] = FilterPoint;
    t[uint32_t(SS::MipFilter)] = FilterNone;
    t[uint32_t(SS::MaxAnisotropy)] = 1;
  }
  for (auto& t : tss) {
    std::memset(t, 0, sizeof(t));
    t[uint32_t(TSS::ColorOp)] = 4; t[uint32_t(TSS::ColorArg1)] = 2; t[uint32_t(TSS::ColorArg2)] = 1;
    t[uint32_t(TSS::AlphaOp)] = 2; t[uint32_t(TSS::AlphaArg1)] = 2; t[uint32_t(TSS::AlphaArg2)] = 1;
    t[uint32_t(TSS::ColorArg0)] = 1; t[uint32_t(TSS::AlphaArg0)] = 1; t[uint32_t(TSS::ResultArg)] = 1;
  }
  // Each stage reads its own coordinate set by default: stage 3 uses set 3. The zeroing in the
  // loop above would have left them all on set 0.
  for (uint32_t i = 0; i < kTextureStages; ++i) tss[i][uint32_t(TSS::TexCoordIndex)] = i;
  std::fill(std::begin(textures), std::end(textures), nullptr);
  rt[0] = backBuffer ? backBuffer->level(0, 0) : nullptr;
  rt[1] = rt[2] = rt[3] = nullptr;
  ds = autoDepth;
  ResetViewportToTarget();
  vsProgram = fsProgram = nullptr;
  layout = nullptr;
  for (auto& s : streams) s = Stream();
  indices = nullptr;
  inScene = false;
  deviceRegsDirty = true;
  // Drops what the state cache believes about GL, so the next draw sends the values again instead
  // of trusting entries from before the reset.
  InvalidateShadow();
}

// Setting render target 0 replaces both the viewport and the scissor rectangle with the full
// surface. Without a target the size is 1x1, which keeps the divisions by vp.w and vp.h in
// UploadRegisters away from zero.
void DeviceImpl::ResetViewportToTarget() {
  uint32_t w = rt[0] ? rt[0]->width_ : 1, h = rt[0] ? rt[0]->height_ : 1;
  vp = {0, 0, w, h, 0.0f, 1.0f};
  scissor = {0, 0, int32_t(w), int32_t(h)};
  deviceRegsDirty = true;
}

// ==================================================================================================================
// Threads and the live-object registry

bool DeviceImpl::RequireRenderThread(const char* method) {
  if (OnRenderThread()) return true;
  Log(90, method, "called off the render thread");
  return false;
}

// May be called from any thread. The job waits until the render thread next calls DrainJobs, which
// happens in Clear, BeginScene, Present, Reset, Release and before a draw.
void DeviceImpl::Queue(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(jobMutex);
  jobs.push_back(std::move(job));
}

// Runs the queued jobs in the order they were queued. A job that releases an object drains nothing itself:
// jobs queued later must not overtake the rest of the batch.
void DeviceImpl::DrainJobs() {
  // The flag makes a nested call from inside a job return at once. It needs no lock, since only
  // the render thread gets past the first test.
  if (!OnRenderThread() || draining) return;
  draining = true;
  // Repeats until the list is empty, because a running job may queue more.
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(jobMutex);
      if (jobs.empty()) break;
      // Swapping the list out lets the jobs run without the mutex, so a job can call Queue itself
      // without blocking on its own thread.
      batch.swap(jobs);
    }
    for (auto& j : batch) j();
  }
  draining = false;
}

void DeviceImpl::Register(Resource* r) {
  std::lock_guard<std::mutex> lock(liveMutex);
  live.insert(r);
  r->registered_ = true;
}

void DeviceImpl::Unregister(Resource* r) {
  std::lock_guard<std::mutex> lock(liveMutex);
  live.erase(r);
  r->registered_ = false;
}

// Removes every reference the device state holds to an object about to go away, so that no later
// draw follows a dangling pointer. It changes bindings only; destroying and deleting the object is
// up to the caller.
void DeviceImpl::Forget(Resource* r) {
  for (auto& t : textures)
    if (t == r) t = nullptr;
  // A target matches if it is the object itself or a level of the texture r. Target 0 falls back
  // to the back buffer unless that is what is going away; targets 1 to 3 become null.
  for (int i = 0; i < 4; ++i)
    if (rt[i] && (rt[i] == r || rt[i]->texture_ == r)) rt[i] = i == 0 && backBuffer && r != backBuffer ? backBuffer->level(0, 0) : nullptr;
  if (ds == r) ds = nullptr;
  if (vsProgram == r) vsProgram = nullptr;
  if (fsProgram == r) fsProgram = nullptr;
  if (layout == r) layout = nullptr;
  for (auto& s : streams)
    if (s.vb == r) s = Stream();
  if (indices == r) indices = nullptr;
  // Called last, when no binding points at the object any more.
  if (releaseObserver) releaseObserver(r);
}

void Device::DrainJobs() { impl_->DrainJobs(); }

// Copies a finished frame into a mailbox that PresentPosted empties on the render thread. There is
// one slot: a frame posted before the last was taken replaces it. Null pixels or a zero size leave
// the mailbox as it was.
void Device::PostFrame(const uint32_t* pixels, uint32_t width, uint32_t height, bool bottomUp) {
  if (!pixels || width == 0 || height == 0) return;
  std::lock_guard<std::mutex> lock(impl_->mailboxMutex);
  impl_->mailbox.resize(size_t(width) * height);
  // Rows are stored top row first. With bottomUp and a height of 4, row 0 is copied from source
  // row 3 and row 3 from source row 0.
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(&impl_->mailbox[size_t(y) * width], pixels + size_t(bottomUp ? height - 1 - y : y) * width, width * 4);
  impl_->mailboxW = width;
  impl_->mailboxH = height;
  impl_->mailboxNew = true;
}

// Shows the newest posted frame, if there is one. The target, viewport, scissor and scissor test
// are borrowed for the clear and put back, so the caller's state survives. True means a frame was
// taken from the mailbox, even when picture drawing is off and nothing is shown.
bool Device::PresentPosted() {
  DeviceImpl* m = impl_;
  if (!m->RequireRenderThread("gfx::Device::PresentPosted")) return false;
  std::vector<uint32_t> frame;
  uint32_t w, h;
  {
    std::lock_guard<std::mutex> lock(m->mailboxMutex);
    if (!m->mailboxNew) return false;
    // Swapping takes the pixels without a copy and keeps the lock short; the upload below runs
    // after the mutex is released, so a posting thread does not wait for it.
    frame.swap(m->mailbox);
    w = m->mailboxW;
    h = m->mailboxH;
    m->mailboxNew = false;
  }
  if (!m->pictureDrawing) return true;
  Surface* saved = m->rt[0];
  Viewport savedVp = m->vp;
  Rect savedScissor = m->scissor;
  m->rt[0] = BackBuffer();
  m->ResetViewportToTarget();
  uint32_t savedScissorTest = m->rs[uint32_t(RS::ScissorTestEnable)];
  // Written straight into the array so that the temporary change does not count as a render state
  // change. With the test left on, Clear would be limited to the scissor rectangle.
  m->rs[uint32_t(RS::ScissorTestEnable)] = 0;
  // Opaque black fills whatever a frame smaller than the back buffer does not cover.
  Clear(ClearColor, 0xFF000000, 1.0f, 0);
  m->rs[uint32_t(RS::ScissorTestEnable)] = savedScissorTest;
  // The pitch comes from the frame's own width, before w is clamped. An 800-pixel frame on a
  // 640-pixel back buffer still advances 3200 bytes per row while 640 pixels of each row are
  // uploaded.
  uint32_t pitch = w * 4;
  w = std::min(w, m->pp.width);
  h = std::min(h, m->pp.height);
  Rect r{0, 0, int32_t(w), int32_t(h)};
  m->UploadLevel(m->backBuffer, 0, 0, r, reinterpret_cast<const uint8_t*>(frame.data()), pitch);
  m->rt[0] = saved;
  m->vp = savedVp;
  m->scissor = savedScissor;
  // The half-pixel offset depends on the viewport, which has just changed back.
  m->deviceRegsDirty = true;
  Present();
  return true;
}
bool Device::OnRenderThread() const { return impl_->OnRenderThread(); }
Stats& Device::stats() { return impl_->stats; }
void Device::ResetStats() { impl_->stats = Stats(); }
void Device::SetChangeCounters(int32_t* counters) { impl_->changeCounters = counters; }
void Device::SetReleaseObserver(ReleaseObserver observer) { impl_->releaseObserver = observer; }
void Device::SetStateCacheEnabled(bool e) { impl_->cacheEnabled = e; }
void Device::SetPictureDrawing(bool on) { impl_->pictureDrawing = on; }
bool Device::PictureDrawing() const { return impl_->pictureDrawing; }

// True if work can be dropped: picture drawing is off, at least one target or depth surface is
// bound, and all bound ones are marked as picture. A single unmarked surface keeps the work, so
// rendering into other textures goes on and their contents stay right.
bool DeviceImpl::SkipsPicture() const {
  if (pictureDrawing) return false;
  bool bound = false;
  for (const Surface* s : rt) {
    if (s && !s->picture_) return false;
    bound = bound || s;
  }
  if (ds && !ds->picture_) return false;
  return bound || ds;
}
FaultInjection& Device::faults() { return *impl_->faults; }
System* Device::system() const { return impl_->system; }
Texture* Device::FrontTexture() { return impl_->front; }
bool Device::Fullscreen() const { return !impl_->pp.windowed; }
bool Device::Extended() const { return impl_->extended; }
const PresentParams& Device::presentParams() const { return impl_->pp; }

// Counts registered objects only; the device's own back buffer, depth surface and front texture
// were unregistered and do not appear.
uint32_t Device::LiveObjectCount(Pool pool) const {
  std::lock_guard<std::mutex> lock(impl_->liveMutex);
  uint32_t n = 0;
  for (Resource* r : impl_->live)
    if (r->pool_ == pool) ++n;
  return n;
}
uint32_t Device::LiveObjectCount() const {
  std::lock_guard<std::mutex> lock(impl_->liveMutex);
  return uint32_t(impl_->live.size());
}

// ==================================================================================================================
// Frames

Result Device::BeginScene() {
  if (impl_->inScene) {
    Log(90, "gfx::Device::BeginScene", "BeginScene inside a scene");
    return Result::InvalidCall;
  }
  impl_->DrainJobs();
  impl_->inScene = true;
  return Result::Ok;
}

Result Device::EndScene() {
  if (!impl_->inScene) {
    Log(90, "gfx::Device::EndScene", "EndScene without BeginScene");
    return Result::InvalidCall;
  }
  impl_->inScene = false;
  return Result::Ok;
}

// Clears the bound targets inside the viewport. GL clears obey the scissor box and the write masks
// but not the viewport, so the area is set as a scissor box and the masks are opened first.
Result Device::Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) {
  DeviceImpl* m = impl_;
  if (!m->RequireRenderThread("gfx::Device::Clear")) return Result::InvalidCall;
  m->DrainJobs();
  if ((flags & (ClearDepth | ClearStencil)) && !m->ds) {
    Log(90, "gfx::Device::Clear", "depth or stencil clear without a depth-stencil surface");
    return Result::InvalidCall;
  }
  // Reports success so that the caller sees no difference while the picture is not being drawn;
  // only the statistics show it.
  if (m->SkipsPicture()) {
    m->stats.skippedClears++;
    return Result::Ok;
  }
  m->ApplyTargetsAndViewport();
  // Clear covers the viewport, limited by the scissor rectangle while the scissor test is on.
  int32_t x0 = int32_t(m->vp.x), y0 = int32_t(m->vp.y), x1 = x0 + int32_t(m->vp.w), y1 = y0 + int32_t(m->vp.h);
  if (m->rs[uint32_t(RS::ScissorTestEnable)]) {
    // The result is the overlap. A viewport of 0..640 with a scissor of 600..700 clears columns
    // 600 to 639. An empty overlap returns Ok below without touching GL.
    x0 = std::max(x0, m->scissor.left); y0 = std::max(y0, m->scissor.top);
    x1 = std::min(x1, m->scissor.right); y1 = std::min(y1, m->scissor.bottom);
  }
  if (x1 <= x0 || y1 <= y0) return Result::Ok;
  // Goes through the same cache as the draws, so ApplyRasterState sees the difference and restores
  // the caller's scissor test and box at the next draw.
  if (m->Change(m->gl.scissorTest, 1)) glEnable(GL_SCISSOR_TEST);
  GLint box[4] = {x0, y0, x1 - x0, y1 - y0};
  if (m->ChangeArray(m->gl.scissor, box)) glScissor(box[0], box[1], box[2], box[3]);
  // ApplyTargetsAndViewport has just bound the framebuffer for the current targets, so the cached
  // name is the right one here.
  GLuint fbo = m->gl.drawFbo;
  if (flags & ClearColor) {
    // Colours are packed as ARGB with alpha in the top byte, while GL takes red first. 0xFF000000
    // becomes (0, 0, 0, 1).
    float c[4] = {float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f, float(argb & 255) / 255.0f,
                  float(argb >> 24) / 255.0f};
    for (uint32_t i = 0; i < 4; ++i) {
      if (!m->rt[i]) continue;
      // The clear would skip channels closed by an earlier draw. The cached mask records the 15,
      // and the next draw sets the caller's mask again.
      if (m->Change(m->gl.colorMask[i], 15u)) glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearNamedFramebufferfv(fbo, GL_COLOR, GLint(i), c);
      m->Call(false);
    }
  }
  if (flags & (ClearDepth | ClearStencil)) {
    GlFormat g{};
    GetGlFormat(m->ds->format_, &g);
    if ((flags & ClearDepth) && m->Change(m->gl.depthMask, 1)) glDepthMask(GL_TRUE);
    if ((flags & ClearStencil) && g.stencil && m->Change(m->gl.stencilWriteMask, 0xFFu)) glStencilMask(0xFF);
    float depth = std::clamp(z, 0.0f, 1.0f);
    GLint s = GLint(stencil & 0xFF);
    // A combined clear is used only if the format has stencil bits. On a depth-only format the
    // stencil flag is ignored and just the depth is cleared.
    if ((flags & ClearDepth) && (flags & ClearStencil) && g.stencil) glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, depth, s);
    else if (flags & ClearDepth) glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depth);
    else if (g.stencil) glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &s);
    m->Call(false);
  }
  m->stats.clears++;
  return Result::Ok;
}

// Copies the back buffer to the front texture, by a plain blit if possible, or by a shader pass
// when a gamma ramp has been set and the device is full screen.
void DeviceImpl::PresentCopy() {
  GLuint bbFbo = 0;
  {
    Surface* targets[4] = {backBuffer->level(0, 0), nullptr, nullptr, nullptr};
    bbFbo = FramebufferFor(targets, nullptr);
  }
  bool gammaOn = !pp.windowed && gammaSet;
  // The table is uploaded only when the ramp has changed since the last upload. In windowed mode
  // the dirty flag stays set, so a ramp set there takes effect on the first full-screen present.
  if (gammaOn && gammaDirty) {
    std::vector<uint16_t> lut(256 * 4);
    for (int i = 0; i < 256; ++i) {
      for (int c = 0; c < 3; ++c) lut[i * 4 + c] = gamma[c][i];
      lut[i * 4 + 3] = 65535;
    }
    glTextureSubImage2D(gammaLut, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_SHORT, lut.data());
    gammaDirty = false;
  }
  if (!gammaOn) {
    // A blit is limited by the scissor test but not by the viewport, blending or depth test, so
    // this is the only state it needs changed.
    if (Change(gl.scissorTest, 0)) glDisable(GL_SCISSOR_TEST);
    glBlitNamedFramebuffer(bbFbo, frontFbo, 0, 0, GLint(pp.width), GLint(pp.height), 0, 0, GLint(pp.width),
                           GLint(pp.height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return;
  }
  // The calls from here on bypass the state cache, which then no longer matches GL.
  // InvalidateShadow at the end makes the next draw set everything again.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFbo);
  glViewport(0, 0, GLint(pp.width), GLint(pp.height));
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glBindProgramPipeline(presentPipeline);
  glBindVertexArray(emptyVao);
  glBindTextureUnit(0, backBuffer->gl_);
  glBindTextureUnit(1, gammaLut);
  // Sampler 0 means no sampler object, so settings left on these units by earlier draws cannot
  // affect the pass.
  glBindSampler(0, 0);
  glBindSampler(1, 0);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindProgramPipeline(pipeline);
  InvalidateShadow();
}

// Shows the frame if picture drawing is on, then flushes and limits how many frames the GPU may
// lag behind. The flush, the fences and the frame count go on even when the copy is skipped, so
// pacing stays the same.
Result Device::Present() {
  DeviceImpl* m = impl_;
  if (!m->RequireRenderThread("gfx::Device::Present")) return Result::InvalidCall;
  if (m->inScene) Log(50, "gfx::Device::Present", "Present inside a scene");
  m->DrainJobs();
  if (!m->backBuffer || !m->front) return Result::Fail;
  if (m->pictureDrawing) {
    m->PresentCopy();
    m->backend->PresentFront(m->front);
    m->InvalidateShadow();   // the back end may have used GL state of its own
  }
  // The back end may have bound a pipeline of its own, and draws only change the stages inside
  // this one without binding it.
  glBindProgramPipeline(m->pipeline);
  glFlush();
  m->flushEpoch++;
  m->frameFences.push_back(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  // The fence for this frame is already in the list. With a latency of 3, the fourth present finds
  // four fences and waits for the oldest. The wait ends after ten seconds (the limit is in
  // nanoseconds), and the fence is dropped whatever the outcome.
  while (m->frameFences.size() > m->maxFrameLatency) {
    glClientWaitSync(m->frameFences.front(), GL_SYNC_FLUSH_COMMANDS_BIT, 10'000'000'000ull);
    glDeleteSync(m->frameFences.front());
    m->frameFences.erase(m->frameFences.begin());
  }
  m->stats.presents++;
  return Result::Ok;
}

// Ok unless a status is being forced. Each query uses up one of the forced answers, so the count
// is in calls to this method.
DeviceStatus Device::CheckStatus() {
  FaultInjection& f = *impl_->faults;
  if (f.forcedStatusFrames) {
    --f.forcedStatusFrames;
    return f.forcedStatus;
  }
  return DeviceStatus::Ok;
}

// Rebuilds the back buffer, front texture and default state for new parameters. All checks come
// before anything is destroyed, so a refused reset leaves the device as it was.
Result Device::Reset(const PresentParams& pp, const DisplayMode* fs) {
  DeviceImpl* m = impl_;
  if (!m->RequireRenderThread("gfx::Device::Reset")) return Result::InvalidCall;
  m->DrainJobs();
  if (m->faults->failReset) {
    --m->faults->failReset;
    Log(90, "gfx::Device::Reset", "reset failed (injected)");
    return Result::Fail;
  }
  {
    std::lock_guard<std::mutex> lock(m->liveMutex);
    // Default-pool objects must be released by the caller beforehand. Each one is logged by name,
    // rather than stopping at the first, which makes leaks easier to track down.
    uint32_t alive = 0;
    for (Resource* r : m->live)
      if (r->pool_ == Pool::Default && !(m->extended && KeptByExtendedReset(r))) {
        ++alive;
        Log(90, "gfx::Device::Reset", "default-pool object '%s' is still alive", r->debugName());
      }
    if (alive) return Result::InvalidCall;
  }
  // Same order as at creation, for the same reasons: window mode, back buffer, present objects,
  // then defaults.
  m->DestroyBackBuffer();
  m->pp = pp;
  if (fs) m->fsMode = *fs;
  m->backend->SetFullscreen(!pp.windowed, fs);
  m->backend->SetSwapInterval(pp.interval == PresentInterval::Immediate ? 0 : 1);
  m->CreateBackBuffer();
  m->InitPresent();
  m->SetDefaults();
  return Result::Ok;
}

Result Device::SetMaxFrameLatency(uint32_t frames) {
  // At least one frame stays in flight: 0 becomes 1, and values above 32 become 32.
  impl_->maxFrameLatency = std::clamp(frames, 1u, 32u);
  return Result::Ok;
}

// Stored at once (any thread); the present copy uploads it to its lookup texture while full screen.
void Device::SetGammaRamp(const uint16_t red[256], const uint16_t green[256], const uint16_t blue[256]) {
  DeviceImpl* m = impl_;
  // Each channel is 256 values of 2 bytes, 512 bytes in all.
  std::memcpy(m->gamma[0], red, 512);
  std::memcpy(m->gamma[1], green, 512);
  std::memcpy(m->gamma[2], blue, 512);
  m->gammaSet = true;
  m->gammaDirty = true;
}

// ==================================================================================================================
// State

Result Device::SetRenderTarget(uint32_t index, Surface* s) {
  DeviceImpl* m = impl_;
  uint32_t maxRt = m->system->GetCaps(0).maxRenderTargets;
  if (index >= 4 || index >= maxRt) return Result::InvalidCall;
  if (index == 0 && !s) {
    Log(90, "gfx::Device::SetRenderTarget", "render target 0 cannot be null");
    return Result::InvalidCall;
  }
  if (s && (!s->texture_ || !(s->texture_->usage_ & UsageRenderTarget))) {
    Log(90, "gfx::Device::SetRenderTarget", "'%s' is not a render target", s->debugName());
    return Result::InvalidCall;
  }
  if (m->rt[index] != s) {
    m->stats.renderTargetChanges++;
    m->CountChange(kChangeRenderTargets);
  }
  m->rt[index] = s;
  // Rendering will change level 0, so the smaller levels are out of date and are rebuilt once the
  // texture is sampled without being a target.
  if (s && (s->texture_->usage_ & UsageAutoGenMips)) s->texture_->mipsDirty_ = true;
  // Happens even if the same surface is set again, so a viewport chosen earlier has to be set
  // after this call, not before.
  if (index == 0) m->ResetViewportToTarget();
  return Result::Ok;
}

Result Device::SetDepthStencil(Surface* s) {
  // Null is allowed and unbinds depth. Otherwise the surface needs a renderbuffer or the
  // depth-stencil usage flag.
  if (s && !s->renderbuffer_ && !(s->usage_ & UsageDepthStencil)) return Result::InvalidCall;
  impl_->ds = s;
  return Result::Ok;
}

Surface* Device::GetRenderTarget(uint32_t index) { return index < 4 ? impl_->rt[index] : nullptr; }
Surface* Device::GetDepthStencil() { return impl_->ds; }
Surface* Device::BackBuffer() { return impl_->backBuffer ? impl_->backBuffer->level(0, 0) : nullptr; }
Surface* Device::AutoDepthStencil() { return impl_->autoDepth; }

Result Device::SetViewport(const Viewport& vp) {
  DeviceImpl* m = impl_;
  uint32_t w = m->rt[0] ? m->rt[0]->width_ : 0, h = m->rt[0] ? m->rt[0]->height_ : 0;
  // The viewport must lie wholly inside target 0 and is refused rather than clipped: on a 640-wide
  // target, x = 600 with w = 80 ends at 680 and fails. Zero sizes are refused too, which protects
  // the divisions in UploadRegisters.
  if (vp.w == 0 || vp.h == 0 || vp.x + vp.w > w || vp.y + vp.h > h) {
    Log(90, "gfx::Device::SetViewport", "viewport %u,%u %ux%u outside the %ux%u render target", vp.x, vp.y, vp.w,
        vp.h, w, h);
    return Result::InvalidCall;
  }
  m->vp = vp;
  m->deviceRegsDirty = true;
  return Result::Ok;
}
Viewport Device::GetViewport() const { return impl_->vp; }
// Stored as given. ApplyRasterState limits a negative width or height to 0, and Clear treats an
// empty overlap as nothing to do.
Result Device::SetScissorRect(const Rect& r) { impl_->scissor = r; return Result::Ok; }
Rect Device::GetScissorRect() const { return impl_->scissor; }

// Only records the value; ApplyRasterState reads the array at the next draw. Setting a state to
// the value it already has costs nothing and is not counted.
Result Device::SetRenderState(RS state, uint32_t value) {
  uint32_t i = uint32_t(state);
  if (i >= kRenderStateCount) return Result::InvalidCall;
  if (impl_->rs[i] != value) {
    impl_->rs[i] = value;
    impl_->stats.renderStateChanges++;
    // GL core has no fixed alpha test, so these three values go to the shaders in the device
    // register block, which must be uploaded again.
    if (state == RS::AlphaTestEnable || state == RS::AlphaRef || state == RS::AlphaFunc) impl_->deviceRegsDirty = true;
  }
  return Result::Ok;
}
uint32_t Device::GetRenderState(RS state) const { return uint32_t(state) < kRenderStateCount ? impl_->rs[uint32_t(state)] : 0; }

Result Device::SetSamplerState(uint32_t sampler, SS state, uint32_t value) {
  int t = SamplerTable(sampler);
  uint32_t s = uint32_t(state);
  // State 0 is refused because SamplerFor builds its key from state 1 upwards, and a value stored
  // in slot 0 would have no effect.
  if (t < 0 || s == 0 || s >= kSamplerStateCount) return Result::InvalidCall;
  if (impl_->ss[t][s] != value) {
    impl_->ss[t][s] = value;
    impl_->stats.samplerStateChanges++;
  }
  return Result::Ok;
}
uint32_t Device::GetSamplerState(uint32_t sampler, SS state) const {
  int t = SamplerTable(sampler);
  uint32_t s = uint32_t(state);
  return t >= 0 && s < kSamplerStateCount ? impl_->ss[t][s] : 0;
}

Result Device::SetTextureStageState(uint32_t stage, TSS state, uint32_t value) {
  if (stage >= kTextureStages || uint32_t(state) >= kTextureStageStateCount) return Result::InvalidCall;
  impl_->tss[stage][uint32_t(state)] = value;
  return Result::Ok;
}
uint32_t Device::GetTextureStageState(uint32_t stage, TSS state) const {
  return stage < kTextureStages && uint32_t(state) < kTextureStageStateCount ? impl_->tss[stage][uint32_t(state)] : 0;
}

Result Device::SetTexture(uint32_t sampler, Texture* texture) {
  int unit = SamplerUnit(sampler);
  if (unit < 0) return Result::InvalidCall;
  // System-memory textures are refused. An invalid call returns before the binding is touched, so
  // the previous texture stays bound.
  if (texture && (texture->pool_ == Pool::SystemMem)) {
    Log(90, "gfx::Device::SetTexture", "system-memory texture '%s' cannot be sampled", texture->debugName());
    return Result::InvalidCall;
  }
  if (impl_->textures[unit] != texture) {
    impl_->textures[unit] = texture;
    impl_->stats.textureChanges++;
    impl_->CountChange(kChangeTextures);
  }
  return Result::Ok;
}
Texture* Device::GetTexture(uint32_t sampler) const {
  int unit = SamplerUnit(sampler);
  return unit < 0 ? nullptr : impl_->textures[unit];
}

Result Device::SetVertexProgram(Program* p) {
  // A program for the other stage is refused. Null is accepted here and unbinds, but PrepareDraw
  // rejects draws until both programs are set.
  if (p && p->stage_ != Stage::Vertex) return Result::InvalidCall;
  if (impl_->vsProgram != p) {
    impl_->vsProgram = p;
    impl_->stats.programChanges++;
    impl_->CountChange(kChangeVertexPrograms);
  }
  return Result::Ok;
}
Result Device::SetFragmentProgram(Program* p) {
  if (p && p->stage_ != Stage::Fragment) return Result::InvalidCall;
  if (impl_->fsProgram != p) {
    impl_->fsProgram = p;
    impl_->stats.programChanges++;
    impl_->CountChange(kChangeFragmentPrograms);
  }
  return Result::Ok;
}
Program* Device::GetVertexProgram() const { return impl_->vsProgram; }
Program* Device::GetFragmentProgram() const { return impl_->fsProgram; }

namespace {
// Copies registers into the CPU array and widens the dirty range, which runs from lo up to but not
// including hi. Writing registers 4 to 7 and then register 20 leaves 4 and 21, so one upload
// covers the gap as well.
Result SetRegs(float* regs, uint32_t* lo, uint32_t* hi, uint32_t reg, const float* data, uint32_t count, Stats& st) {
  // Subtracting on the right avoids an overflow that reg + count could have for large counts. It
  // is valid because reg has already been found below kRegisterCount.
  if (!data || reg >= kRegisterCount || count > kRegisterCount - reg) return Result::InvalidCall;
  st.constantRegisters += count;
  if (std::memcmp(regs + reg * 4, data, count * 16) == 0) return Result::Ok;   // nothing to upload
  std::memcpy(regs + reg * 4, data, count * 16);
  *lo = std::min(*lo, reg);
  *hi = std::max(*hi, reg + count);
  return Result::Ok;
}
}  // namespace

Result Device::SetVertexConstantsF(uint32_t reg, const float* data, uint32_t count) {
  Result r = SetRegs(impl_->vsRegs, &impl_->vsDirtyLo, &impl_->vsDirtyHi, reg, data, count, impl_->stats);
  // Counts the registers passed in, even when SetRegs found the same values already stored.
  if (r == Result::Ok) impl_->CountChange(kChangeVertexConstants, count);
  return r;
}
Result Device::SetFragmentConstantsF(uint32_t reg, const float* data, uint32_t count) {
  Result r = SetRegs(impl_->fsRegs, &impl_->fsDirtyLo, &impl_->fsDirtyHi, reg, data, count, impl_->stats);
  if (r == Result::Ok) impl_->CountChange(kChangeFragmentConstants, count);
  return r;
}
Result Device::SetVertexConstantsI(uint32_t reg, const int32_t* d, uint32_t n) {
  // There are 16 integer registers of four ints each, hence 16 bytes per register. The range test
  // has the same overflow-free form as in SetRegs.
  if (!d || reg >= 16 || n > 16 - reg) return Result::InvalidCall;
  std::memcpy(impl_->vsInts + reg * 4, d, n * 16);
  return Result::Ok;
}
Result Device::SetFragmentConstantsI(uint32_t reg, const int32_t* d, uint32_t n) {
  if (!d || reg >= 16 || n > 16 - reg) return Result::InvalidCall;
  std::memcpy(impl_->fsInts + reg * 4, d, n * 16);
  return Result::Ok;
}
Result Device::SetVertexConstantsB(uint32_t reg, const int32_t* d, uint32_t n) {
  if (!d || reg >= 16 || n > 16 - reg) return Result::InvalidCall;
  // A boolean register is a single int, so the offset is reg and not reg * 4.
  std::memcpy(impl_->vsBools + reg, d, n * 4);
  return Result::Ok;
}
Result Device::SetFragmentConstantsB(uint32_t reg, const int32_t* d, uint32_t n) {
  if (!d || reg >= 16 || n > 16 - reg) return Result::InvalidCall;
  std::memcpy(impl_->fsBools + reg, d, n * 4);
  return Result::Ok;
}
const float* Device::VertexConstants() const { return impl_->vsRegs; }
const float* Device::FragmentConstants() const { return impl_->fsRegs; }

Result Device::SetVertexLayout(VertexLayout* layout) { impl_->layout = layout; return Result::Ok; }
VertexLayout* Device::GetVertexLayout() const { return impl_->layout; }
Result Device::SetStream(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride) {
  if (stream >= 16) return Result::InvalidCall;
  // Streams 1 to 15 accept only a null buffer, so code that unbinds all streams in a loop still
  // succeeds.
  if (stream != 0 && vb) {
    Log(90, "gfx::Device::SetStream", "only stream 0 is supported");
    return Result::InvalidCall;
  }
  if (vb && vb->type_ != ResourceType::VertexBuffer) return Result::InvalidCall;
  impl_->streams[stream] = {vb, offset, stride};
  return Result::Ok;
}
Result Device::SetIndices(IndexBuffer* ib) { impl_->indices = ib; return Result::Ok; }

// ==================================================================================================================
// Applying state to GL

void DeviceImpl::DestroyFramebuffersOf(GLuint name, bool renderbuffer) {
  for (auto it = fbos.begin(); it != fbos.end();) {
    bool uses = false;
    for (int i = 0; i < 5; ++i)
      if (it->first.name[i] == name && bool(it->first.sub[i] & 0x80000000u) == renderbuffer) uses = true;
    if (uses) {
      // ~0u is a name GL will not have given out, so the next bind compares as different and is
      // sent.
      if (gl.drawFbo == it->second) gl.drawFbo = ~0u;
      glDeleteFramebuffers(1, &it->second);
      it = fbos.erase(it);
    } else {
      ++it;
    }
  }
}

// Deleting a texture unbinds it in GL, and its name may return for a new one. Marking the unit
// unknown forces a bind even if the new texture has the same name.
void DeviceImpl::ForgetTextureName(GLuint name) {
  for (GLuint& t : gl.textures)
    if (t == name) t = ~0u;
}

void DeviceImpl::ForgetBufferName(GLuint name) {
  // Slot 0 holds the vertex buffer name and slot 3 the index buffer name. The zero stride left in
  // slot 2 is what ApplyDrawState takes as an unknown binding.
  for (auto& b : vaoBindings)
    if (b.second[0] == name || b.second[3] == name) b.second = {0, 0, 0, 0};   // bound again at the next draw
}

// Finds or creates the framebuffer for a set of surfaces. Entries are kept until an attached
// object goes away, so switching between the same targets costs a lookup and no revalidation.
GLuint DeviceImpl::FramebufferFor(Surface* const targets[4], Surface* depth) {
  FboKey key;
  for (int i = 0; i < 4; ++i)
    if (targets[i] && targets[i]->texture_) {
      key.name[i] = targets[i]->texture_->gl_;
      // Level and cube face share one number: face 3, level 2 gives 0x302. Different levels of one
      // texture therefore get different framebuffers.
      key.sub[i] = targets[i]->level_ | (targets[i]->face_ << 8);
    }
  if (depth && depth->renderbuffer_) {
    key.name[4] = depth->renderbuffer_;
    key.sub[4] = 0x80000000u;
  }
  auto it = fbos.find(key);
  if (it != fbos.end()) return it->second;
  GLuint fbo = 0;
  glCreateFramebuffers(1, &fbo);
  // Slots without a surface stay GL_NONE, so a shader output for an unbound target is discarded.
  GLenum buffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
  for (int i = 0; i < 4; ++i) {
    Surface* s = targets[i];
    if (!s || !s->texture_) continue;
    if (s->texture_->kind_ == TextureKind::Cube)
      glNamedFramebufferTextureLayer(fbo, GL_COLOR_ATTACHMENT0 + i, s->texture_->gl_, GLint(s->level_), GLint(s->face_));
    else
      glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0 + i, s->texture_->gl_, GLint(s->level_));
    buffers[i] = GL_COLOR_ATTACHMENT0 + i;
  }
  glNamedFramebufferDrawBuffers(fbo, 4, buffers);
  if (depth && depth->renderbuffer_) {
    GlFormat g{};
    GetGlFormat(depth->format_, &g);
    // The attachment point must match the format: a combined format attached as depth only would
    // leave stencil without storage.
    glNamedFramebufferRenderbuffer(fbo, g.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                   depth->renderbuffer_);
  }
  GLenum status = glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) Log(90, "gfx::Device", "incomplete framebuffer (0x%x)", status);
  fbos[key] = fbo;
  return fbo;
}

void DeviceImpl::BindFramebuffer(GLuint fbo) {
  if (Change(gl.drawFbo, fbo)) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
}

// Shared by draws and clears, and has to run before either, since Clear takes the framebuffer name
// from the cache it updates.
void DeviceImpl::ApplyTargetsAndViewport() {
  BindFramebuffer(FramebufferFor(rt, ds));
  for (Surface* s : rt)   // drawn into: the chain is rebuilt when the texture is next sampled
    if (s && (s->texture_->usage_ & UsageAutoGenMips)) s->texture_->mipsDirty_ = true;
  GLint v[4] = {GLint(vp.x), GLint(vp.y), GLint(vp.w), GLint(vp.h)};
  if (ChangeArray(gl.viewport, v)) glViewport(v[0], v[1], v[2], v[3]);
  float range[2] = {vp.minZ, vp.maxZ};
  if (ChangeArray(gl.depthRange, range)) glDepthRangef(vp.minZ, vp.maxZ);
}

// Brings GL into line with the render states. Change and ChangeArray compare with the cached GL
// value, so only differences are sent. Settings that have no effect while their feature is off are
// left alone and caught up when it is switched on.
void DeviceImpl::ApplyRasterState() {
  // scissor
  int sc = rs[uint32_t(RS::ScissorTestEnable)] ? 1 : 0;
  if (Change(gl.scissorTest, sc)) { if (sc) glEnable(GL_SCISSOR_TEST); else glDisable(GL_SCISSOR_TEST); }
  if (sc) {
    GLint box[4] = {scissor.left, scissor.top, std::max(0, scissor.right - scissor.left),
                    std::max(0, scissor.bottom - scissor.top)};
    if (ChangeArray(gl.scissor, box)) glScissor(box[0], box[1], box[2], box[3]);
  }
  // depth
  int dt = rs[uint32_t(RS::ZEnable)] ? 1 : 0;
  if (Change(gl.depthTest, dt)) { if (dt) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST); }
  // GL does not write depth while the depth test is disabled, so the write mask and the function
  // matter only when it is on.
  if (dt) {
    int dm = rs[uint32_t(RS::ZWriteEnable)] ? 1 : 0;
    if (Change(gl.depthMask, dm)) glDepthMask(dm ? GL_TRUE : GL_FALSE);
    GLenum df = GlCompare(rs[uint32_t(RS::ZFunc)]);
    if (Change(gl.depthFunc, df)) glDepthFunc(df);
  }
  // cull: Direct3D culls counter-clockwise triangles by default; clockwise ones are GL front faces (glFrontFace(CW))
  uint32_t cm = rs[uint32_t(RS::CullMode)];
  int cull = cm == CullNone ? 0 : 1;
  if (Change(gl.cull, cull)) { if (cull) glEnable(GL_CULL_FACE); else glDisable(GL_CULL_FACE); }
  if (cull) {
    // Clockwise faces are front faces, so culling clockwise ones means GL_FRONT, and any other
    // culling mode means GL_BACK.
    GLenum face = cm == CullCW ? GL_FRONT : GL_BACK;
    if (Change(gl.cullFace, face)) glCullFace(face);
  }
  // blend
  int bl = rs[uint32_t(RS::AlphaBlendEnable)] ? 1 : 0;
  if (Change(gl.blend, bl)) { if (bl) glEnable(GL_BLEND); else glDisable(GL_BLEND); }
  if (bl) {
    uint32_t src = rs[uint32_t(RS::SrcBlend)], dst = rs[uint32_t(RS::DestBlend)];
    // One source value stands for a whole pair here, and the destination state is ignored. This
    // must run before srcA and dstA are copied, so that alpha uses the same pair.
    if (src == BlendBothSrcAlpha) { src = BlendSrcAlpha; dst = BlendInvSrcAlpha; }
    if (src == BlendBothInvSrcAlpha) { src = BlendInvSrcAlpha; dst = BlendSrcAlpha; }
    uint32_t srcA = src, dstA = dst, op = rs[uint32_t(RS::BlendOp)], opA = op;
    if (rs[uint32_t(RS::SeparateAlphaBlendEnable)]) {
      srcA = rs[uint32_t(RS::SrcBlendAlpha)];
      dstA = rs[uint32_t(RS::DestBlendAlpha)];
      opA = rs[uint32_t(RS::BlendOpAlpha)];
    }
    GLenum f[4] = {GlBlend(src), GlBlend(dst), GlBlend(srcA), GlBlend(dstA)};
    if (ChangeArray(gl.blendFunc, f)) glBlendFuncSeparate(f[0], f[1], f[2], f[3]);
    GLenum e[2] = {GlBlendOp(op), GlBlendOp(opA)};
    if (ChangeArray(gl.blendEq, e)) glBlendEquationSeparate(e[0], e[1]);
    uint32_t bf = rs[uint32_t(RS::BlendFactor)];
    float c[4] = {float((bf >> 16) & 255) / 255.0f, float((bf >> 8) & 255) / 255.0f, float(bf & 255) / 255.0f,
                  float(bf >> 24) / 255.0f};
    if (ChangeArray(gl.blendColor, c)) glBlendColor(c[0], c[1], c[2], c[3]);
  }
  // colour write masks
  const RS masks[4] = {RS::ColorWriteEnable, RS::ColorWriteEnable1, RS::ColorWriteEnable2, RS::ColorWriteEnable3};
  for (uint32_t i = 0; i < 4; ++i) {
    if (!rt[i]) continue;
    // Bits 0 to 3 are red, green, blue and alpha; a mask of 7 writes colour and leaves alpha
    // untouched.
    uint32_t m = rs[uint32_t(masks[i])] & 15;
    if (Change(gl.colorMask[i], m)) glColorMaski(i, m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
  }
  // stencil
  int st = rs[uint32_t(RS::StencilEnable)] ? 1 : 0;
  if (Change(gl.stencilTest, st)) { if (st) glEnable(GL_STENCIL_TEST); else glDisable(GL_STENCIL_TEST); }
  if (st) {
    bool twoSided = rs[uint32_t(RS::TwoSidedStencilMode)] != 0;
    GLint ref = GLint(rs[uint32_t(RS::StencilRef)] & 0xFF);
    GLuint readMask = rs[uint32_t(RS::StencilMask)] & 0xFF;
    for (int side = 0; side < 2; ++side) {
      // Side 0 is the front, clockwise face and takes the normal states. The back face takes the
      // counter-clockwise set only in two-sided mode and otherwise repeats the normal one, as GL
      // keeps separate state per face. Reference and masks are shared.
      bool ccw = side == 1 && twoSided;
      GLenum func = GlCompare(rs[uint32_t(ccw ? RS::CcwStencilFunc : RS::StencilFunc)]);
      GLenum ops[3] = {GlStencilOp(rs[uint32_t(ccw ? RS::CcwStencilFail : RS::StencilFail)]),
                       GlStencilOp(rs[uint32_t(ccw ? RS::CcwStencilZFail : RS::StencilZFail)]),
                       GlStencilOp(rs[uint32_t(ccw ? RS::CcwStencilPass : RS::StencilPass)])};
      GLenum face = side == 0 ? GL_FRONT : GL_BACK;
      GLuint test[3] = {func, GLuint(ref), readMask};
      if (ChangeArray(gl.stencilTestState[side], test)) glStencilFuncSeparate(face, func, ref, readMask);
      if (ChangeArray(gl.stencilOps[side], ops)) glStencilOpSeparate(face, ops[0], ops[1], ops[2]);
    }
    GLuint wm = rs[uint32_t(RS::StencilWriteMask)] & 0xFF;
    if (Change(gl.stencilWriteMask, wm)) glStencilMask(wm);
  }
  // depth bias (D24: one unit of the constant bias is 2^-24)
  float bias = F(rs[uint32_t(RS::DepthBias)]), slope = F(rs[uint32_t(RS::SlopeScaleDepthBias)]);
  int po = (bias != 0.0f || slope != 0.0f) ? 1 : 0;
  if (Change(gl.polyOffset, po)) { if (po) glEnable(GL_POLYGON_OFFSET_FILL); else glDisable(GL_POLYGON_OFFSET_FILL); }
  if (po) {
    // Direct3D gives the bias in depth units and GL in steps of the smallest depth difference,
    // hence the factor 2^24. A bias of 0.0001 becomes about 1678 steps. The slope factor needs no
    // scaling.
    float offset[2] = {slope, bias * 16777216.0f};
    if (ChangeArray(gl.polyOffsetValues, offset)) glPolygonOffset(offset[0], offset[1]);
  }
  uint32_t fm = rs[uint32_t(RS::FillMode)];
  GLenum pm = fm == FillPoint ? GL_POINT : fm == FillWireframe ? GL_LINE : GL_FILL;
  if (Change(gl.polygonMode, pm)) glPolygonMode(GL_FRONT_AND_BACK, pm);
}

// Returns a sampler object for one row of the state table. Rows with equal settings share an
// object, and objects stay cached until the device is released.
GLuint DeviceImpl::SamplerFor(uint32_t table) {
  const uint32_t* s = ss[table];
  SamplerKey key;
  // States 1 to 11 form the key. Any state read below has to be within that range, or two
  // different settings would get the same sampler.
  for (uint32_t i = 0; i < 11; ++i) key.v[i] = s[i + 1];
  auto it = samplers.find(key);
  if (it != samplers.end()) return it->second;
  GLuint smp = 0;
  glCreateSamplers(1, &smp);
  auto addr = [](uint32_t a) -> GLint {
    switch (a) {
      case AddressMirror: return GL_MIRRORED_REPEAT; case AddressClamp: return GL_CLAMP_TO_EDGE;
      case AddressBorder: return GL_CLAMP_TO_BORDER; case AddressMirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
      default: return GL_REPEAT;
    }
  };
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, addr(s[uint32_t(SS::AddressU)]));
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, addr(s[uint32_t(SS::AddressV)]));
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, addr(s[uint32_t(SS::AddressW)]));
  uint32_t bc = s[uint32_t(SS::BorderColor)];
  float border[4] = {float((bc >> 16) & 255) / 255.0f, float((bc >> 8) & 255) / 255.0f, float(bc & 255) / 255.0f,
                     float(bc >> 24) / 255.0f};
  glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
  uint32_t mag = s[uint32_t(SS::MagFilter)], min = s[uint32_t(SS::MinFilter)], mip = s[uint32_t(SS::MipFilter)];
  bool linMin = min >= FilterLinear, linMag = mag >= FilterLinear;
  // GL folds the minification and mip filters into one value. Linear with point mips gives
  // GL_LINEAR_MIPMAP_NEAREST; without a mip filter only the base level is read. Anisotropic counts
  // as linear, being above FilterLinear.
  GLint minF = linMin ? GL_LINEAR : GL_NEAREST;
  if (mip == FilterPoint) minF = linMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  else if (mip >= FilterLinear) minF = linMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, minF);
  glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, linMag ? GL_LINEAR : GL_NEAREST);
  glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, F(s[uint32_t(SS::MipLodBias)]));
  // MaxMipLevel names the most detailed level that may be used, which is the lowest level of
  // detail in GL terms: a value of 2 keeps levels 0 and 1 from being sampled.
  glSamplerParameterf(smp, GL_TEXTURE_MIN_LOD, float(s[uint32_t(SS::MaxMipLevel)]));
  if (min == FilterAnisotropic || mag == FilterAnisotropic)
    glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY, float(std::max(1u, s[uint32_t(SS::MaxAnisotropy)])));
  samplers[key] = smp;
  return smp;
}

// Sends each register file's dirty range as one block. Dirty bounds of 4 and 21 upload 17
// registers: 272 bytes at offset 64.
void DeviceImpl::UploadRegisters() {
  if (vsDirtyHi > vsDirtyLo) {
    glNamedBufferSubData(vsUbo, vsDirtyLo * 16, (vsDirtyHi - vsDirtyLo) * 16, vsRegs + vsDirtyLo * 4);
    Call(false);
    // The highest possible low bound with a high bound of 0 means empty, so the next write sets
    // both through min and max.
    vsDirtyLo = kRegisterCount;
    vsDirtyHi = 0;
  }
  if (fsDirtyHi > fsDirtyLo) {
    glNamedBufferSubData(fsUbo, fsDirtyLo * 16, (fsDirtyHi - fsDirtyLo) * 16, fsRegs + fsDirtyLo * 4);
    Call(false);
    fsDirtyLo = kRegisterCount;
    fsDirtyHi = 0;
  }
  if (deviceRegsDirty) {
    // Half a pixel right and down. GL breaks ties on the edge it sees as the top, which with the upper-left origin
    // is Direct3D's bottom edge; shifting down by 1/256 pixel less keeps Direct3D's top-left rule.
    float regs[8] = {1.0f / float(vp.w), -(1.0f - 1.0f / 128.0f) / float(vp.h), 0, 0,
                     rs[uint32_t(RS::AlphaTestEnable)] ? 1.0f : 0.0f, float(rs[uint32_t(RS::AlphaFunc)]),
                     float(rs[uint32_t(RS::AlphaRef)] & 0xFF) / 255.0f, 0};
    glNamedBufferSubData(deviceUbo, 0, sizeof(regs), regs);
    Call(false);
    deviceRegsDirty = false;
  }
}

// Sends everything a draw needs. PrepareDraw has already checked that both programs, the layout
// and stream 0 are set, and they are used here without another test.
bool DeviceImpl::ApplyDrawState() {
  ApplyTargetsAndViewport();
  ApplyRasterState();
  if (Change(gl.vsProgram, vsProgram->gl_)) glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vsProgram->gl_);
  if (Change(gl.fsProgram, fsProgram->gl_)) glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, fsProgram->gl_);
  for (uint32_t u = 0; u < kTextureUnits; ++u) {
    Texture* t = textures[u];
    GLuint name = t ? t->gl_ : 0;
    if (t && t->mipsDirty_ && (t->usage_ & UsageAutoGenMips)) {
      // Generating mips from a texture that is still a render target would be wasted, as the draw
      // changes level 0 again. The dirty flag stays set, and the chain is rebuilt at the first
      // draw that samples it after it is unbound.
      bool boundAsTarget = false;
      for (auto* r : rt)
        if (r && r->texture_ == t) boundAsTarget = true;
      if (!boundAsTarget) {
        glGenerateTextureMipmap(t->gl_);
        t->mipsDirty_ = false;
      }
    }
    if (Change(gl.textures[u], name)) glBindTextureUnit(u, name);
    // With no texture bound the unit's sampler is left as it is, since nothing depends on it.
    if (t) {
      GLuint smp = SamplerFor(uint32_t(UnitTable(u)));
      if (Change(gl.samplers[u], smp)) glBindSampler(u, smp);
    }
  }
  UploadRegisters();
  GLuint vao = layout->vao_;
  if (Change(gl.vao, vao)) glBindVertexArray(vao);
  std::array<uint32_t, 4> b = {streams[0].vb->gl_, streams[0].offset, streams[0].stride, indices ? indices->gl_ : 0};
  // Vertex and index buffer bindings belong to the vertex array object, so they are remembered per
  // object. Going back to an earlier layout sends nothing if its buffers are unchanged.
  auto& shadow = vaoBindings[vao];
  // A stored stride of 0 means the binding is not known: either a fresh map entry or one cleared
  // by ForgetBufferName.
  bool haveShadow = gl.valid && shadow[2] != 0;
  if (!haveShadow || shadow[0] != b[0] || shadow[1] != b[1] || shadow[2] != b[2] || !cacheEnabled) {
    // The argument can be true only with the cache switched off, when a call is sent although the
    // stored values already match.
    Call(haveShadow && shadow[0] == b[0] && shadow[1] == b[1] && shadow[2] == b[2]);
    glVertexArrayVertexBuffer(vao, 0, b[0], GLintptr(b[1]), GLsizei(b[2]));
  }
  if (!haveShadow || shadow[3] != b[3] || !cacheEnabled) {
    Call(haveShadow && shadow[3] == b[3]);
    glVertexArrayElementBuffer(vao, b[3]);
  }
  shadow = b;
  gl.valid = true;
  return true;
}

// What every draw checks and applies first; false when the draw must not happen (result in *r).
bool DeviceImpl::PrepareDraw(const char* method, uint32_t primCount, Result* r) {
  *r = Result::InvalidCall;
  if (!RequireRenderThread(method)) return false;
  if (!inScene) {
    Log(90, method, "draw outside BeginScene/EndScene");
    return false;
  }
  *r = Result::Ok;
  // Nothing to draw is a success, not an error: the caller gets Ok and returns it, with no checks
  // on programs or buffers.
  if (primCount == 0) return false;
  // Must come before the binding checks, because a job may release an object and clear it from the
  // bindings.
  DrainJobs();
  *r = Result::InvalidCall;
  if (!vsProgram || !fsProgram || !vsProgram->gl_ || !fsProgram->gl_) {
    Log(90, "gfx::Device::Draw", "a vertex and a fragment program must be set");
    return false;
  }
  if (!layout || !streams[0].vb) {
    Log(90, "gfx::Device::Draw", "a vertex layout and stream 0 must be set");
    return false;
  }
  if (SkipsPicture()) {
    stats.skippedDraws++;
    *r = Result::Ok;
    return false;
  }
  return ApplyDrawState();
}

void DeviceImpl::CountDraw(uint32_t vertices, uint32_t primCount) {
  Call(false);
  stats.draws++;
  stats.vertices += vertices;
  stats.primitives += primCount;
}

Result Device::DrawPrimitive(Prim prim, uint32_t startVertex, uint32_t primCount) {
  DeviceImpl* m = impl_;
  Result r;
  // False means do not draw, and r then holds what to return, which can be Ok for an empty or
  // skipped draw.
  if (!m->PrepareDraw("gfx::Device::DrawPrimitive", primCount, &r)) return r;
  uint32_t n = PrimVertices(prim, primCount);
  glDrawArrays(GlPrim(prim), GLint(startVertex), GLsizei(n));
  m->CountDraw(n, primCount);
  return Result::Ok;
}

Result Device::DrawIndexedPrimitive(Prim prim, int32_t baseVertex, uint32_t, uint32_t numVertices,
                                    uint32_t startIndex, uint32_t primCount) {
  DeviceImpl* m = impl_;
  // Tested before PrepareDraw, so a missing index buffer is an error even with a primitive count
  // of 0.
  if (!m->indices) {
    Log(90, "gfx::Device::DrawIndexedPrimitive", "no index buffer set");
    return Result::InvalidCall;
  }
  Result r;
  if (!m->PrepareDraw("gfx::Device::DrawIndexedPrimitive", primCount, &r)) return r;
  bool i32 = m->indices->format_ == Format::Index32;
  // GL takes the start as a byte offset into the bound index buffer, passed as a pointer. Start
  // index 300 is byte 600 with 16-bit indices and byte 1200 with 32-bit ones.
  glDrawElementsBaseVertex(GlPrim(prim), GLsizei(PrimVertices(prim, primCount)), i32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(uintptr_t(startIndex) * (i32 ? 4 : 2)), baseVertex);
  // The statistics count the vertices the caller says the range covers, not the number of indices
  // drawn.
  m->CountDraw(numVertices, primCount);
  return Result::Ok;
}

// ==================================================================================================================
// GLSL conventions

std::string StageProlog(Stage stage) {
  std::string s = "#version 450 core\n";
  s += "layout(std140, binding = 2) uniform _DevRegs { vec4 _HalfPixel; vec4 _AlphaTest; };\n";
  if (stage == Stage::Vertex) s += "out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };\n";
  return s;
}

// Text placed after a shader's own source, which must define _user_main; the real main is supplied
// here and calls it.
std::string StageEpilog(Stage stage, const char* colorOutput) {
  if (stage == Stage::Vertex)
    return "void main() { _user_main(); gl_Position.xy += _HalfPixel.xy * gl_Position.w; }\n";
  std::string out = colorOutput ? colorOutput : "";
  // Performs the alpha test in the shader. The numbers 1 to 7 are the raw RS::AlphaFunc values,
  // and everything else, including the default 8, passes.
  std::string s =
      "bool _cmp(float a) {\n"
      "  int f = int(_AlphaTest.y); float r = _AlphaTest.z;\n"
      "  if (f == 1) return false; if (f == 2) return a < r; if (f == 3) return a == r; if (f == 4) return a <= r;\n"
      "  if (f == 5) return a > r; if (f == 6) return a != r; if (f == 7) return a >= r; return true; }\n";
  s += "void main() { _user_main();";
  // Alpha is rounded to a multiple of 1/255, like the reference, so that equality can succeed: 0.5
  // becomes 128/255 and matches a reference of 128. Without a colour output there is no alpha to
  // test and the step is left out.
  if (!out.empty()) s += " if (_AlphaTest.x != 0.0 && !_cmp(floor(" + out + ".a * 255.0 + 0.5) / 255.0)) discard;";
  s += " }\n";
  return s;
}

}  // namespace gfx
