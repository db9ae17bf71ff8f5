// The window model: identifiers, texts, rectangles, visibility and tab order;
// thread message hooks; the list view and combo box messages; dialogs ending.
#include <win/commctrl.h>
#include <win/headless.h>
#include <win/winuser.h>

#include "fresh_process.h"
#include "ui/modal.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Top-level popup with no parent, so x and y are screen coordinates that the child rectangles
// below add up from.
HWND MakeDialog(int x = 100, int y = 50, int width = 400, int height = 300) {
    return CreateWindowExA(0, WC_DIALOG, "Dialog", WS_POPUP | WS_CAPTION, x, y, width, height, nullptr, nullptr,
                           nullptr, nullptr);
}

// The identifier travels in the menu argument as an integer cast to a pointer; GetDlgItem and
// GetDlgCtrlID read it back.
HWND MakeChild(HWND parent, const char* cls, int id, int x, int y, int width, int height, const char* text = "") {
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                           reinterpret_cast<void*>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

// Each test gets a fresh dialog; TearDown checks IsWindow first so a handle already gone is not
// destroyed twice.
class WindowModel : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = MakeDialog();
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    HWND dialog = nullptr;
};

// A bare procedure that is enough to fill WNDCLASSA for the registration attempts.
LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The standard classes exist before a process's first RegisterClassA: a host
// class of the same name (in any case) is refused, a name of its own is not.
TEST(WindowClasses, StandardClassesComeBeforeTheHostsFirstRegistration) {
    // The lambda returns its failures as one string, empty meaning pass, and runs where nothing
    // has been registered yet.
    EXPECT_IN_FRESH_PROCESS([] {
        std::string failures;
        // The names are in mixed case, so a refusal here shows that class names match without
        // regard to case.
        for (const char* name : {"button", "Static", "EDIT", "ComboBox", WC_LISTVIEWA, WC_DIALOG}) {
            WNDCLASSA wc{};
            wc.lpfnWndProc = HostProc;
            wc.lpszClassName = name;
            if (RegisterClassA(&wc) != 0)
                failures += std::string(name) + " registered; ";
            else if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
                failures += std::string(name) + " other error; ";
        }
        WNDCLASSA own{};
        own.lpfnWndProc = HostProc;
        own.lpszClassName = "DozHostOwnClass";
        if (RegisterClassA(&own) == 0) failures += "own class refused; ";
        return failures;
    }());
}

TEST_F(WindowModel, ChildrenAreFoundByIdentifierAndPlacedInTheirParent) {
    HWND button = MakeChild(dialog, "Button", 7, 10, 20, 80, 26, "&Go");
    // A nested container with identifier 0 that gives inner a parent other than the dialog.
    HWND group = MakeChild(dialog, WC_DIALOG, 0, 30, 40, 200, 100);
    HWND inner = MakeChild(group, "Edit", 9, 5, 6, 50, 20);
    EXPECT_EQ(GetDlgItem(dialog, 7), button);
    EXPECT_EQ(GetDlgItem(dialog, 9), nullptr);  // only direct children
    EXPECT_EQ(GetDlgItem(group, 9), inner);
    EXPECT_EQ(GetDlgCtrlID(button), 7);
    EXPECT_EQ(GetParent(inner), group);

    RECT rect{};
    ASSERT_TRUE(GetWindowRect(inner, &rect));
    // The dialog's client origin equals its window origin here, so the screen position is 100 + 30
    // + 5 = 135 and 50 + 40 + 6 = 96.
    EXPECT_EQ(rect.left, 100 + 30 + 5);
    EXPECT_EQ(rect.top, 50 + 40 + 6);
    EXPECT_EQ(rect.right - rect.left, 50);
    POINT corner{rect.left, rect.top};
    // Back in dialog client coordinates the corner is the group offset plus the inner offset: 30 +
    // 5 = 35 and 40 + 6 = 46.
    ASSERT_TRUE(ScreenToClient(dialog, &corner));
    EXPECT_EQ(corner.x, 35);
    EXPECT_EQ(corner.y, 46);
    ASSERT_TRUE(ClientToScreen(dialog, &corner));
    EXPECT_EQ(corner.x, rect.left);

    // The position is relative to the parent's client area: left 100 + 200 = 300, bottom 50 + 210
    // + 30 = 290.
    ASSERT_TRUE(MoveWindow(button, 200, 210, 90, 30, TRUE));
    ASSERT_TRUE(GetWindowRect(button, &rect));
    EXPECT_EQ(rect.left, 300);
    EXPECT_EQ(rect.bottom, 50 + 210 + 30);
    // With SWP_NOMOVE the 0, 0 position is ignored and only the size changes, so left stays 300.
    ASSERT_TRUE(SetWindowPos(button, nullptr, 0, 0, 120, 40, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(GetWindowRect(button, &rect));
    EXPECT_EQ(rect.left, 300);
    EXPECT_EQ(rect.right - rect.left, 120);
    // The client rectangle starts at 0, 0 with no border taken off, so bottom equals the full
    // height of 40.
    ASSERT_TRUE(GetClientRect(button, &rect));
    EXPECT_EQ(rect.bottom, 40);
}

TEST_F(WindowModel, VisibilityFollowsAncestorsAndTextsGoThroughMessages) {
    HWND group = MakeChild(dialog, WC_DIALOG, 0, 0, 0, 100, 100);
    HWND label = MakeChild(group, "Static", 5, 0, 0, 50, 20, "first");
    // Every child was made with WS_VISIBLE, but a window only counts as visible once all its
    // ancestors are shown.
    ShowWindow(dialog, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(label));
    // ShowWindow answers the previous visibility, not the new one, so it is true here and false on
    // the next show.
    EXPECT_TRUE(ShowWindow(group, SW_HIDE));  // it was visible
    EXPECT_FALSE(IsWindowVisible(label));
    EXPECT_FALSE(ShowWindow(group, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(label));
    // SWP_HIDEWINDOW hides the label itself even though its parent and the dialog stay shown.
    ASSERT_TRUE(SetWindowPos(label, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW));
    EXPECT_FALSE(IsWindowVisible(label));

    char text[8];
    // The answer is the count copied without the terminator.
    EXPECT_EQ(GetWindowTextA(label, text, sizeof text), 5);
    EXPECT_STREQ(text, "first");
    ASSERT_TRUE(SetWindowTextA(label, "a longer text"));
    EXPECT_EQ(GetWindowTextLengthA(label), 13);
    // An 8-byte buffer holds 7 characters and the terminator, so the answer is the count copied,
    // 7, not the full length 13.
    EXPECT_EQ(GetWindowTextA(label, text, sizeof text), 7);  // cut to the buffer
    EXPECT_STREQ(text, "a longe");

    // No font is set until WM_SETFONT, so WM_GETFONT answers 0.
    EXPECT_EQ(SendMessageA(label, WM_GETFONT, 0, 0), 0);
    HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
    ASSERT_NE(font, nullptr);
    SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageA(label, WM_GETFONT, 0, 0)), font);

    EXPECT_TRUE(IsWindowEnabled(label));
    // EnableWindow answers whether the window was disabled before, so enabling state true gives
    // false here.
    EXPECT_FALSE(EnableWindow(label, FALSE));
    EXPECT_FALSE(IsWindowEnabled(label));
    // Read-modify-write keeps the other extended style bits while adding WS_EX_CLIENTEDGE.
    SetWindowLongA(label, GWL_EXSTYLE, GetWindowLongA(label, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
    EXPECT_EQ(GetWindowLongA(label, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, WS_EX_CLIENTEDGE);
}

// Records what the hooks of this thread saw.
thread_local std::vector<std::pair<int, UINT>>* t_hookLog = nullptr;
// Thread-local so the other thread's SetWindowsHookExA below writes its own t_second and leaves
// this thread's handle for the unhook at the end.
thread_local HHOOK t_first = nullptr;
thread_local HHOOK t_second = nullptr;

// Logs only WM_USER and above, tagged 1, then passes the call down the chain so older hooks still
// run.
LRESULT FirstHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (t_hookLog && call->message >= WM_USER) t_hookLog->push_back({1, call->message});
    return CallNextHookEx(t_first, code, wParam, lParam);
}

// Tagged 2; also logs WM_DESTROY and WM_SETTEXT, so the log shows which messages from
// SetWindowTextA and DestroyWindow reach the hooks.
LRESULT SecondHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (t_hookLog && (call->message >= WM_USER || call->message == WM_DESTROY || call->message == WM_SETTEXT))
        t_hookLog->push_back({2, call->message});
    return CallNextHookEx(t_second, code, wParam, lParam);
}

TEST_F(WindowModel, HooksSeeSentMessagesNewestFirstAndNotPostedOnes) {
    std::vector<std::pair<int, UINT>> log;
    t_hookLog = &log;
    // FirstHook is installed first, so it runs after SecondHook in the chain.
    t_first = SetWindowsHookExA(WH_CALLWNDPROC, FirstHook, nullptr, GetCurrentThreadId());
    // Thread id 0 here still only covers this thread's windows: the other thread below hooks with
    // 0 and logs nothing.
    t_second = SetWindowsHookExA(WH_CALLWNDPROC, SecondHook, nullptr, 0);
    ASSERT_NE(t_first, nullptr);
    ASSERT_NE(t_second, nullptr);
    HWND label = MakeChild(dialog, "Static", 5, 0, 0, 50, 20);

    SendMessageA(label, WM_USER + 1, 0, 0);
    // Posted, so no hook sees it even when the pump below dispatches it; it is absent from the
    // expected log.
    PostMessageA(label, WM_USER + 2, 0, 0);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    SetWindowTextA(label, "x");
    DestroyWindow(label);
    // Newest hook first: for WM_USER + 1 the second hook's entry comes before the first's.
    const std::vector<std::pair<int, UINT>> expected{
        {2, WM_USER + 1}, {1, WM_USER + 1}, {2, WM_SETTEXT}, {2, WM_DESTROY}};
    EXPECT_EQ(log, expected);

    // Another thread's hooks see nothing of this thread's windows.
    std::thread other([&] {
        std::vector<std::pair<int, UINT>> otherLog;
        t_hookLog = &otherLog;
        t_second = SetWindowsHookExA(WH_CALLWNDPROC, SecondHook, nullptr, 0);
        // A cross-thread send blocks until this thread serves it, so hook handlers run on the
        // receiving thread.
        SendMessageA(dialog, WM_USER + 3, 0, 0);  // crosses to this thread, which is not waiting
        UnhookWindowsHookEx(t_second);
        EXPECT_TRUE(otherLog.empty());
    });
    // Serve the other thread's send: the wait ends when it arrives, the peek runs it.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0);
    // Peeking delivers pending sent messages even without removing anything, which runs the other
    // thread's send here.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    other.join();
    // Both of this thread's hooks ran on the receiving side; the first hook's entry is last
    // because it runs after the newer one.
    EXPECT_EQ(log.back(), (std::pair<int, UINT>{1, WM_USER + 3}));

    ASSERT_TRUE(UnhookWindowsHookEx(t_first));
    ASSERT_TRUE(UnhookWindowsHookEx(t_second));
    // A second unhook of the same handle fails.
    EXPECT_FALSE(UnhookWindowsHookEx(t_second));
    log.clear();
    SendMessageA(dialog, WM_USER + 4, 0, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(SetWindowsHookExA(1, FirstHook, nullptr, 0), nullptr);  // only WH_CALLWNDPROC
    // Cleared so later messages on this thread are not written into the local vector once it is
    // gone.
    t_hookLog = nullptr;
}

// Filters notices so only those from the list under test are recorded.
HWND g_notifiedList = nullptr;
std::vector<std::pair<int, UINT>> g_itemChanges;

// Replaces the dialog's procedure to catch WM_NOTIFY; every other message still goes to
// DefDlgProcA.
LRESULT ListParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NOTIFY) {
        const auto* notice = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (notice->hdr.code == LVN_ITEMCHANGED && notice->hdr.hwndFrom == g_notifiedList)
            g_itemChanges.push_back({notice->iItem, notice->uNewState});
        return 0;
    }
    return DefDlgProcA(hwnd, msg, wParam, lParam);
}

// Answers the index at which the list placed the item, which can differ from the one asked.
int InsertItem(HWND list, int at, const char* text) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = at;
    item.pszText = const_cast<char*>(text);
    item.iImage = LVIMAGE_FOLDER;
    return static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

// Only LVIS_SELECTED is in stateMask, so other state bits of the item stay as they were.
void SetSelected(HWND list, int index, bool selected) {
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED;
    item.state = selected ? LVIS_SELECTED : 0;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

TEST_F(WindowModel, ListViewAnswersItsMessages) {
    // Swapped in before the list exists so that no change notice is lost.
    SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListParentProc));
    HWND list = MakeChild(dialog, WC_LISTVIEWA, 1120, 0, 0, 200, 200);
    g_notifiedList = list;
    g_itemChanges.clear();
    EXPECT_EQ(InsertItem(list, 0, "beta"), 0);
    // Inserting at 0 again pushes beta to 1, giving the order alpha, beta, gamma.
    EXPECT_EQ(InsertItem(list, 0, "alpha"), 0);
    EXPECT_EQ(InsertItem(list, 99, "gamma"), 2);  // past the end: appended
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 3);

    SetSelected(list, 0, true);
    SetSelected(list, 2, true);
    SetSelected(list, 2, true);  // no change, no notice
    EXPECT_EQ(g_itemChanges, (std::vector<std::pair<int, UINT>>{{0, LVIS_SELECTED}, {2, LVIS_SELECTED}}));
    EXPECT_EQ(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0), 2);
    // Start -1 searches from the beginning; a real start index is itself excluded, so from 0 the
    // next selected is 2 and after 2 there is none.
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, 0, LVNI_SELECTED), 2);
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, 2, LVNI_SELECTED), -1);
    // LVNI_ALL ignores state, so the next item after 0 is simply 1.
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, 0, LVNI_ALL), 1);

    char text[4];
    LVITEMA item{};
    item.pszText = text;
    item.cchTextMax = sizeof text;
    // wParam names item 2, gamma; a 4-byte buffer takes 3 characters and the terminator, and the
    // answer is the 3 copied.
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMTEXTA, 2, reinterpret_cast<LPARAM>(&item)), 3);
    EXPECT_STREQ(text, "gam");
    item.mask = LVIF_TEXT | LVIF_STATE | LVIF_IMAGE;
    item.iItem = 1;
    item.stateMask = LVIS_SELECTED;
    // Item 1 is beta, cut to 3 characters; its state is 0 since only items 0 and 2 were selected.
    ASSERT_TRUE(SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_STREQ(text, "bet");
    EXPECT_EQ(item.state, 0u);
    EXPECT_EQ(item.iImage, LVIMAGE_FOLDER);
    item.iItem = 3;
    // With three items, index 3 is past the end and LVM_GETITEMA fails.
    EXPECT_FALSE(SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));

    EXPECT_TRUE(SendMessageA(list, LVM_DELETEITEM, 0, 0));
    EXPECT_FALSE(SendMessageA(list, LVM_DELETEITEM, 5, 0));
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 2);
    // Deleting item 0, the selected alpha, leaves beta and gamma with only gamma selected, so the
    // count is 1.
    EXPECT_EQ(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_TRUE(SendMessageA(list, LVM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(WindowModel, ComboBoxKeepsItemsAndSelection) {
    HWND combo = MakeChild(dialog, "ComboBox", 1136, 0, 0, 200, 24);
    EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one")), 0);
    EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two")), 1);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 1, 0), 1);
    // An index past the end answers CB_ERR and also clears the earlier selection, as the next line
    // shows.
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 5, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    SendMessageA(combo, CB_SETCURSEL, 1, 0);
    char text[8];
    EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXTLEN, 1, 0), 3);
    EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 3);
    EXPECT_STREQ(text, "two");
    // CB_DELETESTRING answers the count left, 1, and the selection index moves from 1 to 0.
    EXPECT_EQ(SendMessageA(combo, CB_DELETESTRING, 0, 0), 1);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);  // the selection moved with its item
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(WindowModel, ModalRunShowsSiblingsInTabOrderAndAnswersTheEndDialogResult) {
    HWND a = MakeChild(dialog, "Static", 1, 10, 10, 10, 10);
    MakeChild(dialog, "Static", 2, 0, 0, 10, 10);
    HWND c = MakeChild(dialog, "Button", 3, 0, 0, 10, 10, "OK");
    // SetWindowPos with a window as the insert-after argument places c directly after it.
    SetWindowPos(c, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);            // a c b
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // c b a
    // Marks c as the default button.
    SetWindowLongPtrA(c, GWL_STYLE, GetWindowLongPtrA(c, GWL_STYLE) | BS_DEFPUSHBUTTON);

    win::headless::Session headless;
    std::vector<int> order;
    RECT shownRect{};
    // The script runs once the modal is shown; the EndDialog at its end is what makes RunModal
    // return.
    headless.Then([&](win::headless::Screen& screen) {
        // Windows come in tab order; dropping the dialog itself leaves c, b, a as identifiers 3,
        // 2, 1.
        for (const auto& window : screen.Windows())
            if (window.hwnd != dialog) order.push_back(window.id);
        // Rectangle of the control with identifier 1, the child a made at 10, 10 with size 10.
        shownRect = screen.Rect(1);
        EXPECT_TRUE(screen.Press(3));  // the dialog class ignores it: the dialog stays open
        EXPECT_TRUE(screen.Open());
        EndDialog(dialog, 42);
    });
    win::ui::Renderer* renderer = win::ui::AcquireRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(ui::RunModal(*renderer, dialog, win::ui::ModalKind::Dialog), 42);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(shownRect.left, 10);  // in the top window's client area
    EXPECT_EQ(shownRect.right, 20);

    // A modal its script leaves open is closed: the dialog class answers Cancel.
    HWND second = MakeDialog();
    // No script is set for this modal, so it is closed and the dialog class answers IDCANCEL.
    EXPECT_EQ(ui::RunModal(*renderer, second, win::ui::ModalKind::Dialog), IDCANCEL);
    DestroyWindow(second);
    // One history entry per modal, in order: the scripted first dialog, then the unscripted
    // second.
    ASSERT_EQ(headless.History().size(), 2u);
    EXPECT_TRUE(headless.History()[0].scripted);
    EXPECT_FALSE(headless.History()[1].scripted);
}

TEST_F(WindowModel, EndDialogOnlyEndsDialogs) {
    HWND label = MakeChild(dialog, "Static", 5, 0, 0, 50, 20);
    // A plain static child is refused with ERROR_NOT_DIALOG_WINDOW; the dialog itself succeeds
    // even though no modal loop is running.
    EXPECT_FALSE(EndDialog(label, IDOK));
    EXPECT_EQ(GetLastError(), ERROR_NOT_DIALOG_WINDOW);
    EXPECT_TRUE(EndDialog(dialog, IDOK));
}

}  // namespace
