// modal.cpp - one modal run: the model's side of the renderer contract. The
// snapshot reads the window tree; input becomes the messages a user's action
// makes (BM_CLICK, WM_SETTEXT and EN_CHANGE, LVM_SETITEMSTATE, NM_DBLCLK,
// CB_SETCURSEL and CBN_SELCHANGE, WM_CLOSE).
#include "modal.h"

#include "base/font.h"
#include "base/queue.h"
#include "controls.h"

#include <algorithm>
#include <set>

namespace ui {
namespace {

using base::FindWindowRecord;
using base::KernelLock;
using base::Lock;
using base::WindowRecord;
using win::ui::ModalKind;
using win::ui::WindowKind;
using win::ui::WindowState;

// At most this many queued messages per DispatchPending, so a message that
// posts itself again cannot keep the renderer from its own work.
constexpr int kMaxMessagesPerDispatch = 256;

// Class names match without regard to case; any class not listed is Other.
WindowKind KindOf(const std::string& className) {
    static const std::pair<const char*, WindowKind> kinds[] = {
        {"Button", WindowKind::Button},     {"Static", WindowKind::Static},       {"Edit", WindowKind::Edit},
        {"ComboBox", WindowKind::ComboBox}, {WC_LISTVIEWA, WindowKind::ListView}, {WC_DIALOG, WindowKind::Dialog}};
    for (const auto& [name, kind] : kinds)
        if (_stricmp(className.c_str(), name) == 0) return kind;
    return WindowKind::Other;
}

WindowState StateOf(const WindowRecord& window, const POINT& offset, bool visible) {
    WindowState state;
    state.hwnd = window.handle;
    state.kind = KindOf(window.className);
    state.className = window.className;
    state.id = window.id;
    state.text = window.text;
    state.rect = RECT{window.rect.left + offset.x, window.rect.top + offset.y, window.rect.right + offset.x,
                      window.rect.bottom + offset.y};
    state.visible = visible;
    state.enabled = !(window.style & WS_DISABLED);
    state.style = window.style;
    state.exStyle = window.exStyle;
    // A window with no font of its own is described with the dialog font.
    const DozFont* font = window.font ? window.font : base::DialogFont();
    state.font = win::ui::FontState{font->face, font->pixelHeight};
    // The low four bits of a button's style hold its type; only BS_DEFPUSHBUTTON marks the
    // default.
    state.defaultButton = state.kind == WindowKind::Button && (window.style & 0xF) == BS_DEFPUSHBUTTON;
    // A list view counts as multi-select unless LVS_SINGLESEL is set.
    state.multiSelect = state.kind == WindowKind::ListView && !(window.style & LVS_SINGLESEL);
    for (const base::WindowItem& item : window.items)
        state.items.push_back(win::ui::ItemState{item.text, item.image, (item.state & LVIS_SELECTED) != 0});
    if (state.kind == WindowKind::ComboBox) state.comboSelection = window.selection;
    return state;
}

// Adds window's descendants, parents before children, in tab order.
void AddDescendants(const Lock& lock, const WindowRecord& window, POINT origin, bool visible,
                    std::vector<WindowState>& out) {
    for (HWND child : window.children) {
        const WindowRecord* record = FindWindowRecord(lock, child);
        if (!record) continue;
        // A window counts as visible only if it and each window above it, up to but not including
        // the top, have WS_VISIBLE.
        const bool shown = visible && (record->style & WS_VISIBLE);
        out.push_back(StateOf(*record, origin, shown));
        out.back().parent = window.handle;
        // The child's origin adds its own left and top, so a grandchild at (5, 5) inside a child
        // at (10, 20) is reported at (15, 25).
        AddDescendants(lock, *record, POINT{origin.x + record->rect.left, origin.y + record->rect.top}, shown, out);
    }
}

class Session final : public win::ui::ModalSession {
public:
    Session(HWND top, ModalKind kind) : m_top(top), m_kind(kind) {}

    HWND Top() const override { return m_top; }
    ModalKind Kind() const override { return m_kind; }

    std::vector<WindowState> Snapshot() const override {
        std::vector<WindowState> windows;
        Lock lock(KernelLock());
        const WindowRecord* top = FindWindowRecord(lock, m_top);
        if (!top) return windows;
        windows.push_back(StateOf(*top, POINT{0, 0}, (top->style & WS_VISIBLE) != 0));
        // Descendants start out visible even when the top lacks WS_VISIBLE, so only their own
        // flags and those of windows between them decide.
        AddDescendants(lock, *top, POINT{0, 0}, true, windows);
        return windows;
    }

    uint64_t Generation() const override { return base::WindowGeneration(); }

    bool Ended() const override {
        Lock lock(KernelLock());
        // The modal counts as over once the top window is gone or its dialog has been ended.
        const WindowRecord* top = FindWindowRecord(lock, m_top);
        return !top || top->dialogEnded;
    }

    void DispatchPending() override {
        MSG msg;
        // Stops as soon as the dialog ends, leaving later messages queued for whoever reads next.
        for (int i = 0; i < kMaxMessagesPerDispatch && !Ended() && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            if (msg.message == WM_QUIT) {
                // The host's loop must still see it; the dialog gives way.
                PostQuitMessage(static_cast<int>(msg.wParam));
                EndDialog(m_top, IDCANCEL);
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    void Click(HWND button) override {
        if (Accepts(button)) SendMessageA(button, BM_CLICK, 0, 0);
    }

    void SetEditText(HWND edit, const std::string& text) override {
        if (!Accepts(edit)) return;
        SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendCommandFrom(edit, EN_CHANGE);
    }

    void SelectListItems(HWND list, const std::vector<int>& items) override {
        if (!Accepts(list)) return;
        std::set<int> wanted(items.begin(), items.end());
        // A single-select list keeps only the first index given, not the lowest.
        if ((GetWindowLongA(list, GWL_STYLE) & LVS_SINGLESEL) && wanted.size() > 1) wanted = {items.front()};
        const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        // Deselect first, so the parent never sees more selected than the user chose.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < count; ++i) {
                const bool select = wanted.count(i) != 0;
                // Pass 0 sends the items to deselect and pass 1 those to select. Each sent state
                // also clears LVIS_FOCUSED; in ListViewProc, items already in the wanted state
                // produce no LVN_ITEMCHANGED.
                if (select != (pass == 1)) continue;
                LVITEMA item{};
                item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
                item.state = select ? LVIS_SELECTED : 0;
                SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            }
        }
    }

    void ActivateListItem(HWND list, int item) override {
        if (!Accepts(list)) return;
        const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        if (item < 0 || item >= count) return;
        SelectListItems(list, {item});  // a double click selects the item first
        // The parent's handling of the selection notices may end the dialog or destroy the list,
        // so the double-click notice is sent only if both are still there.
        if (Ended() || !IsWindow(list)) return;
        NMITEMACTIVATE notice{};
        notice.hdr = NMHDR{list, static_cast<UINT_PTR>(GetDlgCtrlID(list)), NM_DBLCLK};
        notice.iItem = item;
        SendMessageA(GetParent(list), WM_NOTIFY, static_cast<WPARAM>(notice.hdr.idFrom),
                     reinterpret_cast<LPARAM>(&notice));
    }

    void SelectComboItem(HWND combo, int index) override {
        if (!Accepts(combo)) return;
        // CB_ERR means the index was refused, and then no CBN_SELCHANGE is sent.
        if (SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == CB_ERR) return;
        SendCommandFrom(combo, CBN_SELCHANGE);
    }

    void PressDefault() override {
        if (Ended()) return;
        // The first visible, enabled default button in snapshot order is clicked; with none, the
        // top gets WM_COMMAND for IDOK and BN_CLICKED, with no control handle in lParam.
        for (const WindowState& window : Snapshot()) {
            if (window.defaultButton && window.visible && window.enabled) {
                Click(window.hwnd);
                return;
            }
        }
        SendMessageA(m_top, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }

    void Close() override {
        if (!Ended()) SendMessageA(m_top, WM_CLOSE, 0, 0);
    }

private:
    // Input reaches only a live, visible, enabled window of this modal.
    bool Accepts(HWND hwnd) const {
        if (Ended() || !IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) return false;
        // Climbs the parent chain from hwnd; a window with m_top nowhere above it is refused.
        for (HWND window = hwnd; window; window = GetParent(window))
            if (window == m_top) return true;
        return false;
    }

    HWND m_top;
    ModalKind m_kind;
};

}  // namespace

std::optional<INT_PTR> RunModal(win::ui::Renderer& renderer, HWND top, ModalKind kind) {
    // Shows top and lets the renderer run the session; answers nullopt when the renderer reports
    // that it could not run it.
    ShowWindow(top, SW_SHOW);
    Session session(top, kind);
    if (!renderer.RunModal(session)) return std::nullopt;
    Lock lock(KernelLock());
    const WindowRecord* window = FindWindowRecord(lock, top);
    // A top window that was destroyed, or that was never ended, counts as cancelled.
    return window && window->dialogEnded ? window->dialogResult : IDCANCEL;
}

}  // namespace ui
