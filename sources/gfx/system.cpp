// The stand-in for the Direct3D interface object: adapters, caps, format checks, modes and device creation.
#include "gfx/gfx_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gfx {

// Opens the OpenGL context through the backend and answers questions about adapters, formats and
// modes. Create refuses a context below 4.5, then copies limits and driver strings into the
// object, from which GetCaps and Identifier answer later without calling GL. Display count, bounds
// and modes are asked of the backend each time, so it must outlive the object. In a debug context
// GL reports to DebugMessage, which keeps the last fault under a mutex for LastGlError.
Result System::Create(Backend* backend, System** out) {
  if (!backend || !out) return Result::InvalidCall;
  std::string error;
  if (!backend->CreateContext(&error)) {
    Log(90, "gfx::System::Create", "unable to create an OpenGL 4.5 context: %s", error.c_str());
    return Result::NotAvailable;
  }
  // The version is major times ten plus minor, so 43 is logged as 4.3. Asking for it needs a
  // current context, hence the place after CreateContext.
  if (epoxy_gl_version() < 45) {
    Log(90, "gfx::System::Create", "OpenGL 4.5 core is required (have %d.%d)", epoxy_gl_version() / 10,
        epoxy_gl_version() % 10);
    return Result::NotAvailable;
  }
  System* s = new System();
  s->backend_ = backend;
  // What the context can do is read once, here on its thread; every thread is answered from these.
  GLint drawBuffers = 4, maxTex = 4096;
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
  // A driver that reports 8 draw buffers still yields 4, the number of target slots a state block
  // saves.
  s->caps_.maxRenderTargets = uint32_t(std::min(drawBuffers, 4));
  s->caps_.psMajor = 3;
  s->caps_.psMinor = 0;
  s->caps_.maxTextureWidth = s->caps_.maxTextureHeight = uint32_t(maxTex);
  s->caps_.pow2Only = false;
  s->caps_.fullscreenGamma = true;
  auto text = [](GLenum name) {
    // glGetString can return null, from which a std::string must not be built.
    const char* t = reinterpret_cast<const char*>(glGetString(name));
    return std::string(t ? t : "");
  };
  s->renderer_ = text(GL_RENDERER);
  s->vendor_ = text(GL_VENDOR);
  s->version_ = text(GL_VERSION);
  GLint flags = 0;
  glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
  if (flags & GL_CONTEXT_FLAG_DEBUG_BIT) {
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output makes GL call back on the calling thread, inside the call that caused the
    // message.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(reinterpret_cast<GLDEBUGPROC>(&System::DebugMessage), s);
  }
  *out = s;
  return Result::Ok;
}

System::~System() {
  if (device_) Log(90, "gfx::System::~System", "the device is still alive");
  GLint flags = 0;
  glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
  // The callback holds this object as its user pointer, so it is removed before the object goes.
  // The context must still be current here.
  if (flags & GL_CONTEXT_FLAG_DEBUG_BIT) glDebugMessageCallback(nullptr, nullptr);
}

// Debug output of a debug context: errors and high-severity messages are faults of the layer. The shader
// compiler's messages are not: a failed compile is the answer of the creation that asked for it, with its log.
void System::DebugMessage(uint32_t source, uint32_t type, uint32_t, uint32_t severity, int32_t length,
                          const char* message, const void* self) {
  if (source == GL_DEBUG_SOURCE_SHADER_COMPILER) return;
  if (type != GL_DEBUG_TYPE_ERROR && severity != GL_DEBUG_SEVERITY_HIGH) return;
  auto* s = const_cast<System*>(static_cast<const System*>(self));
  std::string text = length >= 0 ? std::string(message, size_t(length)) : std::string(message);
  Log(90, "gfx::GL", "%s", text.c_str());
  std::lock_guard<std::mutex> lock(s->glErrorMutex_);
  s->lastGlError_ = text;
  s->glErrors_++;
}

std::string System::LastGlError() const {
  std::lock_guard<std::mutex> lock(glErrorMutex_);
  return lastGlError_;
}

uint32_t System::AdapterCount() { return std::max(1u, backend_->DisplayCount()); }

AdapterInfo System::Identifier(uint32_t adapter) {
  AdapterInfo info;
  std::memset(&info, 0, sizeof(info));
  std::snprintf(info.description, sizeof(info.description), "%s", renderer_.c_str());
  std::snprintf(info.driver, sizeof(info.driver), "%s", vendor_.c_str());
  std::snprintf(info.deviceName, sizeof(info.deviceName), "\\\\.\\DISPLAY%u", adapter + 1);
  // "4.5 (Core Profile) Mesa 22.3.6" -> 22.3.6.0: the version of the driver, after its name
  if (!version_.empty()) {
    const char* p = std::strstr(version_.c_str(), "Mesa ");
    p = p ? p + 5 : version_.c_str();
    unsigned v[4] = {0, 0, 0, 0};
    std::sscanf(p, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
    for (int i = 0; i < 4; ++i) info.driverVersion[i] = uint16_t(v[i]);
  }
  // GUID: a hash of the renderer text
  uint64_t h1 = 1469598103934665603ull, h2 = 0x9E3779B97F4A7C15ull;
  // Only the renderer text enters the hash, so all adapters of one System share a GUID and it
  // stays the same from run to run.
  for (const char* c = info.description; *c; ++c) {
    h1 = (h1 ^ uint8_t(*c)) * 1099511628211ull;
    h2 = (h2 ^ uint8_t(*c)) * 0x100000001B3ull + 7;
  }
  std::memcpy(info.guid, &h1, 8);
  std::memcpy(info.guid + 8, &h2, 8);
  return info;
}

Caps System::GetCaps(uint32_t) { return faults_.overrideCaps ? faults_.caps : caps_; }

MonitorRect System::GetMonitorRect(uint32_t adapter) { return backend_->DisplayBounds(adapter); }

bool System::CheckFormat(uint32_t, Format fmt, Usage usage, bool) {
  GlFormat g;
  if (!GetGlFormat(fmt, &g)) return false;
  if (usage & UsageDepthStencil) return g.depth;
  // Depth formats pass only when depth-stencil usage is asked for, and that usage accepts nothing
  // else.
  if (g.depth) return false;
  if (usage & UsageRenderTarget) return !g.compressed && !g.expand && fmt != Format::R8G8B8 && fmt != Format::R3G3B2;
  return true;
}

uint32_t System::ModeCount(uint32_t adapter, Format fmt) {
  uint32_t n = 0;
  for (const DisplayMode& m : backend_->DisplayModes(adapter))
    if (m.format == fmt) ++n;
  return n;
}

DisplayMode System::Mode(uint32_t adapter, Format fmt, uint32_t index) {
  for (const DisplayMode& m : backend_->DisplayModes(adapter))
    if (m.format == fmt && index-- == 0) return m;
  return DisplayMode{0, 0, 0, Format::Unknown, false};
}

uint32_t System::AvailableTextureMemMB() {
  // A negative setting means no override, so 0 can be used to report no memory at all.
  return faults_.availableTextureMemMB >= 0 ? uint32_t(faults_.availableTextureMemMB) : textureMemMB_;
}

}  // namespace gfx
