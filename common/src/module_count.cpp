// module_count.cpp - the library's module object count.
#include "module_count.h"

#include <atomic>

namespace {

std::atomic<DWORD> g_nModuleObjects{0};

}  // namespace

DWORD ModuleObjectAddRef() { return g_nModuleObjects.fetch_add(1) + 1; }

DWORD ModuleObjectRelease() {
    DWORD nCount = g_nModuleObjects.load();
    // Lowered only from a count above zero, even when two threads release
    // the last object at once.
    while (nCount > 0 && !g_nModuleObjects.compare_exchange_weak(nCount, nCount - 1)) {}
    return nCount > 0 ? nCount - 1 : 0;
}
