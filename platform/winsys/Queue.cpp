// The per-thread message queue: posted and cross-thread sent messages, the
// quit flag, WM_PAINT synthesis, thread hooks, idle callbacks, the wait hook.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/winsys/Clock.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/WinInternal.h"

namespace winsys {

namespace {
// A raw pointer: a thread_local with a destructor would keep the module
// loaded until the thread ends. The system's table owns the queues; the
// generation tells a queue of a system since freed from the current one.
thread_local Queue* tlsQueue = nullptr;
// Compared with the system's generation before tlsQueue is used. On a mismatch the pointer may
// refer to a freed queue, so it must not be followed.
thread_local uint64_t tlsGeneration = 0;
// Atomic because threads install hooks at the same time, each under its own queue, yet draw their
// handle numbers from this one counter.
std::atomic<uintptr_t> nextHookId{1};  // hooks are per thread; their handles are not

bool IsMouseMsg(UINT m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCXBUTTONDBLCLK);
}
bool IsKeyMsg(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }

// lo and hi both 0 mean no limit. Otherwise the range includes both ends.
bool InRange(UINT m, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); }

// The filter -1 picks messages posted to the thread, which have no window. A null filter takes any
// message, and another handle must match exactly, so messages of child windows do not pass.
bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
  if (filter == reinterpret_cast<HWND>(intptr_t(-1))) {
    if (m.hwnd) return false;
  } else if (filter && m.hwnd != filter) {
    return false;
  }
  return InRange(m.message, lo, hi);
}

// Calls the newest hook of this kind and no other; older ones run when that hook calls
// CallNextHookEx. The list is not touched after the call, so a hook may remove itself while it
// runs.
LRESULT RunHookChain(Queue& q, int id, int code, WPARAM w, LPARAM l) {
  for (const Hook& h : q.hooks)
    if (h.id == id) return h.proc(code, w, l);
  return 0;
}
bool HasHook(Queue& q, int id) {
  return std::any_of(q.hooks.begin(), q.hooks.end(), [id](const Hook& h) { return h.id == id; });
}

// Answers the messages other threads have sent here, oldest first, until none is left. Each item
// is popped under the lock but delivered outside it, because the window procedure may post, send
// or fetch on this same queue.
void ProcessSent(Queue& q) {
  for (;;) {
    std::shared_ptr<SentItem> item;
    {
      std::lock_guard lk(q.mx);
      if (q.sent.empty()) return;
      item = q.sent.front();
      q.sent.pop_front();
    }
    // An exception from the window procedure travels back through the promise and is rethrown in
    // the sending thread, so it does not unwind this thread's loop and the sender does not wait
    // forever.
    try {
      item->reply.set_value(Deliver(item->msg.hwnd, item->msg.message, item->msg.wParam, item->msg.lParam));
    } catch (...) {
      item->reply.set_exception(std::current_exception());
    }
    // The sender tests its future while holding its own mutex and then sleeps. Taking and dropping
    // that mutex after the reply is set keeps the wake-up from falling between the test and the
    // sleep, where it would be lost.
    if (item->sender) {
      { std::lock_guard lk(item->sender->mx); }
      WakeQueue(*item->sender);
    }
  }
}

// One attempt at retrieving a message; false when there is none.
bool Fetch(Queue& q, MSG* out, HWND filter, UINT lo, UINT hi, bool remove) {
  // Looks in order at sent messages, posted messages, the quit flag and paint. It goes round again
  // when a mouse hook has eaten the message it found, so the caller sees the next one instead.
  for (;;) {
    ProcessSent(q);
    std::optional<MSG> found;
    std::shared_ptr<const TKeySnapshot> keys;
    bool quit = false;
    {
      std::lock_guard lk(q.mx);
      for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!Matches(*it, filter, lo, hi)) continue;
        found = *it;
        keys = it->keys;
        if (remove) q.posted.erase(it);
        break;
      }
      // Quit is considered after the posted messages, so matching ones already queued come out
      // first. It ignores the filter, and a peek without removal leaves the flag set.
      if (!found && q.quitPending) {
        quit = true;
        if (remove) q.quitPending = false;
        found = MSG{};
        found->message = WM_QUIT;
        found->wParam = WPARAM(q.quitCode);
        found->time = DWORD(NowMs());
      }
    }
    // The hook runs with the queue unlocked, since it may post or send messages itself.
    if (found && !quit && IsMouseMsg(found->message) && HasHook(q, WH_MOUSE)) {
      MOUSEHOOKSTRUCTEX mh{};
      mh.pt = found->pt;
      mh.hwnd = found->hwnd;
      // Non-client mouse messages carry the hit-test code in wParam. Client ones carry key flags
      // there, so HTCLIENT is reported for them.
      bool nc = found->message >= WM_NCMOUSEMOVE && found->message <= WM_NCXBUTTONDBLCLK;
      mh.wHitTestCode = nc ? UINT(found->wParam) : UINT(HTCLIENT);
      mh.dwExtraInfo = ULONG_PTR(found->extraInfo);
      // Wheel and X-button messages keep the wheel delta or button number in the high word of
      // wParam. For example, wParam 0x00780008 gives mouseData 0x00780000, with the key flags in
      // the low word dropped.
      if (found->message == WM_MOUSEWHEEL || found->message == WM_MOUSEHWHEEL ||
          (found->message >= WM_XBUTTONDOWN && found->message <= WM_XBUTTONDBLCLK))
        mh.mouseData = DWORD(found->wParam & 0xFFFF0000u);
      LRESULT eaten = RunHookChain(q, WH_MOUSE, remove ? HC_ACTION : HC_NOREMOVE,
                                   WPARAM(found->message), reinterpret_cast<LPARAM>(&mh));
      if (eaten) {
        // With removal the message has already left the queue. After a peek it is still there, and
        // because the lock was released for the hook, it is searched for again by its fields
        // instead of through an old iterator.
        if (!remove) {  // a message the hook eats is discarded even by a peek
          std::lock_guard lk(q.mx);
          auto it = std::find_if(q.posted.begin(), q.posted.end(), [&](const MSG& m) {
            return m.hwnd == found->hwnd && m.message == found->message && m.wParam == found->wParam &&
                   m.lParam == found->lParam && m.time == found->time;
          });
          if (it != q.posted.end()) q.posted.erase(it);
        }
        continue;
      }
    }
    if (found) {
      // The thread's key state follows the input it has taken out.
      if (keys) q.keyState = *keys;
      // The hook gets a pointer to found before it is copied to the caller, so changes it makes to
      // the message reach both the caller and q.last. Peeks without removal, WM_QUIT and
      // synthesised WM_PAINT do not pass through here.
      if (remove && !quit && HasHook(q, WH_GETMESSAGE))
        RunHookChain(q, WH_GETMESSAGE, HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(&*found));
      *out = *found;
      q.last = *found;
      return true;
    }
    // Reached when nothing posted matches and no quit is pending, which gives paint the lowest
    // priority. Nothing is taken from the queue here; WM_PAINT keeps coming back until the
    // window's update region is emptied. The filter -1 excludes it because paint belongs to a
    // window.
    if (InRange(WM_PAINT, lo, hi) && filter != reinterpret_cast<HWND>(intptr_t(-1))) {
      if (Window* w = FindPaintWindow(q, filter)) {
        MSG m = MakeMsg(w->handle, WM_PAINT, 0, 0);
        *out = m;
        q.last = m;
        return true;
      }
    }
    return false;
  }
}

// The caller must hold q.mx. Sent messages and a pending quit count whatever the filter is,
// because Fetch handles both regardless of it.
bool AnyMatchLocked(Queue& q, HWND filter, UINT lo, UINT hi) {
  if (!q.sent.empty() || q.quitPending) return true;
  for (const MSG& m : q.posted)
    if (Matches(m, filter, lo, hi)) return true;
  return false;
}

bool PaintMatch(Queue& q, HWND filter, UINT lo, UINT hi) {
  return InRange(WM_PAINT, lo, hi) && filter != reinterpret_cast<HWND>(intptr_t(-1)) &&
         FindPaintWindow(q, filter) != nullptr;
}

// The lock covers the posted, sent and quit state and is released before the windows are searched
// for one to paint.
bool Pending(Queue& q, HWND filter, UINT lo, UINT hi) {
  {
    std::lock_guard lk(q.mx);
    if (AnyMatchLocked(q, filter, lo, hi)) return true;
  }
  return PaintMatch(q, filter, lo, hi);
}

// Called when a loop would block: idle work, then the wait hook, then the
// virtual clock, and only then a real wait, until something new arrives
// (messages that do not pass the filter do not count).
void Wait(Queue& q, HWND filter, UINT lo, UINT hi) {
  // Idle callbacks may post messages or invalidate windows, so the queue is examined again before
  // anything blocks.
  RunIdleCallbacks();
  if (Pending(q, filter, lo, hi)) return;
  if (q.waitHook) {
    // A copy is called, because the hook may replace or clear q.waitHook through SetWaitHook while
    // it runs.
    TWaitHook hook = q.waitHook;
    // True means the hook has done something worth another look, so the caller tries to fetch
    // again. Returning from Wait does not promise that a message is there.
    if (hook()) return;
    if (Pending(q, filter, lo, hi)) return;
  }
  // Under the virtual clock, time jumps to the next timer instead of passing. Without a timer to
  // jump to, the real wait below follows.
  if (IsVirtualClock()) {
    if (AdvanceVirtualClockToNextTimer()) return;
  }
  if (PaintMatch(q, filter, lo, hi)) return;
  // A backend with a display waits on it, the queue and the next timer at once.
  if (q.threadId == kInputThreadId && winsys_backend::Wait(q)) return;
  std::unique_lock lk(q.mx);
  if (AnyMatchLocked(q, filter, lo, hi)) return;
  // The last test and this reading happen under one lock, so a post cannot slip in between.
  // Waiting for the count to change, not for a filled queue, avoids spinning on messages that fail
  // the filter: with three of them queued and postSeq at 3, the thread sleeps until it becomes 4.
  uint64_t seq = q.postSeq;
  q.cv.wait(lk, [&] { return q.postSeq != seq || !q.sent.empty() || q.quitPending; });
}
}  // namespace

// Gives shared ownership of this thread's queue, making and registering one on first use or when
// the remembered queue belongs to an earlier system. Deliver keeps the result in a sent item so
// the sender's queue outlives the reply.
std::shared_ptr<Queue> CurrentQueuePtr() {
  System& s = Sys();
  std::lock_guard lk(SysLock());
  if (!tlsQueue || tlsGeneration != s.generation) {
    auto q = std::make_shared<Queue>();
    q->threadId = s.nextThreadId++;
    s.queues[q->threadId] = q;
    tlsQueue = q.get();
    tlsGeneration = s.generation;
    return q;
  }
  return s.queues[tlsQueue->threadId];
}

Queue& CurrentQueue() {
  System* s = SysIfMade();
  // The returned pointer can be dropped, because the system's table holds the queue too and
  // tlsQueue has been set by then.
  if (!tlsQueue || !s || tlsGeneration != s->generation) CurrentQueuePtr();
  return *tlsQueue;
}

// This thread's queue when it has one, without making one.
static Queue* QueueIfAny() {
  System* s = SysIfMade();
  return s && tlsQueue && tlsGeneration == s->generation ? tlsQueue : nullptr;
}

Queue::~Queue() {
  if (int fd = wakeFd.load(); fd >= 0) close(fd);
}

// Wakes both kinds of waiter: a thread asleep on the condition variable and one polling the
// descriptor, when there is one. Change the queue's state under q.mx before calling this.
void WakeQueue(Queue& q) {
  q.cv.notify_all();
  if (int fd = q.wakeFd.load(std::memory_order_acquire); fd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);  // a full counter still wakes
  }
}

void PostTo(Queue& q, const MSG& m, std::shared_ptr<const TKeySnapshot> keys) {
  Posted p;
  static_cast<MSG&>(p) = m;
  p.keys = std::move(keys);
  {
    std::lock_guard lk(q.mx);
    q.posted.push_back(std::move(p));
    // Counted under the same lock as the insertion, since Wait compares this number to notice new
    // messages.
    ++q.postSeq;
  }
  WakeQueue(q);
}

uint64_t NowMs() { return GetTickCount64(); }

// The first thread to take a queue in a system is its user-interface thread:
// the input state is that thread's alone.
static bool OnInputThread() {
  // Uses QueueIfAny so that asking does not create a queue, which could turn the asking thread
  // into the input thread.
  const Queue* q = QueueIfAny();
  return q && q->threadId == kInputThreadId;
}

MSG MakeMsg(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool withPointer) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  // The 64-bit time is cut to 32 bits, so message times wrap after about 49.7 days. Compare them
  // by unsigned difference.
  m.time = DWORD(NowMs());
  if (withPointer && OnInputThread()) m.pt = Sys().input.cursor;
  return m;
}

// Runs a window's procedure and returns its result. For a window of this thread it is a direct
// call between two hooks; for another thread's window the message is queued there and this thread
// waits for the reply. An unknown handle gives 0.
LRESULT Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> target;
  WNDPROC proc = nullptr;
  {
    // The lock covers just the lookup. The queue pointer and procedure are copied out, so neither
    // hooks nor window procedures run under the system lock.
    std::lock_guard lk(SysLock());
    System* s = SysIfMade();
    if (!s) return 0;
    auto it = s->table.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == s->table.end()) return 0;
    target = it->second->queue;
    proc = it->second->proc;
  }
  Queue& q = CurrentQueue();
  if (target.get() != &q) {
    auto item = std::make_shared<SentItem>();
    item->msg.hwnd = hwnd;
    item->msg.message = msg;
    item->msg.wParam = wParam;
    item->msg.lParam = lParam;
    item->sender = CurrentQueuePtr();
    auto fut = item->reply.get_future();
    {
      std::lock_guard lk(target->mx);
      target->sent.push_back(item);
    }
    WakeQueue(*target);
    // While waiting, answer what other threads send here, as the system does,
    // so two threads sending to each other do not lock up.
    auto ready = [&] { return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    while (!ready()) {
      ProcessSent(q);
      std::unique_lock lk(q.mx);
      // Wakes for a reply as well as for incoming sends; the loop then answers those sends and
      // tests the reply again.
      q.cv.wait(lk, [&] { return !q.sent.empty() || ready(); });
    }
    return fut.get();
  }
  if (HasHook(q, WH_CALLWNDPROC)) {
    CWPSTRUCT cwp{lParam, wParam, msg, hwnd};
    RunHookChain(q, WH_CALLWNDPROC, HC_ACTION, 1, reinterpret_cast<LPARAM>(&cwp));
    // A hook may have destroyed the window or changed its procedure.
    Window* w = Win(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  LRESULT r = proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
  // The hook gets a copy of the result in ret, so whatever it writes there does not alter what the
  // sender receives.
  if (HasHook(q, WH_CALLWNDPROCRET)) {
    CWPRETSTRUCT ret{r, lParam, wParam, msg, hwnd};
    RunHookChain(q, WH_CALLWNDPROCRET, HC_ACTION, 1, reinterpret_cast<LPARAM>(&ret));
  }
  return r;
}
}  // namespace winsys

using namespace winsys;

DWORD GetCurrentThreadId() { return CurrentQueue().threadId; }

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Deliver(hwnd, msg, wParam, lParam);
}


BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) {
    // A thread without a queue has nobody to read the message.
    Queue* q = QueueIfAny();
    if (!q) return FALSE;
    PostTo(*q, MakeMsg(nullptr, msg, wParam, lParam, true));
    return TRUE;
  }
  std::shared_ptr<Queue> target;
  {
    std::lock_guard lk(SysLock());
    System* s = SysIfMade();
    if (!s) return FALSE;
    auto it = s->table.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == s->table.end()) return FALSE;
    target = it->second->queue;
  }
  // The pointer position is recorded when a thread posts to its own window. Posts from other
  // threads leave pt at zero.
  bool same = QueueIfAny() == target.get();
  PostTo(*target, MakeMsg(hwnd, msg, wParam, lParam, same));
  return TRUE;
}

// Drops the posted messages of one window that lie in the range and satisfy match, and returns how
// many went. A null match accepts all in range. The callback runs under the queue's lock, in the
// middle of the erase, so it must not use that queue.
int RemovePostedMessages(HWND hwnd, UINT lo, UINT hi, TPostedMatch match, void* context) {
  std::shared_ptr<Queue> target;
  {
    std::lock_guard lk(SysLock());
    System* s = SysIfMade();
    if (!s || !hwnd) return 0;
    auto it = s->table.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == s->table.end()) return 0;
    target = it->second->queue;
  }
  std::lock_guard lk(target->mx);
  const size_t before = target->posted.size();
  std::erase_if(target->posted, [&](const Posted& m) {
    return Matches(m, hwnd, lo, hi) && (!match || match(m, context));
  });
  return int(before - target->posted.size());
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> target;
  {
    std::lock_guard lk(SysLock());
    System* s = SysIfMade();
    if (!s) return FALSE;
    auto it = s->queues.find(threadId);
    if (it == s->queues.end()) return FALSE;
    target = it->second;
  }
  if (!target) return FALSE;
  // The message has no window, so DispatchMessage ignores it; the receiving loop has to handle it
  // itself.
  PostTo(*target, MakeMsg(nullptr, msg, wParam, lParam, QueueIfAny() == target.get()));
  return TRUE;
}

// Sets a flag instead of queueing a message. A second call before the quit is fetched merely
// replaces the exit code.
void PostQuitMessage(int exitCode) {
  Queue& q = CurrentQueue();
  {
    std::lock_guard lk(q.mx);
    q.quitPending = true;
    q.quitCode = exitCode;
  }
  WakeQueue(q);
}

// Blocks until a message passes the filter. The BOOL has three values: TRUE for a message, FALSE
// for WM_QUIT, and -1 for a null msg or a window that does not exist.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT lo, UINT hi) {
  if (!msg) return -1;
  if (hwnd && hwnd != reinterpret_cast<HWND>(intptr_t(-1)) && !Win(hwnd)) return -1;
  Queue& q = CurrentQueue();
  for (;;) {
    if (Fetch(q, msg, hwnd, lo, hi, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    Wait(q, hwnd, lo, hi);
  }
}

// Does not wait. WM_QUIT also gives TRUE here, unlike in GetMessage, so callers must check
// msg->message.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT lo, UINT hi, UINT remove) {
  if (!msg) return FALSE;
  return Fetch(CurrentQueue(), msg, hwnd, lo, hi, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  Queue& q = CurrentQueue();
  // Sent messages are answered first, as they would otherwise count as pending and end the wait
  // with nothing to fetch.
  ProcessSent(q);
  if (!Pending(q, nullptr, 0, 0)) Wait(q, nullptr, 0, 0);
  return TRUE;
}

DWORD GetQueueStatus(UINT flags) {
  Queue& q = CurrentQueue();
  UINT st = 0;
  {
    std::lock_guard lk(q.mx);
    for (const MSG& m : q.posted) {
      if (IsKeyMsg(m.message)) st |= QS_KEY;
      else if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) st |= QS_MOUSEMOVE;
      else if (IsMouseMsg(m.message)) st |= QS_MOUSEBUTTON;
      else st |= QS_POSTMESSAGE;
    }
    if (q.quitPending) st |= QS_POSTMESSAGE;
    if (!q.sent.empty()) st |= QS_SENDMESSAGE;
  }
  if (FindPaintWindow(q, nullptr)) st |= QS_PAINT;
  st &= flags;
  // Both halves carry the same bits, because no record is kept of what is new since the last call.
  // A lone key message with QS_KEY asked for gives 0x00010001.
  return (DWORD(st) << 16) | st;
}

BOOL GetInputState() { return (GetQueueStatus(QS_INPUT) & 0xFFFF) != 0; }

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  Window* w = Win(msg->hwnd);
  // Only a window owned by the calling thread is dispatched to. Its procedure is called directly,
  // without the hooks that Deliver runs.
  if (!w || w->queue.get() != &CurrentQueue()) return 0;
  WNDPROC proc = w->proc;
  return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam)
              : DefWindowProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  const UINT m = msg->message;
  // Key releases pass this test and give TRUE, though only key presses can produce a character
  // below.
  if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN && m != WM_KEYUP && m != WM_SYSKEYUP) return FALSE;
  Queue* q = QueueIfAny();
  WORD ch = 0;
  // The key state as of the input this thread took out, not the state now.
  if (q && (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) &&
      ToAscii(UINT(msg->wParam), 0, q->keyState.data(), &ch, 0) == 1) {
    Posted p;
    // The character message keeps the key's window, time, position and lParam; just the message
    // number and wParam change.
    static_cast<MSG&>(p) = *msg;
    p.message = m == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    p.wParam = WPARAM(ch);
    p.keys = std::make_shared<TKeySnapshot>(q->keyState);
    {
      // Retrieved next, before input that came after the key.
      std::lock_guard lk(q->mx);
      q->posted.push_front(std::move(p));
      ++q->postSeq;
    }
    WakeQueue(*q);
  }
  return TRUE;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LONG GetMessageTime() { return LONG(CurrentQueue().last.time); }
DWORD GetMessagePos() {
  const MSG& m = CurrentQueue().last;
  // Packs the low 16 bits of x and y into one value, so x 10 and y 20 give 0x0014000A. Larger
  // coordinates are cut.
  return DWORD(MAKELPARAM(m.pt.x, m.pt.y));
}
LPARAM GetMessageExtraInfo() { return CurrentQueue().last.extraInfo; }
// The value lasts until the next fetched or peeked message overwrites q.last.
LPARAM SetMessageExtraInfo(LPARAM info) {
  LPARAM old = CurrentQueue().last.extraInfo;
  CurrentQueue().last.extraInfo = info;
  return old;
}

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  Queue& q = CurrentQueue();
  // Hooks can be set for the calling thread alone; 0 stands for that same thread here.
  if (!proc || (threadId != 0 && threadId != q.threadId)) return nullptr;
  if (idHook != WH_GETMESSAGE && idHook != WH_CALLWNDPROC && idHook != WH_MOUSE &&
      idHook != WH_CALLWNDPROCRET)
    return nullptr;
  HHOOK h = reinterpret_cast<HHOOK>(uintptr_t(0x7000000) + nextHookId++);
  q.hooks.insert(q.hooks.begin(), Hook{idHook, proc, h});  // newest runs first
  return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  Queue* qp = QueueIfAny();
  if (!qp) return FALSE;
  Queue& q = *qp;
  auto it = std::find_if(q.hooks.begin(), q.hooks.end(), [hook](const Hook& h) { return h.handle == hook; });
  if (it == q.hooks.end()) return FALSE;
  q.hooks.erase(it);
  return TRUE;
}

// Finds the calling hook by its handle and runs the next older one of the same kind. The chain
// ends with 0 when there is none, or when the calling hook has been removed meanwhile.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  Queue& q = CurrentQueue();
  auto it = std::find_if(q.hooks.begin(), q.hooks.end(), [hook](const Hook& h) { return h.handle == hook; });
  if (it == q.hooks.end()) return 0;
  int id = it->id;
  for (++it; it != q.hooks.end(); ++it)
    if (it->id == id) return it->proc(code, wParam, lParam);
  return 0;
}

int AddIdleCallback(TIdleCallback cb) {
  Queue& q = CurrentQueue();
  int id = q.nextIdleId++;
  q.idle.emplace_back(id, std::move(cb));
  return id;
}

void RemoveIdleCallback(int id) {
  Queue* q = QueueIfAny();
  if (q) std::erase_if(q->idle, [id](const auto& e) { return e.first == id; });
}

void RunIdleCallbacks() {
  Queue& q = CurrentQueue();
  auto list = q.idle;  // a callback may add or remove callbacks
  for (auto& [id, cb] : list) {
    // Checked against the current list, so a callback removed by an earlier one in this round is
    // not run. One added during the round waits for the next.
    bool live = std::any_of(q.idle.begin(), q.idle.end(), [id = id](const auto& e) { return e.first == id; });
    if (live && cb) cb();
  }
}

// Returns the previous hook, so a caller can put it back when done. An empty hook clears the
// current one.
TWaitHook SetWaitHook(TWaitHook hook) {
  if (!hook && !QueueIfAny()) return {};  // nothing to clear, nothing to make
  Queue& q = CurrentQueue();
  std::swap(q.waitHook, hook);
  return hook;
}
