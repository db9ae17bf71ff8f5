// The renderer choice in a process of its own: the module is loaded only
// when a modal is shown with a display, from the path given, once.
#include <win/afxdlgs.h>
#include <win/renderer.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include "fresh_process.h"
#include "scoped_env.h"

#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool MappedInProcess(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos) return true;
    return false;
}

int ModuleRuns() {
    void* module = dlopen(DOZ_TEST_RENDERER_MODULE, RTLD_NOW | RTLD_NOLOAD);
    if (!module) return -1;
    auto runs = reinterpret_cast<int (*)()>(dlsym(module, "DozTestRendererRuns"));
    const int count = runs ? runs() : -1;
    dlclose(module);
    return count;
}

// One test: the steps depend on each other, as the choice is made once per process.
TEST(RendererChoice, TheModuleIsLoadedOnFirstNeedWithADisplayOnly) {
    const std::string moduleName = "libdoz_test_renderer.so";
    win::ui::SetRendererModulePath(DOZ_TEST_RENDERER_MODULE);
    EXPECT_FALSE(win::ui::RendererModuleLoaded());
    EXPECT_FALSE(MappedInProcess(moduleName));

    {
        NoDisplay noDisplay;
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxA(nullptr, "before any display", "Note", MB_YESNO), IDOK);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Note] before any display\n");
        CFileDialog dialog(TRUE);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_FALSE(MappedInProcess(moduleName));
    }

    ScopedEnv display("DISPLAY", ":99");
    EXPECT_FALSE(MappedInProcess(moduleName));  // a display alone loads nothing
    EXPECT_EQ(MessageBoxA(nullptr, "shown by the module", "Question", MB_YESNO), IDNO);
    EXPECT_TRUE(win::ui::RendererModuleLoaded());
    EXPECT_TRUE(MappedInProcess(moduleName));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);  // the module's screen
    EXPECT_EQ(ModuleRuns(), 1);

    CFileDialog dialog(TRUE, nullptr, nullptr, 0);
    dialog.m_ofn.lpstrInitialDir = "/";
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);  // Enter with no name typed leaves it open; the module closes it
    EXPECT_EQ(ModuleRuns(), 2);
}

// A module that gives no renderer: the host is told once, through its sink,
// which module file it was and why; the dialogs answer as cancelled.
struct NoRendererCase {
    const char* name;
    const char* modulePath;
    const char* why;
};

class MissingRenderer : public ::testing::TestWithParam<NoRendererCase> {};

std::string ShowWithout(const NoRendererCase& c) {
    static std::vector<std::string> boxes;
    win::ui::SetRendererModulePath(c.modulePath);
    ScopedEnv display("DISPLAY", ":99");
    DozSetMessageBoxSink(
        [](HWND, const char* text, const char* caption, UINT, void*) {
            boxes.push_back(std::string(caption) + ": " + text);
            return IDOK;
        },
        nullptr);
    std::ostringstream failures;
    CFileDialog first(TRUE);
    if (first.DoModal() != IDCANCEL) failures << "the first dialog was not cancelled; ";
    CFileDialog second(TRUE);
    if (second.DoModal() != IDCANCEL) failures << "the second dialog was not cancelled; ";
    const std::string expected =
        std::string("DOZ_ARIV32: No dialog can be shown: the desktop module ") + c.modulePath + " " + c.why;
    if (boxes.size() != 1 || boxes[0].rfind(expected, 0) != 0) {
        failures << boxes.size() << " reports, the first '" << (boxes.empty() ? "" : boxes[0]) << "'; ";
    }
    if (win::ui::RendererModuleLoaded()) failures << "a module counts as loaded; ";
    return failures.str();
}

TEST_P(MissingRenderer, TheHostIsToldWhichModuleAndWhyOnce) { EXPECT_IN_FRESH_PROCESS(ShowWithout(GetParam())); }

INSTANTIATE_TEST_SUITE_P(
    Modules, MissingRenderer,
    ::testing::Values(NoRendererCase{"Missing", "/nonexistent/libDOZ_ARIV32_gtk.so", "could not be loaded ("},
                      NoRendererCase{"WithoutTheEntryPoint", "libc.so.6", "has no entry point DozCreateRenderer"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
