// modal_view.cpp - the model's window tree as a GTK window: controls placed
// at their rectangles, updates from snapshots, the user's actions reported.
#include "modal_view.h"

#include "control_widgets.h"
#include "style.h"
#include "texts.h"

#include <set>

namespace gtkui {

using win::ui::ModalKind;
using win::ui::WindowState;

// One model control as it is shown. Signal handlers get its address as their data and reach the
// view through `view`, so a Control must keep its address while its widgets can emit.
struct ModalView::Control {
    ModalView* view = nullptr;
    HWND hwnd = nullptr;
    ControlKind kind = ControlKind::None;
    ControlWidgets widgets;
    WindowState shown;           // the state last shown
    std::vector<int> selection;  // list view: the rows last shown or reported
    int comboActive = -1;        // combo box: the item last shown or reported
    std::string entryText;       // edit: the text last shown or reported
    uint64_t lastInput = 0;      // the sequence number of the user's last action on it
    // Set by the first UpdateControl, which puts the widget in the layout; until then every
    // property counts as changed.
    bool placed = false;
};

namespace {

int Width(const RECT& rect) { return static_cast<int>(rect.right - rect.left); }
int Height(const RECT& rect) { return static_cast<int>(rect.bottom - rect.top); }
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool IsEnter(guint key) { return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter; }

// A push button of the model, not the toggle inside a drop-down list.
bool IsPushButton(GtkWidget* widget) {
    // The ancestor test keeps out the button GTK builds inside a combo box, so Enter on that
    // button stays GTK's.
    return widget && GTK_IS_BUTTON(widget) && !gtk_widget_get_ancestor(widget, GTK_TYPE_COMBO_BOX);
}

}  // namespace

// The owner is blocked before this view's window exists and stays blocked until this view's
// destructor unblocks it.
ModalView::ModalView(ModalKind kind, std::shared_ptr<InputChannel> input, ModalView* owner)
    : m_kind(kind), m_input(std::move(input)), m_owner(owner) {
    InstallStyle();
    // Each chain of modals has its window group: a box's grab holds only its own dialog,
    // never a modal another thread shows at the same time.
    m_group = owner ? GTK_WINDOW_GROUP(g_object_ref(owner->m_group)) : gtk_window_group_new();
    if (owner) owner->Block(true);
    CreateWindow();
}

ModalView::~ModalView() {
    // A pending rebuild is cancelled first, so the idle callback never runs on a view that is
    // gone.
    if (m_rebuildSource) g_source_remove(m_rebuildSource);
    DestroyWindow();
    if (m_owner) {
        m_owner->Block(false);
        // As when a modal ends anywhere: the window it was over becomes the active one again.
        if (m_owner->m_window) gtk_window_present(GTK_WINDOW(m_owner->m_window));
    }
    g_object_unref(m_group);
    gdk_display_flush(gdk_display_get_default());  // off the screen before the modal returns
}

// Runs when the view is made and again from Rebuild after the window was lost. The window gets no
// controls here; Apply puts them in.
void ModalView::CreateWindow() {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_style_context_add_class(gtk_widget_get_style_context(m_window), kWindowStyleClass);
    gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_group_add_window(m_group, GTK_WINDOW(m_window));
    if (m_owner && m_owner->m_window) {
        // Above its owner, which takes no input meanwhile (its group's grab).
        gtk_window_set_transient_for(GTK_WINDOW(m_window), GTK_WINDOW(m_owner->m_window));
        gtk_window_set_modal(GTK_WINDOW(m_window), TRUE);
    }
    m_fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(m_window), m_fixed);
    // The window's handlers get this view as their data; the destructor destroys the window before
    // the view goes away.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(&ModalView::OnDelete), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(&ModalView::OnKey), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(&ModalView::OnDestroyed), this);
    // A zero rectangle makes the next ApplyTop move and size the new window, and an empty chain
    // makes ApplyFocusChain set the tab order again.
    m_rect = RECT{};
    m_focusChain.clear();
}

// m_destroying tells OnDestroyed that this destroy is the view's own and not a lost window.
void ModalView::DestroyWindow() {
    m_updating = true;  // nothing the teardown makes GTK emit is the user's
    m_destroying = true;
    if (m_window) gtk_widget_destroy(m_window);
    m_window = nullptr;
    m_fixed = nullptr;
    m_controls.clear();
    m_destroying = false;
    m_updating = false;
}

// The first snapshot is applied before the window shows, so the window appears complete. The
// answer is whether GTK made the window visible.
bool ModalView::Show(const std::vector<WindowState>& windows) {
    if (windows.empty() || !m_window) return false;
    Apply(windows, 0);
    gtk_widget_show(m_fixed);
    gtk_widget_show(m_window);
    if (m_kind == ModalKind::MessageBox) FocusDefaultButton();
    gtk_window_present(GTK_WINDOW(m_window));
    gdk_display_flush(gdk_display_get_default());
    return gtk_widget_get_visible(m_window);
}

void ModalView::Update(const std::vector<WindowState>& windows, uint64_t acknowledged) {
    // Snapshots that arrive while the window is lost are skipped; Rebuild later shows the windows
    // last applied.
    if (!windows.empty() && m_window && !m_lost) Apply(windows, acknowledged);
}

// windows[0] is the top-level window and the rest are controls in the model's order, which
// ApplyFocusChain uses as the tab order. m_updating stays set throughout, so nothing GTK emits
// meanwhile counts as the user's.
void ModalView::Apply(const std::vector<WindowState>& windows, uint64_t acknowledged) {
    // Kept so Rebuild can show the same windows after the window was lost.
    m_shownWindows = windows;
    m_updating = true;
    ApplyTop(windows.front());
    std::set<HWND> present;
    for (size_t i = 1; i < windows.size(); ++i) {
        const WindowState& state = windows[i];
        // A window of no drawn kind gets no widget and stays out of `present`, so a control that
        // turned into such a window is destroyed below.
        if (KindOf(state) == ControlKind::None) continue;
        present.insert(state.hwnd);
        UpdateControl(ControlFor(state), state, acknowledged);
    }
    for (auto it = m_controls.begin(); it != m_controls.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        // Destroying the outer widget takes the inner one with it, such as a list's tree view
        // inside its scrolled window.
        gtk_widget_destroy(it->second->widgets.outer);
        it = m_controls.erase(it);
    }
    ApplyFocusChain(windows);
    m_updating = false;
}

// The title, position and size are each changed only when they differ from what was last set.
void ModalView::ApplyTop(const WindowState& top) {
    const std::string title = Displayable(top.text);
    const char* shownTitle = gtk_window_get_title(GTK_WINDOW(m_window));
    if (!shownTitle || title != shownTitle) gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
    if (SameRect(top.rect, m_rect)) return;
    if (top.rect.left != m_rect.left || top.rect.top != m_rect.top)
        gtk_window_move(GTK_WINDOW(m_window), static_cast<int>(top.rect.left), static_cast<int>(top.rect.top));
    if (Width(top.rect) != Width(m_rect) || Height(top.rect) != Height(m_rect)) {
        gtk_widget_set_size_request(m_fixed, Width(top.rect), Height(top.rect));
        gtk_window_resize(GTK_WINDOW(m_window), Width(top.rect), Height(top.rect));
    }
    m_rect = top.rect;
}

// An existing control of the same kind is reused. One whose kind changed is destroyed and made
// anew, so its widgets and signals match its new kind.
ModalView::Control& ModalView::ControlFor(const WindowState& state) {
    const ControlKind kind = KindOf(state);
    auto found = m_controls.find(state.hwnd);
    if (found != m_controls.end() && found->second->kind == kind) return *found->second;
    if (found != m_controls.end()) {  // a static that became an icon, say: made anew
        gtk_widget_destroy(found->second->widgets.outer);
        m_controls.erase(found);
    }
    auto control = std::make_unique<Control>();
    control->view = this;
    control->hwnd = state.hwnd;
    control->kind = kind;
    control->widgets = CreateWidgets(kind);
    GtkWidget* inner = control->widgets.inner;
    switch (kind) {
        case ControlKind::Button:
            // Each handler gets the Control's address. It stays valid because the unique_ptr moved
            // into the map keeps the object in place.
            g_signal_connect(inner, "clicked", G_CALLBACK(&ModalView::OnClicked), control.get());
            break;
        case ControlKind::Entry:
            g_signal_connect(inner, "changed", G_CALLBACK(&ModalView::OnEditChanged), control.get());
            break;
        case ControlKind::Combo:
            g_signal_connect(inner, "changed", G_CALLBACK(&ModalView::OnComboChanged), control.get());
            break;
        case ControlKind::List:
            g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(inner)), "changed",
                             G_CALLBACK(&ModalView::OnSelectionChanged), control.get());
            g_signal_connect(inner, "row-activated", G_CALLBACK(&ModalView::OnRowActivated), control.get());
            break;
        default:
            break;
    }
    return *m_controls.emplace(state.hwnd, std::move(control)).first->second;
}

void ModalView::UpdateControl(Control& control, const WindowState& state, uint64_t acknowledged) {
    const ControlWidgets& widgets = control.widgets;
    const bool fresh = !control.placed;
    const WindowState& was = control.shown;
    if (fresh) {
        gtk_fixed_put(GTK_FIXED(m_fixed), widgets.outer, static_cast<int>(state.rect.left),
                      static_cast<int>(state.rect.top));
        control.placed = true;
    } else if (state.rect.left != was.rect.left || state.rect.top != was.rect.top) {
        gtk_fixed_move(GTK_FIXED(m_fixed), widgets.outer, static_cast<int>(state.rect.left),
                       static_cast<int>(state.rect.top));
    }
    if (fresh || Width(state.rect) != Width(was.rect) || Height(state.rect) != Height(was.rect))
        gtk_widget_set_size_request(widgets.outer, Width(state.rect), Height(state.rect));
    if (fresh || state.font.face != was.font.face || state.font.pixelHeight != was.font.pixelHeight)
        ApplyFont(widgets.outer, state.font);
    if (fresh || state.enabled != was.enabled) gtk_widget_set_sensitive(widgets.outer, state.enabled);

    // The user's own value stays while the model has not yet seen the user's last action on it.
    const bool userAhead = control.lastInput > acknowledged;
    switch (control.kind) {
        case ControlKind::Button:
        case ControlKind::Label:
        case ControlKind::Icon:
            if (fresh || state.text != was.text || !SameRect(state.rect, was.rect))
                ShowCaption(widgets, control.kind, state.text, state.rect);
            // The window's default widget is set only when the flag first appears, not on every
            // snapshot that repeats it.
            if (control.kind == ControlKind::Button && state.defaultButton && (fresh || !was.defaultButton)) {
                gtk_widget_set_can_default(widgets.inner, TRUE);
                gtk_window_set_default(GTK_WINDOW(m_window), widgets.inner);
            }
            break;
        case ControlKind::Entry:
            gtk_editable_set_editable(GTK_EDITABLE(widgets.inner), !(state.style & ES_READONLY));
            if (!userAhead) {
                ShowEntryText(widgets, state.text);
                // The text is read back from the entry, so OnEditChanged can tell the user's later
                // edits apart from it.
                control.entryText = gtk_entry_get_text(GTK_ENTRY(widgets.inner));
            }
            break;
        case ControlKind::Combo: {
            const bool itemsChanged = fresh || ItemTexts(state.items) != ItemTexts(was.items);
            if (itemsChanged) ShowComboItems(widgets, ItemTexts(state.items));
            // A refill leaves no item active, so the model's selection is applied then even while
            // the user is ahead.
            if (itemsChanged || !userAhead) {
                gtk_combo_box_set_active(GTK_COMBO_BOX(widgets.inner), state.comboSelection);
                // Recorded so OnComboChanged does not report the model's own choice back to it.
                control.comboActive = state.comboSelection;
            }
            break;
        }
        case ControlKind::List: {
            const bool itemsChanged = fresh || !SameItems(state.items, was.items);
            if (itemsChanged) ShowListItems(widgets, state.items);
            const std::vector<int> selected = SelectedIndexes(state.items);
            // The selection is rewritten after every refill, because clearing dropped it.
            // Otherwise it is rewritten only when the model's selection or mode differs and the
            // user is not ahead.
            if (itemsChanged ||
                (!userAhead && (selected != control.selection || state.multiSelect != was.multiSelect))) {
                ShowListSelection(widgets, selected, state.multiSelect);
                control.selection = selected;
            }
            break;
        }
        case ControlKind::None:
            break;
    }
    if (fresh || state.visible != was.visible) gtk_widget_set_visible(widgets.outer, state.visible);
    control.shown = state;
}

void ModalView::ApplyFocusChain(const std::vector<WindowState>& windows) {
    // Tab follows the model's tab order through the controls that are tab stops.
    std::vector<GtkWidget*> chain;
    // The order follows the snapshot, and only controls that have widgets and the WS_TABSTOP style
    // join the chain.
    for (const WindowState& state : windows) {
        const auto found = m_controls.find(state.hwnd);
        if (found != m_controls.end() && (state.style & WS_TABSTOP)) chain.push_back(found->second->widgets.outer);
    }
    if (chain == m_focusChain) return;
    m_focusChain = chain;
    GList* list = nullptr;
    // Prepending in reverse builds the GList in forward order without walking the list for each
    // append.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) list = g_list_prepend(list, *it);
    // GTK 3 has no other way to give a fixed layout an order of its own.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(m_fixed), list);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(list);
}

// The first visible default button found takes focus; if there is none, focus stays where GTK put
// it.
void ModalView::FocusDefaultButton() {
    for (const auto& [hwnd, control] : m_controls) {
        if (control->kind == ControlKind::Button && control->shown.defaultButton && control->shown.visible) {
            gtk_widget_grab_focus(control->widgets.inner);
            return;
        }
    }
}

// Works as a count: each view made over this one adds one and takes it back when it goes, so this
// view stays blocked while any box is over it.
void ModalView::Block(bool blocked) { m_blocked += blocked ? 1 : -1; }

// The sequence is stored on the control so UpdateControl keeps the user's value until the model
// acknowledges it. Window-wide actions pass no control.
void ModalView::Report(Control* control, UserInput input) {
    const uint64_t sequence = m_input->Push(std::move(input));
    if (control) control->lastInput = sequence;
}

void ModalView::OnDestroyed(GtkWidget*, gpointer data) {
    auto* view = static_cast<ModalView*>(data);
    if (view->m_destroying) return;
    // Another client took the window away. Its widgets go with it; nothing they
    // emit on the way is the user's. To the model it is a close; while the
    // model keeps the modal open, the window is built again.
    view->m_lost = true;
    view->m_updating = true;
    // The pointers are cleared because the widgets are already gone, and Update skips snapshots
    // while m_lost is set.
    view->m_window = nullptr;
    view->m_fixed = nullptr;
    if (view->TakesInputWhenShown()) view->Report(nullptr, UserInput(UserInput::Type::Close));
    // The rebuild waits for an idle moment, after this destroy has finished. Its source id lets
    // the destructor cancel it.
    view->m_rebuildSource = g_idle_add(&ModalView::Rebuild, view);
}

// The old controls are dropped without destroying their widgets, a new window is made, and the
// windows last applied are shown in it. Returning G_SOURCE_REMOVE makes the callback run only
// once.
gboolean ModalView::Rebuild(gpointer data) {
    auto* view = static_cast<ModalView*>(data);
    view->m_rebuildSource = 0;
    view->m_controls.clear();  // their widgets went with the window
    view->m_lost = false;
    view->m_updating = false;
    view->CreateWindow();
    view->Show(view->m_shownWindows);
    return G_SOURCE_REMOVE;
}

gboolean ModalView::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* view = static_cast<ModalView*>(data);
    if (view->TakesInput()) view->Report(nullptr, UserInput(UserInput::Type::Close));
    return TRUE;  // the model decides whether it closes
}

// Returning TRUE swallows the key and FALSE leaves it to GTK; every key is swallowed while the
// view takes no input.
gboolean ModalView::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* view = static_cast<ModalView*>(data);
    if (!view->TakesInput()) return TRUE;
    if (event->keyval == GDK_KEY_Escape) {
        view->Report(nullptr, UserInput(UserInput::Type::Close));
        return TRUE;
    }
    if (!IsEnter(event->keyval)) return FALSE;
    // Enter presses a focused button and opens a list's item, as GTK does;
    // anywhere else it is the model's default action.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(view->m_window));
    // A focused button or list gets Enter from GTK and reports it through its clicked or
    // row-activated handler.
    if (IsPushButton(focus) || (focus && GTK_IS_TREE_VIEW(focus))) return FALSE;
    view->Report(nullptr, UserInput(UserInput::Type::PressDefault));
    return TRUE;
}

void ModalView::OnClicked(GtkButton*, gpointer data) {
    auto* control = static_cast<Control*>(data);
    if (!control->view->TakesInput()) return;
    UserInput input{UserInput::Type::Click, control->hwnd};
    control->view->Report(control, std::move(input));
}

void ModalView::OnEditChanged(GtkEditable* editable, gpointer data) {
    auto* control = static_cast<Control*>(data);
    if (!control->view->TakesInput()) return;
    const std::string text = gtk_entry_get_text(GTK_ENTRY(editable));
    // Equal text is not reported again, so text the model set and read back into entryText causes
    // no action.
    if (text == control->entryText) return;
    control->entryText = text;
    UserInput input{UserInput::Type::EditText, control->hwnd};
    input.text = text;
    control->view->Report(control, std::move(input));
}

void ModalView::OnComboChanged(GtkComboBox* combo, gpointer data) {
    auto* control = static_cast<Control*>(data);
    const int active = gtk_combo_box_get_active(combo);
    // No active item (-1, as after a refill) is not reported, and neither is the item already
    // shown or reported.
    if (!control->view->TakesInput() || active < 0 || active == control->comboActive) return;
    control->comboActive = active;
    UserInput input{UserInput::Type::SelectCombo, control->hwnd};
    input.index = active;
    control->view->Report(control, std::move(input));
}

void ModalView::OnSelectionChanged(GtkTreeSelection*, gpointer data) {
    auto* control = static_cast<Control*>(data);
    if (!control->view->TakesInput()) return;
    std::vector<int> rows = SelectedRows(control->widgets);
    // The sorted rows are compared with the selection last shown or reported, so repeated signals
    // for the same rows make only one action.
    if (rows == control->selection) return;
    control->selection = rows;
    UserInput input{UserInput::Type::SelectItems, control->hwnd};
    input.items = std::move(rows);
    control->view->Report(control, std::move(input));
}

void ModalView::OnRowActivated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer data) {
    auto* control = static_cast<Control*>(data);
    const gint* indices = gtk_tree_path_get_indices(path);
    if (!control->view->TakesInput() || !indices) return;
    UserInput input{UserInput::Type::ActivateItem, control->hwnd};
    input.index = indices[0];
    control->view->Report(control, std::move(input));
}

}  // namespace gtkui
