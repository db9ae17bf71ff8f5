// window_guard.h - destroys a window when it goes out of scope.
#pragma once

#include <win/winuser.h>

namespace ui {

class WindowGuard {
public:
    explicit WindowGuard(HWND hwnd = nullptr) : m_hwnd(hwnd) {}
    ~WindowGuard() { reset(); }
    WindowGuard(const WindowGuard&) = delete;
    WindowGuard& operator=(const WindowGuard&) = delete;

    HWND get() const { return m_hwnd; }
    explicit operator bool() const { return m_hwnd != nullptr; }
    void reset(HWND hwnd = nullptr) {
        if (m_hwnd && IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
        m_hwnd = hwnd;
    }

private:
    HWND m_hwnd;
};

}  // namespace ui
