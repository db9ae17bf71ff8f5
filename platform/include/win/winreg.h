// winreg.h - the registry, read-only, as far as the library uses it.
//
// There is no system registry here. Keys and values come from one text file
// of the library's own, and nothing else is read:
//   - the file that the environment variable DOZ_ARIV32_REGISTRY names, when
//     it is set (set and empty: no file at all; ignored in set-user-id and
//     set-group-id programs), else
//   - "doz_ariv32-registry.conf" in the folder of the object that holds this
//     layer (beside libDOZ_ARIV32.so).
// With no file there are no keys: every open answers ERROR_FILE_NOT_FOUND.
//
// One value per line; blank lines and lines starting with "#" are skipped,
// and so is a line without "=":
//   <root>\<key path>[|<value name>] = [REG_SZ:|REG_EXPAND_SZ:]<data>
// The root is HKEY_CLASSES_ROOT, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
// Without "|" the line sets the key's default (unnamed) value. Key paths and
// value names are compared without regard to case. Data without a type is
// REG_SZ; REG_EXPAND_SZ data keeps its %NAME% references for the reader to
// expand. Blanks around "=" and "|" and at the line's ends are dropped.
// Example:
//   HKEY_CLASSES_ROOT\CLSID\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\InprocServer32 = REG_EXPAND_SZ:%HOME%/lib/hhctrl.ocx
// The file is read when a key is opened: an open key keeps what it read.
#pragma once

#include <win/winbase.h>

typedef struct DozRegistryKey* HKEY;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;

// Opens a key under a root or an open key (a null or empty lpSubKey opens
// the same key again). Only reading is possible: an access with any right to
// change answers ERROR_ACCESS_DENIED. ERROR_FILE_NOT_FOUND for a key that no
// line names (a key exists when a line names it or a key below it).
LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);
// Reads a value (a null or empty name reads the default value). The data of
// both string types is NUL-terminated and *lpcbData counts the NUL. Without
// lpData only the type and size are answered; ERROR_MORE_DATA with the size
// needed when the buffer is smaller; ERROR_FILE_NOT_FOUND for a missing value.
LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData);
LONG RegCloseKey(HKEY hKey);
