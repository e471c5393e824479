// A private Xvfb server for window tests: found on the PATH, started on a free display number and stopped with
// the object.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace gfxtest {

// The Xvfb program, or "" when it is not installed.
inline std::string FindXvfb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  dirs += ":/usr/bin";
  size_t b = 0;
  while (b <= dirs.size()) {
    size_t e = dirs.find(':', b);
    std::string d = dirs.substr(b, e == std::string::npos ? std::string::npos : e - b);
    std::string f = d + "/Xvfb";
    if (!d.empty() && access(f.c_str(), X_OK) == 0) return f;
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return std::string();
}

class XvfbServer {
public:
  // screen: "WxHxDepth"
  bool Start(const std::string& exe, std::string* why, const std::string& screen = "320x240x24") {
    screen_ = screen;
    for (int n = 70 + int(getpid() % 50); n < 200; ++n) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      struct stat st;
      if (stat(lock.c_str(), &st) == 0 || stat(sock.c_str(), &st) == 0) continue;
      display_ = ":" + std::to_string(n);
      pid_ = fork();
      if (pid_ == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) { dup2(devnull, 1); dup2(devnull, 2); }
        execl(exe.c_str(), exe.c_str(), display_.c_str(), "-screen", "0", screen_.c_str(), "-nolisten", "tcp", "-noreset",
              static_cast<char*>(nullptr));
        _exit(127);
      }
      for (int i = 0; i < 100; ++i) {
        if (stat(sock.c_str(), &st) == 0) return true;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) { pid_ = -1; break; }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      Stop();
    }
    *why = "Xvfb did not start";
    return false;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  ~XvfbServer() { Stop(); }
  const std::string& display() const { return display_; }

private:
  pid_t pid_ = -1;
  std::string display_;
  std::string screen_;
};

}  // namespace gfxtest
