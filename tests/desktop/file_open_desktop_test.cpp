// DoOpenFileDialog on the desktop: a name typed, a box over the dialog that
// holds the dialog's input until it is dismissed, two files chosen with the
// mouse, and a folder opened with a double click.
#include "desktop_fixture.h"

#include <win/commdlg.h>
#include <win/dlgs.h>

namespace {

class FileOpenDesktop : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        tree.Folder("docs");
        tree.File("docs/inside.txt");
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) tree.File(name);
    }

    static constexpr unsigned kFlags = OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_EXPLORER;
};

TEST_F(FileOpenDesktop, ABoxOverTheDialogTakesItsInputThenTwoFilesAreChosen) {
    const Layout layout = FileDialogLayout(tree.Root(), kFlags);
    ASSERT_EQ(layout.ListItems(), (Names{"docs", "a.txt", "b.txt", "c.txt"}));
    ASSERT_NE(layout.Control(edt1), nullptr);

    StartHost({"filedialog", tree.Root(), std::to_string(kFlags)});
    const desktop::Region window = WaitForWindow("Open");
    ASSERT_FALSE(HasFailure());
    const std::string dialog = windowId;

    // A name that does not exist: Enter in the name field brings the model's box.
    ASSERT_TRUE(user->Click(layout.CentreOf(window, edt1)));
    ASSERT_TRUE(user->Type("missing.txt"));
    ASSERT_TRUE(user->Keys({"Return"}));
    WaitForWindow("Error");
    ASSERT_FALSE(HasFailure());
    SaveScreenshot(window, "file_open_dialog_box");  // the box over the dialog
    // Cancel of the dialog below does nothing while the box is up.
    ASSERT_TRUE(user->Click(layout.CentreOf(window, IDCANCEL)));
    ASSERT_TRUE(user->Keys({"Return"}));  // the box has the keyboard
    const auto start = Clock::now();
    EXPECT_TRUE(user->WaitUntilGone("Error", kWindowLimit));
    EXPECT_LT(Clock::now() - start, kWindowLimit + std::chrono::seconds(5));
    ASSERT_TRUE(user->WaitForWindow("Open", std::chrono::seconds(2))) << "the dialog went with the box";

    ASSERT_TRUE(user->Click(layout.RowOf(window, "a.txt")));
    ASSERT_TRUE(user->Click(layout.RowOf(window, "b.txt"), /*withCtrl=*/true));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SaveScreenshot(dialog, "file_open_dialog");
    ASSERT_TRUE(user->Click(layout.CentreOf(window, IDOK)));

    const HostOutput out = FinishHost();
    EXPECT_EQ(out.Value("result"), "1");
    EXPECT_EQ(out.Value("folder"), tree.Drive());
    EXPECT_EQ(out.Value("count"), "2");
    EXPECT_EQ(out.Values("name"), (Names{tree.Drive("a.txt"), tree.Drive("b.txt")}));
    EXPECT_EQ(out.Value("gtk_after"), "1");
}

TEST_F(FileOpenDesktop, ADoubleClickOpensAFolderWhoseFileIsThenChosen) {
    const Layout layout = FileDialogLayout(tree.Root(), kFlags);
    StartHost({"filedialog", tree.Root(), std::to_string(kFlags)});
    const desktop::Region window = WaitForWindow("Open");
    ASSERT_FALSE(HasFailure());
    const desktop::Region list = layout.ListRegion(window);
    const std::string before = user->Capture(list);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(user->DoubleClick(layout.RowOf(window, "docs")));
    // The list shows the folder's own items once the model has opened it.
    const auto start = Clock::now();
    ASSERT_TRUE(user->WaitForChange(list, before, kWindowLimit));
    EXPECT_LT(Clock::now() - start, kWindowLimit + std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(user->DoubleClick(layout.RowOf(window, "docs")));  // the first row now: inside.txt, opened = chosen

    const HostOutput out = FinishHost();
    EXPECT_EQ(out.Value("result"), "1");
    EXPECT_EQ(out.Value("folder"), tree.Drive("docs"));
    EXPECT_EQ(out.Values("name"), (Names{tree.Drive("docs\\inside.txt")}));
}

}  // namespace
