// End to end on a virtual desktop: a help file compiled here opens in the
// desktop's viewer through DoHtmlHelp of the shared library, as a host loads
// it: no registry file, so the engine is "hhctrl.ocx" beside the library.
// The topic of a context number and the file's start page are told apart by
// their colours on a screenshot; a PNG of each stays in the build folder.
#include "desktop/desktop.h"
#include "environment_override.h"
#include "server_process.h"

#include <doz_ariv32.h>
#include <win/htmlhelp.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::EnvironmentOverride;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;
using DoHtmlHelpFunction = BYTE (*)(HWND, const char*, UINT, DWORD_PTR);

constexpr auto kViewerAppears = std::chrono::seconds(60);
constexpr auto kViewerEnds = std::chrono::seconds(20);

struct Colour {
    uint8_t red, green, blue;
};
constexpr Colour kStartPage{0xFF, 0x00, 0x00};
constexpr Colour kTopic42{0x00, 0xFF, 0x00};

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Page(const char* title, const char* colour) {
    return std::string("<html><head><title>") + title + "</title></head><body bgcolor=\"" + colour + "\"><h1>" + title +
           "</h1></body></html>\n";
}

// Compiles a help file of two pages: the start page, and the topic mapped to
// context number 42. The file name has a blank, as users' files do.
std::string BuildHelpFile(const TempDir& dir) {
    const std::string chm = dir / "user guide.chm";
    WriteFile(dir / "index.html", Page("Start page", "#ff0000"));
    WriteFile(dir / "topic42.html", Page("Topic forty-two", "#00ff00"));
    WriteFile(dir / "guide.hhp",
              "[OPTIONS]\n"
              "Compiled file=" +
                  chm +
                  "\n"
                  "Default topic=index.html\n"
                  "Title=Test guide\n"
                  "\n[FILES]\nindex.html\ntopic42.html\n"
                  "\n[ALIAS]\nIDH_TOPIC42=topic42.html\n"
                  "\n[MAP]\n#define IDH_TOPIC42 42\n");
    const desktop::ToolResult built = desktop::RunTool({"chmcmd", dir / "guide.hhp"}, {}, std::chrono::seconds(60));
    EXPECT_TRUE(built.finished && built.exitCode == 0) << built.output;
    return chm;
}

pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

// The process of a viewer window that this process started, once one shows.
pid_t WaitForViewerWindow() {
    const auto deadline = Clock::now() + kViewerAppears;
    while (Clock::now() < deadline) {
        const desktop::ToolResult found = desktop::RunTool({"xdotool", "search", "--class", "xchm"});
        std::istringstream windows(found.output);
        std::string window;
        while (windows >> window) {
            const desktop::ToolResult owner = desktop::RunTool({"xdotool", "getwindowpid", window});
            const pid_t pid = owner.finished && owner.exitCode == 0 ? std::atoi(owner.output.c_str()) : 0;
            if (pid > 0 && ParentOf(pid) == ::getpid()) return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return -1;
}

// The screen once a page of that colour covers part of it, or the last one taken.
desktop::Pixels WaitForPage(const desktop::User& user, Colour colour) {
    desktop::Pixels shot;
    const auto deadline = Clock::now() + kViewerAppears;
    while (Clock::now() < deadline) {
        shot = user.CaptureScreen();
        if (shot.Share(colour.red, colour.green, colour.blue) > 0.05) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return shot;
}

bool Gone(pid_t pid) { return !std::ifstream("/proc/" + std::to_string(pid) + "/stat").good(); }

// Ends the viewer this test made start; its exit is collected by the engine.
void EndViewer(pid_t pid) {
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + kViewerEnds;
    while (!Gone(pid) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Gone(pid)) << "the viewer did not end, or its exit was not collected";
    if (!Gone(pid)) ::kill(pid, SIGKILL);
}

struct LibraryCloser {
    void operator()(void* library) const { ::dlclose(library); }
};

TEST(HelpViewerOnADesktop, DoHtmlHelpShowsTheTopicOfAContextNumberAndTheFile) {
    if (const std::vector<std::string> missing = desktop::MissingTools({"xchm", "chmcmd"}); !missing.empty()) {
        std::string list;
        for (const std::string& tool : missing) list += " " + tool;
        if (desktop::InCi()) FAIL() << "not installed:" << list << " (scripts/install-deps.sh)";
        GTEST_SKIP() << "not installed:" << list;
    }
    TempDir dir("doz-help-desktop");
    const std::string chm = BuildHelpFile(dir);
    ASSERT_TRUE(std::ifstream(chm).good()) << "chmcmd made no help file";

    desktop::VirtualDisplay display;
    const desktop::User user(display.Name());
    ::mkdir((dir / "home").c_str(), 0700);
    // The viewer keeps its settings and recent files in this home, not the user's.
    EnvironmentOverride displayName("DISPLAY", display.Name());
    EnvironmentOverride home("HOME", dir / "home");
    EnvironmentOverride config("XDG_CONFIG_HOME", dir / "home/.config");
    EnvironmentOverride data("XDG_DATA_HOME", dir / "home/.local/share");
    EnvironmentOverride cache("XDG_CACHE_HOME", dir / "home/.cache");
    EnvironmentOverride accessibility("NO_AT_BRIDGE", "1");
    EnvironmentOverride noRegistry("DOZ_ARIV32_REGISTRY", dir / "no-registry.conf");

    // Kept in memory after the close, as a host keeps it: what it found once
    // (the folder it lives in, the engine) stays with the process.
    const std::unique_ptr<void, LibraryCloser> library(
        ::dlopen(DOZ_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto doHtmlHelp = reinterpret_cast<DoHtmlHelpFunction>(::dlsym(library.get(), "DoHtmlHelp"));
    ASSERT_NE(doHtmlHelp, nullptr);

    const struct {
        const char* what;
        UINT command;
        DWORD_PTR data;
        Colour shown;
        Colour notShown;
        const char* artefact;
    } views[] = {
        {"topic 42", HH_HELP_CONTEXT, 42, kTopic42, kStartPage, "help_viewer_context_42.png"},
        {"the file", HH_DISPLAY_TOPIC, 0, kStartPage, kTopic42, "help_viewer_file.png"},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.what);
        const auto start = Clock::now();
        ASSERT_EQ(doHtmlHelp(nullptr, chm.c_str(), view.command, view.data), TRUE);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "DoHtmlHelp waited for the viewer";
        const pid_t viewer = WaitForViewerWindow();
        ASSERT_GT(viewer, 0) << "no viewer window within " << kViewerAppears.count() << " s";
        const desktop::Pixels shot = WaitForPage(user, view.shown);
        EXPECT_TRUE(user.Screenshot("root", std::string(DOZ_BUILD_DIR) + "/" + view.artefact));
        EXPECT_GT(shot.Share(view.shown.red, view.shown.green, view.shown.blue), 0.05) << "the page is not shown";
        EXPECT_LT(shot.Share(view.notShown.red, view.notShown.green, view.notShown.blue), 0.001)
            << "the other page is shown";
        EndViewer(viewer);
    }
}

}  // namespace
