// windows.cpp - window classes and windows: a procedure, a class name, user
// data and an owning thread; no pixels.
#include "queue.h"

#include <map>
#include <string>
#include <vector>

namespace base {
namespace {

struct ClassRecord {
    std::string name;
    WNDPROC proc = nullptr;
    UINT atom = 0;
};

struct WindowTables {
    std::map<std::string, ClassRecord> classes;  // by lower-case name: class names ignore case
    std::map<uintptr_t, WindowRecord> windows;
    UINT nextAtom = 0xC000;
    uintptr_t nextWindow = 0x10010;  // window handles are never reused
};

WindowTables& Tables(const Lock&) {
    static auto* tables = new WindowTables;
    return *tables;
}

std::string ClassKey(const char* name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

HWND NewWindow(const ClassRecord& cls, HWND parent) {
    auto owner = CurrentThreadShared();  // before the lock: a first call registers the thread
    Lock lock(KernelLock());
    WindowTables& tables = Tables(lock);
    const uintptr_t value = tables.nextWindow;
    tables.nextWindow += 2;
    WindowRecord& window = tables.windows[value];
    window.handle = reinterpret_cast<HWND>(value);
    window.className = cls.name;
    window.proc = cls.proc;
    window.parent = parent;
    window.owner = std::move(owner);
    return window.handle;
}

std::vector<HWND> ChildrenOf(const Lock& lock, HWND parent) {
    std::vector<HWND> children;
    for (auto& [value, window] : Tables(lock).windows)
        if (window.parent == parent) children.push_back(window.handle);
    return children;
}

}  // namespace

WindowRecord* FindWindowRecord(const Lock& lock, HWND hwnd) {
    auto& windows = Tables(lock).windows;
    auto it = windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == windows.end() ? nullptr : &it->second;
}

void DropWindowsOf(const Lock& lock, const ThreadState& thread) {
    auto& windows = Tables(lock).windows;
    std::erase_if(windows, [&](const auto& entry) { return entry.second.owner.get() == &thread; });
}

}  // namespace base

using namespace base;

UINT RegisterClassA(const WNDCLASSA* lpWndClass) {
    if (!lpWndClass || !lpWndClass->lpszClassName || !*lpWndClass->lpszClassName || !lpWndClass->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Lock lock(KernelLock());
    WindowTables& tables = Tables(lock);
    const std::string key = ClassKey(lpWndClass->lpszClassName);
    if (tables.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ClassRecord& cls = tables.classes[key];
    cls.name = lpWndClass->lpszClassName;
    cls.proc = lpWndClass->lpfnWndProc;
    cls.atom = tables.nextAtom++;
    return cls.atom;
}

HWND CreateWindowExA(DWORD dwExStyle, const char* lpClassName, const char* lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, void* hMenu, HINSTANCE hInstance, void* lpParam) {
    if (!lpClassName) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    ClassRecord cls;
    {
        Lock lock(KernelLock());
        WindowTables& tables = Tables(lock);
        auto it = tables.classes.find(ClassKey(lpClassName));
        if (it == tables.classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (hWndParent && !FindWindowRecord(lock, hWndParent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        cls = it->second;
    }
    HWND hwnd = NewWindow(cls, hWndParent);
    CREATESTRUCTA create{
        lpParam,      hInstance,   hMenu,    hWndParent, nHeight, nWidth, Y, X, static_cast<LONG>(dwStyle),
        lpWindowName, lpClassName, dwExStyle};
    if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        // The procedure refused to be created.
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return hwnd;
}

BOOL DestroyWindow(HWND hWnd) {
    WNDPROC proc = nullptr;
    {
        Lock lock(KernelLock());
        WindowRecord* window = FindWindowRecord(lock, hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (window->owner.get() != CurrentThreadIfAny()) {  // only its own thread destroys a window
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (window->destroying) return TRUE;  // called again from its own WM_DESTROY
        window->destroying = true;
        proc = window->proc;
    }
    if (proc) proc(hWnd, WM_DESTROY, 0, 0);
    // Children go after their parent has heard WM_DESTROY.
    std::vector<HWND> children;
    {
        Lock lock(KernelLock());
        children = ChildrenOf(lock, hWnd);
    }
    for (HWND child : children) DestroyWindow(child);

    Lock lock(KernelLock());
    WindowRecord* window = FindWindowRecord(lock, hWnd);
    if (!window) return TRUE;  // the procedure destroyed it while handling WM_DESTROY
    std::shared_ptr<ThreadState> owner = window->owner;
    KillTimersOf(lock, *owner, hWnd);
    Tables(lock).windows.erase(reinterpret_cast<uintptr_t>(hWnd));
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    Lock lock(KernelLock());
    return FindWindowRecord(lock, hWnd) ? TRUE : FALSE;
}

LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM, LPARAM) {
    if (Msg == WM_CLOSE) DestroyWindow(hWnd);
    return 0;
}

LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    Lock lock(KernelLock());
    WindowRecord* window = FindWindowRecord(lock, hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    switch (nIndex) {
        case GWLP_WNDPROC:
            if (!dwNewLong) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            previous = reinterpret_cast<LONG_PTR>(window->proc);
            window->proc = reinterpret_cast<WNDPROC>(dwNewLong);
            return previous;
        case GWLP_USERDATA:
            previous = window->userData;
            window->userData = dwNewLong;
            return previous;
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex) {
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (nIndex) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(window->proc);
        case GWLP_USERDATA:
            return window->userData;
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

int GetClassNameA(HWND hWnd, char* lpClassName, int nMaxCount) {
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!lpClassName || nMaxCount <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const size_t length = std::min(window->className.size(), static_cast<size_t>(nMaxCount - 1));
    window->className.copy(lpClassName, length);
    lpClassName[length] = '\0';
    return static_cast<int>(length);
}
