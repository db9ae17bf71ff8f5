// shell_item.cpp - shell items: a marked block of the task allocator with
// the item's kind and its folder.
#include "shell_item.h"

#include "base/local_path.h"

#include <cstring>

namespace ui {
namespace {

constexpr uint32_t kItemMark = 0x444F5A49;  // tells our items from any other block
constexpr uint8_t kComputer = 1;
constexpr uint8_t kFolder = 2;

// A block is this header, copied byte for byte, followed by the folder text and its zero. The
// computer has length 0 and only the zero, and "/tmp" takes sizeof(ItemHeader) + 5 bytes.
struct ItemHeader {
    uint32_t mark;
    uint8_t kind;
    uint32_t length;  // of the folder text that follows, without its zero
};

}  // namespace

LPITEMIDLIST NewShellItem(const ShellPlace& place) {
    const std::string folder = place.folder.value_or("");
    void* block = CoTaskMemAlloc(sizeof(ItemHeader) + folder.size() + 1);
    if (!block) return nullptr;
    const ItemHeader header{kItemMark, place.folder ? kFolder : kComputer, static_cast<uint32_t>(folder.size())};
    std::memcpy(block, &header, sizeof header);
    std::memcpy(static_cast<char*>(block) + sizeof header, folder.c_str(), folder.size() + 1);
    return static_cast<LPITEMIDLIST>(block);
}

// A block is accepted only when the task allocator reports its size, the mark matches, and the
// size is exactly the header plus length plus one. Any other pointer, or an unknown kind, gives
// nothing.
std::optional<ShellPlace> PlaceOfItem(LPCITEMIDLIST item) {
    if (!item) return std::nullopt;
    IMalloc* allocator = nullptr;
    if (FAILED(CoGetMalloc(MEMCTX_TASK, &allocator))) return std::nullopt;
    const size_t size = allocator->GetSize(const_cast<ITEMIDLIST*>(item));
    allocator->Release();
    ItemHeader header{};
    if (size == static_cast<size_t>(-1) || size < sizeof header) return std::nullopt;
    std::memcpy(&header, item, sizeof header);
    if (header.mark != kItemMark || size != sizeof header + header.length + 1) return std::nullopt;
    if (header.kind == kComputer) return ShellPlace{};
    if (header.kind != kFolder) return std::nullopt;
    return ShellPlace{std::string(reinterpret_cast<const char*>(item) + sizeof header, header.length)};
}

std::string DisplayName(const ShellPlace& place) {
    if (!place.folder) return "Computer";
    // Other folders go by their last part: "/home/a" gives "a".
    if (*place.folder == "/") return "Z:\\";
    return place.folder->substr(place.folder->find_last_of('/') + 1);
}

}  // namespace ui

// The output is emptied first, so every failure leaves an empty string. The computer, a folder
// with no drive path, and a drive path that does not fit MAX_PATH with its zero all fail.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, char* pszPath) {
    if (!pszPath) return FALSE;
    pszPath[0] = '\0';
    const auto place = ui::PlaceOfItem(pidl);
    if (!place || !place->folder) return FALSE;
    const std::string drive = base::DrivePath(*place->folder);
    if (drive.empty() || drive.size() >= MAX_PATH) return FALSE;
    std::memcpy(pszPath, drive.c_str(), drive.size() + 1);
    return TRUE;
}
