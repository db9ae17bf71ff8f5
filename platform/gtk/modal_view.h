// modal_view.h - one modal window tree of the model as a GTK window, on the
// toolkit's thread only.
//
// The top window becomes a GtkWindow holding a GtkFixed; every visible
// control is placed in it at the model's rectangle, so the model's own
// layout (and any rearrangement) is what the user sees. What the user does
// goes to the modal's thread through the input channel; the view's own
// updates of its widgets are never reported.
#pragma once

#include "input_channel.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <vector>

namespace gtkui {

class ModalView {
public:
    // owner: the view this one opened over (a box over its dialog), or null.
    ModalView(win::ui::ModalKind kind, std::shared_ptr<InputChannel> input, ModalView* owner);
    ~ModalView();
    ModalView(const ModalView&) = delete;
    ModalView& operator=(const ModalView&) = delete;

    // Builds the window from the model's first snapshot and shows it.
    bool Show(const std::vector<win::ui::WindowState>& windows);

    // Brings the window up to date. A value the user changed after action
    // number `acknowledged` stays as the user left it: the model has not
    // seen that action yet, and a later snapshot will include it.
    void Update(const std::vector<win::ui::WindowState>& windows, uint64_t acknowledged);

private:
    struct Control;

    void CreateWindow();
    void DestroyWindow();
    void Apply(const std::vector<win::ui::WindowState>& windows, uint64_t acknowledged);
    void ApplyTop(const win::ui::WindowState& top);
    void ApplyFocusChain(const std::vector<win::ui::WindowState>& windows);
    void FocusDefaultButton();
    Control& ControlFor(const win::ui::WindowState& state);
    void UpdateControl(Control& control, const win::ui::WindowState& state, uint64_t acknowledged);
    void Block(bool blocked);
    bool TakesInput() const { return !m_updating && TakesInputWhenShown(); }
    bool TakesInputWhenShown() const { return m_blocked == 0; }
    void Report(Control* control, UserInput input);

    static void OnDestroyed(GtkWidget*, gpointer view);
    static gboolean Rebuild(gpointer view);
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer view);
    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer view);
    static void OnClicked(GtkButton*, gpointer control);
    static void OnEditChanged(GtkEditable*, gpointer control);
    static void OnComboChanged(GtkComboBox*, gpointer control);
    static void OnSelectionChanged(GtkTreeSelection*, gpointer control);
    static void OnRowActivated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer control);

    win::ui::ModalKind m_kind;
    std::shared_ptr<InputChannel> m_input;
    ModalView* m_owner;
    GtkWindowGroup* m_group = nullptr;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_fixed = nullptr;
    RECT m_rect{};
    std::map<HWND, std::unique_ptr<Control>> m_controls;
    std::vector<GtkWidget*> m_focusChain;
    std::vector<win::ui::WindowState> m_shownWindows;  // as last applied
    bool m_updating = false;
    bool m_destroying = false;  // the view takes its own window down
    bool m_lost = false;        // another client destroyed the window; built again when idle
    guint m_rebuildSource = 0;
    int m_blocked = 0;  // views opened over this one and still open
};

}  // namespace gtkui
