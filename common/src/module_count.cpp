// module_count.cpp - the library's module object count.
#include "module_count.h"

namespace {

DWORD g_nModuleObjects = 0;

}  // namespace

DWORD ModuleObjectAddRef() { return ++g_nModuleObjects; }

DWORD ModuleObjectRelease() {
    if (g_nModuleObjects > 0) {
        --g_nModuleObjects;
    }
    return g_nModuleObjects;
}
