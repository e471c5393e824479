// A private Xvfb server for window tests: found on the PATH, started on a display number of its choosing and
// stopped with the object.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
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
  // screen: "WxHxDepth". The server picks a free display number itself and writes it to a pipe once it
  // accepts connections, so test processes starting servers side by side never share one.
  bool Start(const std::string& exe, std::string* why, const std::string& screen = "320x240x24") {
    screen_ = screen;
    int fds[2];
    if (pipe(fds) != 0) {
      *why = "Xvfb did not start (no pipe)";
      return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) { dup2(devnull, 1); dup2(devnull, 2); }
      const std::string fd = std::to_string(fds[1]);
      execl(exe.c_str(), exe.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen_.c_str(), "-nolisten", "tcp",
            "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1) break;   // the server went away without a number
      if (c == '\n') {
        display_ = ":" + number;
        close(fds[0]);
        return !number.empty();
      }
      number += c;
    }
    close(fds[0]);
    Stop();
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
