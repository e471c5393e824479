// Windowed back end over SDL2: a GL 4.5 core context on a real window. Present draws the front texture into the
// window with a vertical flip (the only place where rows are flipped) and swaps.
#include "gfx/gfx_internal.h"

#include <SDL.h>

#include <deque>

// Whole SDL events are stored as raw input records, so a record must be large enough for the
// biggest one.
static_assert(sizeof(SDL_Event) <= gfx::RawInputRing::kRecordSize);

namespace gfx {

namespace {

// One oversized triangle covers the window without a vertex buffer: vertices 0, 1 and 2 land on
// (-1,-1), (3,-1) and (-1,3). At the top edge y = 1 gives v = 0.5 - 0.5 = 0, at the bottom y = -1
// gives v = 1. The gl_PerVertex block is declared because separable programs require it.
const char* kBlitVs =
    "#version 450 core\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) out vec2 uv;\n"
    "void main() { vec2 p = vec2((gl_VertexID & 1) * 4.0 - 1.0, (gl_VertexID & 2) * 2.0 - 1.0);\n"
    "  uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5); gl_Position = vec4(p, 0.0, 1.0); }\n";
// Alpha is forced to 1, so whatever the image holds there does not reach the window. Binding 0
// must match the texture and sampler unit used in PresentFront.
const char* kBlitFs =
    "#version 450 core\n"
    "layout(binding = 0) uniform sampler2D image;\n"
    "layout(location = 0) in vec2 uv;\n"
    "layout(location = 0) out vec4 o;\n"
    "void main() { o = vec4(texture(image, uv).rgb, 1.0); }\n";

// Wraps one SDL window and its GL context behind the back end interface. Open must succeed first,
// then CreateContext, and only then may PresentFront draw. Events flow the other way: PollMessage
// pulls them from SDL, Translate turns them into window messages, and raw input goes through the
// ring with only a handle in the queue. Size, position and display are asked from SDL each time
// instead of being kept here.
class SdlBackend final : public Backend {
public:
  ~SdlBackend() override {
    // The context goes before the window it was made for, and takes the blit program, vertex array
    // and sampler with it. Both tests allow for an Open or CreateContext that failed halfway.
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  bool Open(const char* title, uint32_t w, uint32_t h, std::string* error, bool debugContext) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      if (error) *error = SDL_GetError();
      return false;
    }
    // SDL reads these attributes when it creates the window and the context, so they have to be
    // set before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window receives nothing but the finished image, drawn with the depth test off, so it
    // asks for no depth buffer.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debugContext ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    window_ = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, int(w), int(h),
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (!window_) {
      if (error) *error = SDL_GetError();
      return false;
    }
    return true;
  }
  const char* Name() const override { return "sdl2"; }
  bool Headless() const override { return false; }
  bool CreateContext(std::string* error) override {
    if (context_) return true;
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
      if (error) *error = SDL_GetError();
      return false;
    }
    MakeCurrent();
    return true;
  }
  void MakeCurrent() override { SDL_GL_MakeCurrent(window_, context_); }
  // SDL reports failure as a negative number; callers still see at least one display.
  uint32_t DisplayCount() override { return uint32_t(std::max(1, SDL_GetNumVideoDisplays())); }
  MonitorRect DisplayBounds(uint32_t d) override {
    // Stays all zero when SDL does not know the display.
    SDL_Rect r{0, 0, 0, 0};
    SDL_GetDisplayBounds(int(d), &r);
    return {r.x, r.y, r.w, r.h};
  }
  std::vector<DisplayMode> DisplayModes(uint32_t d) override {
    std::vector<DisplayMode> modes;
    int n = SDL_GetNumDisplayModes(int(d));
    // A negative count from a failed query skips the loop and gives an empty list. Each mode is
    // listed as X8R8G8B8, whatever pixel format SDL names for it.
    for (int i = 0; i < n; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(int(d), i, &m) == 0)
        modes.push_back({uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), Format::X8R8G8B8, true});
    }
    return modes;
  }
  void SetWindowRect(int32_t x, int32_t y, uint32_t w, uint32_t h) override {
    // Nothing is queued here; the resulting messages come from SDL's own events on a later
    // PollMessage.
    SDL_SetWindowPosition(window_, x, y);
    SDL_SetWindowSize(window_, int(w), int(h));
  }
  void GetClientSize(uint32_t* w, uint32_t* h) override {
    int iw = 0, ih = 0;
    // The drawable size is in pixels, the unit that glViewport needs, while SDL's window size is
    // in screen coordinates.
    SDL_GL_GetDrawableSize(window_, &iw, &ih);
    *w = uint32_t(iw);
    *h = uint32_t(ih);
  }
  void GetWindowPos(int32_t* x, int32_t* y) override { SDL_GetWindowPosition(window_, x, y); }
  void GetFrameExtra(uint32_t* w, uint32_t* h) override {
    int top = 0, left = 0, bottom = 0, right = 0;
    // Some platforms cannot tell the border sizes; the frame then counts as zero. Otherwise the
    // sides are added up: left 8, right 8, top 31 and bottom 8 give 16 by 39.
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    *w = uint32_t(left + right);
    *h = uint32_t(top + bottom);
  }
  void SetTitle(const char* t) override { SDL_SetWindowTitle(window_, t ? t : ""); }
  void Show(bool v) override { if (v) SDL_ShowWindow(window_); else SDL_HideWindow(window_); }
  void Focus() override {
    SDL_RaiseWindow(window_);
    SDL_SetWindowInputFocus(window_);
  }
  void SetFullscreen(bool fs, const DisplayMode* mode) override {
    // The mode is set before the switch, because SDL applies the window's stored mode on entering
    // full screen. Without a mode the one already stored is used.
    if (fs && mode) {
      SDL_DisplayMode m{SDL_PIXELFORMAT_RGB888, int(mode->width), int(mode->height), int(mode->refresh), nullptr};
      SDL_SetWindowDisplayMode(window_, &m);
    }
    SDL_SetWindowFullscreen(window_, fs ? SDL_WINDOW_FULLSCREEN : 0);
  }
  // An error from SDL is negative and becomes display 0 rather than a huge unsigned number.
  uint32_t DisplayOfWindow() override { return uint32_t(std::max(0, SDL_GetWindowDisplayIndex(window_))); }
  void SetCursorVisible(bool v) override { SDL_ShowCursor(v ? SDL_ENABLE : SDL_DISABLE); }
  void SetCursorClip(const MonitorRect* r) override {
    if (!r) {
      SDL_SetWindowMouseRect(window_, nullptr);
      return;
    }
    // The rectangle comes in desktop coordinates: a clip starting at x = 500 with the window at x
    // = 300 becomes 200. The offset is taken once, so after the window moves the clip has to be
    // set again to stay at the same desktop place.
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window_, &wx, &wy);
    SDL_Rect rect{r->left - wx, r->top - wy, r->width, r->height};   // SDL wants window coordinates
    SDL_SetWindowMouseRect(window_, &rect);
  }
  void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }
  void PresentFront(Texture* front) override {
    // Built on the first present, when a context is current; a nonzero program_ marks the work as
    // done.
    if (!program_) {
      GLuint vs = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &kBlitVs);
      GLuint fs = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &kBlitFs);
      glCreateProgramPipelines(1, &program_);
      glUseProgramStages(program_, GL_VERTEX_SHADER_BIT, vs);
      glUseProgramStages(program_, GL_FRAGMENT_SHADER_BIT, fs);
      // The array stays empty, since positions come from gl_VertexID, but a core profile refuses
      // to draw without one bound.
      glCreateVertexArrays(1, &vao_);
      glCreateSamplers(1, &sampler_);
      // Nearest filtering copies pixels unchanged when image and window have the same size, and
      // the minifying filter needs no mip levels.
      glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    uint32_t dw = 0, dh = 0;
    GetClientSize(&dw, &dh);
    // The window shows the default framebuffer with its last row at the top. With the usual lower-left origin,
    // the top of the window takes v = 0, the image's row 0: the one flip of the whole layer happens here.
    GLint clipOrigin = 0;
    // The clip origin is saved because the flip in the shader counts on the lower-left one, while
    // other drawing may use another.
    glGetIntegerv(GL_CLIP_ORIGIN, &clipOrigin);
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, GLint(dw), GLint(dh));
    // State left by earlier drawing could cut, blend or mask the copy, so each such setting is
    // overridden. Apart from the clip origin these settings, the bindings and the viewport are not
    // put back; later drawing must set its own.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindProgramPipeline(program_);
    glBindVertexArray(vao_);
    glBindTextureUnit(0, DeviceImpl::GlName(front));
    glBindSampler(0, sampler_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Only the origin is restored; the depth range is zero to one both during and after the copy.
    glClipControl(GLenum(clipOrigin), GL_ZERO_TO_ONE);
    SDL_GL_SwapWindow(window_);
    ++presents_;
  }
  uint32_t PresentCount() const override { return presents_; }
  // Waiting messages go out before SDL is asked for more. Events that translate to nothing are
  // passed over until one yields a message or SDL runs dry. A focus change yields two, and the
  // second waits for the next call.
  bool PollMessage(WindowMessage* out) override {
    SDL_Event e;
    while (queue_.empty() && SDL_PollEvent(&e)) Translate(e);
    if (queue_.empty()) return false;
    *out = queue_.front();
    queue_.pop_front();
    return true;
  }
  void PostMessage(const WindowMessage& m) override { queue_.push_back(m); }
  const void* GetRawInput(int32_t handle) override { return input_.Get(handle); }

private:
  void Translate(const SDL_Event& e) {
    if (e.type == SDL_QUIT) {
      queue_.push_back({kMsgClose, 0, 0});
      return;
    }
    switch (e.type) {
      case SDL_KEYDOWN: case SDL_KEYUP: case SDL_TEXTINPUT:
      case SDL_MOUSEMOTION: case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: case SDL_MOUSEWHEEL:
        // The whole event is stored, so the reader of the handle gets SDL's own structure with all
        // its details.
        queue_.push_back({kMsgInput, 0, input_.Put(&e, sizeof(e))});
        return;
      default: break;
    }
    if (e.type != SDL_WINDOWEVENT) return;
    switch (e.window.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        // SDL sends this event for any change of size, also one made through SetWindowRect, unlike
        // its resized event, which covers only changes from outside the program.
        queue_.push_back({kMsgSize, kSizeRestored, MakeLParam(uint32_t(e.window.data1), uint32_t(e.window.data2))});
        break;
      // No size is packed in here: the zero stands in its place and must not be taken as a new
      // client size.
      case SDL_WINDOWEVENT_MINIMIZED: queue_.push_back({kMsgSize, kSizeMinimized, 0}); break;
      case SDL_WINDOWEVENT_MAXIMIZED: queue_.push_back({kMsgSize, kSizeMaximized, 0}); break;
      // The application message precedes the window message for both gain and loss, so receivers
      // see one fixed order.
      case SDL_WINDOWEVENT_FOCUS_GAINED: queue_.push_back({kMsgActivateApp, 1, 0}); queue_.push_back({kMsgActivate, 1, 0}); break;
      case SDL_WINDOWEVENT_FOCUS_LOST: queue_.push_back({kMsgActivateApp, 0, 0}); queue_.push_back({kMsgActivate, 0, 0}); break;
      case SDL_WINDOWEVENT_CLOSE: queue_.push_back({kMsgClose, 0, 0}); break;
      case SDL_WINDOWEVENT_MOVED: queue_.push_back({kMsgMove, 0, MakeLParam(uint32_t(e.window.data1), uint32_t(e.window.data2))}); break;
      // The pointer left the window: the input driver reads it with the mouse's events.
      case SDL_WINDOWEVENT_LEAVE: queue_.push_back({kMsgInput, 0, input_.Put(&e, sizeof(e))}); break;
      default: break;
    }
  }
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  GLuint program_ = 0, vao_ = 0, sampler_ = 0;
  uint32_t presents_ = 0;
  std::deque<WindowMessage> queue_;
  RawInputRing input_;
};

}  // namespace

std::unique_ptr<Backend> CreateSdlBackend(const char* title, uint32_t width, uint32_t height, std::string* error,
                                          bool debugContext) {
  auto b = std::make_unique<SdlBackend>();
  // On failure the half-opened object is destroyed here and the caller gets null, with the reason
  // in error if one was passed. On success there is a window but no context yet.
  if (!b->Open(title, width, height, error, debugContext)) return nullptr;
  return b;
}

}  // namespace gfx
