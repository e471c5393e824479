// Headless back end: an EGL surfaceless context on Mesa (llvmpipe) and a fake window that follows the window
// geometry rules the device manager relies on (client size, WM_SIZE on resize, activation messages).
#include "gfx/gfx_internal.h"

#include <epoxy/egl.h>

#include <deque>

namespace gfx {

namespace {

// Plays the part of a window without opening one: position, size, focus and cursor are plain
// members, and changes that a real window would report are queued as messages for PollMessage.
// Rendering uses a real OpenGL context that has no surface, so CreateContext must succeed before
// any GL call. Simulated input is stored in a ring, and its handle travels in the message until
// GetRawInput looks it up. Presenting only counts.
class EglBackend final : public HeadlessBackend {
public:
  explicit EglBackend(const HeadlessConfig& c) : config_(c) {
    // An empty configuration gets one adapter with seven sizes at two refresh rates each, 14 modes
    // in all.
    if (config_.adapterModes.empty()) {
      std::vector<DisplayMode> modes;
      const uint32_t sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 800}, {1600, 900},
                                   {1920, 1080}};
      for (auto& s : sizes)
        for (uint32_t hz : {60u, 75u}) modes.push_back({s[0], s[1], hz, Format::X8R8G8B8, true});
      config_.adapterModes.push_back(modes);
    }
    // DisplayCount follows the mode lists, so each adapter needs a monitor rectangle too. New ones
    // are placed to the right of the last: the first starts at x = 0, the second at 1920.
    while (config_.monitors.size() < config_.adapterModes.size()) {
      int32_t left = config_.monitors.empty() ? 0 : config_.monitors.back().left + config_.monitors.back().width;
      config_.monitors.push_back({left, 0, 1920, 1080});
    }
    // The starting size is set directly, so no size message is queued for it.
    w_ = config_.clientWidth;
    h_ = config_.clientHeight;
  }
  ~EglBackend() override {
    if (display_ != EGL_NO_DISPLAY) {
      // The context is released first because EGL puts off destroying one that is still current.
      // This also cleans up after a CreateContext that got a display but no context.
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
      eglTerminate(display_);
    }
  }
  const char* Name() const override { return "egl-surfaceless"; }
  bool Headless() const override { return true; }
  bool CreateContext(std::string* error) override {
    if (context_ != EGL_NO_CONTEXT) return true;
    // Asked without a display, because platform extensions belong to the client library and must
    // be known before a display of that platform can be requested.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
      if (error) *error = "EGL_MESA_platform_surfaceless is not available";
      return false;
    }
    display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) {
      if (error) *error = "eglInitialize failed on the surfaceless platform";
      return false;
    }
    // EGL starts each thread with OpenGL ES as its API; without this call the context request
    // below would not be for desktop OpenGL.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_CONTEXT_FLAGS_KHR, config_.debugContext ? EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR : 0,
                                 EGL_NONE};
    // No framebuffer configuration is chosen, since no surface is ever created for one to
    // describe.
    context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context_ == EGL_NO_CONTEXT) {
      if (error) *error = "no OpenGL 4.5 core context (eglCreateContext failed)";
      return false;
    }
    MakeCurrent();
    return true;
  }
  // With no draw or read surface there is no usable default framebuffer, so drawing has to go to
  // framebuffer objects.
  void MakeCurrent() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_); }
  uint32_t DisplayCount() override { return uint32_t(config_.adapterModes.size()); }
  MonitorRect DisplayBounds(uint32_t d) override { return d < config_.monitors.size() ? config_.monitors[d] : MonitorRect{0, 0, 0, 0}; }
  std::vector<DisplayMode> DisplayModes(uint32_t d) override {
    return d < config_.adapterModes.size() ? config_.adapterModes[d] : std::vector<DisplayMode>{};
  }
  void SetWindowRect(int32_t x, int32_t y, uint32_t w, uint32_t h) override {
    x_ = x;
    y_ = y;
    // Only a change of size is reported; a pure move is silent. The new size is stored before the
    // message is queued, so a reader that then asks GetClientSize finds at least this change
    // applied.
    if (w != w_ || h != h_) {
      w_ = w;
      h_ = h;
      PostMessage({kMsgSize, kSizeRestored, MakeLParam(w, h)});
    }
  }
  void GetClientSize(uint32_t* w, uint32_t* h) override { *w = w_; *h = h_; }
  void GetWindowPos(int32_t* x, int32_t* y) override { *x = x_; *y = y_; }
  void GetFrameExtra(uint32_t* w, uint32_t* h) override {
    *w = config_.frameExtraWidth;
    *h = config_.frameExtraHeight;
  }
  void SetTitle(const char* t) override { title_ = t ? t : ""; }
  const std::string& Title() const override { return title_; }
  void Show(bool v) override { visible_ = v; }
  void Focus() override { focused_ = true; }
  bool Focused() const override { return focused_; }
  void SetFullscreen(bool fs, const DisplayMode* mode) override {
    fullscreen_ = fs;
    // Entering with a mode takes over its size and so may queue a size message. Leaving does not
    // bring back the earlier size; the caller has to set it.
    if (fs && mode) SetWindowRect(x_, y_, mode->width, mode->height);
  }
  uint32_t DisplayOfWindow() override {
    for (uint32_t i = 0; i < config_.monitors.size(); ++i) {
      const MonitorRect& m = config_.monitors[i];
      // The window's top left corner decides. Right and bottom edges are exclusive: with two
      // default monitors, x = 1919 is on the first and x = 1920 on the second. A corner outside
      // all of them counts as display 0.
      if (x_ >= m.left && x_ < m.left + m.width && y_ >= m.top && y_ < m.top + m.height) return i;
    }
    return 0;
  }
  void SetCursorVisible(bool v) override { cursorVisible_ = v; }
  void SetCursorClip(const MonitorRect* r) override {
    // The flag says whether a clip is active; the rectangle of the last clip stays stored after
    // release and is then not reported.
    clipped_ = r != nullptr;
    if (r) clip_ = *r;
  }
  bool CursorVisible() const override { return cursorVisible_; }
  bool CursorClipped(MonitorRect* r) const override {
    if (clipped_ && r) *r = clip_;
    return clipped_;
  }
  void SetSwapInterval(int) override {}
  void PresentFront(Texture*) override { ++presents_; }
  uint32_t PresentCount() const override { return presents_; }
  bool PollMessage(WindowMessage* out) override {
    if (queue_.empty()) return false;
    *out = queue_.front();
    queue_.pop_front();
    return true;
  }
  void PostMessage(const WindowMessage& m) override { queue_.push_back(m); }
  const void* GetRawInput(int32_t handle) override { return input_.Get(handle); }
  void UserInput(const void* record, uint32_t size) override {
    // The message carries only the handle from the ring, which the receiver passes to GetRawInput
    // to reach the record.
    PostMessage({kMsgInput, 0, input_.Put(record, size)});
  }
  void UserResize(uint32_t w, uint32_t h) override {
    // Imitates a drag of the window border: the size message falls between the enter and exit
    // messages. Dragging back to the same size leaves just that pair.
    PostMessage({kMsgEnterSizeMove, 0, 0});
    SetWindowRect(x_, y_, w, h);
    PostMessage({kMsgExitSizeMove, 0, 0});
  }
  void UserActivate(bool active) override {
    // Focus is updated before the messages are queued, and the application message precedes the
    // window message, the same order as in the SDL back end. Focus() changes the flag without any
    // message.
    focused_ = active;
    PostMessage({kMsgActivateApp, active ? 1u : 0u, 0});
    PostMessage({kMsgActivate, active ? 1u : 0u, 0});
  }
  const HeadlessConfig& config() const override { return config_; }
  RawInputRing input_;

private:
  HeadlessConfig config_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  int32_t x_ = 0, y_ = 0;
  uint32_t w_ = 0, h_ = 0;
  std::string title_;
  bool visible_ = false, fullscreen_ = false, cursorVisible_ = true, clipped_ = false, focused_ = true;
  MonitorRect clip_{};
  uint32_t presents_ = 0;
  std::deque<WindowMessage> queue_;
};

}  // namespace

std::unique_ptr<Backend> CreateHeadlessBackend(const HeadlessConfig& config) {
  return std::make_unique<EglBackend>(config);
}

// The cast is unchecked and rests on Headless(): a back end that answers true there must derive
// from HeadlessBackend.
HeadlessBackend* AsHeadless(Backend* b) { return b && b->Headless() ? static_cast<HeadlessBackend*>(b) : nullptr; }

}  // namespace gfx
