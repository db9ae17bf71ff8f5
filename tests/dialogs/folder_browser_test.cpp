// ZIDidavoDazazi through the export, driven through the headless renderer.
#include "dialog_fixture.h"

#include "scoped_env.h"

#include <win/objbase.h>
#include <win/shlobj.h>

#include <cstring>
#include <filesystem>
#include <thread>

namespace {

class FolderBrowser : public DialogTest {
protected:
    // The buffer the export reads the start folder from and writes the chosen folder into.
    char buffer[260] = "";
};

// The start folder is selected in the tree, the status line shows it as a system path, and no
// new-folder button is offered. OK then writes the same drive path back.
TEST_F(FolderBrowser, StartsAtTheGivenFolderAndWritesTheChosenOne) {
    std::snprintf(buffer, sizeof buffer, "%s", tree.Drive("beta").c_str());
    Names selected;
    std::string status;
    bool newFolderButton = true;
    ui.Then([&](Screen& s) {
        selected = s.SelectedItems(IDC_BROWSE_FOLDERS);
        status = s.Text(IDC_BROWSE_STATUS);
        newFolderButton = s.Has(IDC_BROWSE_NEWFOLDER);
        s.Press(IDOK);
    });
    ASSERT_TRUE(ZIDidavoDazazi(buffer));
    EXPECT_STREQ(buffer, tree.Drive("beta").c_str());
    EXPECT_EQ(selected, (Names{"beta"}));
    EXPECT_EQ(status, tree.Path("beta"));  // shown as the user knows it; the answer is in drive form
    EXPECT_FALSE(newFolderButton);
}

TEST_F(FolderBrowser, AnEmptyBufferStartsAtTheCurrentFolder) {
    // Changing the process's current folder sets the start that an empty buffer falls back to.
    std::filesystem::current_path(tree.Path("alpha"));
    ui.Then([&](Screen& s) {
        ASSERT_TRUE(s.Select(IDC_BROWSE_FOLDERS, {"alpha"}));
        s.Press(IDOK);
    });
    ASSERT_TRUE(ZIDidavoDazazi(buffer));
    EXPECT_STREQ(buffer, tree.Drive("alpha").c_str());
}

// The start is a path two levels under a folder that does not exist. The browser selects the
// nearest existing folder, the tree's root, and what the user then picks is written.
TEST_F(FolderBrowser, AFolderThatDoesNotExistIsAskedForAndTheUsersPickCounts) {
    std::snprintf(buffer, sizeof buffer, "%s", tree.Drive("gone\\deeper").c_str());
    const std::string treeName = std::filesystem::path(tree.Root()).filename().string();
    ui.Then([&](Screen& s) {
        // The nearest folder that exists is selected among its siblings.
        EXPECT_EQ(s.SelectedItems(IDC_BROWSE_FOLDERS), (Names{treeName}));
        ASSERT_TRUE(s.DoubleClick(IDC_BROWSE_FOLDERS, treeName));
        ASSERT_TRUE(s.DoubleClick(IDC_BROWSE_FOLDERS, "alpha"));
        s.Press(IDOK);
    });
    ASSERT_TRUE(ZIDidavoDazazi(buffer));
    EXPECT_STREQ(buffer, tree.Drive("alpha").c_str());
}

// Cancel, and OK on a location with no file-system path such as Computer, both return false and
// leave the buffer as it was; both dialogs still appear in History.
TEST_F(FolderBrowser, CancelAndAnItemWithoutAPathLeaveTheBufferAlone) {
    std::snprintf(buffer, sizeof buffer, "%s", tree.Drive().c_str());
    ui.Then([](Screen& s) { s.Press(IDCANCEL); });
    EXPECT_FALSE(ZIDidavoDazazi(buffer));
    EXPECT_STREQ(buffer, tree.Drive().c_str());

    ui.Then([](Screen& s) {
        ASSERT_TRUE(s.Choose(IDC_BROWSE_LOCATIONS, "Computer"));
        s.Press(IDOK);
    });
    EXPECT_FALSE(ZIDidavoDazazi(buffer));
    EXPECT_STREQ(buffer, tree.Drive().c_str());
    EXPECT_EQ(ui.History().size(), 2u);
}

TEST_F(FolderBrowser, ANullBufferShowsNothing) {
    EXPECT_FALSE(ZIDidavoDazazi(nullptr));
    EXPECT_TRUE(ui.History().empty());
}

// A thread that has entered the multithreaded apartment gets false, sees no window, and finds its
// buffer unchanged.
TEST_F(FolderBrowser, AThreadOfTheOtherApartmentCannotBrowse) {
    std::snprintf(buffer, sizeof buffer, "%s", tree.Drive().c_str());
    BYTE result = 1;
    std::thread other([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        result = ZIDidavoDazazi(buffer);
        CoUninitialize();
    });
    other.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(ui.History().empty());
    EXPECT_STREQ(buffer, tree.Drive().c_str());
}

// With no renderer and no display the browser returns false and leaves the buffer as given.
TEST_F(FolderBrowser, WithoutARendererNothingIsChosen) {
    win::ui::OverrideRenderer(nullptr);
    NoDisplay noDisplay;
    std::snprintf(buffer, sizeof buffer, "%s", tree.Drive().c_str());
    EXPECT_FALSE(ZIDidavoDazazi(buffer));
    EXPECT_STREQ(buffer, tree.Drive().c_str());
}

}  // namespace
