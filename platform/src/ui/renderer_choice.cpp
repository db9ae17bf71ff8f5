// renderer_choice.cpp - which renderer shows the next modal: one a test
// installed, else the desktop module (loaded on first need, only with a
// display), else none. See win/renderer.h for the rule.
#include <win/renderer.h>

#include "base/queue.h"

#include <dlfcn.h>
#include <cstdlib>
#include <mutex>

namespace win::ui {
namespace {

struct Choice {
    std::mutex lock;
    Renderer* override = nullptr;
    Renderer* loaded = nullptr;
    bool moduleTried = false;
    void* module = nullptr;  // stays loaded to the end of the process
    std::string modulePath;
};

Choice& TheChoice() {
    static auto* choice = new Choice;  // used until the process ends
    return *choice;
}

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool HasDisplay() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

// The module's path beside the object that holds this code.
std::string ModuleBesideLibrary() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&AcquireRenderer), &info) || !info.dli_fname) return kRendererModule;
    std::string path = info.dli_fname;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(kRendererModule) : path.substr(0, slash + 1) + kRendererModule;
}

Renderer* LoadModule(Choice& choice) {
    const std::string path = choice.modulePath.empty() ? ModuleBesideLibrary() : choice.modulePath;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto create = reinterpret_cast<CreateRendererProc>(dlsym(module, kRendererEntryPoint));
    Renderer* renderer = create ? create(kRendererInterfaceVersion) : nullptr;
    if (!renderer) {
        dlclose(module);
        return nullptr;
    }
    choice.module = module;
    return renderer;
}

}  // namespace

Renderer* AcquireRenderer() {
    Choice& choice = TheChoice();
    Renderer* renderer = nullptr;
    {
        std::lock_guard<std::mutex> guard(choice.lock);
        if (choice.override) {
            renderer = choice.override;
        } else if (choice.loaded) {
            renderer = choice.loaded;
        } else if (!choice.moduleTried && HasDisplay()) {
            choice.moduleTried = true;
            renderer = choice.loaded = LoadModule(choice);
        }
    }
    if (renderer) base::SetScreenSize(renderer->ScreenSize());
    return renderer;
}

void OverrideRenderer(Renderer* renderer) {
    Choice& choice = TheChoice();
    std::lock_guard<std::mutex> guard(choice.lock);
    choice.override = renderer;
}

void SetRendererModulePath(const std::string& path) {
    Choice& choice = TheChoice();
    std::lock_guard<std::mutex> guard(choice.lock);
    choice.modulePath = path;
}

bool RendererModuleLoaded() {
    Choice& choice = TheChoice();
    std::lock_guard<std::mutex> guard(choice.lock);
    return choice.module != nullptr;
}

}  // namespace win::ui
