// shell_item.h - the shell's items as the folder browser hands them out: a
// block of the task allocator naming either the computer (no path) or a
// local folder.
#pragma once

#include <win/shlobj.h>

#include <optional>
#include <string>

namespace ui {

// What an item stands for: nothing for the computer, else its POSIX folder.
struct ShellPlace {
    std::optional<std::string> folder;
    bool operator==(const ShellPlace&) const = default;
};

// A new item from the task allocator (null when out of memory).
LPITEMIDLIST NewShellItem(const ShellPlace& place);
// The place an item names; nothing for what is not an item of ours.
std::optional<ShellPlace> PlaceOfItem(LPCITEMIDLIST item);
// The name the browser shows for a place: "Computer", "Z:\" or the folder's own name.
std::string DisplayName(const ShellPlace& place);

}  // namespace ui
