// message_queue.cpp - each thread's message queue: posting, sending (also to
// another thread's window), reading with filters, and dispatching.
#include "queue.h"

#include <algorithm>

namespace base {
namespace {

// The system's limit on posted messages waiting in one queue.
constexpr size_t kMaxPostedMessages = 10000;

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

// The procedure of a live window, or null (last error set).
WNDPROC ProcedureOf(HWND hwnd) {
    // The lock is released when this returns, so the procedure that CallProcedure then calls runs
    // without the kernel lock held.
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window->proc;
}

// A window that is no longer live gives 0, with ERROR_INVALID_WINDOW_HANDLE already set by
// ProcedureOf.
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = ProcedureOf(hwnd);
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// Null when the window is not live.
const ThreadState* OwnerOf(HWND hwnd) {
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hwnd);
    return window ? window->owner.get() : nullptr;
}

// The earliest posted message the filter matches; messages it passes over keep their order.
// Without remove the message is only copied and stays queued, which is how PeekMessageA without
// PM_REMOVE leaves it.
bool TakePosted(ThreadState& self, const MessageFilter& filter, bool remove, MSG* out) {
    auto it = std::find_if(self.posted.begin(), self.posted.end(), [&](const MSG& m) { return filter.Matches(m); });
    if (it == self.posted.end()) return false;
    *out = *it;
    if (remove) self.posted.erase(it);
    return true;
}

// WM_QUIT is never queued: it is a flag and a code, and the message is made afresh on each read.
// Only the number range is checked, so a read filtered to one window still gets WM_QUIT.
bool TakeQuit(ThreadState& self, const MessageFilter& filter, bool remove, MSG* out) {
    if (!self.quitPosted || !filter.MatchesNumber(WM_QUIT)) return false;
    *out = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(self.quitCode), 0);
    if (remove) self.quitPosted = false;
    return true;
}

// Sends to a window of another thread and waits for its answer, handling
// messages sent to this thread meanwhile (two threads sending to each other
// would otherwise wait for ever).
LRESULT SendAcrossThreads(Lock& lock, ThreadState& self, ThreadState& target,
                          const std::shared_ptr<SentMessage>& sent) {
    // A target thread that has ended gets nothing queued, and the send gives 0 at once.
    if (!target.alive) return 0;
    target.sent.push_back(sent);
    target.wake.notify_all();
    // Each round first runs the messages sent to this thread, then sleeps until this send is done
    // or another send arrives. So when thread A sends to B while B sends to A, each runs the
    // other's message in RunIncomingSends and both finish.
    for (;;) {
        RunIncomingSends(lock, self);
        const WaitEnd end = BlockUntil(lock, self, kNoDeadline, [&] { return sent->done || !self.sent.empty(); });
        // When stopped, the message is withdrawn if the target has not taken it yet. A message it
        // already took still gets its result written into the shared record, which the shared
        // pointers keep alive.
        if (end == WaitEnd::Stopped) {
            auto it = std::find(target.sent.begin(), target.sent.end(), sent);
            if (it != target.sent.end()) target.sent.erase(it);
            SetLastError(ERROR_OPERATION_ABORTED);
            return 0;
        }
        // Not done means the wake came from an incoming send, so the loop runs it and waits again.
        if (sent->done) return sent->result;
    }
}

}  // namespace

// The range includes both ends: first 0x100, last 0x108 takes 0x100 through 0x108. A range with
// first above last matches nothing, except 0, 0, which matches all.
bool MessageFilter::MatchesNumber(UINT message) const {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool MessageFilter::MatchesWindow(HWND window) const {
    if (!hwnd) return true;
    if (hwnd == kThreadMessagesOnly) return window == nullptr;
    return window == hwnd;
}

// All other fields, the point among them, stay zero; the time is the tick count when the message
// is made, not when it is read.
MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    return msg;
}

// A waiting sent message counts whatever the filter, because every read runs incoming sends before
// it looks at the queue.
bool HasMessage(const Lock& lock, ThreadState& self, const MessageFilter& filter) {
    if (!self.sent.empty()) return true;
    if (std::any_of(self.posted.begin(), self.posted.end(), [&](const MSG& m) { return filter.Matches(m); }))
        return true;
    if (self.quitPosted && filter.MatchesNumber(WM_QUIT)) return true;
    return NextTimerDue(lock, self, filter) <= Clock::now();
}

// Each message leaves the deque before the lock is released, so no other pass runs it twice. The
// result and done are stored under the lock before the sender is woken, because the sender's wait
// tests done. The loop checks again since more sends may arrive while the lock is released.
void RunIncomingSends(Lock& lock, ThreadState& self) {
    while (!self.sent.empty()) {
        std::shared_ptr<SentMessage> sent = self.sent.front();
        self.sent.pop_front();
        lock.unlock();
        const LRESULT result = DeliverSent(sent->hwnd, sent->message, sent->wParam, sent->lParam, false);
        lock.lock();
        sent->result = result;
        sent->done = true;
        sent->sender->wake.notify_all();
    }
}

LRESULT DeliverSent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool sameThread) {
    // Only the window's own thread runs its hooks and procedure.
    if (OwnerOf(hwnd) == CurrentThreadIfAny()) RunCallHooks(hwnd, message, wParam, lParam, sameThread);
    return CallProcedure(hwnd, message, wParam, lParam);
}

bool TakeMessage(const Lock& lock, ThreadState& self, const MessageFilter& filter, bool remove, MSG* out) {
    // Posted messages first, then the quit request, then timers: WM_TIMER
    // is made only when nothing else waits.
    return TakePosted(self, filter, remove, out) || TakeQuit(self, filter, remove, out) ||
           TakeDueTimer(lock, self, filter, remove, out);
}

// An ended thread is refused before the size is looked at, so it always gets
// ERROR_INVALID_THREAD_ID, never the quota error.
bool Post(const Lock&, ThreadState& target, const MSG& msg) {
    if (!target.alive || target.posted.size() >= kMaxPostedMessages) {
        SetLastError(target.alive ? ERROR_NOT_ENOUGH_QUOTA : ERROR_INVALID_THREAD_ID);
        return false;
    }
    target.posted.push_back(msg);
    target.wake.notify_all();
    return true;
}

}  // namespace base

using namespace base;

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    Lock lock(KernelLock());
    auto target = FindThread(lock, idThread);
    if (!target) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return Post(lock, *target, MakeMessage(nullptr, Msg, wParam, lParam)) ? TRUE : FALSE;
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (!hWnd) {  // a thread message to the calling thread
        ThreadState& self = CurrentThread();
        Lock lock(KernelLock());
        return Post(lock, self, MakeMessage(nullptr, Msg, wParam, lParam)) ? TRUE : FALSE;
    }
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return Post(lock, *window->owner, MakeMessage(hWnd, Msg, wParam, lParam)) ? TRUE : FALSE;
}

// A send to one of the caller's own windows calls the procedure directly, with the lock released
// and no queue. A send to another thread's window builds a record and waits for the answer.
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto self = CurrentThreadShared();
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (window->owner == self) {
        lock.unlock();
        return DeliverSent(hWnd, Msg, wParam, lParam, true);
    }
    // The owner is copied out because the record pointer is only valid while the lock is held, and
    // SendAcrossThreads releases the lock while it waits.
    std::shared_ptr<ThreadState> target = window->owner;
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hWnd;
    sent->message = Msg;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = self;
    return SendAcrossThreads(lock, *self, *target, sent);
}

// Incoming sends run first, even when no posted message matches; only the PM_REMOVE bit of
// wRemoveMsg decides removal.
BOOL PeekMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ThreadState& self = CurrentThread();
    const MessageFilter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
    Lock lock(KernelLock());
    RunIncomingSends(lock, self);
    return TakeMessage(lock, self, filter, (wRemoveMsg & PM_REMOVE) != 0, lpMsg) ? TRUE : FALSE;
}

// Gives TRUE for a message, FALSE for WM_QUIT (which is taken off too), and -1 for bad arguments
// or when the thread is stopped.
BOOL GetMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    ThreadState& self = CurrentThread();
    const MessageFilter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
    Lock lock(KernelLock());
    if (hWnd && hWnd != kThreadMessagesOnly && !FindWindowRecord(lock, hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    for (;;) {
        // The stop flag is checked before every round, so a thread already told to stop never
        // takes another message.
        if (self.stop.load()) break;
        RunIncomingSends(lock, self);
        if (TakeMessage(lock, self, filter, true, lpMsg)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        // The second function gives the earliest timer due, so the wait can end when a timer falls
        // due without anyone waking the thread.
        const WaitEnd end = BlockUntil(
            lock, self, kNoDeadline, [&] { return HasMessage(lock, self, filter); },
            [&] { return NextTimerDue(lock, self, filter); });
        if (end == WaitEnd::Stopped) break;
    }
    SetLastError(ERROR_OPERATION_ABORTED);
    return -1;
}

BOOL TranslateMessage(const MSG*) {
    // No keyboard here, so there are never characters to make from key messages.
    return FALSE;
}

// A WM_TIMER whose lParam is not zero carries a TIMERPROC: that function is called, with the tick
// count as its last argument, instead of the window procedure.
LRESULT DispatchMessageA(const MSG* lpMsg) {
    if (!lpMsg) return 0;
    if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
        auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
        return 0;
    }
    if (!lpMsg->hwnd) return 0;  // a thread message: no window to hand it to
    return CallProcedure(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// A later call replaces the code of an earlier one. Since reads take posted messages before the
// quit flag, WM_QUIT comes after everything already posted.
void PostQuitMessage(int nExitCode) {
    ThreadState& self = CurrentThread();
    Lock lock(KernelLock());
    self.quitPosted = true;
    self.quitCode = nExitCode;
    self.wake.notify_all();
}

DWORD GetCurrentThreadId(void) { return CurrentThread().id; }
