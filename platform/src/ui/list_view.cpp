// list_view.cpp - the list view control: items with a display text, an
// image, a state and a value, in display order. Selection changes are told to
// the parent with LVN_ITEMCHANGED; the parent decides what activation means.
#include "base/queue.h"
#include "controls.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace ui {
namespace {

using base::FindWindowRecord;
using base::KernelLock;
using base::Lock;
using base::NoteWindowChange;
using base::WindowItem;
using base::WindowRecord;

// Runs action with the kernel lock held and the list's record found; when hwnd names no known
// window it answers none and action is not called. The item handlers below read or change items
// only inside such a call.
template <class Action>
LRESULT OnList(HWND hwnd, LRESULT none, Action action) {
    Lock lock(KernelLock());
    WindowRecord* list = FindWindowRecord(lock, hwnd);
    if (!list) return none;
    return action(lock, *list);
}

// The sign is checked before the cast, so a negative index cannot wrap to a huge unsigned value
// and pass the size test.
bool ValidIndex(const WindowRecord& list, int index) {
    return index >= 0 && static_cast<size_t>(index) < list.items.size();
}

// Copies text into an item's buffer, cut to its size; answers the length copied.
int CopyText(const std::string& text, LVITEMA& item) {
    // A null buffer or a size of zero or less gets nothing written, not even a terminator.
    if (!item.pszText || item.cchTextMax <= 0) return 0;
    // One place is kept for the terminator: with text "hello" and cchTextMax 4, the three
    // characters "hel" are copied and 3 is answered.
    const size_t length = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
    text.copy(item.pszText, length);
    item.pszText[length] = '\0';
    return static_cast<int>(length);
}

// Copies only the fields whose LVIF_ bits are in mask; the other fields of to keep their values.
void ApplyItem(const LVITEMA& from, WindowItem& to) {
    if (from.mask & LVIF_TEXT) to.text = from.pszText ? from.pszText : "";
    if (from.mask & LVIF_IMAGE) to.image = from.iImage;
    if (from.mask & LVIF_PARAM) to.param = from.lParam;
    // Only the bits in stateMask are replaced: a stored state 0b011 with stateMask 0b001 and state
    // 0 becomes 0b010.
    if (from.mask & LVIF_STATE) to.state = (to.state & ~from.stateMask) | (from.state & from.stateMask);
}

LRESULT InsertItem(HWND hwnd, const LVITEMA* item) {
    if (!item) return -1;
    return OnList(hwnd, -1, [&](const Lock& lock, WindowRecord& list) -> LRESULT {
        WindowItem added;
        ApplyItem(*item, added);
        // A negative iItem inserts at the front, and one past the end appends: with 3 items, iItem
        // 10 gives position 3, which is also the answer.
        const size_t at = std::clamp<size_t>(static_cast<size_t>(std::max(item->iItem, 0)), 0, list.items.size());
        list.items.insert(list.items.begin() + static_cast<ptrdiff_t>(at), added);
        NoteWindowChange(lock);
        return static_cast<LRESULT>(at);
    });
}

LRESULT GetItem(HWND hwnd, LVITEMA* item) {
    if (!item) return FALSE;
    return OnList(hwnd, FALSE, [&](const Lock&, WindowRecord& list) -> LRESULT {
        if (!ValidIndex(list, item->iItem)) return FALSE;
        const WindowItem& stored = list.items[static_cast<size_t>(item->iItem)];
        // Sub-items hold no text here, so any iSubItem other than 0 reads as an empty string.
        if (item->mask & LVIF_TEXT) CopyText(item->iSubItem == 0 ? stored.text : std::string(), *item);
        if (item->mask & LVIF_IMAGE) item->iImage = stored.image;
        if (item->mask & LVIF_PARAM) item->lParam = stored.param;
        // Only the bits the caller asked for in stateMask are reported; the rest read as zero.
        if (item->mask & LVIF_STATE) item->state = stored.state & item->stateMask;
        return TRUE;
    });
}

LRESULT SetItem(HWND hwnd, const LVITEMA* item) {
    if (!item) return FALSE;
    return OnList(hwnd, FALSE, [&](const Lock& lock, WindowRecord& list) -> LRESULT {
        // Sub-items cannot be set; the call fails without touching the item.
        if (!ValidIndex(list, item->iItem) || item->iSubItem != 0) return FALSE;
        ApplyItem(*item, list.items[static_cast<size_t>(item->iItem)]);
        NoteWindowChange(lock);
        return TRUE;
    });
}

LRESULT GetItemText(HWND hwnd, int index, LVITEMA* item) {
    if (!item) return 0;
    return OnList(hwnd, 0, [&](const Lock&, WindowRecord& list) -> LRESULT {
        // An unknown index or a sub-item still writes an empty string into a usable buffer and
        // answers 0.
        if (!ValidIndex(list, index) || item->iSubItem != 0) return CopyText(std::string(), *item);
        return CopyText(list.items[static_cast<size_t>(index)].text, *item);
    });
}

LRESULT GetNextItem(HWND hwnd, int start, LPARAM flags) {
    return OnList(hwnd, -1, [&](const Lock&, WindowRecord& list) -> LRESULT {
        // The search starts after start, so -1 begins at item 0. Only LVNI_SELECTED is looked at:
        // without it the next item of any state is answered, so start 2 in a list of 5 items gives
        // 3.
        for (size_t i = static_cast<size_t>(std::max(start + 1, 0)); i < list.items.size(); ++i)
            if (!(flags & LVNI_SELECTED) || (list.items[i].state & LVIS_SELECTED)) return static_cast<LRESULT>(i);
        return -1;
    });
}

LRESULT DeleteItem(HWND hwnd, int index) {
    return OnList(hwnd, FALSE, [&](const Lock& lock, WindowRecord& list) -> LRESULT {
        if (!ValidIndex(list, index)) return FALSE;
        list.items.erase(list.items.begin() + index);
        NoteWindowChange(lock);
        return TRUE;
    });
}

// One item's state before and after a change, with its value, kept so the notice can be sent after
// the lock is released.
struct StateChange {
    int index;
    UINT oldState;
    UINT newState;
    LPARAM param;
};

// Sets the state bits of one item (or of all for -1); answers what changed.
std::optional<std::vector<StateChange>> ChangeStates(HWND hwnd, int index, const LVITEMA& item) {
    Lock lock(KernelLock());
    WindowRecord* list = FindWindowRecord(lock, hwnd);
    // An index of -1 means every item and is accepted even for an empty list, which then answers
    // an empty set of changes.
    if (!list || (index != -1 && !ValidIndex(*list, index))) return std::nullopt;
    std::vector<StateChange> changes;
    const size_t first = index == -1 ? 0 : static_cast<size_t>(index);
    const size_t last = index == -1 ? list->items.size() : first + 1;
    for (size_t i = first; i < last; ++i) {
        WindowItem& stored = list->items[i];
        const UINT newState = (stored.state & ~item.stateMask) | (item.state & item.stateMask);
        // Items whose bits already match are skipped, so setting a state an item already has sends
        // no notice for it.
        if (newState == stored.state) continue;
        changes.push_back({static_cast<int>(i), stored.state, newState, stored.param});
        stored.state = newState;
    }
    // The window change is noted only when some item's state really changed.
    if (!changes.empty()) NoteWindowChange(lock);
    return changes;
}

// Sends LVN_ITEMCHANGED for one change to the list's parent through WM_NOTIFY; a list without a
// parent tells no one.
void NotifyItemChanged(HWND list, const StateChange& change) {
    HWND parent = GetParent(list);
    if (!parent) return;
    NMLISTVIEW notice{};
    notice.hdr = NMHDR{list, static_cast<UINT_PTR>(GetDlgCtrlID(list)), LVN_ITEMCHANGED};
    notice.iItem = change.index;
    notice.uNewState = change.newState;
    notice.uOldState = change.oldState;
    notice.uChanged = LVIF_STATE;
    notice.lParam = change.param;
    SendMessageA(parent, WM_NOTIFY, static_cast<WPARAM>(notice.hdr.idFrom), reinterpret_cast<LPARAM>(&notice));
}

// States are changed inside ChangeStates under its lock, and notices are sent only after it
// returns, so the parent's handler runs without the kernel lock held. Answers TRUE even when
// nothing changed.
LRESULT SetItemState(HWND hwnd, int index, const LVITEMA* item) {
    if (!item) return FALSE;
    const auto changes = ChangeStates(hwnd, index, *item);
    if (!changes) return FALSE;
    for (const StateChange& change : *changes) NotifyItemChanged(hwnd, change);
    return TRUE;
}

// Counts the items with LVIS_SELECTED set; an unknown window gives 0.
LRESULT SelectedCount(HWND hwnd) {
    return OnList(hwnd, 0, [](const Lock&, WindowRecord& list) -> LRESULT {
        return std::count_if(list.items.begin(), list.items.end(),
                             [](const WindowItem& item) { return (item.state & LVIS_SELECTED) != 0; });
    });
}

}  // namespace

// wParam is read as an item index and lParam as an LVITEMA pointer for every message, but each is
// used only by the messages that carry them.
LRESULT ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* item = reinterpret_cast<LVITEMA*>(lParam);
    const int index = static_cast<int>(static_cast<intptr_t>(wParam));
    switch (msg) {
        case LVM_GETITEMCOUNT:
            return OnList(hwnd, 0, [](const Lock&, WindowRecord& list) -> LRESULT {
                return static_cast<LRESULT>(list.items.size());
            });
        case LVM_GETITEMA:
            return GetItem(hwnd, item);
        case LVM_SETITEMA:
            return SetItem(hwnd, item);
        case LVM_INSERTITEMA:
            return InsertItem(hwnd, item);
        case LVM_DELETEITEM:
            return DeleteItem(hwnd, index);
        case LVM_DELETEALLITEMS:
            // Clearing notes a window change even when the list was already empty.
            return OnList(hwnd, FALSE, [](const Lock& lock, WindowRecord& list) -> LRESULT {
                list.items.clear();
                NoteWindowChange(lock);
                return TRUE;
            });
        case LVM_GETNEXTITEM:
            return GetNextItem(hwnd, index, lParam);
        case LVM_SETITEMSTATE:
            return SetItemState(hwnd, index, item);
        case LVM_GETITEMTEXTA:
            return GetItemText(hwnd, index, item);
        case LVM_GETSELECTEDCOUNT:
            return SelectedCount(hwnd);
        default:
            return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

}  // namespace ui
