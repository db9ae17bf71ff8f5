// kernel.cpp - the lock, deadlines, the waiter lists and the stop descriptor.
#include "kernel.h"

#include <unistd.h>
#include <algorithm>
#include <cstdint>

namespace base {

std::mutex& KernelLock() {
    // Never destroyed: threads the host did not join may still use it while
    // the process exits.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

Clock::time_point DeadlineAfter(DWORD milliseconds) {
    if (milliseconds == INFINITE) return kNoDeadline;
    return Clock::now() + std::chrono::milliseconds(milliseconds);
}

StopDescriptor::~StopDescriptor() { Close(); }

void StopDescriptor::Close() const {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void StopDescriptor::Signal() const {
    if (m_fd < 0) return;
    const uint64_t one = 1;
    // The counter only has to become non-zero; a full counter is readable anyway.
    [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
}

void RequestStop(const Lock&, ThreadState& thread) {
    thread.stop.store(true);
    thread.stopFd.Signal();
    thread.wake.notify_all();
}

void Waitable::RemoveWaiter(const Lock&, ThreadState* waiter) {
    auto it = std::find(m_waiters.begin(), m_waiters.end(), waiter);
    if (it != m_waiters.end()) m_waiters.erase(it);
}

void Waitable::WakeWaiters(const Lock&) {
    for (ThreadState* waiter : m_waiters) waiter->wake.notify_all();
}

}  // namespace base
