#pragma once
// The test's side of an X11 embedding: a host with its own connection and
// windows, and what the server shows back. Xlib stays inside XHost.cpp, so
// tests that include the class library (whose Screen Xlib also names) can
// use it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/XvfbServer.h"

class TXHost {
 public:
  TXHost() = default;
  ~TXHost();
  TXHost(const TXHost&) = delete;
  TXHost& operator=(const TXHost&) = delete;

  // Connects and puts a handler in place that counts the errors reaching the host.
  bool Open(const std::string& Display);
  bool IsOpen() const { return FDisplay != nullptr; }
  int Errors() const;
  void ClearErrors();
  void Sync();

  // A mapped override-redirect top-level (no window manager runs to place it).
  unsigned long MakeWindow(int X, int Y, int W, int H);
  void Destroy(unsigned long Win);
  void Unmap(unsigned long Win);
  void Map(unsigned long Win);

  // 0xRRGGBB per pixel (0xAARRGGBB WithAlpha), top-down; empty when the window cannot be read.
  std::vector<uint32_t> Pixels(unsigned long Win, int W, int H, bool WithAlpha = false);
  // Takes the compositing manager's selection, as a running one holds it.
  void ClaimCompositor();
  // The root's children, bottom of the stack first.
  std::vector<unsigned long> TopLevels();
  // Every window below the root, at any depth.
  int CountWindows();
  unsigned long ParentOf(unsigned long Win);
  struct TAttributes {
    bool OverrideRedirect = false, Viewable = false;
    int X = 0, Y = 0, Width = 0, Height = 0, Depth = 0;
  };
  TAttributes Attributes(unsigned long Win);
  std::pair<int, int> Pointer();
  // The pointer's image as the server has it (XFixes); Width 0 without XFixes.
  struct TCursorShot {
    int Width = 0, Height = 0, HotX = 0, HotY = 0;
    std::vector<uint32_t> Pixels;  // premultiplied ARGB
  };
  TCursorShot Cursor();
  std::string WindowName(unsigned long Win);
  // The window manager's close: WM_DELETE_WINDOW sent to Win.
  void SendClose(unsigned long Win);

 private:
  void* FDisplay = nullptr;
  void* FPrevious = nullptr;
};

// A private server and the host's connection to it, for one test suite.
struct TXSession {
  TXvfbServer Server;
  TXHost Host;
  bool Start() { return Server.Start() && Host.Open(Server.Name()); }
};
