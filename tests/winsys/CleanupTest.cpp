// The module's clean-up of the window system: everything left is freed (the
// sanitizer build reports what is not), calls made afterwards, as static
// destructors make them, are safe and make nothing, and a fresh system
// follows on the next use. Its own executable: it ends the system the other
// tests stand on.
#include <gtest/gtest.h>

#include "platform/winsys/Cursor.h"
#include "platform/winsys/ForeignWindow.h"
#include "platform/winsys/Gdi.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/WinInternal.h"
#include "platform/winsys/Window.h"

namespace {
const char* kClass = "CleanupTestWindow";

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

void Register(HBRUSH background) {
  WNDCLASSEX wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = kClass;
  wc.hbrBackground = background;
  ASSERT_NE(RegisterClassEx(&wc), 0);
}

HCURSOR MakeCursor() {
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = 2;
  bi.bmiHeader.biHeight = -2;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ICONINFO ii{FALSE, 0, 0, nullptr, color};
  HCURSOR c = CreateIconIndirect(&ii);
  DeleteObject(color);
  return c;
}

TEST(WinSysCleanup, FreesWhatIsLeftAndLaterCallsMakeNothing) {
  // A class whose brush goes with it when it is unregistered.
  Register(CreateSolidBrush(RGB(1, 2, 3)));
  ASSERT_TRUE(UnregisterClass(kClass, nullptr));
  // Everything a module might leave behind.
  Register(CreateSolidBrush(RGB(4, 5, 6)));
  HWND top = CreateWindowEx(0, kClass, "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowEx(0, kClass, "", WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, top, nullptr, nullptr, nullptr);
  HWND msgOnly = CreateWindowEx(0, kClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(top && child && msgOnly);
  HWND proxy = WrapForeignWindow(0x77, 100, 100);
  ASSERT_NE(proxy, nullptr);
  PostMessage(msgOnly, WM_USER, 0, 0);
  InvalidateRect(top, nullptr, TRUE);
  SetFocus(child);
  SetCapture(child);
  HCURSOR custom = MakeCursor();
  ASSERT_NE(custom, nullptr);
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  HDC windowDC = GetDC(top);
  HDC memDC = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, 4, 4);
  SelectObject(memDC, bmp);
  SelectObject(memDC, GetStockObject(DKGRAY_BRUSH));
  AddIdleCallback([] {});

  WinSysCleanup();
  ASSERT_EQ(winsys::SysIfMade(), nullptr);

  // What a static destructor may still call.
  for (HWND h : {top, child, msgOnly, proxy}) {
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
  }
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(SetFocus(nullptr), nullptr);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetCursor(), nullptr);
  EXPECT_EQ(SetCursor(nullptr), nullptr);
  EXPECT_FALSE(DestroyCursor(custom));
  EXPECT_EQ(ReleaseDC(top, windowDC), 0);
  EXPECT_FALSE(DeleteDC(memDC));
  EXPECT_FALSE(UnregisterClass(kClass, nullptr));
  EXPECT_EQ(FindForeignWindow(0x77), nullptr);
  ReleaseForeignWindow(0x77);
  RemoveIdleCallback(1);
  SetWaitHook(nullptr);
  ClipCursor(nullptr);
  EXPECT_EQ(winsys::SysIfMade(), nullptr) << "a call after the clean-up made a new system";
  // The bitmap is its creator's: no longer selected anywhere, it can go.
  EXPECT_TRUE(DeleteObject(bmp));
}

TEST(WinSysCleanup, AFreshSystemFollowsOnTheNextUse) {
  Register(nullptr);
  HWND old = CreateWindowEx(0, kClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  PostMessage(old, WM_USER + 1, 0, 0);
  WinSysCleanup();

  // This thread's queue is a new one: the old message is gone with the old one.
  WNDCLASSEX wc;
  EXPECT_FALSE(GetClassInfoEx(nullptr, kClass, &wc));
  Register(nullptr);
  HWND w = CreateWindowEx(0, kClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(w, old) << "handles are not reused across clean-ups either";
  ASSERT_TRUE(PostMessage(w, WM_USER + 2, 0, 0));
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2u);
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
  TCursorImage img;
  EXPECT_TRUE(GetCursorImage(LoadCursor(nullptr, IDC_ARROW), &img));
  EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
  EXPECT_TRUE(DestroyWindow(w));
  WinSysCleanup();
}
}  // namespace
