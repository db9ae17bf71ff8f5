// control_widgets.h - the GTK widgets that stand for the model's controls,
// and how each takes the model's state.
#pragma once

#include <win/renderer.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace gtkui {

// The widgets of one control: `outer` is placed in the window's layout,
// `inner` is the one the user works (the same for most kinds).
struct ControlWidgets {
    GtkWidget* outer = nullptr;
    GtkWidget* inner = nullptr;
    GtkListStore* store = nullptr;  // list views: icon name and text of each item
};

// What a window shows as; Dialog and Other draw nothing (they are containers).
enum class ControlKind { None, Button, Label, Icon, Entry, Combo, List };

ControlKind KindOf(const win::ui::WindowState& state);

// New, unplaced and hidden widgets for a control of this kind.
ControlWidgets CreateWidgets(ControlKind kind);

// The parts of the model's state each kind shows. None of these is reported
// as the user's input: the caller blocks that while it calls them.
void ShowCaption(const ControlWidgets& widgets, ControlKind kind, const std::string& text, const RECT& rect);
void ShowEntryText(const ControlWidgets& widgets, const std::string& text);
void ShowComboItems(const ControlWidgets& widgets, const std::vector<std::string>& items);
void ShowListItems(const ControlWidgets& widgets, const std::vector<win::ui::ItemState>& items);
void ShowListSelection(const ControlWidgets& widgets, const std::vector<int>& selected, bool multiSelect);

// The indexes of the selected rows of a list, in order.
std::vector<int> SelectedRows(const ControlWidgets& widgets);

// Items of the model's list or combo box as shown: texts, and images for lists.
std::vector<std::string> ItemTexts(const std::vector<win::ui::ItemState>& items);
std::vector<int> SelectedIndexes(const std::vector<win::ui::ItemState>& items);
bool SameItems(const std::vector<win::ui::ItemState>& a, const std::vector<win::ui::ItemState>& b);

}  // namespace gtkui
