// Releasing a session at the moments a host can reach while the session is
// still at work: from a timer during FTPKeepAlive's wait, and from a timer
// during a runner command's wait. The session must end its wait, stop its
// worker, and be destroyed once the waiting call has left; nothing of the
// library may read it afterwards (the sanitizer build checks that).
#include "runner_ftp_fixture.h"
#include "session_probe.h"

#include <doz_ariv32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

using sessiontest::FtpTestServer;
using sessiontest::kPassword;
using sessiontest::kUser;
using Clock = std::chrono::steady_clock;

// The session a timer of this thread releases once, with what it saw.
thread_local TQVIPIFInt* t_pending = nullptr;
thread_local DWORD t_releaseAnswer = 0xFFFFFFFFu;

void ReleaseFromTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (t_pending != nullptr) {
        t_releaseAnswer = t_pending->Release();
        t_pending = nullptr;
    }
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class ReleaseDuringWait : public testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<FtpTestServer>(3.0); }
    static void TearDownTestSuite() { server.reset(); }

    // A connected session whose release is left to a timer of this thread.
    TQVIPIFInt* ConnectedSession() {
        TQVIPIFInt* session = CreateQVIPIFInstance(&record);
        EXPECT_NE(session, nullptr);
        if (session == nullptr) return nullptr;
        const bool connected = session->FTPConnect("127.0.0.1", kUser, kPassword, server->port(), TRUE, 0, nullptr);
        EXPECT_TRUE(connected) << record.szText;
        return session;
    }

    void ReleaseAfter(TQVIPIFInt* session, UINT milliseconds) {
        t_pending = session;
        t_releaseAnswer = 0xFFFFFFFFu;
        ASSERT_NE(SetTimer(nullptr, 0, milliseconds, ReleaseFromTimer), 0u);
    }

    static std::unique_ptr<FtpTestServer> server;
    TErrorInfo record{};
};
std::unique_ptr<FtpTestServer> ReleaseDuringWait::server;

// The keep-alive wait would last as long as the connection; a release from
// a handler ends it, and the session goes with the call.
TEST_F(ReleaseDuringWait, KeepAliveEndsAndTheSessionIsDestroyedAfterIt) {
    const DWORD modulesBefore = ModuleCount();
    TQVIPIFInt* session = ConnectedSession();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(ModuleCount(), modulesBefore + 1);
    ReleaseAfter(session, 150);

    const auto start = Clock::now();
    session->FTPKeepAlive();
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_EQ(t_releaseAnswer, 0u);
    EXPECT_EQ(ModuleCount(), modulesBefore) << "the session outlived its last call";
}

// The server answers listings three seconds late; a release 150 ms into the
// command stops its worker: the command answers FALSE long before the
// server would have, and reports nothing into a record the host may have
// given up with the session.
TEST_F(ReleaseDuringWait, RunnerCommandStopsItsWorkerAndReportsNothing) {
    const DWORD modulesBefore = ModuleCount();
    for (const bool query : {false, true}) {
        record = TErrorInfo{};
        TQVIPIFInt* session = ConnectedSession();
        ASSERT_NE(session, nullptr);
        ReleaseAfter(session, 150);

        const auto start = Clock::now();
        const BYTE answer = query ? session->FTPFileExists("/a.txt", 0xFFFFFFFFu, 0, 0)
                                  : session->FTPDirExist("/sub", 0xFFFFFFFFu, 0, 0);
        const double elapsed = SecondsSince(start);
        EXPECT_FALSE(answer);
        EXPECT_LT(elapsed, 2.5) << "the worker was not stopped";
        EXPECT_EQ(t_releaseAnswer, 0u);
        EXPECT_EQ(record.bError, 0) << record.szText;
        EXPECT_EQ(ModuleCount(), modulesBefore) << "the session outlived its last call";
    }
}

// A release that is not the last one changes nothing for the waiting call.
TEST_F(ReleaseDuringWait, AnEarlierReleaseLeavesTheCommandToFinish) {
    TQVIPIFInt* session = ConnectedSession();
    ASSERT_NE(session, nullptr);
    session->AddRef();
    ReleaseAfter(session, 150);
    server->MakeFolder("kept");
    EXPECT_TRUE(session->FTPDirExist("/kept", 0, 0, 0)) << record.szText;
    EXPECT_EQ(t_releaseAnswer, 1u);
    EXPECT_EQ(session->Release(), 0u);
}

}  // namespace
