// registry_file.h - the library's registry file (format: win/winreg.h).
#pragma once

#include <win/winbase.h>

#include <string>
#include <vector>

namespace base {

struct RegistryValue {
    std::string key;   // "HKEY_CLASSES_ROOT\CLSID\...", single "\" between parts
    std::string name;  // empty for the key's default value
    DWORD type;        // REG_SZ or REG_EXPAND_SZ
    std::string data;
};

// The path of the registry file in use, or empty when there is none.
std::string RegistryFilePath();

// Every value the registry file holds, in its order; none without a file.
std::vector<RegistryValue> ReadRegistryFile();

// A key path in the file's form: parts joined by one "\", none empty.
std::string NormalizeKeyPath(const std::string& path);

}  // namespace base
