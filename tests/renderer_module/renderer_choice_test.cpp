// The renderer choice in a process of its own: the module is loaded only
// when a modal is shown with a display, from the path given, once.
#include <win/afxdlgs.h>
#include <win/renderer.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include "scoped_env.h"

#include <dlfcn.h>
#include <fstream>
#include <string>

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

}  // namespace
