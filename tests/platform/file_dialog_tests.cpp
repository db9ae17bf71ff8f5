// CFileDialog on the window model, driven through the headless renderer:
// listing, navigation, single and multiple choice, typed names, filters.
#include <win/afxdlgs.h>
#include <win/dlgs.h>
#include <win/headless.h>

#include <gtest/gtest.h>

#include "scoped_env.h"
#include "temp_tree.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using win::headless::Screen;
using Names = std::vector<std::string>;

// Drives CFileDialog's modal loop through the headless Session. Each test queues a callback with
// ui.Then that reads and operates the Screen while DoModal runs. It then checks what DoModal
// returned and what the dialog reports afterwards. SetUp builds the same TempTree every time: two
// folders, one nested folder, three plain files, a dot file and a name holding a backslash.
// Answers are compared in drive form through tree.Drive, while the location box is compared with
// host paths through tree.Root and tree.Path.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the case body, so nothing is created or shown without a root.
        ASSERT_FALSE(tree.Root().empty());
        // docs/deep gives the navigation test a folder to open below docs, and Beta is a second
        // folder to sort among the folders.
        tree.Folder("docs/deep");
        tree.Folder("Beta");
        tree.File("b.txt");
        tree.File("A.txt");
        tree.File("c.log");
        // The last two names are expected to be absent from every listing in the tests below.
        tree.File(".hidden");
        tree.File("back\\slash");
    }

    // Every file chosen, walked with GetNextPathName.
    static Names Chosen(const CFileDialog& dialog) {
        Names paths;
        // GetStartPosition gives null when nothing was chosen, so the loop runs zero times;
        // GetNextPathName moves pos on and leaves it null after the last path.
        for (POSITION pos = dialog.GetStartPosition(); pos;) paths.push_back(dialog.GetNextPathName(pos));
        return paths;
    }

    // Members are built in this order and destroyed in reverse, so the session ends first, then
    // the tree, and the folder guard goes last.
    CurrentFolderGuard cwd;
    TempTree tree;
    win::headless::Session ui;
};

TEST_F(FileDialogTest, ListsFoldersFirstAndLeavesOutHiddenAndUnjoinableNames) {
    CFileDialog dialog(TRUE);
    dialog.m_ofn.lpstrInitialDir = tree.Root().c_str();
    Names items;
    std::string title, location;
    // No button is pressed in this callback, and the dialog is expected to end as IDCANCEL.
    ui.Then([&](Screen& s) {
        items = s.Items(lst2);
        title = s.Title();
        location = s.Text(cmb2);
        // The user sees the folders as paths of this system; the answers stay in drive form.
        EXPECT_EQ(s.Items(cmb2).back(), tree.Root());
        EXPECT_EQ(s.Items(cmb2).front(), "/");
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Folders come before files, and the dot file and the backslash name are missing.
    EXPECT_EQ(items, (Names{"Beta", "docs", "A.txt", "b.txt", "c.log"}));
    EXPECT_EQ(title, "Open");
    // GetFolderPath still reports the folder that was shown after a cancel, in drive form rather
    // than the host form cmb2 showed.
    EXPECT_EQ(dialog.GetFolderPath(), tree.Drive());
}

TEST_F(FileDialogTest, OneFileSelectedIsTheChosenPathInDriveForm) {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST);
    dialog.m_ofn.lpstrInitialDir = tree.Root().c_str();
    ui.Then([&](Screen& s) {
        // Selecting a row copies its name into edt1 before OK is pressed.
        ASSERT_TRUE(s.Select(lst2, {"b.txt"}));
        EXPECT_EQ(s.Text(edt1), "b.txt");
        EXPECT_TRUE(s.Press(IDOK));
        EXPECT_FALSE(s.Open());
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), tree.Drive("b.txt"));
    EXPECT_EQ(dialog.GetFileName(), "b.txt");
    EXPECT_EQ(Chosen(dialog), (Names{tree.Drive("b.txt")}));
    // Without OFN_NOCHANGEDIR the folder shown stays the current one.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(tree.Root()));
}

TEST_F(FileDialogTest, SeveralFilesNeedMultipleSelectionAndComeBackInListOrder) {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_NOCHANGEDIR);
    dialog.m_ofn.lpstrInitialDir = tree.Root().c_str();
    const auto before = std::filesystem::current_path();
    ui.Then([&](Screen& s) {
        ASSERT_TRUE(s.Select(lst2, {"c.log", "A.txt"}));
        // The names are quoted and follow list order, A.txt then c.log, although they were
        // selected as c.log then A.txt.
        EXPECT_EQ(s.Text(edt1), "\"A.txt\" \"c.log\"");
        s.PressDefault();
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(Chosen(dialog), (Names{tree.Drive("A.txt"), tree.Drive("c.log")}));
    // OFN_NOCHANGEDIR leaves the process's current folder as it was before DoModal.
    EXPECT_EQ(std::filesystem::current_path(), before);

    // A second dialog on the same session, without OFN_ALLOWMULTISELECT.
    CFileDialog single(TRUE);
    single.m_ofn.lpstrInitialDir = tree.Root().c_str();
    Names selected;
    ui.Then([&](Screen& s) {
        s.Select(lst2, {"A.txt", "b.txt"});  // a single-choice list keeps the first
        selected = s.SelectedItems(lst2);
    });
    EXPECT_EQ(single.DoModal(), IDCANCEL);
    EXPECT_EQ(selected, (Names{"A.txt"}));
}

TEST_F(FileDialogTest, FoldersOpenByDoubleClickUpLocationAndTypedNames) {
    CFileDialog dialog(TRUE);
    dialog.m_ofn.lpstrInitialDir = tree.Root().c_str();
    std::vector<std::string> folders;
    ui.Then([&](Screen& s) {
        // Each step below records cmb2, so the final list traces docs, up to the root, docs/deep,
        // Beta, and then "/".
        ASSERT_TRUE(s.DoubleClick(lst2, "docs"));
        folders.push_back(s.Text(cmb2));
        EXPECT_EQ(s.Items(lst2), (Names{"deep"}));
        ASSERT_TRUE(s.Press(kFileDialogUpButton));
        folders.push_back(s.Text(cmb2));
        // The typed name uses a backslash and is resolved against the folder shown, which is the
        // root after going up.
        ASSERT_TRUE(s.Type(edt1, "docs\\deep"));
        ASSERT_TRUE(s.Press(IDOK));  // a typed folder opens, the dialog stays
        folders.push_back(s.Text(cmb2));
        // The typed folder is opened and the name field is emptied, as no file was chosen.
        EXPECT_EQ(s.Text(edt1), "");
        ASSERT_TRUE(s.Navigate(tree.Root() + "/Beta", cmb2, lst2));
        folders.push_back(s.Text(cmb2));
        ASSERT_TRUE(s.Choose(cmb2, "/"));
        folders.push_back(s.Text(cmb2));
        EXPECT_FALSE(s.Press(kFileDialogUpButton));  // disabled at the root
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(folders, (Names{tree.Path("docs"), tree.Root(), tree.Path("docs/deep"), tree.Path("Beta"), "/"}));
}

TEST_F(FileDialogTest, AMissingFileMustExistIsRefusedInABox) {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST);
    dialog.m_ofn.lpstrInitialDir = tree.Root().c_str();
    ui.Then([&](Screen& s) {
        s.Type(edt1, "missing.txt");
        s.Press(IDOK);
        EXPECT_TRUE(s.Open());
        s.Type(edt1, "c.log");
        s.Press(IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), tree.Drive("c.log"));
    // Two entries are recorded here, and the file-not-found box is the second one.
    ASSERT_EQ(ui.History().size(), 2u);
    EXPECT_EQ(ui.History()[1].kind, win::ui::ModalKind::MessageBox);
    EXPECT_EQ(ui.History()[1].labels[0], tree.Path("missing.txt"));  // named as the user knows it
    EXPECT_EQ(ui.History()[1].labels[1], "File not found.");
}

TEST_F(FileDialogTest, FileTypesAndTypedPatternsFilterFilesNotFolders) {
    // Label and pattern alternate, split by '|' and ended by "||"; a pattern can hold several
    // masks split by ';'.
    CFileDialog dialog(TRUE, nullptr, nullptr, 0, "Texts (*.txt)|*.txt|Logs|*.LOG;*.none|All files|*.*||");
    dialog.m_ofn.lpstrInitialDir = tree.Root().c_str();
    std::vector<Names> shown;
    ui.Then([&](Screen& s) {
        EXPECT_EQ(s.Items(cmb1), (Names{"Texts (*.txt)", "Logs", "All files"}));
        shown.push_back(s.Items(lst2));
        s.Choose(cmb1, "Logs");
        shown.push_back(s.Items(lst2));
        s.Type(edt1, "b*");
        s.Press(IDOK);
        shown.push_back(s.Items(lst2));
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Texts shows A.txt and b.txt. Logs finds c.log through *.LOG, so the mask matches across
    // case, while *.none adds nothing. A typed b* then keeps only b.txt. The folders stay in all
    // three lists.
    EXPECT_EQ(shown, (std::vector<Names>{
                         {"Beta", "docs", "A.txt", "b.txt"}, {"Beta", "docs", "c.log"}, {"Beta", "docs", "b.txt"}}));
    // nFilterIndex counts from 1, so Logs, the second type, gives 2.
    EXPECT_EQ(dialog.m_ofn.nFilterIndex, 2u);
}

TEST_F(FileDialogTest, ATypedPathOfAnotherFolderShowsThatFolder) {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST);
    const std::string start = tree.Path("Beta");
    dialog.m_ofn.lpstrInitialDir = start.c_str();
    const std::string typed = tree.Drive("c.log");
    ui.Then([&](Screen& s) {
        s.Type(edt1, typed);
        s.Press(IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // A full drive-form path typed while Beta is shown is kept as typed, and the folder reported
    // becomes the tree root, not Beta.
    EXPECT_EQ(dialog.GetPathName(), typed);
    EXPECT_EQ(dialog.GetFolderPath(), tree.Drive());
}

TEST_F(FileDialogTest, AnInitialNameGivesTheStartFolderAndTheNameField) {
    const std::string initial = tree.Drive("docs\\report.doc");
    // There is no lpstrInitialDir here, so the start folder is expected to come from the folder
    // part of the initial name.
    CFileDialog dialog(FALSE, "txt", initial.c_str(), OFN_OVERWRITEPROMPT);
    std::string name, title;
    ui.Then([&](Screen& s) {
        name = s.Text(edt1);
        title = s.Title();
        s.Press(IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(name, "report.doc");
    EXPECT_EQ(title, "Save As");
    // The name already has .doc, and the default extension txt is not added.
    EXPECT_EQ(dialog.GetPathName(), tree.Drive("docs\\report.doc"));
}

TEST(FileDialog, WithoutARendererTheDialogEndsAsCancelledAtOnce) {
    // NoDisplay is declared first, so it outlives the guard and the dialog in this case.
    NoDisplay noDisplay;
    CurrentFolderGuard cwd;
    const auto before = std::filesystem::current_path();
    CFileDialog dialog(TRUE);
    dialog.m_ofn.lpstrInitialDir = "/";
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetFolderPath(), "");  // nothing was shown
    EXPECT_EQ(dialog.GetStartPosition(), nullptr);
    EXPECT_EQ(std::filesystem::current_path(), before);
    // Zero means the cancel is reported as an ordinary cancel and not as a common-dialog failure.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

}  // namespace
