// registry_file.cpp - reads the library's registry file.
#include "registry_file.h"

#include "library_folder.h"
#include "local_path.h"

#include <win/winreg.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace base {

namespace {

constexpr char kVariable[] = "DOZ_ARIV32_REGISTRY";
constexpr char kFileName[] = "doz_ariv32-registry.conf";
// A registry file is a few lines; a larger one is not read past this.
constexpr size_t kMaxFileBytes = 1 << 20;

std::string Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Splits "REG_EXPAND_SZ:data" into its type and data; plain data is REG_SZ.
void ParseData(std::string_view text, DWORD& type, std::string& data) {
    constexpr std::string_view kExpandable = "REG_EXPAND_SZ:";
    constexpr std::string_view kString = "REG_SZ:";
    type = REG_SZ;
    if (StartsWith(text, kExpandable)) {
        type = REG_EXPAND_SZ;
        text.remove_prefix(kExpandable.size());
    } else if (StartsWith(text, kString)) {
        text.remove_prefix(kString.size());
    }
    data = std::string(text);
}

// One line as a value; false for blank lines, comments and lines without "=".
bool ParseLine(const std::string& line, RegistryValue& value) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#') return false;
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    const std::string_view left = std::string_view(text).substr(0, equals);
    const size_t bar = left.find('|');
    value.key = NormalizeKeyPath(Trim(left.substr(0, bar)));
    value.name = bar == std::string_view::npos ? std::string() : Trim(left.substr(bar + 1));
    if (value.key.empty()) return false;
    ParseData(Trim(std::string_view(text).substr(equals + 1)), value.type, value.data);
    return true;
}

}  // namespace

std::string NormalizeKeyPath(const std::string& path) {
    std::string normalized;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            if (!normalized.empty()) normalized += '\\';
            normalized.append(path, start, end - start);
        }
        start = end + 1;
    }
    return normalized;
}

std::string RegistryFilePath() {
    // Not from the environment of a program running with rights its caller lacks.
    if (const char* named = ::secure_getenv(kVariable)) return LocalPath(named);
    const std::string& folder = LibraryFolder();
    return folder.empty() ? std::string() : folder + "/" + kFileName;
}

std::vector<RegistryValue> ReadRegistryFile() {
    std::vector<RegistryValue> values;
    const std::string path = RegistryFilePath();
    if (path.empty()) return values;
    std::ifstream in(path);
    std::string line;
    RegistryValue value;
    size_t bytesRead = 0;
    while (bytesRead < kMaxFileBytes && std::getline(in, line)) {
        bytesRead += line.size() + 1;
        if (ParseLine(line, value)) values.push_back(value);
    }
    return values;
}

}  // namespace base
