// The stand-in for the Direct3D interface object: adapters, caps, format checks, modes and device creation.
#include "gfx/gfx_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gfx {

Result System::Create(Backend* backend, System** out) {
  if (!backend || !out) return Result::InvalidCall;
  std::string error;
  if (!backend->CreateContext(&error)) {
    Log(90, "gfx::System::Create", "unable to create an OpenGL 4.5 context: %s", error.c_str());
    return Result::NotAvailable;
  }
  if (epoxy_gl_version() < 45) {
    Log(90, "gfx::System::Create", "OpenGL 4.5 core is required (have %d.%d)", epoxy_gl_version() / 10,
        epoxy_gl_version() % 10);
    return Result::NotAvailable;
  }
  System* s = new System();
  s->backend_ = backend;
  *out = s;
  return Result::Ok;
}

System::~System() {
  if (device_) Log(90, "gfx::System::~System", "the device is still alive");
}

uint32_t System::AdapterCount() { return std::max(1u, backend_->DisplayCount()); }

AdapterInfo System::Identifier(uint32_t adapter) {
  AdapterInfo info;
  std::memset(&info, 0, sizeof(info));
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  std::snprintf(info.description, sizeof(info.description), "%s", renderer ? renderer : "");
  std::snprintf(info.driver, sizeof(info.driver), "%s", vendor ? vendor : "");
  std::snprintf(info.deviceName, sizeof(info.deviceName), "\\\\.\\DISPLAY%u", adapter + 1);
  // "4.5 (Core Profile) Mesa 22.3.6" -> 22.3.6.0: the version of the driver, after its name
  if (version) {
    const char* p = std::strstr(version, "Mesa ");
    p = p ? p + 5 : version;
    unsigned v[4] = {0, 0, 0, 0};
    std::sscanf(p, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
    for (int i = 0; i < 4; ++i) info.driverVersion[i] = uint16_t(v[i]);
  }
  // GUID: a hash of the renderer text
  uint64_t h1 = 1469598103934665603ull, h2 = 0x9E3779B97F4A7C15ull;
  for (const char* c = info.description; *c; ++c) {
    h1 = (h1 ^ uint8_t(*c)) * 1099511628211ull;
    h2 = (h2 ^ uint8_t(*c)) * 0x100000001B3ull + 7;
  }
  std::memcpy(info.guid, &h1, 8);
  std::memcpy(info.guid + 8, &h2, 8);
  return info;
}

Caps System::GetCaps(uint32_t) {
  if (faults_.overrideCaps) return faults_.caps;
  Caps c{};
  GLint drawBuffers = 4, maxTex = 4096;
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
  c.maxRenderTargets = uint32_t(std::min(drawBuffers, 4));
  c.psMajor = 3;
  c.psMinor = 0;
  c.maxTextureWidth = c.maxTextureHeight = uint32_t(maxTex);
  c.pow2Only = false;
  c.fullscreenGamma = true;
  return c;
}

MonitorRect System::GetMonitorRect(uint32_t adapter) { return backend_->DisplayBounds(adapter); }

bool System::CheckFormat(uint32_t, Format fmt, Usage usage, bool) {
  GlFormat g;
  if (!GetGlFormat(fmt, &g)) return false;
  if (usage & UsageDepthStencil) return g.depth;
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
  return faults_.availableTextureMemMB >= 0 ? uint32_t(faults_.availableTextureMemMB) : textureMemMB_;
}

}  // namespace gfx
