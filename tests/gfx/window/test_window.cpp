// Smoke test of the SDL2 window back end: starts its own Xvfb server, opens a window, presents a few frames and
// reads them back from the window. Skipped (with the reason) only when Xvfb is not installed.
#include "gfx/gfx.h"
#include "gfx/xvfb_server.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// after gtest: the X headers define short macro names
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace gfx;
using gfxtest::FindXvfb;
using gfxtest::XvfbServer;

// Leak-sanitizer suppressions for the libraries that keep process-lifetime caches.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libLLVM\nleak:libgallium\nleak:_dri.so\nleak:libGLX_mesa\nleak:libEGL_mesa\nleak:libglapi\n"
         "leak:libfontconfig\nleak:libX11\nleak:libSDL2\nleak:libdbus\nleak:libxcb\n";
}

namespace {

TEST(GfxWindow, SdlWindowPresentsUpright) {
  std::string exe = FindXvfb();
  if (exe.empty()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb): the SDL2 window smoke test is skipped";
  XvfbServer x;
  std::string why;
  ASSERT_TRUE(x.Start(exe, &why)) << why;
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("LP_NUM_THREADS", "2", 0);
  std::string error;
  auto backend = CreateSdlBackend("ondarine smoke", 64, 48, &error, true);
  ASSERT_NE(backend, nullptr) << error;
  backend->Show(true);
  System* system = nullptr;
  ASSERT_EQ(System::Create(backend.get(), &system), Result::Ok);
  EXPECT_GE(system->AdapterCount(), 1u);
  EXPECT_GT(system->ModeCount(0, Format::X8R8G8B8), 0u);
  Device* dev = nullptr;
  ASSERT_EQ(system->CreateDevice(0, PresentParams(), nullptr, &dev), Result::Ok);
  EXPECT_EQ(dev->BackBuffer()->width(), 64u) << "back-buffer size 0 takes the client size";
  EXPECT_EQ(dev->BackBuffer()->height(), 48u);
  // a few frames: black with a red top-left quadrant
  for (int frame = 0; frame < 3; ++frame) {
    dev->Clear(ClearColor, 0xFF000000, 1, 0);
    dev->SetViewport({0, 0, 32, 24, 0, 1});
    dev->Clear(ClearColor, 0xFFFF0000, 1, 0);
    dev->SetViewport({0, 0, 64, 48, 0, 1});
    ASSERT_EQ(dev->Present(), Result::Ok);
  }
  EXPECT_EQ(backend->PresentCount(), 3u);
  // what the window shows, read from the X server (rows from the top of the window)
  Display* xd = XOpenDisplay(x.display().c_str());
  ASSERT_NE(xd, nullptr);
  Window root = DefaultRootWindow(xd), parent, *children = nullptr, win = 0;
  unsigned int n = 0;
  XQueryTree(xd, root, &root, &parent, &children, &n);
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    XGetWindowAttributes(xd, children[i], &a);
    if (a.map_state == IsViewable && a.width == 64 && a.height == 48) win = children[i];
  }
  if (children) XFree(children);
  ASSERT_NE(win, 0u) << "the 64x48 window is not on the screen";
  XImage* img = XGetImage(xd, win, 0, 0, 64, 48, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  auto at = [&](int px, int row) { return uint32_t(XGetPixel(img, px, row)) & 0xFFFFFF; };
  EXPECT_EQ(at(4, 4), 0xFF0000u) << "the top-left quadrant is at the top of the window";
  EXPECT_EQ(at(40, 4), 0u);
  EXPECT_EQ(at(4, 40), 0u);
  XDestroyImage(img);
  XCloseDisplay(xd);
  WindowMessage m;
  while (backend->PollMessage(&m)) {}
  EXPECT_EQ(dev->Release(), 0u);
  EXPECT_EQ(system->GlErrorCount(), 0u) << "GL reported: " << system->LastGlError();
  delete system;
  // the window goes; the GL library stays loaded to the end of the process (its caches keep their names for the
  // leak check)
  backend->Show(false);
  static Backend* kept;
  kept = backend.release();
  (void)kept;
}

}  // namespace
