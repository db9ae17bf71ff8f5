// handles.cpp - the handle table and CloseHandle.
#include "kernel.h"

#include <cstdint>
#include <unordered_map>

namespace base {
namespace {

struct HandleTable {
    std::unordered_map<uintptr_t, std::shared_ptr<Waitable>> objects;
    uintptr_t next = 0x100;  // steps of 4 like the system's; 0 and -1 are never handed out
};

HandleTable& Table(const Lock&) {
    static HandleTable* table = new HandleTable;  // outlives threads still running at exit
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<Waitable> object) {
    Lock lock(KernelLock());
    HandleTable& table = Table(lock);
    const uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Waitable> LookupHandle(const Lock& lock, HANDLE handle) {
    HandleTable& table = Table(lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<Waitable> object;  // released after the lock, so no destructor runs under it
    Lock lock(KernelLock());
    HandleTable& table = Table(lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) return false;
    object = std::move(it->second);
    table.objects.erase(it);
    lock.unlock();
    return true;
}

}  // namespace base

BOOL CloseHandle(HANDLE hObject) {
    if (!base::RemoveHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
