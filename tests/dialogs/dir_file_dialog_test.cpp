// DoOpenDirFileDialog and DoFreeDirFileDialog through the exports, driven
// through the headless renderer.
#include "dialog_fixture.h"
#include "dir_file_open.h"

#include <win/afx.h>
#include <win/commctrl.h>

#include "scoped_env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace {

// One run of DoOpenDirFileDialog and what it handed back.
struct DirRun {
    BYTE result = 0;
    // The buffer is both input and output: it holds the initial folder going in and the folder
    // handed back coming out.
    char folder[256] = "";
    // Set by the export to a block that the dialog object owns (see the m_pNames check below), so
    // TearDown frees only the dialog.
    char* names = nullptr;
    // Starts at 99, not 0, so a run that leaves it unwritten differs from one that hands back zero
    // names; cancelled starts the same way.
    DWORD count = 99;
    CFileDialog* dialog = nullptr;
    BYTE cancelled = 99;
};

class DirFileDialog : public DialogTest {
protected:
    // Every run's object is freed here, cancelled runs included. Tests that free one earlier set
    // the pointer to null, and DoFreeDirFileDialog(nullptr) returns false.
    void TearDown() override {
        for (DirRun& run : runs) DoFreeDirFileDialog(run.dialog);
    }

    // Copies the initial folder into the run's own buffer. It then calls the export with the title
    // "Pick", the button caption "&Take", multi-select, and the given mode and showFiles. Each
    // test queues its screen script with ui.Then before calling this, because the dialog runs
    // inside the export.
    DirRun& Open(const std::string& initialFolder, DWORD mode, BYTE showFiles = 1) {
        runs.emplace_back();
        DirRun& run = runs.back();
        std::snprintf(run.folder, sizeof run.folder, "%s", initialFolder.c_str());
        run.result = DoOpenDirFileDialog("Pick", "&Take", "spare", run.folder, showFiles, TRUE, mode,
                                         OFN_ALLOWMULTISELECT, &run.names, &run.count, &run.dialog, &run.cancelled);
        return run;
    }

    // A deque, so the references that Open returns stay valid as later runs are added.
    std::deque<DirRun> runs;
};

TEST_F(DirFileDialog, ModeOneHandsBackTheFolderAndEachSelectedItemInListOrder) {
    Names listed;
    std::string shownFolder;
    ui.Then([&](Screen& s) {
        listed = s.Items(lst2);
        shownFolder = s.Text(cmb2);
        // The selection is given out of list order, yet the entries come back as alpha then
        // two.txt, following the list.
        ASSERT_TRUE(s.Select(lst2, {"two.txt", "alpha"}));
        s.Press(IDOK);
    });
    DirRun& run = Open(tree.Drive(), 1);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(listed, (Names{"alpha", "beta", "one.txt", "two.txt"}));
    // Given and handed back in drive form, the folder is shown as a path of this system.
    EXPECT_EQ(shownFolder, tree.Root());
    EXPECT_EQ(run.cancelled, 0);
    EXPECT_STREQ(run.folder, tree.Drive().c_str());
    ASSERT_EQ(run.count, 2u);
    EXPECT_EQ(Entries(run.names, run.count), (Names{tree.Drive("alpha"), tree.Drive("two.txt")}));
    EXPECT_TRUE(LastEntryUnfilled(run.names, run.count));
    EXPECT_EQ(static_cast<CDirFileOpen*>(run.dialog)->m_pNames, run.names);  // the dialog owns the names
    EXPECT_STREQ(run.dialog->GetRuntimeClass()->m_lpszClassName, "CDirFileOpen");
}

// Mode three lists only folders. Entering alpha, going up again and selecting beta still hands
// back only the folder shown, as the single entry.
TEST_F(DirFileDialog, ModeThreeListsFoldersAndHandsBackTheFolderAloneWhateverIsSelected) {
    Names listed;
    ui.Then([&](Screen& s) {
        listed = s.Items(lst2);
        ASSERT_TRUE(s.DoubleClick(lst2, "alpha"));
        ASSERT_TRUE(s.Press(kFileDialogUpButton));
        ASSERT_TRUE(s.Select(lst2, {"beta"}));
        s.Press(IDOK);
    });
    DirRun& run = Open(tree.Drive(), 3);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(listed, (Names{"alpha", "beta"}));
    ASSERT_EQ(run.count, 1u);
    EXPECT_EQ(Entries(run.names, 1), (Names{tree.Drive()}));
    EXPECT_STREQ(run.folder, tree.Drive().c_str());
    EXPECT_TRUE(LastEntryUnfilled(run.names, 1));
}

// With nothing selected, OK still succeeds: count is 0, but a block is handed back whose first
// entry is all zeros.
TEST_F(DirFileDialog, ModeTwoListsFilesAndOkWithNothingSelectedGivesNoNames) {
    Names listed;
    ui.Then([&](Screen& s) {
        listed = s.Items(lst2);
        s.PressDefault();
    });
    DirRun& run = Open(tree.Drive(), 2);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(listed, (Names{"one.txt", "two.txt"}));
    EXPECT_EQ(run.count, 0u);
    ASSERT_NE(run.names, nullptr);
    EXPECT_TRUE(LastEntryUnfilled(run.names, 0));

    // A second run in the same test shows that with one file selected, mode two hands back that
    // file in drive form.
    ui.Then([&](Screen& s) {
        ASSERT_TRUE(s.Select(lst2, {"one.txt"}));
        s.Press(IDOK);
    });
    DirRun& second = Open(tree.Drive(), 2);
    ASSERT_TRUE(second.result);
    EXPECT_EQ(Entries(second.names, second.count), (Names{tree.Drive("one.txt")}));
}

TEST_F(DirFileDialog, FilesNotShownLeaveOnlyFoldersEvenInModeOne) {
    tree.File("odd..name");  // the one kind of name the empty pattern lets through
    Names listed;
    ui.Then([&](Screen& s) { listed = s.Items(lst2); });
    DirRun& run = Open(tree.Drive(), 1, 0);
    // The script presses nothing, which leaves the dialog open, and a run left open ends
    // unaccepted (see the cancel test below).
    EXPECT_FALSE(run.result);
    EXPECT_EQ(listed, (Names{"alpha", "beta", "odd..name"}));
}

TEST_F(DirFileDialog, TheRootKeepsItsBackslashInTheFolderAndLosesItInTheEntries) {
    std::string first;
    ui.Then([&](Screen& s) {
        ASSERT_FALSE(s.Items(lst2).empty());
        first = s.Items(lst2).front();
        s.Select(lst2, {first});
        s.Press(IDOK);
    });
    // Given in drive form, the root keeps its trailing backslash in the folder buffer. Entries
    // join onto it without doubling the backslash: "Z:\\" plus first gives "Z:\\first".
    DirRun& run = Open("Z:\\", 1);
    ASSERT_TRUE(run.result);
    EXPECT_STREQ(run.folder, "Z:\\");
    ASSERT_EQ(run.count, 1u);
    EXPECT_EQ(Entries(run.names, 1), (Names{"Z:\\" + first}));

    ui.Then([&](Screen& s) { s.Press(IDOK); });
    // Starting from the system root "/" in mode three hands back the drive root in drive form.
    DirRun& folderOnly = Open("/", 3);
    ASSERT_TRUE(folderOnly.result);
    EXPECT_EQ(Entries(folderOnly.names, 1), (Names{"Z:\\"}));
}

TEST_F(DirFileDialog, CancelLeavesTheObjectToFreeAndHandsBackNothing) {
    ui.Then([&](Screen& s) {
        s.Select(lst2, {"one.txt"});
        s.Press(IDCANCEL);
    });
    DirRun& run = Open(tree.Drive(), 1);
    EXPECT_FALSE(run.result);
    // On cancel the export writes cancelled 1, a zero count and a null names pointer. It leaves
    // the folder buffer as given and still hands back an object for the caller to free.
    EXPECT_EQ(run.cancelled, 1);
    EXPECT_EQ(run.count, 0u);
    EXPECT_EQ(run.names, nullptr);
    EXPECT_STREQ(run.folder, tree.Drive().c_str());
    ASSERT_NE(run.dialog, nullptr);
    EXPECT_TRUE(DoFreeDirFileDialog(run.dialog));
    run.dialog = nullptr;
    EXPECT_FALSE(DoFreeDirFileDialog(nullptr));

    // Closing the window is cancelling too; so is a script that leaves it open.
    ui.Then([&](Screen& s) { s.Close(); });
    EXPECT_EQ(Open(tree.Drive(), 1).cancelled, 1);
    EXPECT_EQ(Open(tree.Drive(), 1).cancelled, 1);
}

// One folder-field text, whether OK accepts it, and what the folder buffer must then hold.
struct FolderText {
    const char* text;
    bool accepted;
    const char* folderOut;  // what the folder buffer holds when accepted
};

class OkFolderTexts : public DirFileDialog, public ::testing::WithParamInterface<FolderText> {};

// The folder field always holds the folder shown in this platform's form; a
// text set into it stands for any other platform's folder texts.
TEST_P(OkFolderTexts, DoubleBackslashesAfterTheFirstCharacterAreRefused) {
    const FolderText& folder = GetParam();
    bool stayedOpen = false;
    ui.Then([&](Screen& s) {
        for (const auto& window : s.Windows())
            if (window.id == kFolderField) SetWindowTextA(window.hwnd, folder.text);
        s.Press(IDOK);
        // A refused text keeps the file dialog open behind an error box. The script therefore
        // checks Open after pressing OK, and cancels so that the run can end.
        stayedOpen = s.Open();
        if (stayedOpen) s.Press(IDCANCEL);
    });
    DirRun& run = Open(tree.Drive(), 3);
    EXPECT_EQ(run.result != 0, folder.accepted);
    EXPECT_EQ(stayedOpen, !folder.accepted);
    if (folder.accepted) {
        EXPECT_STREQ(run.folder, folder.folderOut);
    } else {
        // History holds the file dialog first and the refusal box second; the box's only label is
        // Invalid Folder.
        ASSERT_EQ(ui.History().size(), 2u);
        EXPECT_EQ(ui.History()[1].kind, win::ui::ModalKind::MessageBox);
        EXPECT_EQ(ui.History()[1].labels, (Names{"Invalid Folder"}));
    }
}

// A doubled backslash inside the path or at its end is refused, and so is a triple backslash at
// the start. A leading double backslash is accepted, as is a single trailing backslash, and either
// is copied into the buffer unchanged.
INSTANTIATE_TEST_SUITE_P(Texts, OkFolderTexts,
                         ::testing::Values(FolderText{"Z:\\data\\\\sub", false, ""},
                                           FolderText{"Z:\\data\\sub\\\\", false, ""},
                                           FolderText{"\\\\\\share", false, ""},
                                           FolderText{"\\\\server\\share", true, "\\\\server\\share"},
                                           FolderText{"Z:\\data\\sub\\", true, "Z:\\data\\sub\\"}));

// Emptying the folder field after entering beta makes OK use the folder the list shows, so the
// buffer gets beta's drive path.
TEST_F(DirFileDialog, AnEmptyFolderFieldFallsBackToTheFolderShown) {
    ui.Then([&](Screen& s) {
        s.DoubleClick(lst2, "beta");
        for (const auto& window : s.Windows())
            if (window.id == kFolderField) SetWindowTextA(window.hwnd, "");
        s.Press(IDOK);
    });
    DirRun& run = Open(tree.Drive(), 3);
    ASSERT_TRUE(run.result);
    EXPECT_STREQ(run.folder, tree.Drive("beta").c_str());
}

TEST_F(DirFileDialog, TheLayoutIsRearrangedForAFolderPicker) {
    RECT ok{}, cancel{}, list{}, field{};
    bool nameVisible = true, labelsVisible = true, fieldVisible = true;
    std::string okText, title, fieldText;
    std::vector<int> tabOrder;
    ui.Then([&](Screen& s) {
        // Windows() is read here in tab order, which is what the check at the end relies on.
        for (const auto& window : s.Windows()) tabOrder.push_back(window.id);
        ok = s.Rect(IDOK);
        cancel = s.Rect(IDCANCEL);
        list = s.Rect(lst2);
        field = s.Rect(kFolderField);
        nameVisible = s.Visible(edt1);
        labelsVisible = s.Visible(stc2) || s.Visible(stc3) || s.Visible(cmb1);
        fieldVisible = s.Visible(kFolderField);
        okText = s.Text(IDOK);
        title = s.Title();
        fieldText = s.Text(kFolderField);
    });
    Open(tree.Drive(), 1);
    EXPECT_FALSE(nameVisible);
    EXPECT_FALSE(labelsVisible);
    EXPECT_FALSE(fieldVisible);
    EXPECT_EQ(ok.top, cancel.top);
    // OK sits on Cancel's row, with its right edge 4 units left of Cancel's left edge.
    EXPECT_EQ(ok.right, cancel.left - 4);
    // The list is sized against the buttons: its height is the gap between list.top + 45 and
    // cancel.top, plus 25.
    EXPECT_EQ(list.bottom - list.top, std::labs(list.top + 45 - cancel.top) + 25);
    EXPECT_EQ(okText, "&Take");
    EXPECT_EQ(title, "Pick");
    // The hidden folder field still holds the start folder in drive form.
    EXPECT_EQ(fieldText, tree.Drive());
    EXPECT_LT(field.left, field.right);
    const auto listAt = std::find(tabOrder.begin(), tabOrder.end(), lst2);
    ASSERT_NE(listAt, tabOrder.end());
    ASSERT_NE(listAt + 1, tabOrder.end());
    EXPECT_EQ(*(listAt + 1), kFolderField);  // right after the file list in tab order
}

TEST_F(DirFileDialog, AFilterMakesRoomForTheFileTypes) {
    // Built directly, not through the export, so that a filter string can be given; the start
    // folder is given in this system's form.
    CDirFileOpen dialog("Title", "OK", nullptr, TRUE, TRUE, 1, nullptr, 0, "Texts|*.txt||", nullptr);
    const std::string start = tree.Root();
    // lpstrInitialDir points into start, which must stay alive until DoModal returns.
    dialog.m_ofn.lpstrInitialDir = start.c_str();
    RECT label{}, types{}, ok{}, cancel{}, field{}, window{};
    bool typesVisible = false;
    ui.Then([&](Screen& s) {
        label = s.Rect(stc2);
        types = s.Rect(cmb1);
        ok = s.Rect(IDOK);
        cancel = s.Rect(IDCANCEL);
        field = s.Rect(kFolderField);
        window = s.Windows().front().rect;
        typesVisible = s.Visible(cmb1) && s.Visible(stc2);
    });
    dialog.DoModal();
    EXPECT_TRUE(typesVisible);
    EXPECT_EQ(types.left, label.left);
    EXPECT_EQ(types.top, label.bottom);
    // Cancel sits 2 units above the label's bottom, while the file-type combo starts right at that
    // bottom, under the label.
    EXPECT_EQ(cancel.top, label.bottom - 2);
    EXPECT_EQ(ok.top, cancel.top);
    EXPECT_EQ(ok.right, cancel.left - 4);
    EXPECT_EQ(field.right, cancel.right);
    EXPECT_EQ(window.bottom - window.top, 376 + 35);
}

// Each call leaves out one pointer. None may show a window, create an object, or write count or
// cancelled, which keep their starting 7.
TEST_F(DirFileDialog, MissingArgumentsShowNothingAndMakeNoObject) {
    char folder[256] = "";
    char* names = nullptr;
    DWORD count = 7;
    CFileDialog* dialog = nullptr;
    BYTE cancelled = 7;
    EXPECT_FALSE(DoOpenDirFileDialog(nullptr, "OK", "s", folder, 1, 1, 1, 0, &names, &count, &dialog, &cancelled));
    EXPECT_FALSE(DoOpenDirFileDialog("T", nullptr, "s", folder, 1, 1, 1, 0, &names, &count, &dialog, &cancelled));
    EXPECT_FALSE(DoOpenDirFileDialog("T", "OK", nullptr, folder, 1, 1, 1, 0, &names, &count, &dialog, &cancelled));
    EXPECT_FALSE(DoOpenDirFileDialog("T", "OK", "s", folder, 1, 1, 1, 0, &names, nullptr, &dialog, &cancelled));
    EXPECT_FALSE(DoOpenDirFileDialog("T", "OK", "s", folder, 1, 1, 1, 0, &names, &count, &dialog, nullptr));
    EXPECT_FALSE(DoOpenDirFileDialog("T", "OK", "s", folder, 1, 1, 1, 0, &names, &count, nullptr, &cancelled));
    EXPECT_FALSE(DoOpenDirFileDialog("T", "OK", "s", nullptr, 1, 1, 1, 0, &names, &count, &dialog, &cancelled));
    EXPECT_TRUE(ui.History().empty());
    EXPECT_EQ(dialog, nullptr);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(cancelled, 7);
}

// A script that throws inside the modal makes the export report the failure in a second box titled
// ERROR. The export returns false with cancelled 0 and still hands back the object.
TEST_F(DirFileDialog, AnExceptionWhileRunningIsReportedInABoxAndTheObjectStillHandedBack) {
    ui.Then([](Screen&) { throw std::runtime_error("the dialog broke"); });
    DirRun& run = Open(tree.Drive(), 1);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.cancelled, 0);
    EXPECT_NE(run.dialog, nullptr);
    ASSERT_EQ(ui.History().size(), 2u);
    EXPECT_EQ(ui.History()[1].title, "ERROR");
    EXPECT_EQ(ui.History()[1].labels, (Names{"Could not open FileDialog!"}));
}

TEST_F(DirFileDialog, RunsInTheLibrarysModuleStateAndCountsItsObject) {
    AFX_MODULE_STATE hostState;
    AFX_MODULE_STATE* during = nullptr;
    ui.Then([&](Screen& s) {
        during = AfxGetModuleState();
        s.Press(IDOK);
    });
    // DllAddRef returns the new count, so subtracting one and releasing at once reads the count
    // without changing it.
    const DWORD before = DllAddRef() - 1;
    DllRelease();
    {
        // The host's own module state is made current around the call, while the script records
        // the state seen as the dialog runs.
        AFX_MAINTAIN_STATE2 host(&hostState);
        ASSERT_TRUE(Open(tree.Drive(), 3).result);
        // The export puts the host's state back on return.
        EXPECT_EQ(AfxGetModuleState(), &hostState);
    }
    EXPECT_EQ(during, AfxGetAppModuleState());
    // One count comes from this check's own DllAddRef and one from the dialog object, which is
    // still alive.
    EXPECT_EQ(DllAddRef(), before + 2);  // the dialog object holds one
    DllRelease();
    DoFreeDirFileDialog(runs.back().dialog);
    runs.back().dialog = nullptr;
    // After the object is freed, only this check's own reference is counted above the starting
    // value.
    EXPECT_EQ(DllAddRef(), before + 1);
    DllRelease();
}

// A list view with one selected item, destroyed: what the hook captures when installed.
void DestroySelectedList(const char* text) {
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_STATE;
    item.pszText = const_cast<char*>(text);
    item.state = item.stateMask = LVIS_SELECTED;
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // Destroying the list is when an installed hook reads its selected items into CapturedNames.
    DestroyWindow(list);
}

// The hook outlives the closed dialog: a list destroyed after OK is still captured. A list
// destroyed after the object is freed leaves CapturedNames as it was.
TEST_F(DirFileDialog, TheHookStaysUntilTheObjectIsFreed) {
    ui.Then([&](Screen& s) { s.Press(IDOK); });
    DirRun& run = Open(tree.Drive(), 1);
    ASSERT_TRUE(run.result);
    DestroySelectedList("after closing");
    EXPECT_EQ(CapturedNames(), (Names{"after closing"}));
    DoFreeDirFileDialog(run.dialog);
    run.dialog = nullptr;
    DestroySelectedList("after freeing");
    EXPECT_EQ(CapturedNames(), (Names{"after closing"}));
}

// With no renderer and no display the export fails as if cancelled. It still creates the object
// and never loads the renderer module.
TEST_F(DirFileDialog, WithoutARendererTheDialogFailsAsCancelled) {
    win::ui::OverrideRenderer(nullptr);
    NoDisplay noDisplay;
    DirRun& run = Open(tree.Drive(), 1);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.cancelled, 1);
    EXPECT_NE(run.dialog, nullptr);
    EXPECT_FALSE(win::ui::RendererModuleLoaded());
}

}  // namespace
