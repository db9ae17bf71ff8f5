// kernel.h - the core shared by the base layer's objects: one lock over all
// waitable objects, message queues, windows and timers; the state every
// thread gets (its queue, its wake-up signal, its stop request); the handle
// table; and the one blocking wait every other wait is built on.
//
// One lock for everything keeps waits on several objects plus a queue simple
// and free of lock-order problems; nothing slow ever runs under it (window
// procedures and timer procedures are always called with it released).
#pragma once

#include <win/winbase.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace base {

using Clock = std::chrono::steady_clock;
using Lock = std::unique_lock<std::mutex>;

std::mutex& KernelLock();

// A deadline from a Windows time-out in milliseconds (INFINITE: none).
Clock::time_point DeadlineAfter(DWORD milliseconds);
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

struct ThreadState;

// A message sent (not posted) to another thread: the sender waits until the
// receiving thread has run the window procedure and set done.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadState> sender;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    DWORD period = 0;
    TIMERPROC proc = nullptr;
    Clock::time_point due;
};

// Closes an eventfd on destruction, or when its thread has ended.
class StopDescriptor {
public:
    StopDescriptor() = default;
    explicit StopDescriptor(int fd) : m_fd(fd) {}
    ~StopDescriptor();
    StopDescriptor(const StopDescriptor&) = delete;
    StopDescriptor& operator=(const StopDescriptor&) = delete;
    int fd() const { return m_fd; }
    // Under KernelLock(), as every Signal from another thread is.
    void Signal() const;
    // Called under KernelLock() by the thread itself once its routine has
    // returned: nothing waits on the descriptor any more, and it must not
    // outlive the moment the thread's handle is signalled.
    void Close() const;

private:
    mutable int m_fd = -1;
};

// Everything the layer keeps per thread. Guarded by KernelLock() except the
// fields marked otherwise.
struct ThreadState {
    ThreadState(DWORD threadId, int stopFd) : id(threadId), stopFd(stopFd) {}

    const DWORD id;
    std::condition_variable wake;  // notified whenever something this thread may wait for changes
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool quitPosted = false;
    int quitCode = 0;
    bool alive = true;              // false once the thread has ended (queue torn down)
    std::atomic<bool> stop{false};  // read without the lock by StopRequested
    const StopDescriptor stopFd;    // -1 on threads the layer did not start
};

// The calling thread's state, created on first use (every thread gets a
// queue lazily). Never null.
ThreadState& CurrentThread();
std::shared_ptr<ThreadState> CurrentThreadShared();
// The calling thread's state if it has one, else null; creates nothing.
ThreadState* CurrentThreadIfAny();
// A live thread's state by its id, or null.
std::shared_ptr<ThreadState> FindThread(const Lock& lock, DWORD id);
// Makes a fresh state for a thread the layer is about to start.
std::shared_ptr<ThreadState> NewThreadState(int stopFd);
// A thread the layer starts is registered before it runs (so messages can be
// posted to it at once), unregistered again if it could not be started, and
// bound to its state as its first step.
void RegisterThreadState(std::shared_ptr<ThreadState> state);
void UnregisterThreadState(const ThreadState& state);
void BindCurrentThread(std::shared_ptr<ThreadState> state);
// Tears the calling thread's queue down at its end: pending senders are
// released with 0, its windows and timers go, posted messages are dropped.
void EndCurrentThread();

// Asks a thread to stop: every blocking wait of the layer on it ends with
// ERROR_OPERATION_ABORTED.
void RequestStop(const Lock& lock, ThreadState& thread);

// An object a thread can wait on through a handle.
class Waitable {
public:
    virtual ~Waitable() = default;
    virtual bool IsSignalled(const Lock& lock) const = 0;
    // Called when a wait is satisfied by this object (an auto-reset event resets).
    virtual void Acquire(const Lock&) {}

    void AddWaiter(const Lock&, ThreadState* waiter) { m_waiters.push_back(waiter); }
    void RemoveWaiter(const Lock& lock, ThreadState* waiter);
    void WakeWaiters(const Lock& lock);

private:
    std::vector<ThreadState*> m_waiters;  // threads blocked in a wait on this object
};

// The handle table. Handles are numbers never used twice, so a stale or
// made-up handle is recognised and refused instead of being followed.
HANDLE InsertHandle(std::shared_ptr<Waitable> object);
std::shared_ptr<Waitable> LookupHandle(const Lock& lock, HANDLE handle);
bool RemoveHandle(HANDLE handle);

enum class WaitEnd { Ready, Timeout, Stopped };

// Blocks the calling thread until ready() holds, the deadline passes, or a
// stop is requested (checked first: a stopped thread never waits). nextWake()
// answers an extra wake-up time (a timer's due time) or kNoDeadline; when it
// passes, ready() is asked again. Waits on self.wake: no polling.
template <class Ready, class NextWake>
WaitEnd BlockUntil(Lock& lock, ThreadState& self, Clock::time_point deadline, Ready ready, NextWake nextWake) {
    for (;;) {
        if (self.stop.load()) return WaitEnd::Stopped;
        if (ready()) return WaitEnd::Ready;
        const auto now = Clock::now();
        if (now >= deadline) return WaitEnd::Timeout;
        const auto wakeAt = std::min(deadline, nextWake());
        if (wakeAt == kNoDeadline)
            self.wake.wait(lock);
        else if (wakeAt > now)
            self.wake.wait_until(lock, wakeAt);
    }
}

template <class Ready>
WaitEnd BlockUntil(Lock& lock, ThreadState& self, Clock::time_point deadline, Ready ready) {
    return BlockUntil(lock, self, deadline, ready, [] { return kNoDeadline; });
}

}  // namespace base
