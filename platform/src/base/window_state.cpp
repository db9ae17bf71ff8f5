// window_state.cpp - what a window shows: its identifier, text, font,
// rectangle, visibility, enabled state and place among its siblings; and
// the end of a modal dialog.
#include "font.h"
#include "queue.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace base {
namespace {

// Screen size that GetSystemMetrics reports. It stays 1280 by 1024 until SetScreenSize stores a
// positive size. It is atomic, so readers take no kernel lock.
std::atomic<LONG> g_screenWidth{1280};
std::atomic<LONG> g_screenHeight{1024};

// Guards only the listener list, never window records. It is a separate mutex from the kernel
// lock.
std::mutex g_listenerLock;
std::vector<WindowGoneListener>& Listeners() {
    // Created on first use and never deleted, so no destruction order at exit can leave the list
    // destroyed while something still reaches it.
    static auto* listeners = new std::vector<WindowGoneListener>;
    return *listeners;
}

// Runs change(window) on a live window under the lock and notes the change;
// false (last error set) for a handle that is not a window.
template <class Change>
bool ChangeWindow(HWND hwnd, Change change) {
    // The lookup and the change both happen under the kernel lock, so the record that change
    // receives cannot be erased while it runs.
    Lock lock(KernelLock());
    WindowRecord* window = FindWindowRecord(lock, hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    change(*window);
    // Every successful change bumps the window generation, so anyone comparing WindowGeneration()
    // values can tell that something moved.
    NoteWindowChange(lock);
    return true;
}

// The screen position of a window's client (0, 0).
POINT ScreenOrigin(const Lock& lock, const WindowRecord& window) {
    // A window's rect is relative to its parent's client area, so each ancestor's left and top are
    // added up the chain. A child at (10, 5) inside a top-level window at (100, 50) gives the
    // origin (110, 55).
    POINT origin{window.rect.left, window.rect.top};
    for (const WindowRecord* parent = FindWindowRecord(lock, window.parent); parent;
         parent = FindWindowRecord(lock, parent->parent)) {
        origin.x += parent->rect.left;
        origin.y += parent->rect.top;
    }
    return origin;
}

// The name is compared to WC_DIALOG without regard to case. EndDialog accepts only windows of this
// class.
bool IsDialogClass(const std::string& name) { return _stricmp(name.c_str(), WC_DIALOG) == 0; }

}  // namespace

HFONT DialogFont() {
    // One static font object serves every caller. GetStockObject(DEFAULT_GUI_FONT) hands out this
    // same address.
    static DozFont font{"Sans", 12};
    return &font;
}

bool StoreWindowText(HWND hwnd, const char* text) {
    // A null text is stored as an empty string. The result is false, with the last error set, when
    // hwnd is not a window.
    return ChangeWindow(hwnd, [&](WindowRecord& window) { window.text = text ? text : ""; });
}

int CopyWindowText(HWND hwnd, char* buffer, int size) {
    // With no buffer or no room, it returns 0 and writes nothing, not even a terminator.
    if (!buffer || size <= 0) return 0;
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hwnd);
    const std::string text = window ? window->text : std::string();
    // One byte is kept for the terminator, and longer text is cut. "Hello" with size 4 copies
    // "Hel" and returns 3. An unknown window reads as empty text and returns 0.
    const size_t length = std::min(text.size(), static_cast<size_t>(size - 1));
    text.copy(buffer, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

int WindowTextLength(HWND hwnd) {
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hwnd);
    return window ? static_cast<int>(window->text.size()) : 0;
}

void StoreWindowFont(HWND hwnd, HFONT font) {
    // The result is dropped, so an invalid handle only sets the last error.
    ChangeWindow(hwnd, [&](WindowRecord& window) { window.font = font; });
}

HFONT WindowFont(HWND hwnd) {
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hwnd);
    // Returns null both for an unknown window and for a window whose font was never stored.
    return window ? window->font : nullptr;
}

void AddWindowGoneListener(WindowGoneListener listener) {
    std::lock_guard<std::mutex> guard(g_listenerLock);
    auto& listeners = Listeners();
    // Adding the same listener twice keeps one entry, so it runs once per destroyed window.
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
}

void NotifyWindowDestroyed(HWND hwnd) {
    // The list is copied under the mutex and called after releasing it. A listener may therefore
    // add listeners without locking the same non-recursive mutex twice.
    std::vector<WindowGoneListener> listeners;
    {
        std::lock_guard<std::mutex> guard(g_listenerLock);
        listeners = Listeners();
    }
    for (WindowGoneListener listener : listeners) listener(hwnd);
}

void SetScreenSize(SIZE size) {
    // A zero or negative size in either direction is ignored as a whole, keeping the previous
    // size. Width and height are stored one after the other.
    if (size.cx > 0 && size.cy > 0) {
        g_screenWidth = size.cx;
        g_screenHeight = size.cy;
    }
}

}  // namespace base

using namespace base;

// Only direct children are searched, in their sibling order. The first child whose id matches
// wins.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
    Lock lock(KernelLock());
    const WindowRecord* dialog = FindWindowRecord(lock, hDlg);
    if (!dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    for (HWND child : dialog->children) {
        const WindowRecord* control = FindWindowRecord(lock, child);
        if (control && control->id == nIDDlgItem) return child;
    }
    // A separate error from an invalid dialog handle, so callers can tell "no such control" apart.
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hWnd);
    // An invalid handle gives 0. So does a top-level window, since MakeWindow gives those id 0.
    return window ? window->id : 0;
}

HWND GetParent(HWND hWnd) {
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hWnd);
    return window ? window->parent : nullptr;
}

BOOL SetWindowTextA(HWND hWnd, const char* lpString) {
    // The handle is checked first so an invalid one gets its own error. Otherwise the text travels
    // as WM_SETTEXT through the window's procedure, not straight into the record.
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hWnd, char* lpString, int nMaxCount) {
    if (!lpString || nMaxCount <= 0) return 0;
    // The buffer is terminated before sending, so it holds an empty string if the procedure writes
    // nothing.
    lpString[0] = '\0';
    return static_cast<int>(
        SendMessageA(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthA(HWND hWnd) { return static_cast<int>(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL GetWindowRect(HWND hWnd, RECT* lpRect) {
    if (!lpRect) return FALSE;
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The screen position of the window's own corner plus its width and height.
    const POINT origin = ScreenOrigin(lock, *window);
    *lpRect = RECT{origin.x, origin.y, origin.x + (window->rect.right - window->rect.left),
                   origin.y + (window->rect.bottom - window->rect.top)};
    return TRUE;
}

BOOL GetClientRect(HWND hWnd, RECT* lpRect) {
    if (!lpRect) return FALSE;
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *lpRect = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
    return TRUE;
}

// sign +1 adds the window's screen origin (client to screen), and -1 subtracts it. With origin
// (110, 55), the screen point (120, 60) becomes the client point (10, 5).
static BOOL ShiftByOrigin(HWND hWnd, POINT* lpPoint, int sign) {
    if (!lpPoint) return FALSE;
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const POINT origin = ScreenOrigin(lock, *window);
    lpPoint->x += sign * origin.x;
    lpPoint->y += sign * origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT* lpPoint) { return ShiftByOrigin(hWnd, lpPoint, -1); }

BOOL ClientToScreen(HWND hWnd, POINT* lpPoint) { return ShiftByOrigin(hWnd, lpPoint, 1); }

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
    // The repaint flag is ignored. Sibling order and activation are left alone.
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    Lock lock(KernelLock());
    WindowRecord* window = FindWindowRecord(lock, hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT& rect = window->rect;
    // Width and height are measured before the rectangle is rebuilt, so a move alone keeps the
    // size.
    if (!(uFlags & SWP_NOMOVE)) {
        const LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
        rect = RECT{X, Y, X + width, Y + height};
    }
    if (!(uFlags & SWP_NOSIZE)) {
        // A negative size clamps to 0. With SWP_NOMOVE, resizing keeps the current left and top.
        rect.right = rect.left + std::max(cx, 0);
        rect.bottom = rect.top + std::max(cy, 0);
    }
    if (uFlags & SWP_SHOWWINDOW) window->style |= WS_VISIBLE;
    if (uFlags & SWP_HIDEWINDOW) window->style &= ~WS_VISIBLE;
    WindowRecord* parent = FindWindowRecord(lock, window->parent);
    // Order changes only among a parent's children. A top-level window has no list to reorder, and
    // inserting a window after itself changes nothing.
    if (!(uFlags & SWP_NOZORDER) && parent && hWndInsertAfter != hWnd) {
        auto& order = parent->children;
        // The window is removed first, so the search for hWndInsertAfter and the insertion point
        // refer to the list without it.
        std::erase(order, hWnd);
        auto place = order.begin();  // HWND_TOP
        if (hWndInsertAfter == HWND_BOTTOM) {
            place = order.end();
        } else if (hWndInsertAfter != HWND_TOP) {
            place = std::find(order.begin(), order.end(), hWndInsertAfter);
            // An hWndInsertAfter that is not among the siblings puts the window last, the same as
            // HWND_BOTTOM.
            place = place == order.end() ? order.end() : place + 1;
        }
        order.insert(place, hWnd);
    }
    NoteWindowChange(lock);
    return TRUE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    bool wasVisible = false;
    ChangeWindow(hWnd, [&](WindowRecord& window) {
        // The result is the visibility before the call. Any command other than SW_HIDE shows the
        // window. An invalid handle returns FALSE with the last error set.
        wasVisible = (window.style & WS_VISIBLE) != 0;
        if (nCmdShow == SW_HIDE)
            window.style &= ~WS_VISIBLE;
        else
            window.style |= WS_VISIBLE;
    });
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
    Lock lock(KernelLock());
    // A window counts as visible only if it and every ancestor carry WS_VISIBLE. The walk stops at
    // the first parent handle that is not a window.
    for (const WindowRecord* window = FindWindowRecord(lock, hWnd); window;
         window = FindWindowRecord(lock, window->parent))
        if (!(window->style & WS_VISIBLE)) return FALSE;
    // For an invalid handle the loop never runs, so the handle is looked up again to return FALSE.
    return FindWindowRecord(lock, hWnd) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    bool wasDisabled = false;
    ChangeWindow(hWnd, [&](WindowRecord& window) {
        // The result is TRUE when the window was disabled before the call, whatever bEnable asks.
        wasDisabled = (window.style & WS_DISABLED) != 0;
        if (bEnable)
            window.style &= ~WS_DISABLED;
        else
            window.style |= WS_DISABLED;
    });
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, hWnd);
    return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
}

LONG GetWindowLongA(HWND hWnd, int nIndex) {
    // Every other index goes through the pointer-sized version and is cut to 32 bits.
    if (nIndex == GWLP_WNDPROC) {  // a procedure does not fit 32 bits
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return static_cast<LONG>(GetWindowLongPtrA(hWnd, nIndex));
}

LONG SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) {
    if (nIndex == GWLP_WNDPROC) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // dwNewLong is widened with its sign to LONG_PTR before being stored.
    return static_cast<LONG>(SetWindowLongPtrA(hWnd, nIndex, dwNewLong));
}

int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
        case SM_CXSCREEN:
            // Only the two screen sizes are known; every other metric reads 0.
            return g_screenWidth.load();
        case SM_CYSCREEN:
            return g_screenHeight.load();
        default:
            return 0;
    }
}

// Only DEFAULT_GUI_FONT is stocked; any other index gives null.
HGDIOBJ GetStockObject(int i) { return i == DEFAULT_GUI_FONT ? DialogFont() : nullptr; }

BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
    Lock lock(KernelLock());
    WindowRecord* window = FindWindowRecord(lock, hDlg);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!IsDialogClass(window->className)) {
        SetLastError(ERROR_NOT_DIALOG_WINDOW);
        return FALSE;
    }
    // The dialog is only marked ended, with its result stored. The window itself is not destroyed
    // here.
    window->dialogEnded = true;
    window->dialogResult = nResult;
    NoteWindowChange(lock);
    window->owner->wake.notify_all();  // a modal loop waiting for input looks again
    return TRUE;
}
