// DoOpenFileDialog through the export, driven through the headless renderer.
#include "dialog_fixture.h"

#include "scoped_env.h"

#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

// Like DirRun, but for DoOpenFileDialog. The name buffer carries the initial name in and the
// folder out, and entries is a block the host frees.
struct OpenRun {
    BYTE result = 0;
    char name[256] = "";
    char* entries = nullptr;
    DWORD count = 99;
    CFileDialog* dialog = nullptr;
    BYTE cancelled = 99;
};

class FileOpenDialog : public DialogTest {
protected:
    void TearDown() override {
        // Each run's object is released through DoFreeDirFileDialog, and its entry block is
        // released with free, which accepts the null left by cancelled runs.
        for (OpenRun& run : runs) {
            DoFreeDirFileDialog(run.dialog);
            std::free(run.entries);  // the entry block is the host's
        }
    }

    OpenRun& Open(const std::string& initialName, DWORD flags) {
        runs.emplace_back();
        OpenRun& run = runs.back();
        std::snprintf(run.name, sizeof run.name, "%s", initialName.c_str());
        // The first three pointer arguments must be non-null (see the missing-arguments test);
        // their values are not checked here.
        int a = 0, b = 0, c = 0;
        run.result =
            DoOpenFileDialog(&a, &b, &c, run.name, 0, flags, &run.entries, &run.count, &run.dialog, &run.cancelled);
        return run;
    }

    std::deque<OpenRun> runs;
};

TEST_F(FileOpenDialog, OneFileChosenIsOneEntryOfFolderAndName) {
    std::string title;
    Names shownFolders;
    ui.Then([&](Screen& s) {
        title = s.Title();
        shownFolders = s.Items(cmb2);
        ASSERT_TRUE(s.Select(lst2, {"one.txt"}));
        s.Press(IDOK);
    });
    // The initial name ends in a backslash, so it names a folder with no file, and the folder
    // comes back without the backslash.
    OpenRun& run = Open(tree.Drive() + "\\", OFN_FILEMUSTEXIST);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(title, "Open");
    // The folder and those above it are shown as paths of this system; the answer is in drive form.
    ASSERT_FALSE(shownFolders.empty());
    EXPECT_EQ(shownFolders.front(), "/");
    EXPECT_EQ(shownFolders.back(), tree.Root());
    EXPECT_STREQ(run.name, tree.Drive().c_str());
    ASSERT_EQ(run.count, 1u);
    EXPECT_EQ(Entries(run.entries, 1), (Names{tree.Drive("one.txt")}));
    EXPECT_TRUE(LastEntryUnfilled(run.entries, 1));
    EXPECT_EQ(run.cancelled, 0);
}

// Multi-select after leaving the folder and coming back: each entry is the folder shown joined
// with one bare name, and the name buffer gets the folder.
TEST_F(FileOpenDialog, SeveralFilesAreTheFolderAndEachBareName) {
    ui.Then([&](Screen& s) {
        ASSERT_TRUE(s.DoubleClick(lst2, "alpha"));
        ASSERT_TRUE(s.Press(kFileDialogUpButton));
        ASSERT_TRUE(s.Select(lst2, {"one.txt", "two.txt"}));
        s.PressDefault();
    });
    OpenRun& run = Open(tree.Drive() + "\\", OFN_ALLOWMULTISELECT);
    ASSERT_TRUE(run.result);
    ASSERT_EQ(run.count, 2u);
    EXPECT_EQ(Entries(run.entries, 2), (Names{tree.Drive("one.txt"), tree.Drive("two.txt")}));
    EXPECT_TRUE(LastEntryUnfilled(run.entries, 2));
    EXPECT_STREQ(run.name, tree.Drive().c_str());
}

// A full path given as the initial name splits into its folder and the file name, which is offered
// in the name field.
TEST_F(FileOpenDialog, TheInitialNameIsOfferedInItsFolder) {
    std::string offered;
    ui.Then([&](Screen& s) {
        offered = s.Text(edt1);
        s.Press(IDOK);
    });
    OpenRun& run = Open(tree.Drive("two.txt"), 0);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(offered, "two.txt");
    EXPECT_EQ(Entries(run.entries, run.count), (Names{tree.Drive("two.txt")}));
}

// With flags 0, a typed name that does not exist is accepted. At the root, the folder handed back
// is "Z:" with no backslash, while the entry still joins the two with one.
TEST_F(FileOpenDialog, AtTheRootTheFolderLosesItsBackslash) {
    ui.Then([&](Screen& s) {
        s.Type(edt1, "doz-no-such-file");
        s.Press(IDOK);
    });
    OpenRun& run = Open("Z:\\", 0);
    ASSERT_TRUE(run.result);
    EXPECT_STREQ(run.name, "Z:");
    EXPECT_EQ(Entries(run.entries, run.count), (Names{"Z:\\doz-no-such-file"}));
}

// Cancel writes cancelled 1, count 0 and a null entry block. The object handed back is a plain
// CFileDialog, not CDirFileOpen.
TEST_F(FileOpenDialog, CancelHandsBackTheObjectOnly) {
    ui.Then([&](Screen& s) {
        s.Select(lst2, {"one.txt"});
        s.Press(IDCANCEL);
    });
    OpenRun& run = Open(tree.Drive() + "\\", 0);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.cancelled, 1);
    EXPECT_EQ(run.count, 0u);
    EXPECT_EQ(run.entries, nullptr);
    EXPECT_NE(run.dialog, nullptr);
    EXPECT_STREQ(run.dialog->GetRuntimeClass()->m_lpszClassName, "CFileDialog");
}

// Each call nulls one pointer. No window appears, no object is made, and count keeps its 5.
TEST_F(FileOpenDialog, MissingArgumentsShowNothing) {
    char name[256] = "";
    char* entries = nullptr;
    DWORD count = 5;
    CFileDialog* dialog = nullptr;
    BYTE cancelled = 5;
    int x = 0;
    EXPECT_FALSE(DoOpenFileDialog(nullptr, &x, &x, name, 0, 0, &entries, &count, &dialog, &cancelled));
    EXPECT_FALSE(DoOpenFileDialog(&x, nullptr, &x, name, 0, 0, &entries, &count, &dialog, &cancelled));
    EXPECT_FALSE(DoOpenFileDialog(&x, &x, nullptr, name, 0, 0, &entries, &count, &dialog, &cancelled));
    EXPECT_FALSE(DoOpenFileDialog(&x, &x, &x, name, 0, 0, &entries, nullptr, &dialog, &cancelled));
    EXPECT_FALSE(DoOpenFileDialog(&x, &x, &x, name, 0, 0, &entries, &count, &dialog, nullptr));
    EXPECT_FALSE(DoOpenFileDialog(&x, &x, &x, name, 0, 0, nullptr, &count, &dialog, &cancelled));
    EXPECT_TRUE(ui.History().empty());
    EXPECT_EQ(dialog, nullptr);
    EXPECT_EQ(count, 5u);
}

// Started with an empty name and no display, the run fails as cancelled with count 0.
TEST_F(FileOpenDialog, WithoutARendererTheDialogFailsAsCancelled) {
    win::ui::OverrideRenderer(nullptr);
    NoDisplay noDisplay;
    OpenRun& run = Open("", 0);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.cancelled, 1);
    EXPECT_EQ(run.count, 0u);
}

}  // namespace
