// The message queue: ordering, filters, quit, wake-ups across threads,
// hooks, message extras, idle callbacks and the wait hook.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/winsys/TimerQueue.h"
#include "tests/winsys/WinTest.h"

using namespace wintest;

namespace {
// Exercises the message queue by posting, sending and injecting from one or two threads, then
// retrieving and comparing what arrives. Posts, sends, paint requests and the quit flag all
// surface through GetMessage and PeekMessage, and the expectations pin the order in which they do.
// Some tests switch to a virtual clock so that delays pass without a real wait. Hook procedures
// and AskBackProc are plain functions, so they share state with their tests through globals.
class Queue : public WinTest {};

// Empties the queue without blocking, because PeekMessage returns FALSE where GetMessage would
// wait. A window that left its update region unvalidated would keep this looping on WM_PAINT.
std::vector<UINT> Dispatched(HWND filter = nullptr) {
  std::vector<UINT> out;
  MSG m;
  while (PeekMessage(&m, filter, 0, 0, PM_REMOVE)) {
    out.push_back(m.message);
    DispatchMessage(&m);
  }
  return out;
}

TEST_F(Queue, SentFromAnotherThreadComesBeforePostedAndPostedKeepOrder) {
  HWND w = Make(0, 0, 10, 10, HWND_MESSAGE, 0);
  PostMessage(w, WM_USER + 1, 0, 0);
  PostMessage(w, WM_USER + 2, 0, 0);
  std::atomic<LRESULT> answer{0};
  // A send to another thread's window returns once that thread has handled it, so it needs a
  // thread of its own here.
  std::thread t([&] { answer = SendMessage(w, WM_USER + 9, 0, 0); });
  // The sender blocks until this thread retrieves messages.
  while (GetQueueStatus(QS_SENDMESSAGE) == 0) std::this_thread::yield();
  Log().clear();
  MSG m;
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 1);
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().front().msg, WM_USER + 9);  // delivered inside GetMessage, before the posted one
  // Joining works only now that the send has been answered; before GetMessage it would hang, each
  // thread waiting for the other.
  t.join();
  DispatchMessage(&m);
  EXPECT_EQ(Dispatched(), std::vector<UINT>{WM_USER + 2});
}

TEST_F(Queue, PaintComesOnlyWhenNothingElseWaits) {
  HWND w = Make(0, 0, 50, 50);
  Behave()[w].paint = RGB(1, 2, 3);
  Pump();
  InvalidateRect(w, nullptr, FALSE);
  PostMessage(w, WM_USER + 1, 0, 0);
  PostMessage(nullptr, WM_USER + 2, 0, 0);
  EXPECT_EQ(Dispatched(), (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_PAINT}));
  // Painting validated the window: no more WM_PAINT.
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
  // A window whose procedure never validates keeps asking, even after a peek.
  Behave()[w].paint = CLR_INVALID;
  Log().clear();
  InvalidateRect(w, nullptr, FALSE);
  // PM_REMOVE does not take a WM_PAINT away: it is derived from the update region and stays due
  // until something validates that region.
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
  ASSERT_TRUE(PeekMessage(&m, w, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_PAINT);
  DispatchMessage(&m);  // the default procedure validates
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(Queue, FiltersAndThePendingQuit) {
  HWND a = Make(0, 0, 10, 10, HWND_MESSAGE, 0);
  HWND b = Make(0, 0, 10, 10, HWND_MESSAGE, 0);
  PostMessage(a, WM_USER + 1, 0, 0);
  PostMessage(b, WM_USER + 2, 0, 0);
  PostMessage(a, WM_USER + 3, 0, 0);
  MSG m;
  // Window filter and range filter.
  ASSERT_TRUE(PeekMessage(&m, a, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 3);
  ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 2);
  EXPECT_FALSE(PeekMessage(&m, b, WM_USER + 1, WM_USER + 1, PM_REMOVE));
  // Only-thread-messages filter.
  PostMessage(nullptr, WM_USER + 4, 0, 0);
  ASSERT_TRUE(PeekMessage(&m, reinterpret_cast<HWND>(intptr_t(-1)), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 4);
  // A pending quit comes through any filter, and after matching posts.
  PostQuitMessage(7);
  // No post lies in this range, so the quit flag answers, carrying the exit code 7 in wParam.
  // PM_NOREMOVE keeps it pending for the later calls.
  ASSERT_TRUE(PeekMessage(&m, b, WM_USER + 50, WM_USER + 60, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 7u);
  // Of the three window posts only WM_USER + 3 is gone, so WM_USER + 1 and WM_USER + 2 come out
  // before the quit gets a turn.
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 1);
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 2);
  EXPECT_FALSE(GetMessage(&m, a, WM_USER, WM_USER));  // WM_QUIT answers 0
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // removed once
  EXPECT_EQ(GetMessage(&m, reinterpret_cast<HWND>(intptr_t(0x1234)), 0, 0), -1);
}

TEST_F(Queue, PostFromAnotherThreadWakesABlockedGetMessage) {
  ASSERT_FALSE(IsVirtualClock());
  HWND w = Make(0, 0, 10, 10, HWND_MESSAGE, 0);
  HWND other = Make(0, 0, 10, 10, HWND_MESSAGE, 0);
  PostMessage(other, WM_USER + 1, 0, 0);  // waiting, but not what the loop asks for
  int idle = 0;
  // Idle callbacks run when the loop is about to block, so their count tracks the number of waits.
  // A loop that kept finding the post for the other window and retrying would push it past 2.
  int id = AddIdleCallback([&] { ++idle; });
  std::thread t([w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostMessage(w, WM_USER + 5, 42, 0);
  });
  MSG m;
  ASSERT_TRUE(GetMessage(&m, w, 0, 0));
  t.join();
  RemoveIdleCallback(id);
  EXPECT_LE(idle, 2) << "the loop spun instead of blocking";
  EXPECT_EQ(m.message, WM_USER + 5);
  EXPECT_EQ(m.wParam, 42u);
  EXPECT_EQ(m.hwnd, w);
}

TEST_F(Queue, ATimerThreadPostWakesABlockedGetMessage) {
  ASSERT_FALSE(IsVirtualClock());
  HWND w = Make(0, 0, 10, 10, HWND_MESSAGE, 0);
  HANDLE timer = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, [](void* p, BOOLEAN) {
    PostMessage(static_cast<HWND>(p), 0x8FFC, 1, 0);
  }, w, 20, 0, WT_EXECUTEONLYONCE));
  MSG m;
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, 0x8FFCu);
  EXPECT_EQ(m.hwnd, w);
  DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
}

TEST_F(Queue, RemovingPostedMessagesLeavesTheOthersAsTheyWere) {
  // A clock that stands still gives all four posts the same tick, so the one value in posted fits
  // every message left.
  TVirtualClockScope clock;
  HWND a = Make(0, 0, 10, 10, HWND_MESSAGE, 0);
  HWND b = Make(0, 0, 10, 10, HWND_MESSAGE, 0);
  SetCursorPos(40, 30);
  PostMessage(a, WM_USER + 1, 1, 0);
  PostMessage(b, WM_USER + 1, 2, 0);
  PostMessage(a, WM_USER + 1, 3, 0);
  PostMessage(a, WM_USER + 2, 4, 0);
  const DWORD posted = GetTickCount();
  // Time and pointer both change after posting, so a message stamped again during removal would
  // show 50 ms more or the point 5, 6.
  AdvanceVirtualClock(50);
  SetCursorPos(5, 6);
  auto odd = [](const MSG& m, void*) { return (m.wParam & 1) != 0; };
  // Window a holds WM_USER + 1 with wParam 1 and 3, both odd, hence 2. The post with 2 belongs to
  // b and the one with 4 is outside the range, so both stay.
  EXPECT_EQ(RemovePostedMessages(a, WM_USER + 1, WM_USER + 1, odd, nullptr), 2);
  // Null and zero arguments do not mean "everything" here: two posts are waiting and none is
  // removed.
  EXPECT_EQ(RemovePostedMessages(nullptr, 0, 0, nullptr, nullptr), 0);
  MSG m;
  std::vector<WPARAM> left;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    left.push_back(m.wParam);
    EXPECT_EQ(m.time, posted);
    EXPECT_EQ(m.pt.x, 40);
    EXPECT_EQ(m.pt.y, 30);
  }
  EXPECT_EQ(left, (std::vector<WPARAM>{2, 4}));
}

// A thread message needs a queue to go to, and only the user-interface
// thread's posts read its pointer position.
TEST_F(Queue, ThreadMessagesFromOtherThreads) {
  SetCursorPos(12, 34);
  PostMessage(nullptr, WM_USER + 1, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.pt.x, 12);
  EXPECT_EQ(m.pt.y, 34);
  HWND w = Make(0, 0, 10, 10, HWND_MESSAGE, 0);
  BOOL noQueue = TRUE, own = FALSE, toWindow = FALSE;
  MSG mine{};
  std::thread t([&] {
    noQueue = PostMessage(nullptr, WM_USER + 2, 0, 0);
    MSG x;
    PeekMessage(&x, nullptr, 0, 0, PM_NOREMOVE);  // now it has one
    own = PostMessage(nullptr, WM_USER + 3, 0, 0);
    // A thread message goes to the queue of the thread that posted it, so it has to be collected
    // here rather than after the join.
    PeekMessage(&mine, nullptr, 0, 0, PM_REMOVE);
    toWindow = PostMessage(w, WM_USER + 4, 0, 0);
  });
  t.join();
  EXPECT_FALSE(noQueue);
  EXPECT_TRUE(own);
  EXPECT_EQ(mine.message, UINT(WM_USER + 3));
  EXPECT_EQ(mine.pt.x, 0);
  EXPECT_EQ(mine.pt.y, 0);
  EXPECT_TRUE(toWindow);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 4));
  // The pointer is still at 12, 34, but a post from another thread carries 0 instead.
  EXPECT_EQ(m.pt.x, 0);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Queue, HandlesAreNeverReusedAndDeadOnesFail) {
  std::vector<HWND> seen;
  for (int i = 0; i < 20; ++i) {
    HWND h = CreateWindowEx(0, kClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(IsWindow(h));
    EXPECT_EQ(std::find(seen.begin(), seen.end(), h), seen.end());
    seen.push_back(h);
    DestroyWindow(h);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
  }
}

TEST_F(Queue, MessageOnlyWindowsTakeMessagesButAreNeverSeen) {
  HWND w = Make(0, 0, 100, 100, HWND_MESSAGE, WS_VISIBLE);
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_NE(WindowFromPoint(POINT{5, 5}), w);
  PostMessage(w, WM_USER + 1, 0, 0);
  SendMessage(w, WM_USER + 2, 0, 0);
  Pump();
  EXPECT_EQ(Count(WM_USER + 1, w), 1);
  EXPECT_EQ(Count(WM_USER + 2, w), 1);
  EXPECT_EQ(Count(WM_PAINT, w), 0);
}

// Hook procedures take no context argument, so what they see goes into globals, which outlast a
// test and have to be reset before use.
std::vector<UINT> hooked;
LRESULT CallWndHook(int code, WPARAM w, LPARAM l) {
  hooked.push_back(reinterpret_cast<CWPSTRUCT*>(l)->message);
  return CallNextHookEx(nullptr, code, w, l);
}
HHOOK mouseHook1 = nullptr;
std::vector<std::pair<UINT, POINT>> mouseSeen;
// The message number arrives in the WPARAM. A press returns 1 without calling CallNextHookEx, so
// the older hook does not see it and the window does not get it.
LRESULT MouseHook(int code, WPARAM w, LPARAM l) {
  auto* mh = reinterpret_cast<MOUSEHOOKSTRUCT*>(l);
  mouseSeen.emplace_back(UINT(w), mh->pt);
  if (w == WM_LBUTTONDOWN) return 1;  // eat presses
  return CallNextHookEx(mouseHook1, code, w, l);
}
int secondHookCalls = 0;
LRESULT SecondMouseHook(int, WPARAM, LPARAM) {
  ++secondHookCalls;
  return 0;
}

TEST_F(Queue, HooksSeeWhatTheyShould) {
  HWND w = Make(0, 0, 100, 100);
  Pump();
  hooked.clear();
  HHOOK h = SetWindowsHookEx(WH_CALLWNDPROC, CallWndHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(h, nullptr);
  SendMessage(w, WM_USER + 1, 0, 0);
  PostMessage(w, WM_USER + 2, 0, 0);
  Pump();
  EXPECT_NE(std::find(hooked.begin(), hooked.end(), WM_USER + 1), hooked.end());
  EXPECT_EQ(std::find(hooked.begin(), hooked.end(), WM_USER + 2), hooked.end());  // posted: not a send
  InjectActivateApp(false);
  EXPECT_NE(std::find(hooked.begin(), hooked.end(), WM_ACTIVATEAPP), hooked.end());
  EXPECT_TRUE(UnhookWindowsHookEx(h));
  EXPECT_FALSE(UnhookWindowsHookEx(h));
  EXPECT_EQ(SetWindowsHookEx(WH_CALLWNDPROC, CallWndHook, nullptr, GetCurrentThreadId() + 1000), nullptr);

  // Mouse hook: installed second, runs first and chains to the older one.
  secondHookCalls = 0;
  HHOOK older = SetWindowsHookEx(WH_MOUSE, SecondMouseHook, nullptr, 0);
  mouseHook1 = SetWindowsHookEx(WH_MOUSE, MouseHook, nullptr, 0);
  mouseSeen.clear();
  Log().clear();
  InjectMouseMove(20, 30);
  InjectMouseButton(VK_LBUTTON, true);
  InjectMouseButton(VK_LBUTTON, false);
  Pump();
  ASSERT_EQ(mouseSeen.size(), 3u);
  EXPECT_EQ(mouseSeen[0].first, WM_MOUSEMOVE);
  EXPECT_EQ(mouseSeen[0].second, (POINT{20, 30}));
  EXPECT_EQ(Count(WM_LBUTTONDOWN, w), 0);  // eaten
  EXPECT_EQ(Count(WM_LBUTTONUP, w), 1);
  EXPECT_EQ(Count(WM_SETCURSOR, w), 3);    // hooks act at retrieval, after routing
  // Three events less the press that MouseHook did not pass on.
  EXPECT_EQ(secondHookCalls, 2);
  UnhookWindowsHookEx(mouseHook1);
  UnhookWindowsHookEx(older);
}

TEST_F(Queue, MessageTimeAndExtraInformation) {
  SetClockMode(TClockMode::Virtual, 5000);
  HWND w = Make(0, 0, 100, 100);
  Pump();
  InjectMouseMove(10, 10, LPARAM(0xFF515780));
  AdvanceVirtualClock(25);
  InjectMouseMove(11, 10);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, w, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
  EXPECT_EQ(m.time, 5000u);
  EXPECT_EQ(GetMessageTime(), 5000);
  EXPECT_EQ(GetMessageExtraInfo(), LPARAM(0xFF515780));
  EXPECT_EQ(GetMessagePos(), DWORD(MAKELPARAM(10, 10)));
  ASSERT_TRUE(PeekMessage(&m, w, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
  EXPECT_EQ(GetMessageTime(), 5025);
  EXPECT_EQ(GetMessageExtraInfo(), 0);
  // Other tests assert that the clock is not virtual before they block for real, so the mode goes
  // back.
  SetClockMode(TClockMode::Real);
}

TEST_F(Queue, IdleCallbacksAndTheWaitHookRunWhenALoopWouldBlock) {
  HWND w = Make(0, 0, 10, 10, HWND_MESSAGE, 0);
  int idle = 0, waits = 0;
  int id = AddIdleCallback([&] { ++idle; });
  // The first call posts nothing and returns false; the second posts and returns true. The hook
  // captures locals by reference, so the old one must be back before they go out of scope.
  TWaitHook old = SetWaitHook([&] {
    if (++waits == 2) PostMessage(w, WM_USER + 7, 0, 0);  // scripted input on the second wait
    return waits >= 2;
  });
  // The first wait answers false: in virtual mode the loop then advances the
  // clock to a timer that posts, so nothing blocks for real.
  SetClockMode(TClockMode::Virtual);
  struct Ctx { HWND w; } ctx{w};
  HANDLE timer = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, [](void* p, BOOLEAN) {
    PostMessage(static_cast<Ctx*>(p)->w, WM_USER + 6, 0, 0);
  }, &ctx, 100, 0, 0));
  uint64_t before = GetTickCount64();
  MSG m;
  // The queue is empty: the first wait answers false, the clock jumps 100 ms to the timer, and its
  // callback posts WM_USER + 6. The next GetMessage finds the queue empty again and gets WM_USER +
  // 7 from the second wait.
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 6);
  EXPECT_EQ(GetTickCount64() - before, 100u);
  EXPECT_EQ(waits, 1);
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 7);
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(idle, 2);
  DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
  SetClockMode(TClockMode::Real);
  SetWaitHook(old);
  RemoveIdleCallback(id);
  RunIdleCallbacks();
  EXPECT_EQ(idle, 2);
}
}  // namespace

namespace {
// AskBackProc runs on the second thread, so the window it asks reaches it through this global,
// which is set before that thread starts.
HWND mainWindow = nullptr;
// WM_USER + 1 is answered by sending back to the main thread, which is itself blocked in
// SendMessage at that moment; it must serve incoming sends while it waits, or both would hang. The
// reply is 0 from the main window plus 1.
LRESULT AskBackProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 1) return SendMessage(mainWindow, WM_USER + 2, 0, 0) + 1;
  if (m == WM_USER + 3) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

TEST_F(Queue, ThreadsSendingToEachOtherAnswerWhileTheyWait) {
  EnsureClass("WinTestAskBack", AskBackProc);
  mainWindow = Make(0, 0, 10, 10, HWND_MESSAGE, 0);
  std::atomic<HWND> other{nullptr};
  std::thread t([&] {
    HWND w = CreateWindowEx(0, "WinTestAskBack", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    other = w;
    MSG m;
    while (GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
    DestroyWindow(w);
  });
  while (!other) std::this_thread::yield();
  EXPECT_EQ(SendMessage(other, WM_USER + 1, 0, 0), 1);  // the other thread asked us back meanwhile
  EXPECT_EQ(Count(WM_USER + 2, mainWindow), 1);
  // PostQuitMessage acts on the thread that calls it. This send runs the procedure on the other
  // thread, which ends that thread's loop and lets the join return.
  SendMessage(other, WM_USER + 3, 0, 0);
  t.join();
}
}  // namespace
