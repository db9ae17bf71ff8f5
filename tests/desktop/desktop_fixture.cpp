// desktop_fixture.cpp - the host on the virtual display, the layouts of the
// dialogs as the model makes them, and the places of their controls on screen.
#include "desktop_fixture.h"

#include <doz_ariv32.h>
#include <win/headless.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using win::ui::WindowKind;
using win::ui::WindowState;

// A file that cannot be read gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `show` with the headless renderer taking the dialog's windows as it opens, then cancelling it.
template <typename Show>
Layout Probe(Show show) {
    // windows starts empty and only the Then step fills it, so a dialog that never shows gives an
    // empty Layout.
    CurrentFolderGuard cwd;
    win::headless::Session ui;
    std::vector<WindowState> windows;
    ui.Then([&](win::headless::Screen& s) {
        windows = s.Windows();
        s.Press(IDCANCEL);
    });
    show();
    return Layout(windows);
}

}  // namespace

// Each line is split at its first '=': "a=b=c" gives key "a" with value "b=c". Lines without '='
// are skipped, and a key may occur more than once, as Values shows.
HostOutput::HostOutput(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) m_values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
}

std::string HostOutput::Value(const std::string& key) const {
    const auto found = m_values.find(key);
    // A missing key gives an empty string.
    return found == m_values.end() ? std::string() : found->second;
}

Names HostOutput::Values(const std::string& key) const {
    Names values;
    for (auto [it, end] = m_values.equal_range(key); it != end; ++it) values.push_back(it->second);
    return values;
}

const WindowState* Layout::Control(int id) const {
    // The search starts at index 1, so the first window taken is never returned. Hidden windows
    // and dialog-kind windows are also passed over, and the first match by id wins.
    for (size_t i = 1; i < m_windows.size(); ++i)
        if (m_windows[i].id == id && m_windows[i].visible && m_windows[i].kind != WindowKind::Dialog)
            return &m_windows[i];
    return nullptr;
}

const WindowState* Layout::List() const {
    // The first visible list view is the one used.
    for (const WindowState& window : m_windows)
        if (window.kind == WindowKind::ListView && window.visible) return &window;
    return nullptr;
}

Names Layout::ListItems() const {
    Names items;
    if (const WindowState* list = List())
        for (const auto& item : list->items) items.push_back(item.text);
    return items;
}

// Control rectangles are relative to the window. Left 212, right 296, top 370, bottom 396 in a
// window at (100, 50) gives (354, 433). A missing control gives the window's origin.
desktop::Point Layout::CentreOf(const desktop::Region& window, int id) const {
    const WindowState* control = Control(id);
    if (!control) return window.origin;
    return desktop::Point{window.origin.x + static_cast<int>(control->rect.left + control->rect.right) / 2,
                          window.origin.y + static_cast<int>(control->rect.top + control->rect.bottom) / 2};
}

desktop::Point Layout::RowOf(const desktop::Region& window, const std::string& item) const {
    const WindowState* list = List();
    const Names items = ListItems();
    const auto found = std::find(items.begin(), items.end(), item);
    if (!list || found == items.end()) return window.origin;
    // The row is the item's index in the list's texts. A missing list or item gives the window's
    // origin.
    const int row = static_cast<int>(found - items.begin());
    // On the item's text, right of its icon, in the middle of its row.
    return desktop::Point{window.origin.x + static_cast<int>(list->rect.left) + 40,
                          window.origin.y + static_cast<int>(list->rect.top) + gtkui::kListFrame +
                              row * gtkui::kListRowHeight + gtkui::kListRowHeight / 2};
}

desktop::Region Layout::ListRegion(const desktop::Region& window) const {
    const WindowState* list = List();
    // Without a list, the whole window is answered.
    if (!list) return window;
    return desktop::Region{desktop::Point{window.origin.x + static_cast<int>(list->rect.left),
                                          window.origin.y + static_cast<int>(list->rect.top)},
                           static_cast<int>(list->rect.right - list->rect.left),
                           static_cast<int>(list->rect.bottom - list->rect.top)};
}

desktop::Environment HostEnvironment() {
    // The suppressions are appended after any LSAN_OPTIONS already set, so both apply.
    std::string leaks = std::string("suppressions=") + DOZ_DESKTOP_LEAK_SUPPRESSIONS + ":print_suppressions=0";
    if (const char* given = std::getenv("LSAN_OPTIONS")) leaks = std::string(given) + ":" + leaks;
    return {{"LSAN_OPTIONS", leaks}, {"WAYLAND_DISPLAY", std::nullopt}, {"NO_AT_BRIDGE", "1"}};
}

Layout DirDialogLayout(const std::string& folder, unsigned mode, unsigned flags) {
    return Probe([&] {
        char buffer[256] = "";
        // A folder longer than 255 bytes is cut by snprintf.
        std::snprintf(buffer, sizeof buffer, "%s", folder.c_str());
        char* names = nullptr;
        DWORD count = 0;
        CFileDialog* dialog = nullptr;
        BYTE cancelled = 0;
        const int spare = 0;
        DoOpenDirFileDialog("Pick files", "Take", &spare, buffer, TRUE, TRUE, mode, flags, &names, &count, &dialog,
                            &cancelled);
        DoFreeDirFileDialog(dialog);
    });
}

Layout FileDialogLayout(const std::string& folder, unsigned flags) {
    return Probe([&] {
        // This changes the process's current folder for the rest of the probe.
        std::filesystem::current_path(folder);
        char buffer[256] = "";
        char* entries = nullptr;
        DWORD count = 0;
        CFileDialog* dialog = nullptr;
        BYTE cancelled = 0;
        const int unused = 0;
        DoOpenFileDialog(&unused, &unused, &unused, buffer, 0, flags, &entries, &count, &dialog, &cancelled);
        std::free(entries);
        DoFreeDirFileDialog(dialog);
    });
}

Layout FolderBrowserLayout(const std::string& folder) {
    return Probe([&] {
        char buffer[260] = "";
        // The folder is cut to 259 bytes by snprintf.
        std::snprintf(buffer, sizeof buffer, "%s", folder.c_str());
        ZIDidavoDazazi(buffer);
    });
}

void DesktopTest::SetUp() {
    const Names missing = desktop::MissingTools();
    // A missing tool fails the test in CI and skips it anywhere else.
    if (!missing.empty()) {
        std::string list;
        for (const std::string& tool : missing) list += " " + tool;
        // A CI run must have its desktop (scripts/install-deps.sh installs it): missing, it fails.
        if (desktop::InCi()) FAIL() << "CI needs these desktop tools:" << list;
        GTEST_SKIP() << "not installed:" << list;
    }
    ASSERT_FALSE(tree.Root().empty());
    ASSERT_FALSE(home.Root().empty());
    // A display that fails to start becomes a test failure carrying its message, and no user is
    // made.
    try {
        display = std::make_unique<desktop::VirtualDisplay>();
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    user = std::make_unique<desktop::User>(display->Name());
}

void DesktopTest::StartHost(const std::vector<std::string>& arguments, const desktop::Environment& extra) {
    std::vector<std::string> argv = {DOZ_DIALOG_HOST};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The host's own locale setting is C.UTF-8 in the environment; GTK must not take it up.
    desktop::Environment environment = HostEnvironment();
    environment.insert({{"DISPLAY", display->Name()},
                        {"HOME", home.Root()},
                        {"LC_ALL", "C.UTF-8"},
                        {"XDG_CONFIG_HOME", std::nullopt},
                        {"XDG_CACHE_HOME", std::nullopt},
                        {"XDG_DATA_HOME", std::nullopt}});
    // Entries given in extra replace same-named defaults.
    for (const auto& [name, value] : extra) environment[name] = value;
    // The output files sit beside the tree's root rather than inside it.
    m_hostOutput = tree.Root() + ".out";
    m_hostErrors = tree.Root() + ".err";
    m_host = std::make_unique<desktop::Process>(argv, environment, m_hostOutput, m_hostErrors);
    ASSERT_TRUE(m_host->Started());
}

HostOutput DesktopTest::FinishHost(bool gtkMayComplain) {
    // When no host was started, the output is empty and nothing is checked.
    if (!m_host) return HostOutput("");
    const auto start = Clock::now();
    const bool ended = m_host->Wait(kHostLimit);
    const auto elapsed = Clock::now() - start;
    EXPECT_TRUE(ended) << "the host did not end in time";
    // The wait may overrun its limit by five seconds at most.
    EXPECT_LT(elapsed, kHostLimit + std::chrono::seconds(5));
    const std::string errors = ReadFile(m_hostErrors);
    // The host's standard error is shown with a failing exit code.
    EXPECT_EQ(m_host->ExitCode(), 0) << errors;
    // GTK complains on standard error when it is used wrongly.
    if (!gtkMayComplain) {
        EXPECT_EQ(errors.find("-CRITICAL **"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("-WARNING **"), std::string::npos) << errors;
    }
    // The host is released before its files are read and removed.
    m_host.reset();
    const HostOutput output(ReadFile(m_hostOutput));
    std::filesystem::remove(m_hostOutput);
    std::filesystem::remove(m_hostErrors);
    // Neither the library nor its renderer keeps anything in the user's home.
    EXPECT_EQ(FilesInHome(), Names{});
    return output;
}

desktop::Region DesktopTest::WaitForWindow(const std::string& title) {
    const auto start = Clock::now();
    const auto id = user->WaitForWindow(title, kWindowLimit);
    EXPECT_LT(Clock::now() - start, kWindowLimit + std::chrono::seconds(5));
    // When no window shows, an empty Region is answered and windowId keeps its earlier value.
    if (!id) {
        ADD_FAILURE() << "no window \"" << title << "\" showed";
        return desktop::Region{};
    }
    windowId = *id;
    const auto geometry = user->Geometry(windowId);
    EXPECT_TRUE(geometry.has_value());
    // The window is mapped; its first drawing follows within a frame or two.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return geometry.value_or(desktop::Region{});
}

namespace {

std::string ScreenshotPath(const std::string& name) {
    const std::string folder = std::string(DOZ_BUILD_DIR) + "/screenshots";
    // The screenshot folder under the build directory is made as needed.
    std::filesystem::create_directories(folder);
    return folder + "/" + name + ".png";
}

void ExpectPicture(const std::string& path) {
    std::error_code error;
    // A picture of 1000 bytes or fewer counts as a failure.
    EXPECT_GT(std::filesystem::file_size(path, error), 1000u) << path;
}

}  // namespace

void DesktopTest::SaveScreenshot(const desktop::Region& region, const std::string& name) {
    const std::string path = ScreenshotPath(name);
    EXPECT_TRUE(user->Screenshot(region, path)) << path;
    ExpectPicture(path);
}

void DesktopTest::SaveScreenshot(const std::string& window, const std::string& name) {
    const std::string path = ScreenshotPath(name);
    EXPECT_TRUE(user->Screenshot(window, path)) << path;
    ExpectPicture(path);
}

Names DesktopTest::FilesInHome() const {
    Names files;
    std::error_code error;
    // A home that cannot be read lists nothing.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Root(), error)) {
        const std::string relative = std::filesystem::relative(entry.path(), home.Root()).string();
        // What GTK and its libraries keep for themselves (font and icon caches) is theirs.
        if (relative.rfind(".cache", 0) == 0) continue;
        files.push_back(relative);
    }
    return files;
}
