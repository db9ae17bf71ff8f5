// process.cpp - the module handle and the process's command line.
#include <win/winbase.h>

#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace {

// Stands for the main program: only its address is used, as a token.
const char g_mainModule = 0;

// Joins the arguments with blanks, quoting those that contain a blank.
std::string ReadCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string line;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        const std::string argument = raw.substr(start, end - start);
        if (!line.empty()) line += ' ';
        const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
        line += quote ? '"' + argument + '"' : argument;
        start = end + 1;
    }
    return line;
}

}  // namespace

HMODULE GetModuleHandleA(const char* lpModuleName) {
    if (!lpModuleName) return const_cast<char*>(&g_mainModule);
    // A module that is loaded already, without loading it or keeping it.
    void* module = ::dlopen(lpModuleName, RTLD_LAZY | RTLD_NOLOAD);
    if (!module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ::dlclose(module);
    return module;
}

const char* GetCommandLineA(void) {
    static std::once_flag once;
    static std::string* line = nullptr;
    std::call_once(once, [] { line = new std::string(ReadCommandLine()); });
    return line->c_str();
}
