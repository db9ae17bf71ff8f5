// headless.cpp - the renderer without a screen: modals run the scripts a test
// queued; what they showed is kept in a history.
#include <win/headless.h>

#include "base/local_path.h"

#include <algorithm>

namespace win::headless {
namespace {

using ui::WindowKind;
using ui::WindowState;

std::string WithoutMnemonic(const std::string& caption) {
    std::string plain;
    for (size_t i = 0; i < caption.size(); ++i) {
        // Each '&' is dropped and the character after it kept, so "&Open" gives "Open", "&&" gives
        // "&", and a trailing '&' stays.
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        plain += caption[i];
    }
    return plain;
}

std::vector<std::string> TextsOf(const WindowState& window) {
    std::vector<std::string> texts;
    for (const ui::ItemState& item : window.items) texts.push_back(item.text);
    return texts;
}

// A local path as its folders, from the root: "Z:\home\me" and "/home/me/" are {"home", "me"}.
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    const std::string posix = base::LocalPath(path.c_str());
    size_t start = 0;
    while (start <= posix.size()) {
        const size_t slash = std::min(posix.find('/', start), posix.size());
        // Empty pieces are skipped, so doubled, leading and trailing slashes add no parts; ".." is
        // kept as a part.
        if (slash > start) parts.push_back(posix.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

bool IsLocalPath(const std::string& text) {
    // The same test as IsAbsoluteName: a drive letter form, or a leading '/' or '\'.
    return (text.size() >= 2 && text[1] == ':') || (!text.empty() && (text[0] == '/' || text[0] == '\\'));
}

}  // namespace

std::string Screen::Title() const {
    const auto windows = m_session.Snapshot();
    // The title is the text of the snapshot's first window, and it is empty when nothing is shown.
    return windows.empty() ? std::string() : windows.front().text;
}

const WindowState* Screen::Find(const std::vector<WindowState>& windows, int id) const {
    // Index 0 and dialog windows are skipped, so only controls match, and the first control with
    // the id wins.
    for (size_t i = 1; i < windows.size(); ++i)
        if (windows[i].id == id && windows[i].kind != WindowKind::Dialog) return &windows[i];
    return nullptr;
}

bool Screen::Has(int id) const {
    const auto windows = m_session.Snapshot();
    return Find(windows, id) != nullptr;
}

bool Screen::Visible(int id) const {
    const auto windows = m_session.Snapshot();
    const WindowState* window = Find(windows, id);
    return window && window->visible;
}

std::string Screen::Text(int id) const {
    const auto windows = m_session.Snapshot();
    const WindowState* window = Find(windows, id);
    return window ? window->text : std::string();
}

RECT Screen::Rect(int id) const {
    const auto windows = m_session.Snapshot();
    const WindowState* window = Find(windows, id);
    return window ? window->rect : RECT{};
}

std::vector<std::string> Screen::Items(int id) const {
    const auto windows = m_session.Snapshot();
    const WindowState* window = Find(windows, id);
    return window ? TextsOf(*window) : std::vector<std::string>{};
}

std::vector<std::string> Screen::SelectedItems(int id) const {
    const auto windows = m_session.Snapshot();
    const WindowState* window = Find(windows, id);
    std::vector<std::string> selected;
    if (!window) return selected;
    for (const ui::ItemState& item : window->items)
        if (item.selected) selected.push_back(item.text);
    return selected;
}

std::vector<std::string> Screen::Labels() const {
    std::vector<std::string> labels;
    for (const WindowState& window : m_session.Snapshot())
        if (window.kind == WindowKind::Static && window.visible && !(window.style & SS_ICON) && !window.text.empty())
            labels.push_back(window.text);
    return labels;
}

void Screen::Act(const std::function<void()>& action) {
    // The action runs only while the modal is open, and pending messages are dispatched only if
    // the action left it open.
    if (!Open()) return;
    action();
    if (Open()) m_session.DispatchPending();
}

bool Screen::Press(int id) {
    const auto windows = m_session.Snapshot();
    const WindowState* button = Find(windows, id);
    // Only a visible, enabled button can be pressed; the pointer stays valid because windows lives
    // until return.
    if (!Open() || !button || button->kind != WindowKind::Button || !button->visible || !button->enabled) return false;
    Act([&] { m_session.Click(button->hwnd); });
    return true;
}

bool Screen::PressCaption(const std::string& caption) {
    for (const WindowState& window : m_session.Snapshot()) {
        // The first visible, enabled button whose caption matches, ignoring mnemonics, is clicked:
        // "Open" matches "&Open".
        if (window.kind == WindowKind::Button && window.visible && window.enabled &&
            WithoutMnemonic(window.text) == WithoutMnemonic(caption)) {
            Act([&] { m_session.Click(window.hwnd); });
            return true;
        }
    }
    return false;
}

bool Screen::Type(int id, const std::string& text) {
    const auto windows = m_session.Snapshot();
    const WindowState* edit = Find(windows, id);
    if (!Open() || !edit || edit->kind != WindowKind::Edit || !edit->visible || !edit->enabled) return false;
    Act([&] { m_session.SetEditText(edit->hwnd, text); });
    return true;
}

bool Screen::Choose(int id, const std::string& item) {
    const auto windows = m_session.Snapshot();
    const WindowState* combo = Find(windows, id);
    if (!Open() || !combo || combo->kind != WindowKind::ComboBox || !combo->visible) return false;
    const auto texts = TextsOf(*combo);
    // Items must match exactly; with duplicates the first index is used.
    const auto it = std::find(texts.begin(), texts.end(), item);
    if (it == texts.end()) return false;
    Act([&] { m_session.SelectComboItem(combo->hwnd, static_cast<int>(it - texts.begin())); });
    return true;
}

bool Screen::Select(int list, const std::vector<std::string>& items) {
    const auto windows = m_session.Snapshot();
    const WindowState* view = Find(windows, list);
    if (!Open() || !view || view->kind != WindowKind::ListView || !view->visible) return false;
    const auto texts = TextsOf(*view);
    std::vector<int> indexes;
    for (const std::string& wanted : items) {
        const auto it = std::find(texts.begin(), texts.end(), wanted);
        // Every wanted item must exist before anything is selected, otherwise nothing changes;
        // duplicates resolve to the first index.
        if (it == texts.end()) return false;
        indexes.push_back(static_cast<int>(it - texts.begin()));
    }
    Act([&] { m_session.SelectListItems(view->hwnd, indexes); });
    return true;
}

bool Screen::DoubleClick(int list, const std::string& item) {
    const auto windows = m_session.Snapshot();
    const WindowState* view = Find(windows, list);
    if (!Open() || !view || view->kind != WindowKind::ListView || !view->visible) return false;
    const auto texts = TextsOf(*view);
    const auto it = std::find(texts.begin(), texts.end(), item);
    if (it == texts.end()) return false;
    Act([&] { m_session.ActivateListItem(view->hwnd, static_cast<int>(it - texts.begin())); });
    return true;
}

// Starts from the deepest offered location whose parts begin the target's, chooses it, then
// double-clicks each remaining part. With "/", "/home" and "/home/me" offered, "/home/me/docs/x"
// chooses "/home/me" (depth 2), then opens "docs" and "x".
bool Screen::Navigate(const std::string& folder, int location, int list) {
    const std::vector<std::string> target = Components(folder);
    // The deepest offered ancestor of the target (or the target itself).
    std::string start;
    size_t depth = 0;
    bool found = false;
    for (const std::string& offered : Items(location)) {
        if (!IsLocalPath(offered)) continue;
        const auto parts = Components(offered);
        if (parts.size() > target.size() || !std::equal(parts.begin(), parts.end(), target.begin())) continue;
        // With equal depths the first offered location is kept.
        if (!found || parts.size() > depth) {
            start = offered;
            depth = parts.size();
            found = true;
        }
    }
    if (!found || !Choose(location, start)) return false;
    // Stops with false at the first part the list does not show.
    for (size_t i = depth; i < target.size(); ++i)
        if (!DoubleClick(list, target[i])) return false;
    return true;
}

// ---- The renderer ----

class Renderer final : public ui::Renderer {
public:
    bool RunModal(ui::ModalSession& session) override {
        Screen screen(session);
        Shown shown;
        // What was shown is recorded before the script runs, so the history holds the modal's
        // state on opening.
        shown.kind = session.Kind();
        shown.title = screen.Title();
        shown.labels = screen.Labels();
        Script script;
        // Scripts are used in queue order, one for each modal; a modal with none is still
        // recorded, with scripted left false.
        if (!m_scripts.empty()) {
            script = std::move(m_scripts.front());
            m_scripts.pop_front();
            shown.scripted = true;
        }
        m_history.push_back(shown);
        if (script) script(screen);
        // Whatever the script left open is dismissed as a user would.
        if (screen.Open() && session.Kind() == ui::ModalKind::MessageBox) screen.PressDefault();
        // Any modal still open is closed, so RunModal always returns with it dismissed.
        if (screen.Open()) screen.Close();
        return true;
    }

    // The screen size is fixed for every headless run.
    SIZE ScreenSize() const override { return SIZE{1280, 1024}; }
    const char* Name() const override { return "headless"; }

    // Filled by Session::Then and used up by RunModal.
    std::deque<Script> m_scripts;
    // Grows by one entry for each modal run.
    std::vector<Shown> m_history;
};

// The renderer is installed for the session's lifetime; the destructor removes it again.
Session::Session() : m_renderer(std::make_unique<Renderer>()) { ui::OverrideRenderer(m_renderer.get()); }

Session::~Session() { ui::OverrideRenderer(nullptr); }

void Session::Then(Script script) { m_renderer->m_scripts.push_back(std::move(script)); }

const std::vector<Shown>& Session::History() const { return m_renderer->m_history; }

// Nonzero after a test means some queued script never met a modal.
size_t Session::ScriptsLeft() const { return m_renderer->m_scripts.size(); }

}  // namespace win::headless
