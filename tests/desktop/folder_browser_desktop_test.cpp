// ZIDidavoDazazi on the desktop: the folder browser shown by GTK, a folder
// picked with the mouse, OK pressed, the folder written back.
#include "desktop_fixture.h"

namespace {

class FolderBrowserDesktop : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        // Adding folders is skipped when the base setup skipped the test or failed fatally.
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* name : {"alpha", "beta", "gamma"}) tree.Folder(name);
    }
};

TEST_F(FolderBrowserDesktop, AFolderPickedWithTheMouseIsWrittenBack) {
    // The headless renderer lays out the same dialog from the same starting folder, so its row and
    // button positions can be mapped onto the real window found below.
    const Layout layout = FolderBrowserLayout(tree.Drive("alpha"));
    ASSERT_EQ(layout.ListItems(), (Names{"alpha", "beta", "gamma"}));
    ASSERT_NE(layout.Control(IDOK), nullptr);

    StartHost({"browse", tree.Drive("alpha")});
    const desktop::Region window = WaitForWindow("Browse For Folder");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(user->Click(layout.RowOf(window, "gamma")));
    // The pause gives the row click time to show as a selection before the screenshot and the
    // press of OK.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SaveScreenshot(windowId, "folder_browser");
    ASSERT_TRUE(user->Click(layout.CentreOf(window, IDOK)));

    const HostOutput out = FinishHost();
    EXPECT_EQ(out.Value("result"), "1");
    // The browser started at alpha, so reading gamma back shows the click changed the buffer.
    EXPECT_EQ(out.Value("folder"), tree.Drive("gamma"));
    EXPECT_EQ(out.Value("gtk_before"), "0");
    EXPECT_EQ(out.Value("gtk_after"), "1");
}

TEST_F(FolderBrowserDesktop, ClosingTheWindowLeavesTheBufferAlone) {
    StartHost({"browse", tree.Drive("beta")});
    WaitForWindow("Browse For Folder");
    ASSERT_FALSE(HasFailure());
    // No button is pressed: the window is only asked to close, which must answer 0.
    ASSERT_TRUE(user->AskToClose(windowId));
    const HostOutput out = FinishHost();
    EXPECT_EQ(out.Value("result"), "0");
    EXPECT_EQ(out.Value("folder"), tree.Drive("beta"));
}

}  // namespace
