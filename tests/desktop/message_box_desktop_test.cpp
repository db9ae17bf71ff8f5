// MessageBoxA on the desktop: a real GTK window answered with the keyboard;
// two threads' boxes at once, each answered to its own thread.
#include "desktop_fixture.h"

#include <win/winuser.h>

namespace {

class MessageBoxDesktop : public DesktopTest {};

struct KeyedAnswer {
    const char* name;
    UINT style;
    std::vector<std::string> keys;
    int answer;
};

class MessageBoxKeys : public MessageBoxDesktop, public ::testing::WithParamInterface<KeyedAnswer> {};

TEST_P(MessageBoxKeys, AreAnsweredAsTheKeysSay) {
    const KeyedAnswer& keyed = GetParam();
    StartHost({"box", std::to_string(keyed.style)});
    WaitForWindow("Question");
    ASSERT_FALSE(HasFailure());
    if (std::string(keyed.name) == "EnterOnTheDefault") SaveScreenshot(windowId, "message_box");
    ASSERT_TRUE(user->Keys(keyed.keys));
    const HostOutput out = FinishHost();
    EXPECT_EQ(out.Value("answer"), std::to_string(keyed.answer));
    EXPECT_EQ(out.Value("gtk_before"), "0");
    EXPECT_EQ(out.Value("gtk_after"), "1");
    EXPECT_EQ(out.Value("locale"), "C");
}

INSTANTIATE_TEST_SUITE_P(
    Keyboard, MessageBoxKeys,
    ::testing::Values(
        // Enter presses the focused button: the default one at first.
        KeyedAnswer{"EnterOnTheDefault", MB_YESNOCANCEL | MB_ICONQUESTION, {"Return"}, IDYES},
        KeyedAnswer{"TabThenEnter", MB_YESNOCANCEL | MB_ICONQUESTION, {"Tab", "Return"}, IDNO},
        KeyedAnswer{"TabTabThenSpace", MB_YESNOCANCEL | MB_ICONQUESTION, {"Tab", "Tab", "space"}, IDCANCEL},
        KeyedAnswer{"EscapeCancels", MB_YESNOCANCEL | MB_ICONQUESTION, {"Escape"}, IDCANCEL},
        // Without Cancel, Escape leaves the box open; the next keys answer it.
        KeyedAnswer{"EscapeRefusedWithoutCancel", MB_YESNO | MB_ICONQUESTION, {"Escape", "Tab", "Return"}, IDNO},
        KeyedAnswer{"SecondButtonAsDefault", MB_YESNO | MB_DEFBUTTON2, {"Return"}, IDNO}),
    [](const ::testing::TestParamInfo<KeyedAnswer>& info) { return std::string(info.param.name); });

TEST_F(MessageBoxDesktop, ABoxTakenAwayByAnotherClientComesBackWhileUnanswered) {
    StartHost({"box", std::to_string(MB_YESNO)});  // no Cancel: closing does not answer it
    WaitForWindow("Question");
    ASSERT_FALSE(HasFailure());
    const std::string first = windowId;
    ASSERT_TRUE(user->TakeAway(first));
    WaitForWindow("Question");
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(windowId, first);
    ASSERT_TRUE(user->Keys({"Return"}));
    const HostOutput out = FinishHost(/*gtkMayComplain=*/true);  // GTK warns of the window it lost
    EXPECT_EQ(out.Value("answer"), std::to_string(IDYES));
}

TEST_F(MessageBoxDesktop, TwoThreadsBoxesAtOnceEachAnswerToItsThread) {
    StartHost({"twoboxes"});
    WaitForWindow("First");
    const std::string first = windowId;
    WaitForWindow("Second");
    const std::string second = windowId;
    ASSERT_FALSE(HasFailure());
    // The second first: the first thread's box stays served meanwhile.
    ASSERT_TRUE(user->Focus(second));
    ASSERT_TRUE(user->Keys({"Escape"}));
    const auto start = Clock::now();
    EXPECT_TRUE(user->WaitUntilGone("Second", kWindowLimit));
    EXPECT_LT(Clock::now() - start, kWindowLimit + std::chrono::seconds(5));
    ASSERT_TRUE(user->Focus(first));
    ASSERT_TRUE(user->Keys({"Return"}));
    const HostOutput out = FinishHost();
    EXPECT_EQ(out.Value("first"), std::to_string(IDOK));
    EXPECT_EQ(out.Value("second"), std::to_string(IDCANCEL));
}

}  // namespace
