// hooks.cpp - thread message hooks of type WH_CALLWNDPROC: procedures that
// see every message sent to a window of their thread before the window does.
#include "queue.h"

#include <map>
#include <vector>

namespace base {
namespace {

struct Hook {
    HHOOK handle = nullptr;
    DWORD threadId = 0;
    HOOKPROC proc = nullptr;
};

struct HookTables {
    std::map<DWORD, std::vector<Hook>> chains;  // by thread, newest first
    uintptr_t nextHandle = 0x20010;             // never reused
};

HookTables& Tables(const Lock&) {
    static auto* tables = new HookTables;
    return *tables;
}

// The hook after `after` in the chain of its thread (the first for null), if any.
bool NextHook(DWORD threadId, HHOOK after, Hook* out) {
    Lock lock(KernelLock());
    auto& chains = Tables(lock).chains;
    auto chain = chains.find(threadId);
    if (chain == chains.end()) return false;
    auto& hooks = chain->second;
    size_t index = 0;
    if (after) {
        while (index < hooks.size() && hooks[index].handle != after) ++index;
        if (index == hooks.size()) return false;  // unhooked meanwhile: the chain ends here
        ++index;
    }
    if (index >= hooks.size()) return false;
    *out = hooks[index];
    return true;
}

}  // namespace

void RunCallHooks(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool sameThread) {
    Hook first;
    if (!NextHook(CurrentThread().id, nullptr, &first)) return;
    CWPSTRUCT call{lParam, wParam, message, hwnd};
    first.proc(HC_ACTION, sameThread ? 1 : 0, reinterpret_cast<LPARAM>(&call));
}

void DropHooksOf(DWORD threadId) {
    Lock lock(KernelLock());
    Tables(lock).chains.erase(threadId);
}

}  // namespace base

using namespace base;

HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId) {
    if (idHook != WH_CALLWNDPROC || !lpfn || hmod) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const DWORD self = CurrentThread().id;
    const DWORD threadId = dwThreadId ? dwThreadId : self;
    Lock lock(KernelLock());
    if (threadId != self && !FindThread(lock, threadId)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HookTables& tables = Tables(lock);
    Hook hook{reinterpret_cast<HHOOK>(tables.nextHandle), threadId, lpfn};
    tables.nextHandle += 2;
    auto& chain = tables.chains[threadId];
    chain.insert(chain.begin(), hook);
    return hook.handle;
}

LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
    Hook next;
    if (!hhk || !NextHook(CurrentThread().id, hhk, &next)) return 0;
    return next.proc(nCode, wParam, lParam);
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
    Lock lock(KernelLock());
    for (auto& [threadId, chain] : Tables(lock).chains) {
        for (auto it = chain.begin(); it != chain.end(); ++it) {
            if (it->handle == hhk) {
                chain.erase(it);
                return TRUE;
            }
        }
    }
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
}
