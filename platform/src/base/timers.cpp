// timers.cpp - SetTimer and KillTimer. A timer belongs to the thread of its
// window (or to the calling thread when it has none). Nothing is queued when
// it elapses: reading the queue produces one WM_TIMER for a due timer when no
// other message waits, however many periods have passed.
#include "queue.h"

#include <algorithm>

namespace base {
namespace {

constexpr DWORD kMaxPeriod = 0x7FFFFFFF;
// Ids for timers without a window; counted apart from any window timer's id.
UINT_PTR g_nextThreadTimerId = 1;

std::vector<Timer>::iterator FindTimer(ThreadState& owner, HWND hwnd, UINT_PTR id) {
    return std::find_if(owner.timers.begin(), owner.timers.end(),
                        [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
}

// The thread that serves timers of hwnd, or null (last error set).
std::shared_ptr<ThreadState> TimerOwner(const Lock& lock, HWND hwnd, const std::shared_ptr<ThreadState>& self) {
    if (!hwnd) return self;
    const WindowRecord* window = FindWindowRecord(lock, hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window->owner;
}

bool IsTakenBy(const Timer& timer, const MessageFilter& filter) {
    return filter.MatchesNumber(WM_TIMER) && filter.MatchesWindow(timer.hwnd);
}

}  // namespace

Clock::time_point NextTimerDue(const Lock&, const ThreadState& self, const MessageFilter& filter) {
    Clock::time_point next = kNoDeadline;
    for (const Timer& timer : self.timers)
        if (IsTakenBy(timer, filter)) next = std::min(next, timer.due);
    return next;
}

bool TakeDueTimer(const Lock&, ThreadState& self, const MessageFilter& filter, bool remove, MSG* out) {
    const auto now = Clock::now();
    Timer* earliest = nullptr;
    for (Timer& timer : self.timers)
        if (IsTakenBy(timer, filter) && timer.due <= now && (!earliest || timer.due < earliest->due)) earliest = &timer;
    if (!earliest) return false;
    *out = MakeMessage(earliest->hwnd, WM_TIMER, earliest->id, reinterpret_cast<LPARAM>(earliest->proc));
    if (remove) earliest->due = now + std::chrono::milliseconds(earliest->period);
    return true;
}

void KillTimersOf(const Lock&, ThreadState& owner, HWND hwnd) {
    std::erase_if(owner.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

}  // namespace base

using namespace base;

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    const auto self = CurrentThreadShared();
    Lock lock(KernelLock());
    auto owner = TimerOwner(lock, hWnd, self);
    if (!owner) return 0;
    const DWORD period = std::clamp<DWORD>(uElapse, USER_TIMER_MINIMUM, kMaxPeriod);
    auto existing = FindTimer(*owner, hWnd, nIDEvent);
    if (!hWnd && existing == owner->timers.end()) {
        // Without a window the id is chosen here, unless it names a timer of this thread.
        nIDEvent = g_nextThreadTimerId++;
        existing = owner->timers.end();
    }
    Timer timer{hWnd, nIDEvent, period, lpTimerFunc, Clock::now() + std::chrono::milliseconds(period)};
    if (existing != owner->timers.end())
        *existing = timer;  // setting it again restarts its period
    else
        owner->timers.push_back(timer);
    owner->wake.notify_all();  // a waiting owner must recompute when to wake
    return hWnd && nIDEvent == 0 ? 1 : nIDEvent;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    const auto self = CurrentThreadShared();
    Lock lock(KernelLock());
    auto owner = TimerOwner(lock, hWnd, self);
    if (!owner) return FALSE;
    auto it = FindTimer(*owner, hWnd, uIDEvent);
    if (it == owner->timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    owner->timers.erase(it);
    return TRUE;
}
