// waits.cpp - WaitForSingleObject, MsgWaitForMultipleObjects and Sleep.
//
// A waiting thread sleeps on its own condition variable; whoever signals an
// object, posts to its queue, sends to it, or asks it to stop wakes it. Due
// timers wake it through the wait's time-out.
#include "kernel.h"
#include "queue.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace base {
namespace {

// Registers the calling thread as a waiter on some objects for one wait.
class WaiterRegistration {
public:
    WaiterRegistration(const Lock& lock, ThreadState& self, const std::vector<std::shared_ptr<Waitable>>& objects)
        : m_lock(lock), m_self(self), m_objects(objects) {
        for (auto& object : m_objects) object->AddWaiter(m_lock, &m_self);
    }
    ~WaiterRegistration() {
        for (auto& object : m_objects) object->RemoveWaiter(m_lock, &m_self);
    }
    WaiterRegistration(const WaiterRegistration&) = delete;
    WaiterRegistration& operator=(const WaiterRegistration&) = delete;

private:
    const Lock& m_lock;
    ThreadState& m_self;
    const std::vector<std::shared_ptr<Waitable>>& m_objects;
};

bool LookupAll(const Lock& lock, DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<Waitable>>* out) {
    for (DWORD i = 0; i < count; ++i) {
        auto object = LookupHandle(lock, handles[i]);
        if (!object) return false;
        out->push_back(std::move(object));
    }
    return true;
}

// Index of the first signalled object (acquired), or -1.
int AcquireAny(const Lock& lock, const std::vector<std::shared_ptr<Waitable>>& objects) {
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->IsSignalled(lock)) {
            objects[i]->Acquire(lock);
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool AllSignalled(const Lock& lock, const std::vector<std::shared_ptr<Waitable>>& objects) {
    return std::all_of(objects.begin(), objects.end(), [&](auto& o) { return o->IsSignalled(lock); });
}

DWORD Aborted() {
    SetLastError(ERROR_OPERATION_ABORTED);
    return WAIT_FAILED;
}

}  // namespace
}  // namespace base

using namespace base;

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return MsgWaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds, 0);
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask) {
    if (nCount > MAXIMUM_WAIT_OBJECTS || (nCount > 0 && !pHandles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    const auto deadline = DeadlineAfter(dwMilliseconds);
    ThreadState& self = CurrentThread();
    const bool wakeOnMessages = dwWakeMask != 0;

    Lock lock(KernelLock());
    std::vector<std::shared_ptr<Waitable>> objects;
    if (!LookupAll(lock, nCount, pHandles, &objects)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    WaiterRegistration registration(lock, self, objects);
    DWORD result = WAIT_TIMEOUT;
    auto ready = [&] {
        const bool message = wakeOnMessages && HasMessage(lock, self, kAnyMessage);
        if (fWaitAll) {
            // Every object and a message together; only then are the objects taken.
            if (!AllSignalled(lock, objects) || (wakeOnMessages && !message)) return false;
            for (auto& object : objects) object->Acquire(lock);
            result = WAIT_OBJECT_0;
            return true;
        }
        const int index = AcquireAny(lock, objects);
        if (index >= 0) {
            result = WAIT_OBJECT_0 + static_cast<DWORD>(index);
            return true;
        }
        if (message) {
            result = WAIT_OBJECT_0 + nCount;
            return true;
        }
        return false;
    };
    auto nextTimer = [&] { return wakeOnMessages ? NextTimerDue(lock, self, kAnyMessage) : kNoDeadline; };
    switch (BlockUntil(lock, self, deadline, ready, nextTimer)) {
        case WaitEnd::Ready:
            return result;
        case WaitEnd::Timeout:
            return WAIT_TIMEOUT;
        case WaitEnd::Stopped:
            break;
    }
    return Aborted();
}

void Sleep(DWORD dwMilliseconds) {
    ThreadState* self = CurrentThreadIfAny();
    if (!self || self->stopFd.fd() < 0) {
        // Nobody can ask this thread to stop: a plain sleep.
        if (dwMilliseconds == 0)
            std::this_thread::yield();
        else if (dwMilliseconds != INFINITE)
            std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
        else
            for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
        return;
    }
    Lock lock(KernelLock());
    BlockUntil(lock, *self, DeadlineAfter(dwMilliseconds), [] { return false; });
}
