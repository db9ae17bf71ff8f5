// inner_step_test.cpp - a step of an operation keeps its reports out of the
// host's record, but not the host's own calls from a handler its wait
// dispatches.
#include "message_pump.h"
#include "runner_ftp_fixture.h"
#include "vizi.h"

#include <win/winuser.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Release {
    void operator()(TQVIP* p) const { p->Release(); }
};

TEST(InnerStep, AHandlerItsWaitDispatchesReportsForItself) {
    TErrorInfo record{};
    std::unique_ptr<TQVIP, Release> session(new TQVIP(&record, FALSE));
    int handled = 0;
    const TErrorInfo* seenByHandler = nullptr;
    sessiontest::MessageWindow window([&](UINT, WPARAM) {
        ++handled;
        seenByHandler = session->ReportRecord();
    });
    EXPECT_EQ(&record, session->ReportRecord());
    {
        const InnerStep step(*session);
        EXPECT_EQ(nullptr, session->ReportRecord());
        ASSERT_TRUE(PostMessageA(window.hwnd(), WM_USER, 0, 0));
        PumpMessages(nullptr, 0, 0);
        EXPECT_EQ(nullptr, session->ReportRecord()) << "the step goes on after the handler";
    }
    EXPECT_EQ(1, handled);
    EXPECT_EQ(&record, seenByHandler) << "the handler's calls are the host's own";
    EXPECT_EQ(&record, session->ReportRecord());
}

}  // namespace
