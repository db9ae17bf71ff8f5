// Message boxes: a box of the window model through the renderer (headless
// here), the host's sink first, standard error without any renderer.
#include <win/headless.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include "scoped_env.h"

#include <functional>
#include <string>

namespace {

using win::headless::Screen;

// Tests MessageBoxA against a headless renderer session, a sink installed by the host, and the
// standard-error fallback. Inside a Session, a case's script runs against the Screen while the box
// is shown, and the box answers with the button it ends on. With no script the box is left alone
// and answers its default button. BoxCase holds one style, the script that drives it and the
// answer expected.
struct BoxCase {
    const char* name;
    UINT style;
    std::function<void(Screen&)> script;  // none: the box is left to the renderer
    int answer;
};

class MessageBoxAnswers : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxAnswers, TheButtonPressedIsTheAnswer) {
    const BoxCase& box = GetParam();
    win::headless::Session headless;
    // Then queues the script for the next modal; each box leaves one History entry holding its
    // kind and title.
    if (box.script) headless.Then(box.script);
    EXPECT_EQ(MessageBoxA(nullptr, "Text", "Caption", box.style), box.answer);
    ASSERT_EQ(headless.History().size(), 1u);
    EXPECT_EQ(headless.History()[0].kind, win::ui::ModalKind::MessageBox);
    EXPECT_EQ(headless.History()[0].title, "Caption");
}

// A box left alone answers its default button, which is the first unless MB_DEFBUTTON2 or
// MB_DEFBUTTON3 picks another. Closing answers IDOK for MB_OK and IDCANCEL when a Cancel button
// exists.
INSTANTIATE_TEST_SUITE_P(
    Styles, MessageBoxAnswers,
    ::testing::Values(BoxCase{"OkLeftAlone", MB_OK, nullptr, IDOK},
                      BoxCase{"OkClosed", MB_OK, [](Screen& s) { s.Close(); }, IDOK},
                      BoxCase{"YesNoLeftAlone", MB_YESNO, nullptr, IDYES},
                      BoxCase{"YesNoSecondDefault", MB_YESNO | MB_DEFBUTTON2, nullptr, IDNO},
                      BoxCase{"YesNoRefusesClosing", MB_YESNO,
                              [](Screen& s) {
                                  // A Yes/No box has no Cancel, so Close does nothing; Open is
                                  // expected true afterwards because the box is still shown, and
                                  // No is then pressed by its caption.
                                  s.Close();
                                  EXPECT_TRUE(s.Open());
                                  EXPECT_TRUE(s.PressCaption("No"));
                              },
                              IDNO},
                      BoxCase{"YesNoCancelClosed", MB_YESNOCANCEL, [](Screen& s) { s.Close(); }, IDCANCEL},
                      BoxCase{"RetryPressed", MB_RETRYCANCEL, [](Screen& s) { s.Press(IDRETRY); }, IDRETRY},
                      BoxCase{"OkCancelEnter", MB_OKCANCEL, [](Screen& s) { s.PressDefault(); }, IDOK},
                      BoxCase{"AbortRetryIgnore", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, nullptr, IDIGNORE}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

TEST(MessageBox, ShowsItsTextLinesIconAndButtons) {
    win::headless::Session headless;
    std::vector<std::string> labels;
    std::vector<std::string> captions;
    bool icon = false;
    const std::string longLine(100, 'x');
    // The script reads the screen before pressing Cancel, so labels, captions and icon are filled
    // in during the MessageBoxA call below.
    headless.Then([&](Screen& s) {
        labels = s.Labels();
        for (const auto& window : s.Windows()) {
            if (window.kind == win::ui::WindowKind::Button) captions.push_back(window.text);
            // The MB_ICONHAND icon appears as a static window with SS_ICON and the text "error";
            // icon records whether it is visible.
            if (window.kind == win::ui::WindowKind::Static && (window.style & SS_ICON) && window.text == "error")
                icon = window.visible;
        }
        s.Press(IDCANCEL);
    });
    const std::string text = "First line\nSecond line\n" + longLine;
    EXPECT_EQ(MessageBoxA(nullptr, text.c_str(), nullptr, MB_OKCANCEL | MB_ICONHAND), IDCANCEL);
    // Three text lines make four labels because the 100-character line is split in two; labels[1]
    // is the second line.
    ASSERT_EQ(labels.size(), 4u);  // the long line is wrapped
    EXPECT_EQ(labels[0], "First line");
    EXPECT_EQ(labels[2] + labels[3], longLine);
    EXPECT_EQ(captions, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_TRUE(icon);
    // With a null caption the title becomes "Error".
    EXPECT_EQ(headless.History()[0].title, "Error");  // no caption given
}

// Has the sink's signature: stores the text in the string passed as context and answers IDNO
// whatever the style.
int RecordingSink(HWND, const char* text, const char*, UINT, void* context) {
    *static_cast<std::string*>(context) = text;
    return IDNO;
}

TEST(MessageBox, TheHostsSinkComesFirst) {
    win::headless::Session headless;
    std::string seen;
    DozSetMessageBoxSink(RecordingSink, &seen);
    EXPECT_EQ(MessageBoxA(nullptr, "to the sink", "c", MB_YESNO), IDNO);
    // The sink is removed right after use, so later tests reach the renderer again.
    DozSetMessageBoxSink(nullptr, nullptr);
    EXPECT_EQ(seen, "to the sink");
    // The sink's answer takes the place of a box, so the headless session records nothing.
    EXPECT_TRUE(headless.History().empty());
}

TEST(MessageBox, WithoutADisplayTheTextGoesToStandardError) {
    NoDisplay noDisplay;
    ScopedEnv emptyWayland("WAYLAND_DISPLAY", "");  // set but empty is no display either
    // With no display, AcquireRenderer answers null.
    EXPECT_EQ(win::ui::AcquireRenderer(), nullptr);
    testing::internal::CaptureStderr();
    // Without a renderer the box answers IDOK even for MB_YESNO and writes "[caption] text" and a
    // newline to standard error; the renderer module is never loaded.
    EXPECT_EQ(MessageBoxA(nullptr, "no desktop", "Note", MB_YESNO), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Note] no desktop\n");
    EXPECT_FALSE(win::ui::RendererModuleLoaded());
}

TEST(MessageBox, AMissingRendererModuleFallsBackAndIsNotTriedAgain) {
    ScopedEnv display("DISPLAY", ":97");
    // A module path that doesn't exist makes AcquireRenderer fail even with DISPLAY set; the null
    // caption still shows as Error in the fallback line.
    win::ui::SetRendererModulePath("/nonexistent/libDOZ_ARIV32_gtk.so");
    EXPECT_EQ(win::ui::AcquireRenderer(), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "still here", nullptr, MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Error] still here\n");
    EXPECT_FALSE(win::ui::RendererModuleLoaded());
    // Resets the path so it doesn't carry over into later tests.
    win::ui::SetRendererModulePath("");
}

}  // namespace
