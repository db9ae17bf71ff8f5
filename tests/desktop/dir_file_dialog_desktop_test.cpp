// DoOpenDirFileDialog on the desktop: the rearranged dialog shown by GTK,
// two files chosen with the mouse, OK pressed, the names handed back.
#include "desktop_fixture.h"

#include <win/commdlg.h>

namespace {

class DirFileDialogDesktop : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        tree.Folder("folder");
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) tree.File(name);
    }
};

TEST_F(DirFileDialogDesktop, TwoFilesChosenWithTheMouseComeBackAfterOk) {
    const unsigned flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER;
    const Layout layout = DirDialogLayout(tree.Drive(), 1, flags);
    ASSERT_EQ(layout.ListItems(), (Names{"folder", "a.txt", "b.txt", "c.txt"}));
    ASSERT_NE(layout.Control(IDOK), nullptr);
    ASSERT_NE(layout.Control(IDCANCEL), nullptr);
    // The rearrangement shows: OK stands left of Cancel, at its height.
    EXPECT_EQ(layout.Control(IDOK)->rect.top, layout.Control(IDCANCEL)->rect.top);
    EXPECT_EQ(layout.Control(IDOK)->rect.right, layout.Control(IDCANCEL)->rect.left - 4);

    StartHost({"dirdialog", tree.Drive(), "1", std::to_string(flags)});
    const desktop::Region window = WaitForWindow("Pick files");
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(window.width, 600);
    ASSERT_TRUE(user->Click(layout.RowOf(window, "a.txt")));
    ASSERT_TRUE(user->Click(layout.RowOf(window, "c.txt"), /*withCtrl=*/true));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SaveScreenshot(windowId, "dir_file_dialog");
    ASSERT_TRUE(user->Click(layout.CentreOf(window, IDOK)));

    const HostOutput out = FinishHost();
    EXPECT_EQ(out.Value("result"), "1");
    EXPECT_EQ(out.Value("cancelled"), "0");
    EXPECT_EQ(out.Value("folder"), tree.Drive());
    EXPECT_EQ(out.Value("count"), "2");
    EXPECT_EQ(out.Values("name"), (Names{tree.Drive("a.txt"), tree.Drive("c.txt")}));
    // GTK came in with the first dialog, and left the host's locale alone.
    EXPECT_EQ(out.Value("gtk_before"), "0");
    EXPECT_EQ(out.Value("gtk_after"), "1");
    EXPECT_EQ(out.Value("locale"), "C");
}

TEST_F(DirFileDialogDesktop, FoldersOnlyModeAcceptsTheFolderShownWhenClosedWithTheKeyboard) {
    StartHost({"dirdialog", tree.Drive("folder"), "3", "0"});
    WaitForWindow("Pick files");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(user->Keys({"Return"}));  // Enter anywhere but a list presses the default button: OK
    const HostOutput out = FinishHost();
    EXPECT_EQ(out.Value("result"), "1");
    EXPECT_EQ(out.Values("name"), (Names{tree.Drive("folder")}));

    StartHost({"dirdialog", tree.Drive(), "1", "0"});
    WaitForWindow("Pick files");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(user->Keys({"Escape"}));
    const HostOutput cancelled = FinishHost();
    EXPECT_EQ(cancelled.Value("result"), "0");
    EXPECT_EQ(cancelled.Value("cancelled"), "1");
    EXPECT_EQ(cancelled.Value("folder"), tree.Drive());  // left as it was
}

}  // namespace
