// controls.cpp - the standard controls: push button, static text, one-line
// edit and drop-down combo box, and the dialog class. Each keeps its state
// in its window record; notifications go to the parent. The host's
// RegisterClassA and CreateWindowExA live here, above the window model, so
// that these classes are registered before either looks at a class.
#include "controls.h"
#include "base/queue.h"

#include <mutex>

namespace ui {
namespace {

using base::FindWindowRecord;
using base::KernelLock;
using base::Lock;
using base::NoteWindowChange;
using base::WindowItem;
using base::WindowRecord;

LRESULT NotifyParent(HWND control, WORD code) {
    HWND parent = GetParent(control);
    if (!parent) return 0;
    return SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code),
                        reinterpret_cast<LPARAM>(control));
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == BM_CLICK) {
        if (IsWindowEnabled(hwnd)) NotifyParent(hwnd, BN_CLICKED);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Runs a combo box message on its record under the lock.
template <class Action>
LRESULT OnComboRecord(HWND hwnd, Action action) {
    Lock lock(KernelLock());
    WindowRecord* combo = FindWindowRecord(lock, hwnd);
    if (!combo) return CB_ERR;
    return action(lock, *combo);
}

bool ValidIndex(const WindowRecord& window, WPARAM index) { return index < window.items.size(); }

LRESULT ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case CB_ADDSTRING:
            return OnComboRecord(hwnd, [&](const Lock& lock, WindowRecord& combo) -> LRESULT {
                const char* text = reinterpret_cast<const char*>(lParam);
                combo.items.push_back(WindowItem{text ? text : "", 0, 0, 0});
                NoteWindowChange(lock);
                return static_cast<LRESULT>(combo.items.size() - 1);
            });
        case CB_DELETESTRING:
            return OnComboRecord(hwnd, [&](const Lock& lock, WindowRecord& combo) -> LRESULT {
                if (!ValidIndex(combo, wParam)) return CB_ERR;
                combo.items.erase(combo.items.begin() + static_cast<ptrdiff_t>(wParam));
                const int index = static_cast<int>(wParam);
                if (combo.selection == index) {
                    combo.selection = -1;
                    combo.text.clear();
                } else if (combo.selection > index) {
                    --combo.selection;
                }
                NoteWindowChange(lock);
                return static_cast<LRESULT>(combo.items.size());
            });
        case CB_GETCOUNT:
            return OnComboRecord(hwnd, [](const Lock&, WindowRecord& combo) -> LRESULT {
                return static_cast<LRESULT>(combo.items.size());
            });
        case CB_GETCURSEL:
            return OnComboRecord(hwnd, [](const Lock&, WindowRecord& combo) -> LRESULT { return combo.selection; });
        case CB_SETCURSEL:
            return OnComboRecord(hwnd, [&](const Lock& lock, WindowRecord& combo) -> LRESULT {
                const bool valid = ValidIndex(combo, wParam);
                combo.selection = valid ? static_cast<int>(wParam) : -1;
                combo.text = valid ? combo.items[wParam].text : std::string();  // a drop-down list shows its choice
                NoteWindowChange(lock);
                return valid ? static_cast<LRESULT>(wParam) : CB_ERR;
            });
        case CB_GETLBTEXTLEN:
            return OnComboRecord(hwnd, [&](const Lock&, WindowRecord& combo) -> LRESULT {
                return ValidIndex(combo, wParam) ? static_cast<LRESULT>(combo.items[wParam].text.size()) : CB_ERR;
            });
        case CB_GETLBTEXT:
            // As the system's: the buffer must hold CB_GETLBTEXTLEN characters and the zero.
            return OnComboRecord(hwnd, [&](const Lock&, WindowRecord& combo) -> LRESULT {
                char* buffer = reinterpret_cast<char*>(lParam);
                if (!buffer || !ValidIndex(combo, wParam)) return CB_ERR;
                const std::string& text = combo.items[wParam].text;
                text.copy(buffer, text.size());
                buffer[text.size()] = '\0';
                return static_cast<LRESULT>(text.size());
            });
        case CB_RESETCONTENT:
            return OnComboRecord(hwnd, [](const Lock& lock, WindowRecord& combo) -> LRESULT {
                combo.items.clear();
                combo.selection = -1;
                combo.text.clear();
                NoteWindowChange(lock);
                return 0;
            });
        default:
            return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return DefDlgProcA(hwnd, msg, wParam, lParam); }

void Register(const char* name, WNDPROC proc) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    base::AddWindowClass(&wc);
}

// The standard control classes and the dialog class, registered once.
void RegisterControlClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        Register("Button", ButtonProc);
        Register("Static", StaticProc);
        Register("Edit", EditProc);
        Register("ComboBox", ComboBoxProc);
        Register(WC_LISTVIEWA, ListViewProc);
        Register(WC_DIALOG, DialogProc);
    });
}

}  // namespace

void SendCommandFrom(HWND control, WORD code) { NotifyParent(control, code); }

}  // namespace ui

// The host's window calls: the standard classes exist before any of the
// host's (a host class of the same name is refused, as on the system), then
// the base's window model does the rest.
UINT RegisterClassA(const WNDCLASSA* lpWndClass) {
    ui::RegisterControlClasses();
    return base::AddWindowClass(lpWndClass);
}

HWND CreateWindowExA(DWORD dwExStyle, const char* lpClassName, const char* lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, void* hMenu, HINSTANCE hInstance, void* lpParam) {
    ui::RegisterControlClasses();
    return base::MakeWindow(dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent, hMenu,
                            hInstance, lpParam);
}

LRESULT DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
        case WM_CLOSE:
            // Closing a dialog is pressing its Cancel button.
            SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL && HIWORD(wParam) == BN_CLICKED) EndDialog(hDlg, IDCANCEL);
            return 0;
        default:
            return DefWindowProcA(hDlg, Msg, wParam, lParam);
    }
}
