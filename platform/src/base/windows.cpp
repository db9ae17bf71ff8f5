// windows.cpp - window classes and windows: a procedure, a class name, user
// data, an owning thread, a parent and children in tab order. Texts,
// rectangles and styles live in the same record (window_state.cpp).
#include "queue.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace base {
namespace {

// A registered class. The name keeps its original case for GetClassNameA, and the atom is what
// AddWindowClass returns.
struct ClassRecord {
    std::string name;
    WNDPROC proc = nullptr;
    UINT atom = 0;
};

// All classes and windows, reachable only through Tables(lock), so each access happens with the
// kernel lock held.
struct WindowTables {
    std::map<std::string, ClassRecord> classes;  // by lower-case name: class names ignore case
    std::map<uintptr_t, WindowRecord> windows;
    // Each registered class takes the next atom, counting up from 0xC000.
    UINT nextAtom = 0xC000;
    // The counter grows by 2 per window, so every handle value is even and also serves as the key
    // into windows.
    uintptr_t nextWindow = 0x10010;  // window handles are never reused
};

// The Lock argument is unused; it only proves that the caller holds the kernel lock.
WindowTables& Tables(const Lock&) {
    static auto* tables = new WindowTables;
    return *tables;
}

// Only ASCII A to Z are lowered, other bytes stay as given. "Edit" and "EDIT" map to the same key,
// "edit".
std::string ClassKey(const char* name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// Starts at 1 and only grows, by one for each NoteWindowChange.
std::atomic<uint64_t> g_generation{1};

struct NewWindowArgs {
    HWND parent = nullptr;
    int id = 0;
    std::string text;
    RECT rect{};
    DWORD style = 0;
    DWORD exStyle = 0;
};

HWND NewWindow(const ClassRecord& cls, const NewWindowArgs& args) {
    auto owner = CurrentThreadShared();  // before the lock: a first call registers the thread
    Lock lock(KernelLock());
    WindowTables& tables = Tables(lock);
    const uintptr_t value = tables.nextWindow;
    // The first window gets 0x10010, the next 0x10012, and so on.
    tables.nextWindow += 2;
    // operator[] default-constructs a fresh record; the key is new because nextWindow only grows.
    WindowRecord& window = tables.windows[value];
    window.handle = reinterpret_cast<HWND>(value);
    window.className = cls.name;
    window.proc = cls.proc;
    window.parent = args.parent;
    window.owner = std::move(owner);
    window.id = args.id;
    window.text = args.text;
    window.rect = args.rect;
    window.style = args.style;
    window.exStyle = args.exStyle;
    // The new window goes to the end of its parent's children, so the latest sibling comes last. A
    // parent handle that is not a window is still stored in the record.
    if (WindowRecord* parent = FindWindowRecord(lock, args.parent)) parent->children.push_back(window.handle);
    NoteWindowChange(lock);
    return window.handle;
}

std::vector<HWND> ChildrenOf(const Lock& lock, HWND parent) {
    const WindowRecord* window = FindWindowRecord(lock, parent);
    // Returns a copy, so the caller can walk it after releasing the lock while children are being
    // destroyed.
    return window ? window->children : std::vector<HWND>{};
}

void Unlink(const Lock& lock, const WindowRecord& window) {
    // Only the parent's child list changes; the window's own parent field stays as it was.
    if (WindowRecord* parent = FindWindowRecord(lock, window.parent)) std::erase(parent->children, window.handle);
}

}  // namespace

// The handle's value is the map key, so null or unknown handles give nullptr. A std::map element
// keeps its address across other inserts and erases, until it is itself erased.
WindowRecord* FindWindowRecord(const Lock& lock, HWND hwnd) {
    auto& windows = Tables(lock).windows;
    auto it = windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == windows.end() ? nullptr : &it->second;
}

void DropWindowsOf(const Lock& lock, const ThreadState& thread) {
    auto& windows = Tables(lock).windows;
    // Windows are unlinked from their parents before the erase, so no surviving parent keeps their
    // handles. No WM_DESTROY is sent here and no listener is told.
    for (auto& [value, window] : windows)
        if (window.owner.get() == &thread) Unlink(lock, window);
    std::erase_if(windows, [&](const auto& entry) { return entry.second.owner.get() == &thread; });
    NoteWindowChange(lock);
}

uint64_t WindowGeneration() { return g_generation.load(); }

// The counter is atomic; the Lock argument only shows that the caller holds the kernel lock.
void NoteWindowChange(const Lock&) { g_generation.fetch_add(1); }

UINT AddWindowClass(const WNDCLASSA* lpWndClass) {
    // Rejects a null struct, a missing or empty class name, and a missing procedure.
    if (!lpWndClass || !lpWndClass->lpszClassName || !*lpWndClass->lpszClassName || !lpWndClass->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Lock lock(KernelLock());
    WindowTables& tables = Tables(lock);
    const std::string key = ClassKey(lpWndClass->lpszClassName);
    // The duplicate check uses the lowered key, so registering "EDIT" after "Edit" fails.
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

HWND MakeWindow(DWORD dwExStyle, const char* lpClassName, const char* lpWindowName, DWORD dwStyle, int X, int Y,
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
        // A non-null parent must already be a window. A null parent makes a top-level window.
        if (hWndParent && !FindWindowRecord(lock, hWndParent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // The class is copied out, so the lock can be released before NewWindow takes it again.
        cls = it->second;
    }
    NewWindowArgs args;
    args.parent = hWndParent;
    // For a child window, hMenu carries the control id. Windows without WS_CHILD get id 0.
    args.id = (dwStyle & WS_CHILD) ? static_cast<int>(reinterpret_cast<intptr_t>(hMenu)) : 0;
    args.text = lpWindowName ? lpWindowName : "";
    // A negative size clamps to 0: X = 10 with nWidth = -5 gives left = right = 10.
    args.rect = RECT{X, Y, X + std::max(nWidth, 0), Y + std::max(nHeight, 0)};
    args.style = dwStyle;
    args.exStyle = dwExStyle;
    HWND hwnd = NewWindow(cls, args);
    // Fields follow CREATESTRUCTA's layout, which lists lpCreateParams first, height before width
    // and y before x.
    CREATESTRUCTA create{
        lpParam,      hInstance,   hMenu,    hWndParent, nHeight, nWidth, Y, X, static_cast<LONG>(dwStyle),
        lpWindowName, lpClassName, dwExStyle};
    // WM_CREATE is sent after the record exists and with no lock held, so the procedure can
    // already call these functions with the new handle. A return of -1 rejects the window.
    if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        // The procedure refused to be created.
        DestroyWindow(hwnd);
        // Set after DestroyWindow, so this error is the one the caller sees.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return hwnd;
}

}  // namespace base

using namespace base;

BOOL DestroyWindow(HWND hWnd) {
    WNDPROC proc = nullptr;
    {
        Lock lock(KernelLock());
        WindowRecord* window = FindWindowRecord(lock, hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Ownership is compared by ThreadState address. Any other thread gets ERROR_ACCESS_DENIED
        // and the window survives.
        if (window->owner.get() != CurrentThreadIfAny()) {  // only its own thread destroys a window
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (window->destroying) return TRUE;  // called again from its own WM_DESTROY
        window->destroying = true;
        // The procedure is read under the lock, and WM_DESTROY is delivered without it, so the
        // procedure can call back into these functions.
        proc = window->proc;
    }
    if (proc) DeliverSent(hWnd, WM_DESTROY, 0, 0, true);
    // Children go after their parent has heard WM_DESTROY.
    std::vector<HWND> children;
    {
        Lock lock(KernelLock());
        children = ChildrenOf(lock, hWnd);
    }
    // Each child goes through DestroyWindow in turn, so grandchildren are handled depth first,
    // each after its own WM_DESTROY.
    for (HWND child : children) DestroyWindow(child);

    Lock lock(KernelLock());
    WindowRecord* window = FindWindowRecord(lock, hWnd);
    if (!window) return TRUE;  // the procedure destroyed it while handling WM_DESTROY
    // The shared pointer is copied, so the thread state stays alive for KillTimersOf after the
    // record is erased.
    std::shared_ptr<ThreadState> owner = window->owner;
    KillTimersOf(lock, *owner, hWnd);
    Unlink(lock, *window);
    // After this erase, window no longer points at a live record and is not used again.
    Tables(lock).windows.erase(reinterpret_cast<uintptr_t>(hWnd));
    NoteWindowChange(lock);
    // Destroy listeners run without the kernel lock, so they may call into these functions.
    lock.unlock();
    NotifyWindowDestroyed(hWnd);
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    Lock lock(KernelLock());
    return FindWindowRecord(lock, hWnd) ? TRUE : FALSE;
}

LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
        case WM_CLOSE:
            // By default, closing a window destroys it.
            DestroyWindow(hWnd);
            return 0;
        case WM_SETTEXT:
            return StoreWindowText(hWnd, reinterpret_cast<const char*>(lParam)) ? TRUE : FALSE;
        case WM_GETTEXT:
            // wParam is the buffer size and lParam the buffer, as GetWindowTextA sends them.
            return CopyWindowText(hWnd, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
        case WM_GETTEXTLENGTH:
            return WindowTextLength(hWnd);
        case WM_SETFONT:
            StoreWindowFont(hWnd, reinterpret_cast<HFONT>(wParam));
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(WindowFont(hWnd));
        default:
            // Every other message is answered with 0.
            return 0;
    }
}

LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    // With no previous procedure, the result is 0 and nothing is called.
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
            // A null procedure is refused and the old one stays.
            if (!dwNewLong) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            previous = reinterpret_cast<LONG_PTR>(window->proc);
            window->proc = reinterpret_cast<WNDPROC>(dwNewLong);
            // Changing the procedure or user data leaves the window generation alone. Style,
            // extended style and id changes bump it.
            return previous;
        case GWLP_USERDATA:
            previous = window->userData;
            window->userData = dwNewLong;
            return previous;
        case GWL_STYLE:
            // The old style goes through LONG, so a style with the top bit set comes back
            // negative.
            previous = static_cast<LONG>(window->style);
            window->style = static_cast<DWORD>(dwNewLong);
            NoteWindowChange(lock);
            return previous;
        case GWL_EXSTYLE:
            previous = static_cast<LONG>(window->exStyle);
            window->exStyle = static_cast<DWORD>(dwNewLong);
            NoteWindowChange(lock);
            return previous;
        case GWLP_ID:
            previous = window->id;
            window->id = static_cast<int>(dwNewLong);
            NoteWindowChange(lock);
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
        case GWL_STYLE:
            // The same LONG conversion as in SetWindowLongPtrA, so both return matching values.
            return static_cast<LONG>(window->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(window->exStyle);
        case GWLP_ID:
            return window->id;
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
    // The handle is checked first, so an invalid window reports that error rather than a buffer
    // error.
    if (!lpClassName || nMaxCount <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Too small a buffer cuts the name: "Button" with nMaxCount 4 gives "But" and returns 3.
    const size_t length = std::min(window->className.size(), static_cast<size_t>(nMaxCount - 1));
    window->className.copy(lpClassName, length);
    lpClassName[length] = '\0';
    return static_cast<int>(length);
}
