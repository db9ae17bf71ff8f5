// registry.cpp - read-only keys over the library's registry file.
#include "registry_file.h"

#include <win/winreg.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// An open key: its path and the values it had when it was opened.
struct DozRegistryKey {
    // The full path of the key, as NormalizeKeyPath returns it.
    std::string path;
    // Only the values stored directly in this key, not those of the keys below it.
    std::vector<base::RegistryValue> values;
};

namespace {

// Every right that could change a key; none of them can be granted here.
constexpr REGSAM kChangeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | 0x00010000 /* delete */ |
                                 0x00040000 /* change rights */ | 0x00080000 /* change owner */ | 0x10000000 /* all */ |
                                 0x40000000 /* write */;

// Only these three handles are roots; any other handle that is not null is taken as a
// DozRegistryKey made by OpenKey.
const char* RootName(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    return nullptr;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case is folded for ASCII letters only; other bytes must match exactly.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// A key exists when a value is stored in it or in a key below it.
bool KeyExists(const std::vector<base::RegistryValue>& values, const std::string& path) {
    for (const base::RegistryValue& value : values) {
        if (SameText(value.key, path)) return true;
        // The byte after the prefix must be a backslash, so a value in "A\BC\x" does not make
        // "A\B" exist.
        if (value.key.size() > path.size() && value.key[path.size()] == '\\' &&
            SameText(value.key.substr(0, path.size()), path)) {
            return true;
        }
    }
    return false;
}

LONG OpenKey(HKEY hKey, const char* lpSubKey, REGSAM samDesired, HKEY* phkResult) {
    if (phkResult == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    *phkResult = nullptr;
    // Any change right refuses the open before the file is read, even for a key that does not
    // exist.
    if (samDesired & kChangeRights) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    std::string parent;
    if (const char* root = RootName(hKey))
        parent = root;
    else if (hKey != nullptr)
        parent = hKey->path;
    else
        return static_cast<LONG>(ERROR_INVALID_HANDLE);
    const std::string path = base::NormalizeKeyPath(parent + "\\" + (lpSubKey ? lpSubKey : ""));
    // The file is read afresh for every open, so an open key holds a snapshot that later changes
    // to the file do not reach.
    std::vector<base::RegistryValue> all = base::ReadRegistryFile();
    if (!KeyExists(all, path)) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    auto key = std::make_unique<DozRegistryKey>();
    key->path = path;
    // Values are moved out of the snapshot; values of keys below this one are dropped.
    for (base::RegistryValue& value : all)
        if (SameText(value.key, path)) key->values.push_back(std::move(value));
    *phkResult = key.release();
    return static_cast<LONG>(ERROR_SUCCESS);
}

// The value of that name in an open key (a later line wins), or null.
const base::RegistryValue* FindValue(const DozRegistryKey& key, const std::string& name) {
    // Every value is checked and the last match is kept, so a later line of the file overrides an
    // earlier one.
    const base::RegistryValue* found = nullptr;
    for (const base::RegistryValue& value : key.values)
        if (SameText(value.name, name)) found = &value;
    return found;
}

LONG QueryValue(const DozRegistryKey& key, const char* lpValueName, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
    const base::RegistryValue* value = FindValue(key, lpValueName ? lpValueName : "");
    if (value == nullptr) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // The data "abc" needs 4 bytes.
    const size_t size = value->data.size() + 1;  // with its NUL
    if (lpType) *lpType = value->type;
    // A buffer too small gets nothing copied, and the size it needs is reported in *lpcbData. With
    // no buffer, the call only reports type and size.
    if (lpData != nullptr && *lpcbData < size) {
        *lpcbData = static_cast<DWORD>(size);
        return static_cast<LONG>(ERROR_MORE_DATA);
    }
    if (lpData != nullptr) std::memcpy(lpData, value->data.c_str(), size);
    if (lpcbData) *lpcbData = static_cast<DWORD>(size);
    return static_cast<LONG>(ERROR_SUCCESS);
}

}  // namespace

LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD, REGSAM samDesired, HKEY* phkResult) {
    // Reading the file and building the key allocate memory, and a failed allocation becomes an
    // error code instead of an exception.
    try {
        return OpenKey(hKey, lpSubKey, samDesired, phkResult);
    } catch (const std::bad_alloc&) {
        return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    }
}

LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData) {
    if (hKey == nullptr) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) {
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    }
    try {
        // A root handle is not a DozRegistryKey, so its values come from a key opened for this
        // call alone, which the unique_ptr deletes on every return.
        if (RootName(hKey) == nullptr) return QueryValue(*hKey, lpValueName, lpType, lpData, lpcbData);
        // A root's own values: open it for the moment.
        HKEY root = nullptr;
        const LONG opened = OpenKey(hKey, nullptr, KEY_READ, &root);
        if (opened != static_cast<LONG>(ERROR_SUCCESS)) return opened;
        const std::unique_ptr<DozRegistryKey> closer(root);
        return QueryValue(*root, lpValueName, lpType, lpData, lpcbData);
    } catch (const std::bad_alloc&) {
        return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    }
}

LONG RegCloseKey(HKEY hKey) {
    if (hKey == nullptr) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    // Root handles are not allocated, so closing one only succeeds.
    if (RootName(hKey) == nullptr) delete hKey;
    return static_cast<LONG>(ERROR_SUCCESS);
}
