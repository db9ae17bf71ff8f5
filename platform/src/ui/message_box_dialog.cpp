// message_box_dialog.cpp - a message box as a dialog of the window model: an
// icon, the text, and the buttons of its style, centred over its owner.
#include "message_box_dialog.h"

#include "modal.h"
#include "window_guard.h"

#include <algorithm>
#include <vector>

namespace ui {
namespace {

constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 8;
constexpr int kLineHeight = 16;
constexpr int kCharWidth = 7;  // an average character of the dialog font, for sizing the text
constexpr size_t kWrapColumn = 72;

struct BoxButton {
    int id;
    const char* caption;
};

// Maps the type bits of a MessageBoxA style to its buttons, left to right; any other type gets a
// lone OK, so the list is never empty.
std::vector<BoxButton> ButtonsOf(UINT style) {
    switch (style & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
        case MB_YESNOCANCEL:
            return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
        case MB_YESNO:
            return {{IDYES, "&Yes"}, {IDNO, "&No"}};
        case MB_RETRYCANCEL:
            return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
        default:
            return {{IDOK, "OK"}};
    }
}

// Names the icon for the icon bits of style, or null for none, which leaves the icon column out of
// the layout.
const char* IconOf(UINT style) {
    switch (style & MB_ICONMASK) {
        case MB_ICONHAND:
            return "error";
        case MB_ICONQUESTION:
            return "question";
        case MB_ICONEXCLAMATION:
            return "warning";
        case MB_ICONASTERISK:
            return "information";
        default:
            return nullptr;
    }
}

// The text's lines, long ones wrapped at blanks.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Using <= lets the loop run once more after a final newline: "a\n" gives the lines "a" and
    // "", and empty text gives one empty line.
    while (start <= text.size()) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        // A "\r\n" line ending loses its carriage return.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        while (line.size() > kWrapColumn) {
            // The cut is the last blank at or before column 72; with no blank, or one only at the
            // very start, the line is cut hard at 72 characters.
            size_t cut = line.rfind(' ', kWrapColumn);
            if (cut == std::string::npos || cut == 0) cut = kWrapColumn;
            lines.push_back(line.substr(0, cut));
            // The blank at the cut is dropped rather than starting the next line.
            line.erase(0, line[cut] == ' ' ? cut + 1 : cut);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The answer closing the box gives: Cancel when it has one, OK when OK is
// its only button; otherwise closing is refused (0).
int CloseAnswer(UINT style) {
    // For example MB_YESNO has no Cancel and two buttons, so it answers 0 and the close box does
    // nothing.
    const auto buttons = ButtonsOf(style);
    for (const BoxButton& button : buttons)
        if (button.id == IDCANCEL) return IDCANCEL;
    return buttons.size() == 1 ? IDOK : 0;
}

LRESULT BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // ShowMessageBox keeps the box's style in GWLP_USERDATA, so the procedure rebuilds the button
    // list from it on each message.
    const UINT style = static_cast<UINT>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) {
                // Only ids of this style's buttons end the dialog; a click from any other control
                // is ignored.
                for (const BoxButton& button : ButtonsOf(style))
                    if (button.id == LOWORD(wParam)) EndDialog(hwnd, button.id);
            }
            return 0;
        case WM_CLOSE:
            if (const int answer = CloseAnswer(style)) EndDialog(hwnd, answer);
            return 0;
        default:
            return DefDlgProcA(hwnd, msg, wParam, lParam);
    }
}

// Creates a visible child of box, passing id in the menu argument as the child's control id, and
// gives it the stock GUI font.
void AddControl(HWND box, const char* cls, const char* text, DWORD style, int id, RECT rect) {
    HWND control = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                                   rect.right - rect.left, rect.bottom - rect.top, box,
                                   reinterpret_cast<void*>(static_cast<intptr_t>(id)), nullptr, nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
}

// Where the box goes: centred over the owner's window, or on the screen.
POINT PlaceOf(HWND owner, int width, int height) {
    // The screen is the area used when there is no owner or the handle no longer names a window.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner && IsWindow(owner)) GetWindowRect(owner, &area);
    return POINT{area.left + ((area.right - area.left) - width) / 2,
                 area.top + ((area.bottom - area.top) - height) / 2};
}

}  // namespace

int ShowMessageBox(win::ui::Renderer& renderer, HWND owner, const std::string& text, const std::string& caption,
                   UINT style) {
    const auto lines = LinesOf(text);
    const auto buttons = ButtonsOf(style);
    const char* icon = IconOf(style);
    size_t widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, line.size());

    const int textLeft = kMargin + (icon ? kIconSize + kMargin : 0);
    // One extra character of width is kept as slack: a widest line of 10 characters takes 77
    // pixels.
    const int textWidth = static_cast<int>(widest) * kCharWidth + kCharWidth;
    const int textHeight = static_cast<int>(lines.size()) * kLineHeight;
    // Buttons are spaced by kButtonGap with no gap after the last: two buttons take 2 * 96 - 8 =
    // 184 pixels.
    const int buttonsWidth = static_cast<int>(buttons.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
    // With an icon, a widest line of 10 characters and two buttons, the width is max(64 + 77, 184
    // + 16) + 16 = 216; one line then gives a height of 16 + 32 + 16 + 26 + 16 = 106.
    const int width = std::max(textLeft + textWidth, buttonsWidth + kMargin) + kMargin;
    const int bodyHeight = std::max(textHeight, icon ? kIconSize : 0);
    const int height = kMargin + bodyHeight + kMargin + kButtonHeight + kMargin;
    const POINT place = PlaceOf(owner, width, height);

    WindowGuard box(CreateWindowExA(WS_EX_DLGMODALFRAME, WC_DIALOG, caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                    place.x, place.y, width, height, nullptr, nullptr, nullptr, nullptr));
    // A box that could not be created answers 0, which MessageBoxA takes as not shown.
    if (!box) return 0;
    SetWindowLongPtrA(box.get(), GWLP_USERDATA, static_cast<LONG_PTR>(style));
    // The style is stored before BoxProc is installed, since BoxProc reads it from GWLP_USERDATA
    // on every message.
    SetWindowLongPtrA(box.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BoxProc));
    SendMessageA(box.get(), WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);

    if (icon)
        AddControl(box.get(), "Static", icon, SS_ICON, -1,
                   RECT{kMargin, kMargin, kMargin + kIconSize, kMargin + kIconSize});
    // Text shorter than the icon is centred against it: one 16-pixel line beside a 32-pixel icon
    // starts at 16 + 8 = 24.
    const int textTop = kMargin + (bodyHeight - textHeight) / 2;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int top = textTop + static_cast<int>(i) * kLineHeight;
        AddControl(box.get(), "Static", lines[i].c_str(), SS_LEFT, 0xFFFF,
                   RECT{textLeft, top, textLeft + textWidth, top + kLineHeight});
    }
    // MB_DEFBUTTON2 and higher shift down to a button index, clamped to the last button, so
    // MB_DEFBUTTON3 on an OK and Cancel box makes Cancel the default.
    const size_t defaultIndex = std::min<size_t>((style & MB_DEFMASK) >> 8, buttons.size() - 1);
    // The button row is right-aligned, starting buttonsWidth plus one margin in from the right
    // edge.
    int left = width - kMargin - buttonsWidth;
    const int top = height - kMargin - kButtonHeight;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const DWORD kind = (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP;
        AddControl(box.get(), "Button", buttons[i].caption, kind, buttons[i].id,
                   RECT{left, top, left + kButtonWidth, top + kButtonHeight});
        left += kButtonWidth + kButtonGap;
    }
    const auto answer = RunModal(renderer, box.get(), win::ui::ModalKind::MessageBox);
    // An ended box answers the id its button passed to EndDialog; when the renderer could not run
    // the modal, 0 is answered.
    return answer ? static_cast<int>(*answer) : 0;
}

}  // namespace ui
