// Start-up pieces: the socket preparation, module state, common controls,
// the message box, the module handle and the command line.
#include <win/afx.h>

#include <gtest/gtest.h>

#include "scoped_env.h"

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <string>

namespace {

TEST(AfxSocketInit, IgnoresSigpipeSoAClosedPeerCannotKillTheHost) {
    // In a child, so the test process keeps its own disposition.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        if (!AfxSocketInit()) _exit(2);
        int fds[2];
        if (pipe(fds) != 0) _exit(3);
        close(fds[0]);
        const bool failed = write(fds[1], "x", 1) < 0 && errno == EPIPE;  // SIGPIPE would end us here
        _exit(failed ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

void HostHandler(int) {}

TEST(AfxSocketInit, KeepsAHandlerTheHostInstalled) {
    struct sigaction mine {
    }, old{}, now{};
    mine.sa_handler = HostHandler;
    sigaction(SIGPIPE, &mine, &old);
    EXPECT_TRUE(AfxSocketInit());
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, HostHandler);
    sigaction(SIGPIPE, &old, nullptr);
}

TEST(ModuleState, MaintainStateNestsAndRestores) {
    AFX_MODULE_STATE* app = AfxGetAppModuleState();
    EXPECT_EQ(AfxGetModuleState(), app);
    AFX_MODULE_STATE other;
    {
        AFX_MAINTAIN_STATE2 outer(&other);
        EXPECT_EQ(AfxGetModuleState(), &other);
        {
            AFX_MAINTAIN_STATE2 inner(app);
            EXPECT_EQ(AfxGetModuleState(), app);
        }
        EXPECT_EQ(AfxGetModuleState(), &other);
    }
    EXPECT_EQ(AfxGetModuleState(), app);
}

TEST(AppObject, TheFirstOneIsTheApplicationAndInitRecordsTheInstance) {
    ASSERT_EQ(AfxGetApp(), nullptr);  // the test program has none of its own
    {
        CWinApp app;
        CWinApp second("second");
        EXPECT_EQ(AfxGetApp(), &app);
        ASSERT_NE(app.m_pszAppName, nullptr);
        HMODULE module = GetModuleHandleA(nullptr);
        ASSERT_NE(module, nullptr);
        EXPECT_TRUE(AfxWinInit(module, nullptr, GetCommandLineA(), 0));
        EXPECT_EQ(app.m_hInstance, module);
        EXPECT_EQ(AfxGetAppModuleState()->m_hCurrentInstanceHandle, module);
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
}

TEST(CommonControls, AcceptsOnlyAWellFormedStructure) {
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_INTERNET_CLASSES};
    EXPECT_EQ(sizeof icc, 8u);
    EXPECT_TRUE(InitCommonControlsEx(&icc));
    icc.dwSize = 4;
    EXPECT_FALSE(InitCommonControlsEx(&icc));
    EXPECT_FALSE(InitCommonControlsEx(nullptr));
}

struct BoxSeen {
    std::string text, caption;
    UINT style = 0;
};

int RecordBox(HWND, const char* text, const char* caption, UINT style, void* context) {
    auto* seen = static_cast<BoxSeen*>(context);
    seen->text = text;
    seen->caption = caption;
    seen->style = style;
    return 7;
}

TEST(MessageBox, GoesToTheSinkOrToStandardError) {
    BoxSeen seen;
    DozSetMessageBoxSink(RecordBox, &seen);
    EXPECT_EQ(MessageBoxA(nullptr, "FATAL", "ERROR", MB_ICONSTOP | MB_TOPMOST), 7);
    EXPECT_EQ(seen.text, "FATAL");
    EXPECT_EQ(seen.caption, "ERROR");
    EXPECT_EQ(seen.style, 0x40010u);
    DozSetMessageBoxSink(nullptr, nullptr);

    NoDisplay noDisplay;  // with a desktop, the box would be shown there
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "text here", "Caption", MB_OK), IDOK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Caption"), std::string::npos);
    EXPECT_NE(err.find("text here"), std::string::npos);
}

TEST(Process, CommandLineAndModuleHandles) {
    const std::string line = GetCommandLineA();
    EXPECT_NE(line.find("test_platform"), std::string::npos) << line;
    EXPECT_EQ(GetModuleHandleA("libdoes-not-exist.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
