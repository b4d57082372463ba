// tamber-host gui as a user runs it under a private Xvfb: the window it opens,
// the ways it ends, and its errors.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/XHost.h"
#include "tests/XvfbServer.h"
#include "tests/host/HostTestSupport.h"

namespace {

// tamber-host running in the background, its standard output read as it comes.
class THostProcess {
 public:
  // Starts the program in a child whose standard output and error both go into one pipe; the
  // parent keeps only the reading end. If the pipe cannot be made, FPid and FOut stay -1 and the
  // destructor has nothing to do.
  THostProcess(const std::vector<std::string>& Args, const char* Display) {
    int out[2];
    if (pipe(out) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      // A null Display removes the variable, since the child would otherwise inherit the one the
      // tests run under.
      if (Display) setenv("DISPLAY", Display, 1);
      else unsetenv("DISPLAY");
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      std::vector<std::string> argv{BuildDir() + "/tamber-host"};
      argv.insert(argv.end(), Args.begin(), Args.end());
      // The pointers refer into argv's strings, so argv must be complete before they are
      // collected. execv wants the list to end with a null pointer.
      std::vector<char*> ptrs;
      for (std::string& a : argv) ptrs.push_back(a.data());
      ptrs.push_back(nullptr);
      execv(ptrs[0], ptrs.data());
      // Reached only when execv fails. _exit keeps the forked copy from running the test program's
      // exit handlers, and 127 matches no code expected here.
      _exit(127);
    }
    // While the parent held a writing end, read would never report the end of output.
    close(out[1]);
    FOut = out[0];
  }
  ~THostProcess() {
    // Kills a child that a failed assertion left running. After Exit the pid is -1, so a process
    // already reaped is not signalled.
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    if (FOut >= 0) close(FOut);
  }
  // Reads until Text shows up in the output or ten seconds pass.
  bool WaitFor(const std::string& Text) {
    pollfd p{FOut, POLLIN, 0};
    while (Output.find(Text) == std::string::npos) {
      // The limit applies to each wait for new data, so it starts afresh after every chunk.
      if (poll(&p, 1, 10000) <= 0) return false;
      char buf[512];
      ssize_t n = read(FOut, buf, sizeof buf);
      if (n <= 0) return Output.find(Text) != std::string::npos;
      Output.append(buf, size_t(n));
    }
    return true;
  }
  // Drains the pipe before reaping, so Output is complete afterwards. Death by a signal gives -1,
  // which is why a 0 after SIGINT shows that the program handled the signal itself.
  int Exit() {
    WaitFor("\x01");  // everything up to the end of output
    int status = 0;
    waitpid(FPid, &status, 0);
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t Pid() const { return FPid; }
  std::string Output;

 private:
  pid_t FPid = -1;
  int FOut = -1;
};

// Skipping the seven characters of "window " leaves "0x...", which stoul accepts in base 16. 0
// means that no window was announced.
unsigned long WindowOf(const std::string& Output) {
  size_t at = Output.find("window 0x");
  return at == std::string::npos ? 0 : std::stoul(Output.substr(at + 7), nullptr, 16);
}

TEST(HostGui, OpensAWindowOfTheEditorsSizeAndEndsCleanlyEachWay) {
  TXvfbServer server;
  if (!server.Start()) GTEST_SKIP() << "Xvfb cannot start here";
  TXHost x;
  ASSERT_TRUE(x.Open(server.Name()));
  enum TEnd { WindowManagerClose, Interrupt, WindowDestroyed };
  for (TEnd end : {WindowManagerClose, Interrupt, WindowDestroyed}) {
    SCOPED_TRACE(int(end));
    THostProcess host({"gui", TestPlugPath(), "--band", "1=-3.5"}, server.Name().c_str());
    // Waiting for a whole line keeps the hexadecimal id from being parsed half-read.
    ASSERT_TRUE(host.WaitFor("\n")) << host.Output;
    const unsigned long win = WindowOf(host.Output);
    ASSERT_NE(win, 0u) << host.Output;
    const TXHost::TAttributes a = x.Attributes(win);
    EXPECT_EQ(a.Width, 340);  // the module draws no editor picture: the equalizer's size
    EXPECT_EQ(a.Height, 150);
    EXPECT_EQ(x.WindowName(win), "FW Test");
    switch (end) {
      case WindowManagerClose: x.SendClose(win); break;
      case Interrupt: kill(host.Pid(), SIGINT); break;
      case WindowDestroyed: x.Destroy(win); break;
    }
    EXPECT_EQ(host.Exit(), 0) << host.Output;
    EXPECT_NE(host.Output.find(end == Interrupt ? "closed (signal)\n" : "closed (window)\n"), std::string::npos)
        << host.Output;
  }
}

TEST(HostGui, ErrorsComeBeforeAnyWindow) {
  struct TCase {
    std::vector<std::string> Args;
    bool WithDisplay;
    int Code;
  };
  TXvfbServer server;
  const bool up = server.Start();
  const TCase cases[] = {
      {{"gui", TestPlugPath()}, false, 6},                  // no display
      {{"gui", TestPlugPath(), "--band", "1=30"}, true, 1},  // outside the level range
      {{"gui", TestPlugPath(), "--band", "x=1"}, true, 1},
      {{"gui", TestPlugPath(), "--band", "3=1"}, true, 1},   // the test module has two parameters
      {{"gui", TestPlugPath(), "--band"}, true, 1},
      {{"gui", TestPlugPath(), "--colour"}, true, 1},
      {{"gui"}, true, 1},
  };
  for (const TCase& c : cases) {
    // Without Xvfb the case that needs no display still runs.
    if (c.WithDisplay && !up) continue;
    SCOPED_TRACE(c.Args.back());
    THostProcess host(c.Args, c.WithDisplay ? server.Name().c_str() : nullptr);
    EXPECT_EQ(host.Exit(), c.Code);
    EXPECT_EQ(host.Output.find("window 0x"), std::string::npos) << host.Output;
    if (!c.WithDisplay) EXPECT_NE(host.Output.find("cannot open the X display"), std::string::npos) << host.Output;
  }
}

}  // namespace
