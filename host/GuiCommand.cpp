// tamber-host gui: the editor in a top-level X11 window of the host's own,
// driven the way a Linux host drives a plugin's editor: the window handed
// over with message 0, IdleTick at 60 Hz on this thread, message 0 with 0 and
// Dispose at the end.
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/HostCommands.h"
#include "host/JobSupport.h"
#include "host/PluginModule.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

volatile sig_atomic_t Interrupted = 0;
void OnInterrupt(int) { Interrupted = 1; }

// The host's side of the editor's calls: each edit and hint as it comes.
class TGuiHost : public TReferenceHost {
 public:
  TGuiHost(THostAnswers Answers, std::FILE* Out) : TReferenceHost(std::move(Answers)), FOut(Out) {}
  void ParamEdited(intptr_t Tag, int32_t Index, int32_t Value) override {
    TReferenceHost::ParamEdited(Tag, Index, Value);
    std::fprintf(FOut, "ParamEdited %d %d\n", int(Index), int(Value));
    std::fflush(FOut);
  }
  void HintText(intptr_t Tag, const char* Text) override {
    TReferenceHost::HintText(Tag, Text);
    std::fprintf(FOut, "HintText \"%s\"\n", Text ? Text : "");
    std::fflush(FOut);
  }

 private:
  std::FILE* FOut;
};

// The editor's size, as its picture (message 35) comes out; the equalizer's
// when the module draws none.
void EditorSize(TTamberPlug& Plug, int& W, int& H) {
  constexpr int kMax = 2048;
  std::vector<uint8_t> pixels(size_t(kMax) * kMax * 3);
  PreviewRecord rec{};
  rec.Pixels = pixels.data();
  rec.MaxWidth = kMax;
  rec.MaxHeight = kMax;
  Plug.HandleMessage(pmEditorPicture, 0, reinterpret_cast<intptr_t>(&rec));
  W = rec.Width > 0 && rec.Width <= kMax ? rec.Width : 340;
  H = rec.Height > 0 && rec.Height <= kMax ? rec.Height : 150;
}

}  // namespace

int RunGui(const THostOptions& Options, const TJobArgs& Args, std::FILE* Out, std::FILE* Err) {
  const std::string& path = Args.Words[0];
  const std::vector<TBandLevel> bands = ParseBands(Args.All("--band"));

  // Before the module is loaded: without a display there is nothing to show.
  const char* name = std::getenv("DISPLAY");
  Display* d = XOpenDisplay(nullptr);
  if (!d)
    throw THostError(heFailure, std::string("gui: cannot open the X display ") +
                                    (name && *name ? "\"" + std::string(name) + "\"" : "(DISPLAY is not set)"));
  struct TCloser {
    Display* D;
    ~TCloser() { XCloseDisplay(D); }
  } closer{d};

  TGuiHost host(Options.Answers, Out);
  if (Options.Trace) host.SetTrace(Err);
  TPluginModule module(path);
  TPlugPtr plug = CreatePlug(module, host, 1);
  if (!plug->Info) throw THostError(hePluginFault, "the plugin object has no info record");
  for (const TBandLevel& b : bands) {
    if (b.Index >= plug->Info->ParamCount)
      throw THostError(heBadBand, "--band " + std::to_string(b.Index + 1) + ": the module has " +
                                    std::to_string(plug->Info->ParamCount) + " parameters");
    plug->AccessParameter(b.Index, b.Value, pfSet | pfUpdateControl);
  }

  int w = 0, h = 0;
  EditorSize(*plug, w, h);
  const int screen = DefaultScreen(d);
  ::Window win = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, unsigned(w), unsigned(h), 0,
                                     BlackPixel(d, screen), BlackPixel(d, screen));
  const char* title = plug->Info->ShortName ? plug->Info->ShortName : "tamber-host";
  XStoreName(d, win, title);
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = PMinSize | PMaxSize;
  hints->min_width = hints->max_width = w;
  hints->min_height = hints->max_height = h;
  XSetWMNormalHints(d, win, hints);
  XFree(hints);
  Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, win, &deleteWindow, 1);
  XSelectInput(d, win, StructureNotifyMask);
  XMapWindow(d, win);
  XSync(d, False);
  // Ctrl-C ends the session cleanly from the moment the window is announced.
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  struct sigaction oldInt {}, oldTerm {};
  sigaction(SIGINT, &sa, &oldInt);
  sigaction(SIGTERM, &sa, &oldTerm);
  Interrupted = 0;
  std::fprintf(Out, "window 0x%lx %dx%d\n", static_cast<unsigned long>(win), w, h);
  std::fflush(Out);

  plug->HandleMessage(pmEditorWindow, 0, intptr_t(win));
  bool windowGone = false, destroyed = false;
  const auto period = std::chrono::microseconds(1000000 / 60);
  auto next = std::chrono::steady_clock::now();
  while (!Interrupted && !windowGone) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ClientMessage && Atom(e.xclient.data.l[0]) == deleteWindow) windowGone = true;
      if (e.type == DestroyNotify && e.xdestroywindow.window == win) windowGone = destroyed = true;
    }
    if (windowGone) break;
    plug->IdleTick();
    next += period;
    auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;  // a slow tick is not made up for
    // Our own window's events end the wait early; a signal does too.
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    XFlush(d);
    poll(&p, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()));
  }
  const bool closedByUser = !Interrupted;
  plug->HandleMessage(pmEditorWindow, 0, 0);
  plug.reset();
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  if (!destroyed) XDestroyWindow(d, win);
  std::fprintf(Out, "closed (%s)\n", closedByUser ? "window" : "signal");
  return heOk;
}
