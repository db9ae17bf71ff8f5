// The shell's folder browser on the window model, and the apartment and
// task allocator it is used with.
#include <win/headless.h>
#include <win/shlobj.h>

#include <gtest/gtest.h>

#include "scoped_env.h"
#include "temp_tree.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using win::headless::Screen;
using Names = std::vector<std::string>;

// Entering the same model again answers S_FALSE and another model answers RPC_E_CHANGED_MODE; the
// two successful entries each need a CoUninitialize, the refused one none, and once both are
// undone any model can be entered.
TEST(Apartment, FirstEntrySucceedsAgainIsAlreadyAndTheOtherModelIsRefused) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // left entirely: any model again
    CoUninitialize();
}

TEST(TaskAllocator, KnowsItsBlocksAndCountsReferences) {
    IMalloc* allocator = nullptr;
    // Only MEMCTX_TASK is accepted; the context 2 is refused with E_INVALIDARG and yields no
    // allocator.
    EXPECT_EQ(CoGetMalloc(2, &allocator), E_INVALIDARG);
    ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &allocator), S_OK);
    // AddRef answers the new count, and Release must answer one less.
    const ULONG held = allocator->AddRef();
    EXPECT_EQ(allocator->Release(), held - 1);
    void* block = allocator->Alloc(10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(allocator->GetSize(block), 10u);
    EXPECT_EQ(allocator->DidAlloc(block), 1);
    // Realloc may move the block, so the pointer is replaced with the one it answers.
    block = allocator->Realloc(block, 4000);
    EXPECT_EQ(allocator->GetSize(block), 4000u);
    allocator->Free(block);
    // Once freed, the block is no longer counted as one of the allocator's own.
    EXPECT_EQ(allocator->DidAlloc(block), 0);
    allocator->Free(block);  // a second free does no harm
    int local = 0;
    allocator->Free(&local);  // nor one of a block it did not give
    void* asInterface = nullptr;
    EXPECT_EQ(allocator->QueryInterface(IID_IMalloc, &asInterface), S_OK);
    EXPECT_EQ(asInterface, static_cast<void*>(allocator));
    allocator->Release();
}

// Reaches LoggingCallback through BROWSEINFOA::lParam, which SetUp points at the fixture's log.
struct CallbackLog {
    std::string select;  // asked for at initialisation
    std::vector<UINT> events;
    std::vector<std::string> paths;  // of each selection, "" for one without a path
};

// Logs every message; on BFFM_INITIALIZED with a requested path it asks the dialog to select that
// path (TRUE marks lParam as a path string), and on each selection change it logs the item's path
// and shows it as status text, which tests read back from IDC_BROWSE_STATUS.
int LoggingCallback(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data) {
    auto* log = reinterpret_cast<CallbackLog*>(data);
    log->events.push_back(msg);
    if (msg == BFFM_INITIALIZED && !log->select.empty())
        SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(log->select.c_str()));
    if (msg == BFFM_SELCHANGED) {
        char path[MAX_PATH];
        // For an item with no path this leaves an empty string, which is logged as "".
        SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), path);
        log->paths.push_back(path);
        SendMessageA(hwnd, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}

class BrowserTest : public ::testing::Test {
protected:
    // ".cache" and "notes.txt" are made so tests can check that hidden folders and files are left
    // out of the folder list.
    void SetUp() override {
        ASSERT_FALSE(tree.Root().empty());
        tree.Folder("music/jazz");
        tree.Folder("photos");
        tree.Folder(".cache");
        tree.File("notes.txt");
        // The browser writes the chosen item's display name into this buffer.
        info.pszDisplayName = displayName;
        info.lpfn = LoggingCallback;
        info.lParam = reinterpret_cast<LPARAM>(&log);
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS | BIF_NEWDIALOGSTYLE;
    }
    // Runs the browser; the chosen path ("" without one) or nothing when it answered null.
    std::optional<std::string> Browse() {
        // Null means the dialog was cancelled or could not be shown; otherwise the item is turned
        // into a path, checked to come from the task allocator, and freed with it.
        LPITEMIDLIST item = SHBrowseForFolderA(&info);
        if (!item) return std::nullopt;
        // Starts as "x" so a call that wrote nothing would not pass for an empty path.
        char path[MAX_PATH] = "x";
        const BOOL hasPath = SHGetPathFromIDListA(item, path);
        // A TRUE answer must go with a non-empty path, and FALSE with an empty one.
        EXPECT_EQ(hasPath != FALSE, path[0] != '\0');
        IMalloc* allocator = nullptr;
        EXPECT_EQ(CoGetMalloc(MEMCTX_TASK, &allocator), S_OK);
        EXPECT_EQ(allocator->DidAlloc(item), 1);
        allocator->Free(item);
        allocator->Release();
        return std::string(path);
    }

    TempTree tree;
    // Tests give it, through Then, what to do on the screen that the next Browse call shows.
    win::headless::Session ui;
    CallbackLog log;
    char displayName[MAX_PATH] = "";
    BROWSEINFOA info{};
};

TEST_F(BrowserTest, SelectsTheRequestedFolderAmongItsSiblingsAndAnswersItsPath) {
    log.select = tree.Drive("music");
    std::string status, location;
    Names items, selected;
    ui.Then([&](Screen& s) {
        status = s.Text(IDC_BROWSE_STATUS);
        location = s.Text(IDC_BROWSE_LOCATIONS);
        items = s.Items(IDC_BROWSE_FOLDERS);
        selected = s.SelectedItems(IDC_BROWSE_FOLDERS);
        s.Press(IDOK);
    });
    EXPECT_EQ(Browse(), tree.Drive("music"));
    EXPECT_EQ(status, tree.Drive("music"));  // the caller's own status text, as it set it
    EXPECT_EQ(location, tree.Root());        // folders shown as paths of this system
    EXPECT_EQ(items, (Names{"music", "photos"}));  // folders only, hidden ones left out
    EXPECT_EQ(selected, (Names{"music"}));
    EXPECT_STREQ(displayName, "music");
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.front(), BFFM_INITIALIZED);
    EXPECT_EQ(log.paths.back(), tree.Drive("music"));
}

TEST_F(BrowserTest, AFolderThatDoesNotExistSelectsItsNearestAncestor) {
    // Neither "blues" nor "old" exists, so the selection falls back to "music", the nearest folder
    // that does.
    log.select = tree.Drive("music\\blues\\old");
    ui.Then([&](Screen& s) { s.PressDefault(); });
    EXPECT_EQ(Browse(), tree.Drive("music"));
}

TEST_F(BrowserTest, ClickingAndOpeningFoldersMovesTheSelection) {
    log.select = tree.Drive();
    ui.Then([&](Screen& s) {
        // Moves the view to the tree's root by its location; double-clicking "music" opens it, so
        // only "jazz" is listed, and selecting "jazz" sends the change that sets the status text.
        ASSERT_TRUE(s.Navigate(tree.Root(), IDC_BROWSE_LOCATIONS, IDC_BROWSE_FOLDERS));
        ASSERT_TRUE(s.DoubleClick(IDC_BROWSE_FOLDERS, "music"));
        EXPECT_EQ(s.Items(IDC_BROWSE_FOLDERS), (Names{"jazz"}));
        ASSERT_TRUE(s.Select(IDC_BROWSE_FOLDERS, {"jazz"}));
        EXPECT_EQ(s.Text(IDC_BROWSE_STATUS), tree.Drive("music\\jazz"));
        s.Press(IDOK);
    });
    EXPECT_EQ(Browse(), tree.Drive("music\\jazz"));
}

// The "Computer" location lists only "/" and has nothing above it; OK there gives an item with no
// path, so Browse answers "", while Cancel gives null.
TEST_F(BrowserTest, TheComputerHasNoPathAndCancelAnswersNothing) {
    ui.Then([&](Screen& s) {
        ASSERT_TRUE(s.Choose(IDC_BROWSE_LOCATIONS, "Computer"));
        EXPECT_EQ(s.Items(IDC_BROWSE_FOLDERS), (Names{"/"}));
        EXPECT_FALSE(s.Press(IDC_BROWSE_UP));  // nothing above the computer
        s.Press(IDOK);
    });
    EXPECT_EQ(Browse(), "");
    EXPECT_STREQ(displayName, "Computer");
    ui.Then([&](Screen& s) { s.Press(IDCANCEL); });
    EXPECT_EQ(Browse(), std::nullopt);
}

TEST_F(BrowserTest, TheNewFolderButtonMakesAndSelectsAFreshFolderUnlessHidden) {
    log.select = tree.Drive("photos");
    // "New Folder" already exists, so the button must make and select "New Folder (2)".
    tree.Folder("photos/New Folder");
    ui.Then([&](Screen& s) {
        ASSERT_TRUE(s.Press(IDC_BROWSE_NEWFOLDER));
        s.Press(IDOK);
    });
    EXPECT_EQ(Browse(), tree.Drive("photos\\New Folder (2)"));
    EXPECT_TRUE(std::filesystem::is_directory(tree.Path("photos/New Folder (2)")));

    // With BIF_NONEWFOLDERBUTTON the button is absent; the script presses no button, and the call
    // answers null.
    info.ulFlags |= BIF_NONEWFOLDERBUTTON;
    bool hasButton = true;
    ui.Then([&](Screen& s) { hasButton = s.Has(IDC_BROWSE_NEWFOLDER); });
    EXPECT_EQ(Browse(), std::nullopt);
    EXPECT_FALSE(hasButton);
}

TEST(Browser, WithoutARendererAnswersNothingAtOnce) {
    // With no renderer the browser answers null at once, even for a null BROWSEINFOA;
    // SHGetPathFromIDListA refuses a null item and blanks the buffer.
    NoDisplay noDisplay;
    BROWSEINFOA info{};
    EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);
    EXPECT_EQ(SHBrowseForFolderA(nullptr), nullptr);
    char path[MAX_PATH] = "x";
    EXPECT_FALSE(SHGetPathFromIDListA(nullptr, path));
    EXPECT_STREQ(path, "");
    int notAnItem[8] = {};
    EXPECT_FALSE(SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(notAnItem), path));
}

}  // namespace
