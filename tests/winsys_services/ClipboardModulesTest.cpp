/*
 * Exercises services that work beside the windows: global memory blocks and the clipboard that
 * takes them over, files dropped on a window, and modules found by name. A block is filled under a
 * lock, unlocked and then handed to the open clipboard, which from there on decides when it is
 * freed. Modules come from registered export tables or the built-in system libraries, and a
 * registered one lives until its loads are matched by frees. Clipboard and module state is shared
 * by the process, so the fixtures reset it before and after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/winsys/Clipboard.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Modules.h"
#include "platform/winsys/TouchInput.h"
#include "platform/winsys/Window.h"

namespace {

// ---- Global blocks and the clipboard ----

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetClipboard(); }
  void TearDown() override { ResetClipboard(); }
};

TEST_F(ClipboardTest, MovableBlocksLockCountAndFreeSafely) {
  // GHND asks for a movable block filled with zeros, which the loop below relies on.
  const HGLOBAL h = GlobalAlloc(GHND, 40);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 40u);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(GlobalLock(h), p);  // the same address, two locks
  EXPECT_EQ(GlobalLockCount(h), 2);
  // The result tells whether locks remain, so the last successful unlock gives FALSE, as does one
  // too many.
  EXPECT_TRUE(GlobalUnlock(h));   // still locked
  // GlobalFree reports failure by returning the handle and success by returning null.
  EXPECT_EQ(GlobalFree(h), h);    // refused while locked
  EXPECT_FALSE(GlobalUnlock(h));  // now unlocked
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFree(h), h);  // unknown now
  // One tebibyte is refused with a null handle.
  EXPECT_EQ(GlobalAlloc(GHND, size_t(1) << 40), nullptr);
  // A block of no bytes still has a handle and an address to lock, and must be freed like others.
  const HGLOBAL empty = GlobalAlloc(GHND, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(GlobalLock(empty), nullptr);
  GlobalUnlock(empty);
  EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST_F(ClipboardTest, DibRoundTripThroughTheClipboard) {
  // The bytes are only compared after the trip; no picture is read from them.
  const uint8_t dib[] = {40, 0, 0, 0, 1, 2, 3, 4};
  HGLOBAL h = GlobalAlloc(GHND, sizeof dib);
  std::memcpy(GlobalLock(h), dib, sizeof dib);
  GlobalUnlock(h);

  EXPECT_EQ(SetClipboardData(CF_DIB, h), nullptr);  // not open
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  // A refused block still belongs to the test, which can unlock it and offer it again below.
  GlobalLock(h);
  EXPECT_EQ(SetClipboardData(CF_DIB, h), nullptr);  // locked blocks stay the caller's
  GlobalUnlock(h);
  // Fixed memory is turned down because the clipboard takes movable blocks; the refusal leaves the
  // test to free it.
  const HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 4);
  EXPECT_EQ(SetClipboardData(CF_DIB, fixed), nullptr);
  GlobalFree(fixed);
  ASSERT_EQ(SetClipboardData(CF_DIB, h), h);
  EXPECT_EQ(SetClipboardData(CF_BITMAP, h), nullptr);  // one block, one format
  // Once the clipboard owns the block, freeing it is refused and the handle comes back.
  EXPECT_EQ(GlobalFree(h), h);                         // the clipboard's now
  ASSERT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());

  // Asking which formats exist works with the clipboard closed, unlike fetching the data.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);  // needs it open

  // Another thread cannot open it while it is open here.
  ASSERT_TRUE(OpenClipboard(nullptr));
  BOOL otherOpened = TRUE;
  // Joined on the spot, so the result is written before it is read.
  std::thread([&] { otherOpened = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(otherOpened);
  // The handle still belongs to the clipboard: the test may lock and read it but does not free it.
  const HANDLE got = GetClipboardData(CF_DIB);
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(GlobalSize(got), sizeof dib);
  EXPECT_EQ(std::memcmp(GlobalLock(got), dib, sizeof dib), 0);
  GlobalUnlock(got);
  // Replacing frees the old block.
  const HGLOBAL second = GlobalAlloc(GHND, 2);
  ASSERT_EQ(SetClipboardData(CF_DIB, second), second);
  // A size of zero is how a freed handle shows; the old block went when the same format was set
  // again.
  EXPECT_EQ(GlobalSize(h), 0u);
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_EQ(GlobalSize(second), 0u);
  CloseClipboard();
}

// ---- Modules ----

int FakeAcquire() { return 7; }
// Only its address is used: the tests look it up but do not call it.
int FakeStats() { return 3; }

// ---- Dropped files ----

TEST(DroppedFilesTest, OnlyAnAcceptingWindowGetsTheDropAndReadsItBack) {
  WNDCLASS wc;
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = "DropTestWindow";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND w = CreateWindowEx(0, "DropTestWindow", "", WS_POPUP, 10, 10, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(InjectDroppedFiles(w, {"a.wav"}, {5, 5}), nullptr);  // not accepting yet
  DragAcceptFiles(w, TRUE);
  EXPECT_TRUE(GetWindowLongPtr(w, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  EXPECT_EQ(InjectDroppedFiles(w, {}, {5, 5}), nullptr);

  // Points are in client coordinates and come back unchanged, although the window starts at (10,
  // 10). With a client area of 200 by 100, y = 120 lies outside.
  const HDROP drop = InjectDroppedFiles(w, {"/tmp/first.wav", "/tmp/second name.wav"}, {150, 120});
  ASSERT_NE(drop, nullptr);
  MSG m;
  // The drop travels as a posted message with its handle in wParam.
  ASSERT_TRUE(PeekMessage(&m, w, WM_DROPFILES, WM_DROPFILES, PM_REMOVE));
  EXPECT_EQ(m.wParam, reinterpret_cast<WPARAM>(drop));
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  char name[260];
  // Without a buffer the length is returned, not counting the terminator: 5 for the folder, 11 for
  // the name and 4 for the extension.
  EXPECT_EQ(DragQueryFile(drop, 1, nullptr, 0), 20u);
  EXPECT_EQ(DragQueryFile(drop, 1, name, sizeof name), 20u);
  EXPECT_STREQ(name, "/tmp/second name.wav");
  // Five bytes hold four characters and the terminator, and the result counts what was copied.
  EXPECT_EQ(DragQueryFile(drop, 0, name, 5), 4u);  // cut to the buffer
  EXPECT_STREQ(name, "/tmp");
  EXPECT_EQ(DragQueryFile(drop, 2, name, sizeof name), 0u);
  POINT pt{};
  EXPECT_FALSE(DragQueryPoint(drop, &pt));  // below the client area
  EXPECT_EQ(pt, (POINT{150, 120}));
  EXPECT_EQ(OpenDropHandleCount(), 1);
  // DragFinish frees the drop; the handle then answers queries with zero.
  DragFinish(drop);
  EXPECT_EQ(OpenDropHandleCount(), 0);
  EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 0u);

  // The last column and row still count as inside.
  const HDROP inside = InjectDroppedFiles(w, {"x"}, {199, 99});
  ASSERT_NE(inside, nullptr);
  EXPECT_TRUE(DragQueryPoint(inside, &pt));
  DragFinish(inside);
  DragAcceptFiles(w, FALSE);
  EXPECT_FALSE(GetWindowLongPtr(w, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  EXPECT_EQ(InjectDroppedFiles(w, {"a.wav"}, {5, 5}), nullptr);
  // The second drop's message was never read and carries a handle already finished, so it is taken
  // out of the queue.
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  DestroyWindow(w);
  UnregisterClass("DropTestWindow", nullptr);
}

// The desktop configuration is reset as well, since a test here changes which system functions can
// be found.
class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetModules(); }
  void TearDown() override {
    ResetModules();
    ResetTouchState();
    ResetDesktopConfig();
  }
};

// The extension becomes .dll, and a 64-bit build adds _x64 unless the name has it already, in
// either case of letters; such a name keeps its spelling.
TEST(ModuleNamesTest, NameRules) {
  const struct {
    const char* In;
    bool Build64;
    const char* Out;
  } cases[] = {
      {"GlyphDepot.dll", true, "GlyphDepot_x64.dll"},
      {"GlyphDepot", true, "GlyphDepot_x64.dll"},
      {"GlyphDepot_X64.DLL", true, "GlyphDepot_X64.DLL"},
      {"simdworks.bin", true, "simdworks_x64.dll"},
      {"C:\\Libs.v2\\simdworks", true, "C:\\Libs.v2\\simdworks_x64.dll"},  // a dot in the folder is no extension
      {"/opt/lib/simdworks.dll", true, "/opt/lib/simdworks_x64.dll"},
      {"simdworks", false, "simdworks.dll"},
      {"simdworks.dll", false, "simdworks.dll"},
  };
  for (const auto& c : cases) EXPECT_EQ(ModuleFileName(c.In, c.Build64), c.Out) << c.In;
  EXPECT_EQ(ModuleBaseName("C:\\a/b\\c.dll"), "c.dll");
  // The separator stays on the folder, so a file name can be appended directly.
  EXPECT_EQ(ModuleFolder("C:\\a\\c.dll"), "C:\\a\\");
  EXPECT_EQ(ModuleFolder("c.dll"), "");
}

TEST(ModuleNamesTest, SearchOrder) {
  using V = std::vector<std::string>;
  // The order is shared folder, engine's folder, host's folder. Without a shared folder the
  // engine's takes its place and is listed twice, as in the second case. An empty shared folder
  // counts as none, and an empty host folder adds no entry.
  const struct {
    std::optional<std::string> Shared, Engine;
    std::string Host;
    V Want;
  } cases[] = {
      {"D:\\Shared", "E:\\Host\\engine_x64.dll", "F:\\Host\\", {"D:\\Shared\\", "E:\\Host\\", "F:\\Host\\"}},
      {std::nullopt, "E:\\Host\\engine_x64.dll", "F:\\", {"E:\\Host\\", "E:\\Host\\", "F:\\"}},
      {"", std::nullopt, "F:\\", {"F:\\"}},
      {std::nullopt, std::nullopt, "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ModuleSearchFolders(c.Shared, c.Engine, c.Host), c.Want);

  const V folders = {"A\\", "B\\", "C\\"};
  EXPECT_EQ(ChooseModulePath("x_x64.dll", folders, [](const std::string& p) { return p == "B\\x_x64.dll"; }),
            "B\\x_x64.dll");
  // If no folder has the file, the bare name is returned.
  EXPECT_EQ(ChooseModulePath("x_x64.dll", folders, [](const std::string&) { return false; }), "x_x64.dll");
  EXPECT_FALSE(HostExecutableFolder().empty());
  EXPECT_EQ(HostExecutableFolder().back(), '/');
}

TEST_F(ModulesTest, RegisteredTablesLoadResolveAndUnload) {
  const TModuleExport exports[] = {{"FontCache_AcquireFont", reinterpret_cast<FARPROC>(&FakeAcquire)},
                                   {"FontCache_GetStats", reinterpret_cast<FARPROC>(&FakeStats)}};
  EXPECT_EQ(LoadLibrary("GlyphDepot.dll"), nullptr);
  EXPECT_NE(GetLastModuleError().find("not found"), std::string::npos);
  RegisterModuleExports("GlyphDepot.dll", exports);

  // The folder, the case of letters and the _x64 suffix do not matter for the lookup, so this
  // finds the table registered as GlyphDepot.dll.
  const HMODULE a = LoadLibrary("C:\\Velmora\\Shared\\GLYPHDEPOT_x64.dll");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastModuleError(), "");
  const HMODULE b = LoadLibrary("GlyphDepot");
  EXPECT_EQ(a, b);
  // GetModuleHandle adds no load: the two frees below are enough to unload the module.
  EXPECT_EQ(GetModuleHandle("glyphdepot.dll"), a);
  auto acquire = reinterpret_cast<int (*)()>(GetProcAddress(a, "FontCache_AcquireFont"));
  ASSERT_NE(acquire, nullptr);
  EXPECT_EQ(acquire(), 7);
  EXPECT_EQ(GetProcAddress(a, "fontcache_acquirefont"), nullptr);  // export names are exact
  EXPECT_EQ(GetProcAddress(a, "AcquireSharedAnimTimer"), nullptr);

  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_NE(GetProcAddress(a, "FontCache_GetStats"), nullptr);  // one load left
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(GetProcAddress(a, "FontCache_GetStats"), nullptr);
  EXPECT_EQ(GetModuleHandle("GlyphDepot.dll"), nullptr);
  EXPECT_FALSE(FreeLibrary(a));
  // A later load gets a new handle: handles are not reused.
  const HMODULE c = LoadLibrary("GlyphDepot_x64.dll");
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);

  // Marking a module missing stops new loads but leaves handles already given out working. The
  // mark is cleared below under a shorter spelling, as both stand for the same file name.
  SetModuleMissing("GlyphDepot_x64.dll", true);
  EXPECT_EQ(LoadLibrary("GlyphDepot.dll"), nullptr);
  EXPECT_NE(GetLastModuleError().find("missing"), std::string::npos);
  EXPECT_NE(GetProcAddress(c, "FontCache_GetStats"), nullptr);  // already loaded stays valid
  SetModuleMissing("GlyphDepot", false);
  EXPECT_NE(LoadLibrary("GlyphDepot.dll"), nullptr);
  EXPECT_EQ(LoadLibrary(nullptr), nullptr);
  EXPECT_EQ(LoadLibrary(""), nullptr);
}

TEST_F(ModulesTest, SystemLibrariesFollowTheirSwitches) {
  const HMODULE user32 = LoadLibrary("user32.dll");
  ASSERT_NE(user32, nullptr);
  // The free succeeds yet does not unload a system library, and the handle stays the same.
  EXPECT_TRUE(FreeLibrary(user32));
  EXPECT_EQ(GetModuleHandle("USER32"), user32);  // always loaded
  EXPECT_NE(GetProcAddress(user32, "IsTouchWindow"), nullptr);
  EXPECT_EQ(GetProcAddress(user32, "IsProcessDPIAware"), nullptr);  // missing by default
  TDesktopConfig c;
  c.DpiAwareQueryAvailable = true;
  c.MonitorDpiAvailable = true;
  // The lookup follows the current configuration, so the function appears under the handle
  // obtained before the change.
  SetDesktopConfig(c);
  EXPECT_EQ(GetProcAddress(user32, "IsProcessDPIAware"), reinterpret_cast<FARPROC>(&IsProcessDPIAware));
  EXPECT_EQ(GetProcAddress(GetModuleHandle("shcore.dll"), "GetDpiForMonitor"),
            reinterpret_cast<FARPROC>(&GetDpiForMonitor));
  EXPECT_NE(GetProcAddress(GetModuleHandle("dwmapi.dll"), "DwmGetCompositionTimingInfo"), nullptr);
  SetModuleMissing("user32.dll", true);  // the system's own libraries cannot go missing
  EXPECT_NE(LoadLibrary("user32.dll"), nullptr);
}

TEST_F(ModulesTest, FolderAndErrorModeAreKept) {
  EXPECT_TRUE(SetDllDirectory("C:\\Velmora\\Shared\\"));
  EXPECT_EQ(GetDllDirectory(), "C:\\Velmora\\Shared\\");
  // SetErrorMode returns the mode it replaces, so the first call shows the initial 0 and the
  // second both reads back the flag and clears it.
  EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS), 0u);
  EXPECT_EQ(SetErrorMode(0), SEM_FAILCRITICALERRORS);
}

}  // namespace
