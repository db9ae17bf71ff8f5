// queue.h - what the message queue, windows and timers share inside the layer.
#pragma once

#include "kernel.h"

#include <string>

namespace base {

// Which messages a read of the queue takes: a window (null: any; (HWND)-1:
// thread messages only) and a range of numbers (0, 0: all).
struct MessageFilter {
    HWND hwnd = nullptr;
    UINT first = 0;
    UINT last = 0;

    bool MatchesNumber(UINT message) const;
    bool MatchesWindow(HWND window) const;
    bool Matches(const MSG& msg) const { return MatchesNumber(msg.message) && MatchesWindow(msg.hwnd); }
};

// A read that takes everything (the wait's view of the queue).
constexpr MessageFilter kAnyMessage{};

MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Queue state, all under the kernel lock ----
// True when a read with this filter would return something now, or a sent
// message waits to be handled.
bool HasMessage(const Lock& lock, ThreadState& self, const MessageFilter& filter);
// Runs the window procedures of messages other threads sent to this one,
// releasing the lock around each call.
void RunIncomingSends(Lock& lock, ThreadState& self);
// Takes (or copies) the next message for the filter: posted first, then
// WM_QUIT, then a due timer. False when there is none.
bool TakeMessage(const Lock& lock, ThreadState& self, const MessageFilter& filter, bool remove, MSG* out);
// Adds a posted message; false (ERROR_NOT_ENOUGH_QUOTA) when the queue is full.
bool Post(const Lock& lock, ThreadState& target, const MSG& msg);

// ---- Timers ----
// The earliest due time of a timer the filter would take, or kNoDeadline.
Clock::time_point NextTimerDue(const Lock& lock, const ThreadState& self, const MessageFilter& filter);
// Produces WM_TIMER for a due timer; with remove, the timer's period starts again.
bool TakeDueTimer(const Lock& lock, ThreadState& self, const MessageFilter& filter, bool remove, MSG* out);
// Removes the timers of a window (it is being destroyed).
void KillTimersOf(const Lock& lock, ThreadState& owner, HWND hwnd);

// ---- Windows ----
struct WindowRecord {
    HWND handle = nullptr;
    std::string className;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    HWND parent = nullptr;
    bool destroying = false;  // WM_DESTROY is being handled
    std::shared_ptr<ThreadState> owner;
};
// A live window or null; the pointer is valid while the lock is held.
WindowRecord* FindWindowRecord(const Lock& lock, HWND hwnd);
// The ending thread's windows vanish (no procedure runs any more on it).
void DropWindowsOf(const Lock& lock, const ThreadState& thread);

}  // namespace base
