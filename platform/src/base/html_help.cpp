// html_help.cpp - finds the help engine once per process and hands requests to it.
#include <win/htmlhelp.h>
#include <win/winreg.h>

#include "library_folder.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr char kHelpControlKey[] = "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";
constexpr char kDefaultEngine[] = "hhctrl.ocx";
constexpr WORD kEntryOrdinal = 14;

using HtmlHelpEntry = HWND (*)(HWND, const char*, UINT, DWORD_PTR);

std::atomic<unsigned> g_lookups{0};

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
struct ModuleFreer {
    void operator()(void* module) const { FreeLibrary(module); }
};
using ModuleHandle = std::unique_ptr<void, ModuleFreer>;

// The engine module the registry names, or empty. An expandable value is
// expanded; one that does not fit the path buffer counts as no value.
std::string RegisteredEngine() {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kHelpControlKey, 0, KEY_READ, &opened) != ERROR_SUCCESS) return {};
    const std::unique_ptr<DozRegistryKey, KeyCloser> key(opened);
    char value[MAX_PATH] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof(value);
    if (RegQueryValueExA(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS) {
        return {};
    }
    value[MAX_PATH - 1] = '\0';
    if (type == REG_SZ) return value;
    if (type != REG_EXPAND_SZ) return {};
    char expanded[MAX_PATH] = {};
    const DWORD needed = ExpandEnvironmentStringsA(value, expanded, MAX_PATH);
    return needed != 0 && needed <= MAX_PATH ? std::string(expanded) : std::string();
}

// Where the default engine is looked for: beside the library, then the
// system's search (LoadLibraryA's rule for a bare name).
std::string DefaultEnginePlaces() {
    const std::string& folder = base::LibraryFolder();
    return folder.empty() ? std::string(kDefaultEngine)
                          : folder + "/" + kDefaultEngine + " or " + kDefaultEngine + " on the system's search path";
}

// A host that gets no help otherwise learns nothing of why: the module
// files looked for are named once on standard error (the lookup happens
// once per process), so a missing installation is found.
void ReportNoEngine(const std::string& registered, const char* pszWhy) {
    std::string looked = DefaultEnginePlaces();
    if (!registered.empty()) looked = registered + ", then " + looked;
    std::fprintf(stderr, "DOZ_ARIV32: no help is shown: the help engine %s (looked for %s)\n", pszWhy,
                 looked.c_str());
    std::fflush(stderr);
}

HtmlHelpEntry FindEngine() {
    g_lookups.fetch_add(1);
    try {
        ModuleHandle module;
        const std::string registered = RegisteredEngine();
        if (!registered.empty()) module.reset(LoadLibraryA(registered.c_str()));
        if (!module) module.reset(LoadLibraryA(kDefaultEngine));
        if (!module) {
            ReportNoEngine(registered, "could not be loaded");
            return nullptr;
        }
        const FARPROC entry = GetProcAddress(module.get(), MAKEINTRESOURCEA(kEntryOrdinal));
        if (entry == nullptr) {
            ReportNoEngine(registered, "has no entry point of ordinal 14");
            return nullptr;
        }
        module.release();  // the engine stays loaded for the life of the process
        // Through the generic function type, which any entry point may be cast to and from.
        return reinterpret_cast<HtmlHelpEntry>(reinterpret_cast<void (*)()>(entry));
    } catch (...) {
        return nullptr;
    }
}

// Found on first use, by one thread while others wait; a failure is kept too.
HtmlHelpEntry Engine() {
    static const HtmlHelpEntry entry = FindEngine();
    return entry;
}

}  // namespace

HWND HtmlHelpA(HWND hwndCaller, const char* pszFile, UINT uCommand, DWORD_PTR dwData) {
    const HtmlHelpEntry entry = Engine();
    return entry ? entry(hwndCaller, pszFile, uCommand, dwData) : nullptr;
}

namespace win {
unsigned HtmlHelpEngineLookups() { return g_lookups.load(); }
}  // namespace win
