// modules.cpp - loading shared objects and finding their entry points.
#include "library_folder.h"
#include "local_path.h"

#include <win/winbase.h>

#include <dlfcn.h>
#include <string>

namespace {

// A drive, "/" or "\" makes a name a path; anything else is a bare name.
bool IsPath(const std::string& name) {
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    return drive || name.find_first_of("/\\") != std::string::npos;
}

void* Open(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

// A bare name beside the library first, so the library's own companions win
// over anything of the same name elsewhere; then the system's search.
void* OpenBareName(const std::string& name) {
    const std::string& folder = base::LibraryFolder();
    if (!folder.empty()) {
        if (void* module = Open(folder + "/" + name)) return module;
    }
    return Open(name);
}

// The main program's token stands for the program and what it loaded.
void* DynamicHandle(HMODULE module) {
    return module == GetModuleHandleA(nullptr) ? ::dlopen(nullptr, RTLD_LAZY) : module;
}

}  // namespace

HMODULE LoadLibraryA(const char* lpLibFileName) {
    const std::string name = lpLibFileName ? lpLibFileName : "";
    void* module = nullptr;
    if (!name.empty()) module = IsPath(name) ? Open(base::LocalPath(name.c_str())) : OpenBareName(name);
    if (module == nullptr) SetLastError(ERROR_MOD_NOT_FOUND);
    return module;
}

BOOL FreeLibrary(HMODULE hLibModule) {
    if (hLibModule == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (hLibModule == GetModuleHandleA(nullptr)) return TRUE;
    return ::dlclose(hLibModule) == 0 ? TRUE : FALSE;
}

FARPROC GetProcAddress(HMODULE hModule, const char* lpProcName) {
    if (hModule == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::string symbol;
    if (IS_INTRESOURCE(lpProcName)) {
        const uintptr_t ordinal = reinterpret_cast<uintptr_t>(lpProcName);
        if (ordinal != 0) symbol = DOZ_ORDINAL_PREFIX + std::to_string(ordinal);
    } else {
        symbol = lpProcName;
    }
    void* entry = symbol.empty() ? nullptr : ::dlsym(DynamicHandle(hModule), symbol.c_str());
    if (entry == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(entry);
}
