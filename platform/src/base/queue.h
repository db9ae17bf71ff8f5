// queue.h - what the message queue, windows and timers share inside the layer.
#pragma once

#include "kernel.h"

#include <win/winuser.h>

#include <string>
#include <vector>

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
// An item of a list view or combo box.
struct WindowItem {
    std::string text;
    int image = 0;
    UINT state = 0;
    LPARAM param = 0;
};

struct WindowRecord {
    HWND handle = nullptr;
    std::string className;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    HWND parent = nullptr;
    std::vector<HWND> children;  // in tab order
    bool destroying = false;     // WM_DESTROY is being handled
    std::shared_ptr<ThreadState> owner;

    int id = 0;  // a child's identifier
    std::string text;
    RECT rect{};  // in the parent's client area, or on the screen for a top-level window
    DWORD style = 0;
    DWORD exStyle = 0;
    HFONT font = nullptr;
    std::vector<WindowItem> items;  // list views and combo boxes
    int selection = -1;             // combo boxes: the selected item
    bool dialogEnded = false;       // EndDialog was called
    INT_PTR dialogResult = 0;
};
// A live window or null; the pointer is valid while the lock is held.
WindowRecord* FindWindowRecord(const Lock& lock, HWND hwnd);
// The ending thread's windows vanish (no procedure runs any more on it).
void DropWindowsOf(const Lock& lock, const ThreadState& thread);

// Counts every change of any window's state (a renderer redraws when it moves on).
uint64_t WindowGeneration();
void NoteWindowChange(const Lock& lock);

// Delivers a sent message on the window's thread: the thread's message hooks
// first, then the window's procedure. sameThread: the sender is this thread.
LRESULT DeliverSent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool sameThread);
// Runs the calling thread's WH_CALLWNDPROC hooks for one message.
void RunCallHooks(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool sameThread);
// The ending thread's hooks go with it.
void DropHooksOf(DWORD threadId);

// RegisterClassA and CreateWindowExA of the model alone. The standard control
// classes and the dialog class are the layer above's: its RegisterClassA and
// CreateWindowExA register them first, so that they exist before any of the
// host's, and then call these.
UINT AddWindowClass(const WNDCLASSA* lpWndClass);
HWND MakeWindow(DWORD dwExStyle, const char* lpClassName, const char* lpWindowName, DWORD dwStyle, int X, int Y,
                int nWidth, int nHeight, HWND hWndParent, void* hMenu, HINSTANCE hInstance, void* lpParam);

// What DefWindowProcA does with texts and fonts.
bool StoreWindowText(HWND hwnd, const char* text);
int CopyWindowText(HWND hwnd, char* buffer, int size);
int WindowTextLength(HWND hwnd);
void StoreWindowFont(HWND hwnd, HFONT font);
HFONT WindowFont(HWND hwnd);

// Called (outside the lock) after a window is gone, for wrappers that hold its handle.
using WindowGoneListener = void (*)(HWND hwnd);
void AddWindowGoneListener(WindowGoneListener listener);
void NotifyWindowDestroyed(HWND hwnd);

// The screen's size as the renderer reports it (GetSystemMetrics).
void SetScreenSize(SIZE size);

}  // namespace base
