// Per-thread message queues. All queue state is kept under the process-wide wait lock, so a queue
// is itself a waitable object of the wait engine: a thread blocked in GetMessage or
// MsgWaitForMultipleObjects sleeps in the ordinary wait and is woken by WakeWaiters when a message
// is posted or sent to it, when a reply it awaits arrives, or when the tick clock is moved.
// Window procedures are never called with a lock held.
#include "win32/message.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "desktop_client.h"
#include "user_internal.h"
#include "window_table.h"
#include "win32/handles.h"
#include "win32/hook.h"
#include "win32/idle.h"
#include "win32/tickclock.h"

namespace win32::user {
namespace {

// Gives a thread its message queue: posted messages, messages sent by other threads, timers, and
// flags for quit and painting. Posting or sending appends to the target's queue and wakes it;
// retrieval first runs the sent messages, then returns one message by priority. A cross-thread
// send leaves a shared record with the receiver and waits on the sender's own queue, answering
// messages sent to it meanwhile unless told to block. Current() creates the calling thread's queue
// and takes the wait lock itself, so it is called before that lock is taken. The queue ends with
// its thread.
class Queue;

// One cross-thread send, shared by both sides. Shared ownership lets a sender give up on a
// time-out while the receiver is still working on the record, and the sender pointer keeps the
// queue to be woken alive.
struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  LRESULT result = 0;
  bool done = false;  // under the wait lock
  std::shared_ptr<Queue> sender;
};

// A timer of one thread's queue, told apart by window and id together. The due time is on the tick
// clock, which can be moved by hand, not on the steady clock that measures waits.
struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  ULONGLONG due;
};

class Queue : public KernelObject {
 public:
  explicit Queue(DWORD tid) : tid(tid) {}
  const char* TypeName() const override { return "MessageQueue"; }
  bool IsWaitable() const override { return true; }
  bool IsSignaled(DWORD) override {
    // A finished reply signals the queue whatever the wake mask is. This is what ends a send with
    // SMTO_BLOCK, whose mask is 0. The innermost reply is the one tested, since nested sends
    // finish from the inside out.
    if (!awaiting.empty() && awaiting.back()->done) return true;
    return (Status() & wakeMask) != 0;
  }

  // Works out the QS_ bits from the queue's contents on demand, so there is no stored state to
  // keep in step. The caller holds the wait lock.
  UINT Status() const {
    UINT s = 0;
    if (!sent.empty()) s |= QS_SENDMESSAGE;
    // A pending quit counts as a posted message, otherwise a thread asleep in GetMessage would not
    // wake for WM_QUIT.
    if (!posted.empty() || quit) s |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    for (const MSG& m : posted) {
      if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) s |= QS_KEY;
      // WM_MOUSEMOVE equals WM_MOUSEFIRST, so the button range below starts just above it and the
      // two kinds stay apart.
      if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) s |= QS_MOUSEMOVE;
      else if ((m.message > WM_MOUSEFIRST && m.message <= WM_MOUSELAST) ||
               (m.message > WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK))
        s |= QS_MOUSEBUTTON;
    }
    if (paintPending) s |= QS_PAINT;
    if (!timers.empty()) {
      const ULONGLONG now = TickClockNow();
      for (const Timer& t : timers)
        if (t.due <= now) {
          s |= QS_TIMER;
          break;
        }
    }
    return s;
  }

  const DWORD tid;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::deque<MSG> posted;
  bool quit = false;
  bool paintPending = false;  // set by WakeForPaint, cleared when no window needs painting
  int quitCode = 0;
  std::vector<Timer> timers;
  // The kinds of input the thread is waiting for now; WaitForInput and SendToThread set it before
  // each wait.
  UINT wakeMask = QS_ALLINPUT;
  std::vector<SentMessage*> awaiting;  // replies this thread waits for, innermost last
};

// Queues by thread id, under the wait lock.
std::unordered_map<DWORD, std::shared_ptr<Queue>>& Queues() {
  static auto* m = new std::unordered_map<DWORD, std::shared_ptr<Queue>>;
  return *m;
}

std::shared_ptr<Queue> FindQueue(DWORD tid) {
  auto it = Queues().find(tid);
  return it == Queues().end() ? nullptr : it->second;
}

void WakeForPaintImpl(DWORD tid) {
  auto lock = LockWaitState();
  if (auto q = FindQueue(tid)) {
    q->paintPending = true;
    WakeWaiters(*q);
  }
}

// A moved clock can make timers due, which affects just the queues that have some. The woken
// threads work out their wait again.
void WakeOnClockChange() {
  auto lock = LockWaitState();
  for (auto& [tid, q] : Queues())
    if (!q->timers.empty()) WakeWaiters(*q);
}

// Ends the thread's queue with the thread: waiting senders get 0, its windows go.
struct QueueHolder {
  std::shared_ptr<Queue> q;
  // Runs at thread exit. The queue leaves the table first, so new posts and sends fail instead of
  // piling up. Records still unhandled are marked done with their initial result of 0, which frees
  // their senders.
  ~QueueHolder() {
    if (!q) return;
    {
      auto lock = LockWaitState();
      Queues().erase(q->tid);
      for (auto& rec : q->sent) {
        rec->done = true;
        if (rec->sender) WakeWaiters(*rec->sender);
      }
      q->sent.clear();
      q->posted.clear();
      q->timers.clear();
    }
    // Called after the wait lock is released, as the scope above ends.
    DropThreadWindows(q->tid);
  }
};

thread_local QueueHolder t_queue;
thread_local LONG t_messageTime = 0;
thread_local POINT t_messagePos{0, 0};

// Returns the calling thread's queue, creating and registering it on first use. A thread that has
// not come through here has no queue, and posting to it fails.
Queue& Current() {
  if (!t_queue.q) {
    static std::once_flag once;
    // One listener serves the whole process, since it walks all queues.
    std::call_once(once, [] { AddTickClockListener(WakeOnClockChange); });
    auto q = std::make_shared<Queue>(CurrentThreadId());
    auto lock = LockWaitState();
    Queues()[q->tid] = q;
    t_queue.q = std::move(q);
  }
  return *t_queue.q;
}

DWORD Now32() { return static_cast<DWORD>(TickClockNow()); }

// A filter of -1 accepts just messages without a window, that is, thread messages. A range of 0 to
// 0 means no range, so 0, 0 accepts any message number while 0x100 to 0x108 accepts those nine.
bool Matches(HWND msgHwnd, UINT msg, HWND filter, UINT lo, UINT hi) {
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
    if (msgHwnd) return false;
  } else if (filter && msgHwnd != filter) {
    return false;
  }
  return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi);
}

// Handles the messages other threads have sent to this one.
void HandleSentMessages(Queue& q) {
  for (;;) {
    std::shared_ptr<SentMessage> rec;
    {
      auto lock = LockWaitState();
      if (q.sent.empty()) return;
      rec = q.sent.front();
      // Taken off the queue before the procedure runs. The procedure may itself send or peek,
      // which comes back into this loop, and the record must not be handled twice.
      q.sent.pop_front();
    }
    LRESULT r = 0;
    DWORD tid;
    WNDPROC proc;
    // If the window has gone since the send, nothing is called and the sender gets 0.
    if (WindowTarget(rec->hwnd, &tid, &proc) && proc)
      r = CallProcWithHooks(proc, rec->hwnd, rec->msg, rec->wp, rec->lp, false);
    // Result and done flag are set together under the lock, so a woken sender that sees done also
    // sees the result.
    auto lock = LockWaitState();
    rec->result = r;
    rec->done = true;
    if (rec->sender) WakeWaiters(*rec->sender);
  }
}

// Sent messages first, then posted ones, then WM_QUIT, then due timers.
BOOL PeekInternal(LPMSG out, HWND filter, UINT lo, UINT hi, UINT flags) {
  Queue& q = Current();
  HandleSentMessages(q);
  const bool remove = (flags & PM_REMOVE) != 0;
  auto lock = LockWaitState();
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!Matches(it->hwnd, it->message, filter, lo, hi)) continue;
    *out = *it;
    // Without PM_REMOVE the message stays at its place and the next call finds it again.
    if (remove) {
      q.posted.erase(it);
      InputMessageTaken(*out);
    }
    t_messageTime = static_cast<LONG>(out->time);
    t_messagePos = out->pt;
    return TRUE;
  }
  if (q.quit) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, Now32(), {0, 0}};
    if (remove) q.quit = false;
    return TRUE;
  }
  if (q.paintPending) {
    // WM_PAINT comes after posted and input messages and before timers; it is generated while
    // the window's update region is not empty, never queued.
    lock.unlock();
    // The search runs without the wait lock, so the queue may change meanwhile; nothing found in
    // it before this point is used afterwards.
    HWND h = WindowNeedingPaint(q.tid, filter);
    lock.lock();
    if (h && Matches(h, WM_PAINT, filter, lo, hi)) {
      *out = MSG{h, WM_PAINT, 0, 0, Now32(), {0, 0}};
      t_messageTime = static_cast<LONG>(out->time);
      return TRUE;
    }
    // A search limited to one window says nothing about the others, so the flag is cleared only
    // after an unfiltered search finds none.
    if (!h && !filter) q.paintPending = false;
  }
  const ULONGLONG now = TickClockNow();
  Timer* next = nullptr;
  // Picks the timer that has been due longest, so a short timer cannot starve the others.
  for (Timer& t : q.timers)
    if (t.due <= now && Matches(t.hwnd, WM_TIMER, filter, lo, hi) && (!next || t.due < next->due))
      next = &t;
  if (next) {
    *out = MSG{next->hwnd, WM_TIMER, next->id, reinterpret_cast<LPARAM>(next->proc),
               static_cast<DWORD>(now), {0, 0}};
    // The next due time counts from now, not from the old due time, so missed ticks collapse into
    // one. A 50 ms timer due at 1000 and taken at 1230 is next due at 1280. When merely peeked at,
    // the timer stays due.
    if (remove) next->due = now + next->elapse;
    t_messageTime = static_cast<LONG>(out->time);
    return TRUE;
  }
  return FALSE;
}

bool ValidFilter(HWND filter) {
  if (!filter || filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return true;
  DWORD tid;
  WNDPROC proc;
  if (!WindowTarget(filter, &tid, &proc)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return true;
}

// Waits for handles or queue input of the kinds in mask. While timers exist the wait is cut at
// the next due time (real clock) and a moved manual clock wakes it.
DWORD WaitForInput(std::span<KernelObject* const> handles, bool waitAll, DWORD ms, UINT mask) {
  using Clock = std::chrono::steady_clock;
  Queue& q = Current();
  const bool infinite = ms == INFINITE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : ms);
  std::vector<KernelObject*> objs(handles.begin(), handles.end());
  // The queue goes last, so the caller's handles keep their own indexes.
  objs.push_back(&q);
  for (;;) {
    DWORD waitMs = ms;
    bool cut = false;
    {
      auto lock = LockWaitState();
      q.wakeMask = mask;
      if (!infinite) {
        // Rounded up, so the wait does not end a fraction of a millisecond before the deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        waitMs = static_cast<DWORD>(std::max<long long>(left, 0));
      }
      if ((mask & QS_TIMER) && !q.timers.empty()) {
        const ULONGLONG now = TickClockNow();
        ULONGLONG next = ~0ull;
        for (const Timer& t : q.timers) next = std::min(next, t.due);
        const ULONGLONG untilDue = next > now ? next - now : 0;
        // With 500 ms left and a timer due in 120, the wait is 120 and is marked as cut. An
        // infinite wait is the largest DWORD, so it too is cut by a timer.
        if (untilDue < waitMs) {
          waitMs = static_cast<DWORD>(untilDue);
          cut = true;
        }
      }
    }
    DWORD r = WaitForObjects(objs, waitAll, waitMs);
    // A cut wait that runs out is not the caller's time-out. The loop goes round again and finds
    // the queue signaled by the due timer, or waits on if the tick clock has not moved.
    if (r == WAIT_TIMEOUT && cut) continue;
    return r;
  }
}

// Runs a cross-thread send; false on time-out or when the receiver is gone.
bool SendToThread(DWORD tid, HWND h, UINT m, WPARAM w, LPARAM l, UINT flags, DWORD timeout,
                  LRESULT* result) {
  Queue& me = Current();
  auto rec = std::make_shared<SentMessage>();
  *rec = SentMessage{h, m, w, l, 0, false, t_queue.q};
  std::shared_ptr<Queue> target;
  {
    auto lock = LockWaitState();
    target = FindQueue(tid);
    if (!target) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    target->sent.push_back(rec);
    WakeWaiters(*target);
    // Registered under the same lock that queues the record, so the reply cannot arrive before the
    // queue knows to be signaled by it.
    me.awaiting.push_back(rec.get());
  }
  // Declared after the record, so on every way out the raw pointer is removed before the record
  // can be freed. The returns below leave their locked block first, so the destructor can take the
  // lock.
  struct PopAwaiting {
    Queue& q;
    ~PopAwaiting() {
      auto lock = LockWaitState();
      q.awaiting.pop_back();
    }
  } pop{me};
  const bool block = (flags & SMTO_BLOCK) != 0;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout == INFINITE ? 0 : timeout);
  for (;;) {
    // Serves other threads' sends while waiting. Without it, two threads sending to each other
    // would both wait forever. SMTO_BLOCK gives this up on purpose.
    if (!block) HandleSentMessages(me);
    DWORD waitMs = INFINITE;
    {
      auto lock = LockWaitState();
      // Tested before the time-out, so a reply that arrives at the last moment still counts.
      if (rec->done) {
        *result = rec->result;
        return true;
      }
      if (timeout != INFINITE) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
          auto& s = target->sent;
          // Withdraws the message if the receiver has not started on it. If it has, the record is
          // no longer in the list and the receiver finishes with its own reference; the result is
          // dropped.
          s.erase(std::remove(s.begin(), s.end(), rec), s.end());
          SetLastError(ERROR_TIMEOUT);
          return false;
        }
        waitMs = static_cast<DWORD>(left);
      }
      me.wakeMask = block ? 0 : QS_SENDMESSAGE;
    }
    KernelObject* obj = &me;
    WaitForObjects(std::span<KernelObject* const>(&obj, 1), false, waitMs);
  }
}

// The caller chooses the error for a thread without a queue, since a bad window and a bad thread
// id are reported differently. Time and cursor position are stamped now, not when the message is
// retrieved.
BOOL PostTo(DWORD tid, HWND h, UINT m, WPARAM w, LPARAM l, DWORD missingError) {
  auto lock = LockWaitState();
  auto q = FindQueue(tid);
  if (!q) {
    SetLastError(missingError);
    return FALSE;
  }
  q->posted.push_back(MSG{h, m, w, l, Now32(), CursorPosition()});
  WakeWaiters(*q);
  return TRUE;
}

// Source of ids for timers without a window; SetTimer steps it past 0, which means failure.
UINT_PTR g_nextThreadTimerId = 0x7FF0;  // under the wait lock

}  // namespace

void EnsureQueue() { Current(); }

// Queues the message as given, time and point included, unlike PostTo. With front set it overtakes
// what is already waiting.
bool PostInputMessage(DWORD threadId, const MSG& msg, bool front) {
  auto lock = LockWaitState();
  auto q = FindQueue(threadId);
  if (!q) return false;
  if (front) q->posted.push_front(msg);
  else q->posted.push_back(msg);
  WakeWaiters(*q);
  return true;
}

void WakeForPaint(DWORD threadId) { WakeForPaintImpl(threadId); }

void KillWindowTimers(HWND hWnd) {
  auto lock = LockWaitState();
  // All queues are searched, so the caller need not know which thread owns the window.
  for (auto& [tid, q] : Queues())
    std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hWnd; });
}

}  // namespace win32::user

using namespace win32::user;

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!hWnd) {
    // Makes sure the calling thread has a queue, so a post to itself does not fail for lack of
    // one.
    Current();
    return PostTo(win32::CurrentThreadId(), nullptr, Msg, wParam, lParam, ERROR_INVALID_THREAD_ID);
  }
  if (hWnd == HWND_BROADCAST) {
    std::vector<HWND> all;
    TopLevelWindows(all);
    // Failures for single windows are ignored; one may be destroyed while the list is walked, and
    // the broadcast still reports success.
    for (HWND h : all) PostMessageW(h, Msg, wParam, lParam);
    win32::user::desktop::BroadcastToOthers(Msg, wParam, lParam);
    return TRUE;
  }
  if (win32::user::desktop::IsRemote(hWnd)) return win32::user::desktop::Post(hWnd, Msg, wParam, lParam);
  DWORD tid;
  WNDPROC proc;
  if (!WindowTarget(hWnd, &tid, &proc)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return PostTo(tid, hWnd, Msg, wParam, lParam, ERROR_INVALID_WINDOW_HANDLE);
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(hWnd, Msg, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return PostTo(idThread, nullptr, Msg, wParam, lParam, ERROR_INVALID_THREAD_ID);
}

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageW(idThread, Msg, wParam, lParam);
}

void PostQuitMessage(int nExitCode) {
  Queue& q = Current();
  auto lock = win32::LockWaitState();
  q.quit = true;
  q.quitCode = nExitCode;
  win32::WakeWaiters(q);
}

LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                            UINT uTimeout, DWORD_PTR* lpdwResult) {
  if (win32::user::desktop::IsRemote(hWnd)) {
    LRESULT r = 0;
    if (!win32::user::desktop::Send(hWnd, Msg, wParam, lParam, false, uTimeout, &r)) return 0;
    if (lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(r);
    return 1;
  }
  DWORD tid;
  WNDPROC proc;
  if (!WindowTarget(hWnd, &tid, &proc)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LRESULT r = 0;
  // Within one thread the procedure is called directly, as a plain function call. Flags and
  // time-out have no effect then.
  if (tid == win32::CurrentThreadId()) {
    r = CallProcWithHooks(proc, hWnd, Msg, wParam, lParam, true);
  } else if (!SendToThread(tid, hWnd, Msg, wParam, lParam, fuFlags, uTimeout, &r)) {
    return 0;
  }
  if (lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(r);
  return 1;
}

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // Stays 0 when the send fails, so the caller cannot tell a failure from a result of 0.
  DWORD_PTR r = 0;
  SendMessageTimeoutW(hWnd, Msg, wParam, lParam, SMTO_NORMAL, INFINITE, &r);
  return static_cast<LRESULT>(r);
}

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return win32::user::CallWithAnsiText(Msg, wParam, lParam, [hWnd](UINT m, WPARAM w, LPARAM l) {
    return SendMessageW(hWnd, m, w, l);
  });
}

namespace {

thread_local win32::InputStarvedHook t_inputStarved;

// Lets the thread's starved-input hook give more input before the thread would sleep.
bool RunInputStarvedHook() {
  if (!t_inputStarved) return false;
  // Calling a copy keeps the running function alive even if it installs another one in its place.
  auto hook = t_inputStarved;  // the hook may replace itself
  return hook();
}

}  // namespace

win32::InputStarvedHook win32::SetInputStarvedHook(InputStarvedHook hook) {
  // Returns the previous hook so that the caller can restore it.
  return std::exchange(t_inputStarved, std::move(hook));
}

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ValidFilter(hWnd)) return FALSE;
  for (;;) {
    if (!PeekInternal(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg)) return FALSE;
    // True here means a hook discarded the message, so the search goes on to the next one.
    if (!MessageRetrievedHooks(lpMsg, (wRemoveMsg & PM_REMOVE) != 0)) return TRUE;
  }
}

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  return PeekMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}

BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  for (;;) {
    // Checked on every round, because the filter window can be destroyed while the thread sleeps.
    // The result is then -1, which a loop testing just for nonzero would take for a message.
    if (!ValidFilter(hWnd)) return -1;
    if (PeekInternal(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE)) {
      if (MessageRetrievedHooks(lpMsg, true)) continue;  // a hook discarded it
      return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    }
    // Asked after the queue has proved empty and before sleeping. If the hook reports that it gave
    // input, the queue is searched again.
    if (RunInputStarvedHook()) continue;
    if (WaitForInput({}, false, INFINITE, QS_ALLINPUT) == WAIT_FAILED) return -1;
  }
}

BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  return GetMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}

LRESULT DispatchMessageW(const MSG* lpMsg) {
  if (!lpMsg) return 0;
  if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
    // A timer with a callback bypasses the window procedure, which also lets timers without a
    // window work. The callback gets the time of dispatch, not the time the timer was due.
    reinterpret_cast<TIMERPROC>(lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, Now32());
    return 0;
  }
  if (!lpMsg->hwnd) return 0;
  DWORD tid;
  WNDPROC proc;
  if (!WindowTarget(lpMsg->hwnd, &tid, &proc)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A window procedure runs on the thread that owns the window, so a message for another thread's
  // window is refused.
  if (tid != win32::CurrentThreadId()) {
    SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
    return 0;
  }
  const LRESULT r = win32::user::CallProcWide(proc, lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
  // Told after the procedure returns, when the message's data is no longer in use by it.
  PayloadDispatched(*lpMsg);
  return r;
}

LRESULT DispatchMessageA(const MSG* lpMsg) { return DispatchMessageW(lpMsg); }

BOOL WaitMessage() {
  if (RunInputStarvedHook()) return TRUE;
  return WaitForInput({}, false, INFINITE, QS_ALLINPUT) != WAIT_FAILED;
}

DWORD GetQueueStatus(UINT flags) {
  Queue& q = Current();
  auto lock = win32::LockWaitState();
  const UINT s = q.Status() & flags;
  return MAKELONG(static_cast<WORD>(s), static_cast<WORD>(s));
}

LONG GetMessageTime() { return t_messageTime; }

DWORD GetMessagePos() {
  return MAKELONG(static_cast<WORD>(t_messagePos.x), static_cast<WORD>(t_messagePos.y));
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask) {
  // The queue itself takes one of the wait's places, so the caller can pass at most
  // MAXIMUM_WAIT_OBJECTS - 1 handles, 63 with the usual limit of 64.
  if (nCount >= MAXIMUM_WAIT_OBJECTS || (nCount && !pHandles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Keeps the objects alive during the wait, even if another thread closes the handles; objs holds
  // plain pointers.
  std::vector<std::shared_ptr<win32::KernelObject>> held;
  std::vector<win32::KernelObject*> objs;
  for (DWORD i = 0; i < nCount; ++i) {
    auto o = win32::LookupHandle(pHandles[i]);
    if (!o) return WAIT_FAILED;
    objs.push_back(o.get());
    held.push_back(std::move(o));
  }
  return WaitForInput(objs, fWaitAll != FALSE, dwMilliseconds, dwWakeMask);
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  // An interval of 0 becomes the minimum, 10 ms by the usual Win32 value, so a timer cannot be due
  // again at once and crowd out the idle state.
  uElapse = std::clamp(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  DWORD tid = win32::CurrentThreadId();
  if (hWnd) {
    WNDPROC proc;
    // The timer goes to the queue of the window's thread, which may be another than the caller's,
    // so its messages arrive where the window is served.
    if (!WindowTarget(hWnd, &tid, &proc)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  } else {
    Current();
  }
  auto lock = win32::LockWaitState();
  auto q = FindQueue(tid);
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const ULONGLONG due = win32::TickClockNow() + uElapse;
  // Setting a timer that already exists replaces its interval and callback and starts it afresh,
  // instead of adding a second one.
  for (Timer& t : q->timers) {
    if (t.hwnd == hWnd && t.id == nIDEvent) {
      t = Timer{hWnd, nIDEvent, uElapse, lpTimerFunc, due};
      // A window timer may have id 0, but a return of 0 means failure, so 1 is returned in its
      // place. The stored id stays 0, and KillTimer needs that 0.
      return hWnd ? (nIDEvent ? nIDEvent : 1) : nIDEvent;
    }
  }
  UINT_PTR id = nIDEvent;
  // A new timer without a window ignores the id passed in and gets a free one. The loop skips ids
  // still in use, which matters once the counter has wrapped round.
  if (!hWnd) {
    do {
      id = g_nextThreadTimerId++;
      if (g_nextThreadTimerId == 0) g_nextThreadTimerId = 1;
    } while (std::any_of(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return !t.hwnd && t.id == id; }));
  }
  q->timers.push_back(Timer{hWnd, id, uElapse, lpTimerFunc, due});
  // A thread already asleep worked out its wait without this timer and must do so again.
  win32::WakeWaiters(*q);
  return hWnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  DWORD tid = win32::CurrentThreadId();
  if (hWnd) {
    WNDPROC proc;
    if (!WindowTarget(hWnd, &tid, &proc)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
  }
  auto lock = win32::LockWaitState();
  // Without a window the calling thread's own queue is searched, so one thread cannot stop
  // another's thread timers.
  auto q = FindQueue(tid);
  const auto n = q ? std::erase_if(q->timers, [&](const Timer& t) {
    return t.hwnd == hWnd && t.id == uIDEvent;
  }) : 0;
  if (n == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

namespace win32 {

// Dispatches until neither messages nor idle work are left, without sleeping, and returns the
// number dispatched. Messages discarded by hooks are not counted.
int PumpUntilIdle() {
  int n = 0;
  MSG msg;
  for (;;) {
    while (PeekInternal(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Taking WM_QUIT cleared the flag, so it is posted again for the outer message loop, which
        // would otherwise not learn of it.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return n;
      }
      if (MessageRetrievedHooks(&msg, true)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      ++n;
    }
    // Idle handlers may post more work; handle it before calling the thread idle.
    if (RunIdleHandlers() == 0 || !PeekInternal(&msg, nullptr, 0, 0, PM_NOREMOVE)) return n;
  }
}

bool ThreadHasQueue(DWORD threadId) {
  auto lock = LockWaitState();
  return FindQueue(threadId) != nullptr;
}

}  // namespace win32
