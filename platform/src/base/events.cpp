// events.cpp - event objects, manual- or auto-reset, optionally named within
// the process.
#include "kernel.h"

#include <map>
#include <string>

namespace base {
namespace {

// The signal state is read and changed only with the kernel lock held, and each method takes the
// Lock as proof of that. Acquire clears the signal of an auto-reset event so the next acquirer
// finds it unsignalled, while a manual-reset event stays signalled until Reset.
class EventObject : public Waitable {
public:
    EventObject(bool manualReset, bool signalled) : m_manualReset(manualReset), m_signalled(signalled) {}

    bool IsSignalled(const Lock&) const override { return m_signalled; }
    void Acquire(const Lock&) override {
        if (!m_manualReset) m_signalled = false;
    }
    // Waiters are woken while the lock is still held, so none of them can see the flag before it
    // is set.
    void Set(const Lock& lock) {
        m_signalled = true;
        WakeWaiters(lock);
    }
    void Reset(const Lock&) { m_signalled = false; }

private:
    const bool m_manualReset;
    bool m_signalled;
};

// Named events: a second CreateEventA with the same name opens the same event.
std::map<std::string, std::weak_ptr<EventObject>>& NamedEvents(const Lock&) {
    // Allocated once and never destroyed, so the map is still usable during process exit. The
    // weak_ptr values do not keep an event alive: once every holder lets go, lock() returns null
    // and the next create with that name makes a fresh event.
    static auto* names = new std::map<std::string, std::weak_ptr<EventObject>>;
    return *names;
}

std::shared_ptr<EventObject> NamedOrNew(const char* name, bool manualReset, bool signalled, bool* existed) {
    *existed = false;
    if (!name) return std::make_shared<EventObject>(manualReset, signalled);
    Lock lock(KernelLock());
    auto& names = NamedEvents(lock);
    // operator[] inserts an empty entry for a new name, and an expired entry is simply overwritten
    // below. An existing event keeps its own reset mode and state, and the new arguments are
    // ignored.
    if (auto existing = names[name].lock()) {
        *existed = true;
        return existing;
    }
    auto event = std::make_shared<EventObject>(manualReset, signalled);
    names[name] = event;
    return event;
}

std::shared_ptr<EventObject> LookupEvent(const Lock& lock, HANDLE handle) {
    return std::dynamic_pointer_cast<EventObject>(LookupHandle(lock, handle));
}

}  // namespace
}  // namespace base

using namespace base;

HANDLE CreateEventA(void*, BOOL bManualReset, BOOL bInitialState, const char* lpName) {
    bool existed = false;
    auto event = NamedOrNew(lpName, bManualReset != FALSE, bInitialState != FALSE, &existed);
    HANDLE handle = InsertHandle(std::move(event));
    // The last error is set on success too, so callers can test it for ERROR_ALREADY_EXISTS.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL SetEvent(HANDLE hEvent) {
    Lock lock(KernelLock());
    auto event = LookupEvent(lock, hEvent);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Set(lock);
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
    Lock lock(KernelLock());
    auto event = LookupEvent(lock, hEvent);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Reset(lock);
    return TRUE;
}
