// desktop_fixture.h - what the end-to-end dialog tests share: a virtual
// display and a user at it, a folder tree and a home folder of the test's
// own, the host program run on the display, and where the model puts the
// dialogs' controls (asked of the same dialog through the headless renderer).
#pragma once

#include "desktop/desktop.h"
#include "list_metrics.h"
#include "temp_tree.h"

#include <win/renderer.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using Names = std::vector<std::string>;

// What the host printed: each key's values in order.
class HostOutput {
public:
    explicit HostOutput(const std::string& text);
    std::string Value(const std::string& key) const;  // the first one, or empty
    Names Values(const std::string& key) const;

private:
    std::multimap<std::string, std::string> m_values;
};

// The model's windows of one dialog, as the headless renderer saw them when it opened.
class Layout {
public:
    Layout() = default;
    explicit Layout(std::vector<win::ui::WindowState> windows) : m_windows(std::move(windows)) {}

    bool Empty() const { return m_windows.empty(); }
    const win::ui::WindowState* Control(int id) const;  // visible, by identifier
    const win::ui::WindowState* List() const;           // the first visible list view
    Names ListItems() const;

    // Where on the screen, for a window whose client area starts at origin.
    desktop::Point CentreOf(const desktop::Region& window, int id) const;
    desktop::Point RowOf(const desktop::Region& window, const std::string& item) const;
    desktop::Region ListRegion(const desktop::Region& window) const;

private:
    std::vector<win::ui::WindowState> m_windows;
};

// The environment every host program runs with, besides the display's:
// leak checks (in sanitizer builds) pass over what fontconfig keeps to the end.
desktop::Environment HostEnvironment();

// The layouts of the exports' dialogs for the given arguments, the dialog cancelled at once.
Layout DirDialogLayout(const std::string& folder, unsigned mode, unsigned flags);
Layout FileDialogLayout(const std::string& folder, unsigned flags);
Layout FolderBrowserLayout(const std::string& folder);

class DesktopTest : public ::testing::Test {
protected:
    using Clock = desktop::Clock;
    static constexpr auto kWindowLimit = std::chrono::seconds(20);
    static constexpr auto kHostLimit = std::chrono::seconds(30);

    void SetUp() override;

    // Starts the host program on the display with the given arguments.
    void StartHost(const std::vector<std::string>& arguments, const desktop::Environment& extra = {});
    // Waits for the host's end and reads what it printed. GTK's own warnings
    // fail the test unless it may complain (about a window another client destroyed).
    HostOutput FinishHost(bool gtkMayComplain = false);

    // The window titled so, once it shows, with its place on the screen.
    desktop::Region WaitForWindow(const std::string& title);
    // Saves a screenshot of the window ("root": the screen) under the build folder.
    void SaveScreenshot(const std::string& window, const std::string& name);
    void SaveScreenshot(const desktop::Region& region, const std::string& name);

    std::unique_ptr<desktop::VirtualDisplay> display;
    std::unique_ptr<desktop::User> user;
    TempTree tree;
    TempTree home;
    std::string windowId;  // of the last window waited for

private:
    Names FilesInHome() const;

    std::unique_ptr<desktop::Process> m_host;
    std::string m_hostOutput;
    std::string m_hostErrors;
};
