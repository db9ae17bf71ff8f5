// control_widgets.cpp - buttons, labels, icons, entries, drop-down lists and
// list views as GTK widgets.
#include "control_widgets.h"

#include "style.h"
#include "texts.h"

#include <algorithm>

namespace gtkui {
namespace {

using win::ui::ItemState;
using win::ui::WindowKind;
using win::ui::WindowState;

// Column numbers of a list view's store. Both columns hold strings, the icon name first and the
// item's text second, and kColumnCount is the count gtk_list_store_new takes.
enum ListColumn { kIconColumn, kTextColumn, kColumnCount };

// Masking a static's style with this keeps only its type bits, so KindOf can compare them with
// SS_ICON whatever other flags the style sets.
constexpr DWORD kStaticTypeMask = 0x1F;
// A line of a label in the dialogs' font takes about this many pixels: a
// label's rectangle holds as many lines as fit, the last one ellipsized.
constexpr int kLabelLineHeight = 16;

// A label anchored at its top-left corner and cut with an ellipsis at its end. Wrapping is
// switched on only by ShowCaption, when the rectangle holds more than one line.
GtkWidget* NewLabel() {
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);  // the rectangle bounds it, not the text
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    return label;
}

// The scrolled window is the widget that gets placed and sized, and the tree view inside it is the
// one the user works. The store is returned so ShowListItems can refill it directly.
ControlWidgets NewList() {
    ControlWidgets widgets;
    widgets.store = gtk_list_store_new(kColumnCount, G_TYPE_STRING, G_TYPE_STRING);
    GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(widgets.store));
    g_object_unref(widgets.store);  // the view holds it
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree), FALSE);
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(tree), FALSE);  // typing goes nowhere, as in the model

    GtkTreeViewColumn* column = gtk_tree_view_column_new();
    GtkCellRenderer* icon = gtk_cell_renderer_pixbuf_new();
    g_object_set(icon, "stock-size", GTK_ICON_SIZE_MENU, "ypad", 0, nullptr);
    // Every cell is forced to kListRowHeight with no vertical padding, so the rows lie at the
    // fixed pitch that list_metrics.h gives.
    gtk_cell_renderer_set_fixed_size(icon, -1, kListRowHeight);
    gtk_tree_view_column_pack_start(column, icon, FALSE);
    gtk_tree_view_column_add_attribute(column, icon, "icon-name", kIconColumn);
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    g_object_set(text, "ypad", 0, nullptr);
    gtk_cell_renderer_set_fixed_size(text, -1, kListRowHeight);
    gtk_tree_view_column_pack_start(column, text, TRUE);
    gtk_tree_view_column_add_attribute(column, text, "text", kTextColumn);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree), column);

    widgets.outer = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widgets.outer), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(widgets.outer), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(widgets.outer), tree);
    // The tree is shown here because later visibility changes are made on the outer widget only.
    gtk_widget_show(tree);
    widgets.inner = tree;
    return widgets;
}

}  // namespace

ControlKind KindOf(const WindowState& state) {
    switch (state.kind) {
        case WindowKind::Button:
            return ControlKind::Button;
        case WindowKind::Static:
            // A static whose masked style equals SS_ICON becomes an Icon, and every other static
            // becomes a Label.
            return (state.style & kStaticTypeMask) == SS_ICON ? ControlKind::Icon : ControlKind::Label;
        case WindowKind::Edit:
            return ControlKind::Entry;
        case WindowKind::ComboBox:
            return ControlKind::Combo;
        case WindowKind::ListView:
            return ControlKind::List;
        default:
            return ControlKind::None;
    }
}

// For every kind but List the placed widget is also the one the user works, so outer and inner are
// the same pointer; None leaves both null.
ControlWidgets CreateWidgets(ControlKind kind) {
    ControlWidgets widgets;
    switch (kind) {
        case ControlKind::Button:
            widgets.inner = gtk_button_new_with_mnemonic("");
            break;
        case ControlKind::Label:
            widgets.inner = NewLabel();
            break;
        case ControlKind::Icon:
            widgets.inner = gtk_image_new();
            break;
        case ControlKind::Entry:
            widgets.inner = gtk_entry_new();
            break;
        case ControlKind::Combo:
            widgets.inner = gtk_combo_box_text_new();
            break;
        case ControlKind::List:
            return NewList();
        case ControlKind::None:
            return widgets;
    }
    widgets.outer = widgets.inner;
    return widgets;
}

void ShowCaption(const ControlWidgets& widgets, ControlKind kind, const std::string& text, const RECT& rect) {
    switch (kind) {
        case ControlKind::Button:
            gtk_button_set_label(GTK_BUTTON(widgets.inner), MnemonicCaption(text).c_str());
            gtk_button_set_use_underline(GTK_BUTTON(widgets.inner), TRUE);
            break;
        case ControlKind::Label: {
            // The label gets as many lines as the height holds, at least one. A height of 40
            // pixels gives 40 / 16 = 2 lines with wrapping on, while 10 pixels gives 0, raised to
            // 1: one unwrapped line, ellipsized at its end.
            const int lines = std::max(1, static_cast<int>(rect.bottom - rect.top) / kLabelLineHeight);
            gtk_label_set_line_wrap(GTK_LABEL(widgets.inner), lines > 1);
            gtk_label_set_lines(GTK_LABEL(widgets.inner), lines);
            gtk_label_set_text(GTK_LABEL(widgets.inner), PlainCaption(text).c_str());
            break;
        }
        case ControlKind::Icon: {
            // The icon takes the smaller side of the rectangle, at least 16 pixels: 32 by 40 gives
            // 32, and 10 by 10 gives 16. The pixel size set below takes precedence over the named
            // icon size.
            const int size = std::max(16, static_cast<int>(std::min(rect.right - rect.left, rect.bottom - rect.top)));
            gtk_image_set_from_icon_name(GTK_IMAGE(widgets.inner), DialogIconName(text), GTK_ICON_SIZE_DIALOG);
            gtk_image_set_pixel_size(GTK_IMAGE(widgets.inner), size);
            break;
        }
        default:
            break;
    }
}

void ShowEntryText(const ControlWidgets& widgets, const std::string& text) {
    const std::string shown = Displayable(text);
    if (shown != gtk_entry_get_text(GTK_ENTRY(widgets.inner)))
        gtk_entry_set_text(GTK_ENTRY(widgets.inner), shown.c_str());
}

void ShowComboItems(const ControlWidgets& widgets, const std::vector<std::string>& items) {
    GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(widgets.inner);
    // Removing all items leaves none active, so the caller sets the active item again after each
    // refill.
    gtk_combo_box_text_remove_all(combo);
    for (const std::string& item : items) gtk_combo_box_text_append_text(combo, Displayable(item).c_str());
}

void ShowListItems(const ControlWidgets& widgets, const std::vector<ItemState>& items) {
    // Clearing the store drops the selection too, and UpdateControl applies it again after every
    // refill. Rows are appended at the end, so row n shows items[n].
    gtk_list_store_clear(widgets.store);
    for (const ItemState& item : items) {
        const std::string text = Displayable(item.text);
        gtk_list_store_insert_with_values(widgets.store, nullptr, -1, kIconColumn, ItemIconName(item.image),
                                          kTextColumn, text.c_str(), -1);
    }
}

void ShowListSelection(const ControlWidgets& widgets, const std::vector<int>& selected, bool multiSelect) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(widgets.inner));
    const GtkSelectionMode mode = multiSelect ? GTK_SELECTION_MULTIPLE : GTK_SELECTION_SINGLE;
    // In single mode each select_path replaces the row selected before, so if several rows are
    // given, only the last stays selected.
    if (gtk_tree_selection_get_mode(selection) != mode) gtk_tree_selection_set_mode(selection, mode);
    gtk_tree_selection_unselect_all(selection);
    for (int row : selected) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
    }
    // The view scrolls just far enough to bring the first selected row into sight; an empty
    // selection leaves the scroll position alone.
    if (!selected.empty()) {
        GtkTreePath* first = gtk_tree_path_new_from_indices(selected.front(), -1);
        gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(widgets.inner), first, nullptr, FALSE, 0, 0);
        gtk_tree_path_free(first);
    }
}

// Takes the top-level index of each selected path and sorts them ascending, so the result compares
// equal to SelectedIndexes for the same rows. The paths are freed together with GTK's list.
std::vector<int> SelectedRows(const ControlWidgets& widgets) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(widgets.inner));
    GList* paths = gtk_tree_selection_get_selected_rows(selection, nullptr);
    std::vector<int> rows;
    for (GList* node = paths; node; node = node->next) {
        const gint* indices = gtk_tree_path_get_indices(static_cast<GtkTreePath*>(node->data));
        if (indices) rows.push_back(indices[0]);
    }
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<std::string> ItemTexts(const std::vector<ItemState>& items) {
    std::vector<std::string> texts;
    for (const ItemState& item : items) texts.push_back(item.text);
    return texts;
}

// Gives the positions of the items flagged selected, in ascending order: items a, b (selected), c
// (selected) give {1, 2}.
std::vector<int> SelectedIndexes(const std::vector<ItemState>& items) {
    std::vector<int> selected;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].selected) selected.push_back(static_cast<int>(i));
    return selected;
}

// Lists of different lengths differ. Otherwise items are compared position by position on text and
// image only, so a change of selection alone does not refill the store.
bool SameItems(const std::vector<ItemState>& a, const std::vector<ItemState>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ItemState& x, const ItemState& y) { return x.text == y.text && x.image == y.image; });
}

}  // namespace gtkui
