// headless.h - a renderer without a screen, for tests: each modal the
// window model shows runs the next script the test queued, which reads what
// is shown and acts on it as a user would (select, navigate, type, press).
//
//   win::headless::Session ui;            // every dialog and box goes here now
//   ui.Then([](win::headless::Screen& s) {
//       s.Select({"a.txt", "b.txt"});
//       s.Press(IDOK);
//   });
//   ... call the code that shows the dialog ...
//
// A modal with no script left: a message box has its default button pressed,
// any other dialog is closed (cancelled). A script that returns while its
// modal is still open has it closed the same way, so a test never hangs on a
// dialog. Message boxes opened from a script's action (a refused folder) run
// the next script, nested.
#pragma once

#include <win/renderer.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace win::headless {

// What one modal shows, and the user's hands on it.
class Screen {
public:
    explicit Screen(ui::ModalSession& session) : m_session(session) {}

    ui::ModalKind Kind() const { return m_session.Kind(); }
    bool Open() const { return !m_session.Ended(); }
    std::string Title() const;
    // The windows as shown, top first.
    std::vector<ui::WindowState> Windows() const { return m_session.Snapshot(); }
    // By control identifier (the first in tab order; null/false/empty when none).
    bool Has(int id) const;
    bool Visible(int id) const;
    std::string Text(int id) const;
    RECT Rect(int id) const;
    std::vector<std::string> Items(int id) const;
    std::vector<std::string> SelectedItems(int id) const;
    // Texts of every visible static control, in order (a box's message).
    std::vector<std::string> Labels() const;

    // ---- Acting (false when the control or item is not there) ----
    bool Press(int id);                                            // click a button
    bool PressCaption(const std::string& caption);                 // click a button by its caption ("&" ignored)
    bool Type(int id, const std::string& text);                    // replace an edit's text
    bool Choose(int id, const std::string& item);                  // pick a combo box item
    bool Select(int list, const std::vector<std::string>& items);  // exactly these items selected
    bool DoubleClick(int list, const std::string& item);           // activate an item (opens a folder)
    void PressDefault() {
        Act([&] { m_session.PressDefault(); });
    }
    void Close() {
        Act([&] { m_session.Close(); });
    }
    // Goes to a folder the way a user does: picks the deepest of its
    // ancestors offered in the location list (combo box `location`), then
    // opens each further folder in `list`. False when a step is not offered.
    bool Navigate(const std::string& folder, int location, int list);

private:
    const ui::WindowState* Find(const std::vector<ui::WindowState>& windows, int id) const;
    void Act(const std::function<void()>& action);

    ui::ModalSession& m_session;
};

using Script = std::function<void(Screen&)>;

// What was shown: one record per modal, in the order they opened.
struct Shown {
    ui::ModalKind kind = ui::ModalKind::Dialog;
    std::string title;
    std::vector<std::string> labels;  // the static texts when it opened
    bool scripted = false;            // a script ran on it
};

class Renderer;

// While alive, the headless renderer shows every modal of the process.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Then(Script script);
    const std::vector<Shown>& History() const;
    size_t ScriptsLeft() const;

private:
    std::unique_ptr<Renderer> m_renderer;
};

}  // namespace win::headless
