// connection_pool_test.cpp - the connections a session keeps: one log-in
// for a run of commands, a handler's nested command beside a waiting one,
// a kept connection the server dropped, a server that allows two
// connections, the idle time, and closing at FTPDisconnect and Release.
#include "runner_ftp_fixture.h"
#include "scoped_tls.h"
#include "temp_dir.h"
#include "test_ca.h"
#include "vizi.h"

#include <win/winbase.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using sessiontest::MessageWindow;
using testsupport::FtpServer;
using testsupport::kPassword;
using testsupport::kUser;
using Clock = std::chrono::steady_clock;

constexpr auto kGenerous = std::chrono::seconds(60);

struct Release {
    void operator()(TQVIP* p) const { p->Release(); }
};
using Session = std::unique_ptr<TQVIP, Release>;

size_t Count(const std::vector<std::string>& commands, const std::string& prefix) {
    return static_cast<size_t>(
        std::count_if(commands.begin(), commands.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A local path in the drive form hosts use (Z:\tmp\x), which the copy
// takes for a local one.
std::string DrivePath(const std::string& posix) {
    std::string path = "Z:" + posix;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

void WriteAll(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Makes a host's handler meet a copy in progress, however the machine
// schedules the threads: the copy's progress procedure (on its worker)
// says the copy holds its connection and holds the copy at its first block
// until the handler has run; the handler waits for that before its commands.
class HandlerGate {
public:
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_copying = false;
        m_handled = false;
    }
    void AwaitCopy() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, kGenerous, [this] { return m_copying; });
    }
    void Handled() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_handled = true;
        }
        m_changed.notify_all();
    }
    static BYTE HoldCopy(const char*, DWORD, DWORD) {
        std::unique_lock<std::mutex> lock(The().m_mutex);
        The().m_copying = true;
        The().m_changed.notify_all();
        The().m_changed.wait_for(lock, kGenerous, [] { return The().m_handled; });
        return FALSE;
    }
    static HandlerGate& The() {
        static HandlerGate gate;
        return gate;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_copying = false;
    bool m_handled = false;
};

class ConnectionPoolTest : public testing::Test {
protected:
    void Start(const FtpServer::Options& options) {
        m_server = FtpServer::Make(FtpServer::Kind::Pyftpdlib, options);
        m_session.reset(new TQVIP(&m_record, FALSE));
    }
    void SetServer() {
        ASSERT_TRUE(m_session->FTPSetServer("127.0.0.1", kUser, kPassword, m_server->port(), TRUE, 0));
    }
    // Waits (bounded) until the server's log holds n lines starting so.
    bool WaitForCommands(const std::string& prefix, size_t n) {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            if (Count(m_server->Commands(), prefix) >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    TErrorInfo m_record{};
    std::unique_ptr<FtpServer> m_server;
    Session m_session;
    testsupport::TempDir m_local{"doz-pool"};
};

// Every kind of command, one after the other on a connected session: the
// connect's log-in serves them all.
TEST_F(ConnectionPoolTest, ACommandSequenceLogsInOnce) {
    Start({});
    m_server->MakeFile("down.txt", "to download\n");
    m_server->MakeFolder("d");
    WriteAll(m_local / "up.txt", "uploaded\n");
    const auto start = Clock::now();
    ASSERT_TRUE(m_session->FTPConnect("127.0.0.1", kUser, kPassword, m_server->port(), TRUE, 0, nullptr));
    const std::string down = m_local / "down.txt";
    EXPECT_TRUE(m_session->FTPDownloadFile("/down.txt", down.c_str(), 0)) << m_record.szText;
    EXPECT_TRUE(m_session->FTPUploadFile("/up.txt", (m_local / "up.txt").c_str(), 0)) << m_record.szText;
    EXPECT_TRUE(m_session->FTPRenameFile("/up.txt", "/renamed.txt", 0)) << m_record.szText;
    EXPECT_TRUE(m_session->FTPCpyFile("/renamed.txt", "/d/copy.txt", nullptr, 0, 0, 0)) << m_record.szText;
    EXPECT_TRUE(m_session->FTPRmvFile("/renamed.txt", 0, 0, 0, 0)) << m_record.szText;
    EXPECT_TRUE(m_session->FTPCreateDir("/d/e/f", 0, 0, 0)) << m_record.szText;
    m_record = TErrorInfo{};  // the pre-check's "no" for the missing folder
    const char data[] = "written";
    EXPECT_TRUE(m_session->FTPWriteFile("/d/w.txt", data, sizeof data - 1, FALSE, 0, 0, 0, 0)) << m_record.szText;
    void* pBuffer = nullptr;
    DWORD nSize = 0;
    EXPECT_TRUE(m_session->FTPReadFile("/d/w.txt", &pBuffer, &nSize, 0, 0, 0, 0)) << m_record.szText;
    EXPECT_EQ(std::string(static_cast<const char*>(pBuffer), nSize), "written");
    m_session->FTPFreeFileAPI(pBuffer);
    EXPECT_TRUE(m_session->FTPFileExists("/d/copy.txt", 0, 0, 0));
    EXPECT_LT(Clock::now() - start, kGenerous);

    EXPECT_EQ(ReadAll(down), "to download\n");
    EXPECT_EQ(ReadAll(m_server->Local("d/copy.txt")), "uploaded\n");
    EXPECT_FALSE(std::ifstream(m_server->Local("renamed.txt")).good());
    EXPECT_EQ(m_record.bError, 0) << m_record.szText;
    const std::vector<std::string> commands = m_server->Commands();
    // The server-to-server copy's worker holds the connection its download
    // half ran on while its upload half (a nested FTPUploadFile) runs, and
    // that takes a second one; every other command runs on the connect's
    // log-in.
    EXPECT_EQ(Count(commands, "USER "), 2u);
    EXPECT_EQ(Count(commands, "QUIT"), 0u) << "no connection was closed";
    EXPECT_EQ(m_session->m_connectionPool.LogIns(), 1u);
}

// A host's handler, dispatched while a copy waits, calls the session twice.
// The copy's worker holds the session's own connection, so the handler's
// commands take another, and the server allows no third: nothing shares a
// connection, and all three succeed.
TEST_F(ConnectionPoolTest, AHandlersCommandsDuringAWaitingCopyTakeAnotherConnection) {
    FtpServer::Options options;
    options.maxConnectionsPerAddress = 2;
    Start(options);
    const std::string big(8 << 20, 'b');
    m_server->MakeFile("big.bin", big);
    m_server->MakeFile("small.txt", "small\n");
    ASSERT_TRUE(m_session->FTPConnect("127.0.0.1", kUser, kPassword, m_server->port(), TRUE, 0, nullptr));
    BYTE bExists = FALSE;
    BYTE bDownloaded = FALSE;
    int handled = 0;
    const std::string small = m_local / "small.txt";
    HandlerGate::The().Reset();
    MessageWindow window([&](UINT, WPARAM) {
        ++handled;
        HandlerGate::The().AwaitCopy();
        bExists = m_session->FTPFileExists("/big.bin", 0, 0, 0);
        bDownloaded = m_session->FTPDownloadFile("/small.txt", small.c_str(), 0);
        HandlerGate::The().Handled();
    });
    ASSERT_TRUE(PostMessageA(window.hwnd(), WM_USER, 0, 0));
    const std::string copy = m_local / "big.bin";
    const auto start = Clock::now();
    EXPECT_TRUE(m_session->FTPCpyFile("/big.bin", DrivePath(copy).c_str(), HandlerGate::HoldCopy, 0, 0, 0))
        << m_record.szText;
    EXPECT_LT(Clock::now() - start, kGenerous);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(bExists);
    EXPECT_TRUE(bDownloaded) << m_record.szText;
    EXPECT_EQ(ReadAll(small), "small\n");
    EXPECT_TRUE(ReadAll(copy) == big);
    EXPECT_EQ(m_record.bError, 0) << m_record.szText;
    EXPECT_LE(m_session->m_connectionPool.LogIns(), 1u);
    // With the limit reached, a further command still runs on what is kept.
    EXPECT_TRUE(m_session->FTPFileExists("/small.txt", 0, 0, 0));
    EXPECT_TRUE(m_session->FTPRenameFile("/small.txt", "/small2.txt", 0)) << m_record.szText;
}

// A kept connection the server dropped while it was idle (pyftpdlib says 421
// and closes after a second) is passed over: the next command logs in once
// anew and succeeds, with nothing reported.
TEST_F(ConnectionPoolTest, AKeptConnectionTheServerDroppedIsReplaced) {
    FtpServer::Options options;
    options.idleSeconds = 1;
    Start(options);
    m_server->MakeFile("f.txt", "f\n");
    SetServer();
    EXPECT_TRUE(m_session->FTPFileExists("/f.txt", 0, 0, 0)) << m_record.szText;
    ASSERT_EQ(m_session->m_connectionPool.IdleCount(), 1u);
    const size_t logIns = m_session->m_connectionPool.LogIns();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const auto start = Clock::now();
    const std::string local = m_local / "f.txt";
    EXPECT_TRUE(m_session->FTPDownloadFile("/f.txt", local.c_str(), 0)) << m_record.szText;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(ReadAll(local), "f\n");
    EXPECT_EQ(m_session->m_connectionPool.LogIns(), logIns + 1);
    EXPECT_EQ(m_record.bError, 0) << m_record.szText;
    EXPECT_EQ(Count(m_server->Commands(), "USER "), 2u);
}

// A copy its procedure stopped leaves its connection unsettled (a server may
// still answer the abandoned transfer late or keep a stale data connector):
// the connection is closed, not kept, and the next command logs in anew,
// whether the copy ran on a kept private connection or on the session's own.
BYTE StopAtOnce(const char*, DWORD, DWORD) { return TRUE; }

TEST_F(ConnectionPoolTest, AStoppedTransferLeavesNoConnectionToTheNextCommand) {
    Start({});
    m_server->MakeFile("big.bin", std::string(8 << 20, 'b'));
    m_server->MakeFile("small.txt", "small\n");
    for (const bool bConnected : {false, true}) {
        SCOPED_TRACE(bConnected ? "on the own connection" : "on a kept connection");
        m_server->ClearCommands();
        if (bConnected) {
            ASSERT_TRUE(m_session->FTPConnect("127.0.0.1", kUser, kPassword, m_server->port(), TRUE, 0, nullptr));
        } else {
            SetServer();
            ASSERT_TRUE(m_session->FTPFileExists("/small.txt", 0, 0, 0));  // a kept connection
        }
        ASSERT_EQ(Count(m_server->Commands(), "USER "), 1u);
        const auto start = Clock::now();
        EXPECT_FALSE(m_session->FTPCpyFile("/big.bin", DrivePath(m_local / "big.bin").c_str(), StopAtOnce, 0, 0, 0));
        EXPECT_EQ(Count(m_server->Commands(), "RETR "), 1u);
        m_record = TErrorInfo{};
        EXPECT_TRUE(m_session->FTPFileExists("/small.txt", 0, 0, 0));
        const std::string local = m_local / "small.txt";
        std::remove(local.c_str());
        EXPECT_TRUE(m_session->FTPDownloadFile("/small.txt", local.c_str(), 0)) << m_record.szText;
        EXPECT_EQ(ReadAll(local), "small\n");
        EXPECT_LT(Clock::now() - start, kGenerous);
        EXPECT_EQ(Count(m_server->Commands(), "USER "), 2u) << "the stopped copy's connection was not taken again";
        EXPECT_EQ(m_record.bError, 0) << m_record.szText;
        EXPECT_TRUE(m_session->FTPDisconnect());
    }
}

// A kept connection the server closed without a word after the lease had
// looked at it (the scripted server does so at the first command after a
// pause) fails at the attempt's first command: the attempt is made again
// on a fresh log-in, within a call that allows no repeat. (The failed try
// has already told OnIPError of the loss, so the record shows it.)
TEST_F(ConnectionPoolTest, AKeptConnectionDeadAtItsFirstCommandGetsAFreshLogInWithinTheAttempt) {
    m_server = FtpServer::Make(FtpServer::Kind::Scripted, [] {
        FtpServer::Options options;
        options.mode = "close-first-later";
        return options;
    }());
    m_session.reset(new TQVIP(&m_record, FALSE));
    SetServer();
    EXPECT_TRUE(m_session->FTPFileExists("/real.txt", 0, 0, 0)) << m_record.szText;
    ASSERT_EQ(m_session->m_connectionPool.IdleCount(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const auto start = Clock::now();
    EXPECT_EQ(m_session->FTPFileSize("/real.txt", 0, 0, 0), 5u) << m_record.szText;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(m_server->AcceptedConnections(), 2u);
}

// Idle kept connections close by themselves after the idle time (shortened
// here), with a QUIT.
TEST_F(ConnectionPoolTest, TheIdleTimeClosesKeptConnections) {
    Start({});
    SetIdleTimeForTests(std::chrono::milliseconds(300));
    SetServer();
    EXPECT_TRUE(m_session->FTPDirExist("/", 0, 0, 0));
    EXPECT_TRUE(m_session->FTPCreateDir("/made", 0, 0, 0)) << m_record.szText;
    // The creation asks about its folder on the connection its check left
    // idle: one connection is kept, and closes.
    EXPECT_EQ(m_session->m_connectionPool.IdleCount(), 1u);
    EXPECT_EQ(Count(m_server->Commands(), "USER "), 1u);
    EXPECT_TRUE(WaitForCommands("QUIT", 1));
    EXPECT_EQ(m_session->m_connectionPool.IdleCount(), 0u);
    SetIdleTimeForTests(std::chrono::milliseconds(0));
}

// FTPDisconnect closes the kept connections and the session's own; so does
// the last Release.
TEST_F(ConnectionPoolTest, DisconnectAndTheLastReleaseCloseTheConnections) {
    Start({});
    ASSERT_TRUE(m_session->FTPConnect("127.0.0.1", kUser, kPassword, m_server->port(), TRUE, 0, nullptr));
    // A kept private connection beside the own one: the own is busy while
    // the handler's query runs.
    HandlerGate::The().Reset();
    MessageWindow window([&](UINT, WPARAM) {
        HandlerGate::The().AwaitCopy();
        m_session->FTPFileExists("/x", 0, 0, 0);
        HandlerGate::The().Handled();
    });
    m_server->MakeFile("big.bin", std::string(4 << 20, 'b'));
    ASSERT_TRUE(PostMessageA(window.hwnd(), WM_USER, 0, 0));
    EXPECT_TRUE(
        m_session->FTPCpyFile("/big.bin", DrivePath(m_local / "big.bin").c_str(), HandlerGate::HoldCopy, 0, 0, 0));
    EXPECT_EQ(m_session->m_connectionPool.IdleCount(), 1u);
    EXPECT_TRUE(m_session->FTPDisconnect());
    EXPECT_EQ(m_session->m_connectionPool.IdleCount(), 0u);
    EXPECT_EQ(m_session->m_pConnection, nullptr);
    EXPECT_TRUE(WaitForCommands("QUIT", 2));

    SetServer();
    EXPECT_TRUE(m_session->FTPDirExist("/", 0, 0, 0));
    EXPECT_EQ(m_session->m_connectionPool.IdleCount(), 1u);
    m_session.reset();
    EXPECT_TRUE(WaitForCommands("QUIT", 3));
}

// Storing other server parameters lets the kept connections go: the next
// command logs in with the new ones.
TEST_F(ConnectionPoolTest, OtherServerParametersLetTheKeptConnectionsGo) {
    Start({});
    SetServer();
    EXPECT_TRUE(m_session->FTPDirExist("/", 0, 0, 0));
    EXPECT_EQ(m_session->m_connectionPool.IdleCount(), 1u);
    SetServer();  // the same: kept
    EXPECT_EQ(m_session->m_connectionPool.IdleCount(), 1u);
    ASSERT_TRUE(m_session->FTPSetServer("127.0.0.1", kUser, "wrong", m_server->port(), TRUE, 0));
    EXPECT_EQ(m_session->m_connectionPool.IdleCount(), 0u);
    EXPECT_FALSE(m_session->FTPDirExist("/", 0, 0, 0)) << "the wrong password is used";
}

// With TLS, the commands of a connected session make no handshake of their
// own: the connect's AUTH TLS is the only one.
TEST_F(ConnectionPoolTest, CommandsOnAConnectedTlsSessionMakeNoNewHandshake) {
    const testsupport::ScopedTlsSettings tls(inet::FtpTlsPolicy::Auto, testsupport::Certificates().ca);
    FtpServer::Options options;
    options.tlsCertificate = testsupport::Certificates().serverCert;
    options.tlsKey = testsupport::Certificates().serverKey;
    Start(options);
    m_server->MakeFile("t.txt", "tls\n");
    ASSERT_TRUE(m_session->FTPConnect("localhost", kUser, kPassword, m_server->port(), TRUE, 0, nullptr))
        << m_record.szText;
    const std::string local = m_local / "t.txt";
    EXPECT_TRUE(m_session->FTPDownloadFile("/t.txt", local.c_str(), 0)) << m_record.szText;
    EXPECT_TRUE(m_session->FTPFileExists("/t.txt", 0, 0, 0));
    EXPECT_TRUE(m_session->FTPRenameFile("/t.txt", "/u.txt", 0)) << m_record.szText;
    EXPECT_EQ(ReadAll(local), "tls\n");
    EXPECT_EQ(Count(m_server->Commands(), "AUTH TLS"), 1u);
}

}  // namespace
