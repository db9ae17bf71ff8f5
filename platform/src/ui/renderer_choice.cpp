// renderer_choice.cpp - which renderer shows the next modal: one a test
// installed, else the desktop module (loaded on first need, only with a
// display), else none. See win/renderer.h for the rule.
#include <win/renderer.h>

#include "base/queue.h"

#include <doz_ariv32_platform.h>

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

// Loads the desktop module; null, with why in *pWhy, when it gives no renderer.
Renderer* LoadModule(Choice& choice, std::string* pWhy) {
    const std::string path = choice.modulePath.empty() ? ModuleBesideLibrary() : choice.modulePath;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = dlerror();
        *pWhy = "the desktop module " + path + " could not be loaded (" + (error ? error : "no reason given") + ")";
        return nullptr;
    }
    auto create = reinterpret_cast<CreateRendererProc>(dlsym(module, kRendererEntryPoint));
    Renderer* renderer = create ? create(kRendererInterfaceVersion) : nullptr;
    if (!renderer) {
        *pWhy = "the desktop module " + path +
                (create ? " could not open the display" : std::string(" has no entry point ") + kRendererEntryPoint);
        dlclose(module);
        return nullptr;
    }
    choice.module = module;
    return renderer;
}

// A host whose dialogs would otherwise answer as cancelled without a word
// is told once why, through the box's fall-back (its sink, else standard
// error): the choice is made by now, so the box finds no renderer and
// comes to no second report.
void ReportNoRenderer(const std::string& why) {
    const std::string text = "No dialog can be shown: " + why + ".";
    MessageBoxA(nullptr, text.c_str(), "DOZ_ARIV32", MB_OK | MB_ICONSTOP);
}

}  // namespace

Renderer* AcquireRenderer() {
    Choice& choice = TheChoice();
    Renderer* renderer = nullptr;
    std::string why;
    {
        std::lock_guard<std::mutex> guard(choice.lock);
        if (choice.override) {
            renderer = choice.override;
        } else if (choice.loaded) {
            renderer = choice.loaded;
        } else if (!choice.moduleTried && HasDisplay()) {
            choice.moduleTried = true;
            renderer = choice.loaded = LoadModule(choice, &why);
        }
    }
    if (!why.empty()) ReportNoRenderer(why);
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
