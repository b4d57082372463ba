#pragma once
// A private X server for a test process: Xvfb on a free display number (it
// picks one and tells us through -displayfd), DISPLAY pointed at it while it
// runs. Start() answers false when no server can start; the caller skips.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class TXvfbServer {
 public:
  TXvfbServer() = default;
  TXvfbServer(const TXvfbServer&) = delete;
  TXvfbServer& operator=(const TXvfbServer&) = delete;
  ~TXvfbServer() { Stop(); }

  bool Start(const char* Screen = "1280x1024x24") {
    int fds[2];
    if (pipe(fds) != 0) return false;
    FPid = fork();
    if (FPid < 0) return false;
    if (FPid == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", Screen, "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The server writes its display number once it accepts connections.
    while (poll(&p, 1, 10000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
      Stop();
      return false;
    }
    FDisplay = ":" + number;
    setenv("DISPLAY", FDisplay.c_str(), 1);
    return true;
  }

  void Stop() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
    FPid = -1;
    if (!FDisplay.empty()) unsetenv("DISPLAY");
    FDisplay.clear();
  }

  const std::string& Name() const { return FDisplay; }

  // Runs a command (xdotool) against this server; answers its exit status.
  int Run(const std::string& Command) const {
    return std::system(("DISPLAY=" + FDisplay + " " + Command + " >/dev/null 2>&1").c_str());
  }

 private:
  pid_t FPid = -1;
  std::string FDisplay;
};
