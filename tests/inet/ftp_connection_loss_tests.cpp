// Connections that a scripted server loses, stalls or feeds junk: every case
// ends in bounded time with its own error number; a lost connection answers
// IsConnected() FALSE and was announced closed (50, then 51) exactly once;
// a connection left in step goes on; and a new connection works.
#include "ftp_servers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using ftptest::FtpServer;

constexpr DWORD kShortTimeout = 500;
// Anything that could hang must end well within this.
constexpr double kBound = 5.0;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A session that counts the closing notifications and, from inside the
// closing callback, asks the connection whether it is connected: the answer
// must come without a deadlock, and be FALSE.
class ClosingSession : public ftptest::RecordingSession {
public:
    void OnStatusCallback(DWORD_PTR context, DWORD status, void* info, DWORD length) override {
        RecordingSession::OnStatusCallback(context, status, info, length);
        if (status != INTERNET_STATUS_CLOSING_CONNECTION) return;
        if (CFtpConnection* watched = m_watched.load()) {
            if (watched->IsConnected()) m_connectedWhileClosing = true;
        }
    }
    void Watch(CFtpConnection* connection) { m_watched = connection; }
    size_t Count(DWORD status) const {
        const auto codes = Codes();
        return static_cast<size_t>(std::count(codes.begin(), codes.end(), status));
    }
    bool ConnectedWhileClosing() const { return m_connectedWhileClosing; }

private:
    std::atomic<CFtpConnection*> m_watched{nullptr};
    std::atomic<bool> m_connectedWhileClosing{false};
};

class FtpConnectionLossTest : public testing::Test {
protected:
    void SetUp() override { ftptest::SetTimeouts(m_session, kShortTimeout); }

    void Start(const std::string& mode, bool passive = true, double idleSeconds = 0) {
        FtpServer::Options options;
        options.mode = mode;
        options.idleSeconds = idleSeconds;
        m_server = FtpServer::Make(FtpServer::Kind::Scripted, options);
        m_passive = passive;
        m_connection.reset(Connect());
        m_session.Watch(m_connection.get());
        m_session.Clear();
    }

    CFtpConnection* Connect() {
        return m_session.GetFtpConnection(m_server->address().c_str(), ftptest::kUser, ftptest::kPassword,
                                          m_server->port(), m_passive);
    }

    // The error number a listing throws, or 0 with the names in *names.
    DWORD FindError(const char* what, std::set<std::string>* names = nullptr) {
        try {
            CFtpFileFind find(m_connection.get());
            if (find.FindFile(what)) {
                for (BOOL more = TRUE; more;) {
                    more = find.FindNextFile();
                    if (names) names->insert(find.GetFileName());
                }
            }
            return 0;
        } catch (const CInternetException& e) {
            EXPECT_EQ(e.m_dwError, GetLastError());
            return e.m_dwError;
        }
    }

    // The connection is lost: IsConnected says so, the closing was announced
    // once, and neither a command nor closing the connection announces it again.
    void ExpectLost(const std::string& what) {
        EXPECT_FALSE(m_connection->IsConnected()) << what;
        EXPECT_EQ(1u, m_session.Count(INTERNET_STATUS_CLOSING_CONNECTION)) << what;
        EXPECT_EQ(1u, m_session.Count(INTERNET_STATUS_CONNECTION_CLOSED)) << what;
        const auto codes = m_session.Codes();
        const auto closing = std::find(codes.begin(), codes.end(), INTERNET_STATUS_CLOSING_CONNECTION);
        EXPECT_TRUE(closing != codes.end() && closing + 1 != codes.end() &&
                    *(closing + 1) == INTERNET_STATUS_CONNECTION_CLOSED)
            << what << ": 51 right after 50";
        EXPECT_FALSE(m_session.ConnectedWhileClosing()) << what;
        std::string folder;
        EXPECT_FALSE(m_connection->GetCurrentDirectory(folder)) << what;
        EXPECT_EQ(ERROR_INTERNET_CONNECTION_ABORTED, GetLastError()) << what;
        m_session.Watch(nullptr);
        m_connection->Close();
        EXPECT_EQ(1u, m_session.Count(INTERNET_STATUS_CLOSING_CONNECTION)) << what << ": again on Close";
        EXPECT_EQ(1u, m_session.Count(INTERNET_STATUS_CONNECTION_CLOSED)) << what << ": again on Close";
    }

    // The connection goes on: it is connected, was not announced closed, and
    // its next command gets its own reply.
    void ExpectInStep(const std::string& what) {
        EXPECT_TRUE(m_connection->IsConnected()) << what;
        EXPECT_EQ(0u, m_session.Count(INTERNET_STATUS_CONNECTION_CLOSED)) << what;
        std::string folder;
        EXPECT_TRUE(m_connection->GetCurrentDirectory(folder)) << what << ": " << GetLastError();
        EXPECT_EQ("/", folder) << what;
    }

    // A new connection to the same server works.
    void ExpectNewConnectionWorks(const std::string& what) {
        std::unique_ptr<CFtpConnection> fresh(Connect());
        EXPECT_TRUE(fresh->IsConnected()) << what;
        std::string folder;
        EXPECT_TRUE(fresh->GetCurrentDirectory(folder)) << what << ": " << GetLastError();
    }

    std::unique_ptr<FtpServer> m_server;
    ClosingSession m_session;
    std::unique_ptr<CFtpConnection> m_connection;
    bool m_passive = true;
    testsupport::TempDir m_local{"doz-ftp-local"};
};

TEST_F(FtpConnectionLossTest, AServerThatClosesMidCommandLosesTheConnection) {
    const struct {
        const char* mode;
        bool passive;
        bool download;  // RETR, else a listing
        DWORD error;
    } cases[] = {
        {"close-on-epsv", true, false, ERROR_INTERNET_CONNECTION_ABORTED},
        {"close-on-list", true, false, ERROR_INTERNET_CONNECTION_ABORTED},
        {"close-on-list", false, false, ERROR_INTERNET_CONNECTION_ABORTED},
        // 150, then the control connection closes while an active client
        // waits for the data connection: the wait ends at once.
        {"dead-data-port", false, true, ERROR_INTERNET_CONNECTION_ABORTED},
        // The data came, its confirmation never does.
        {"no-226", true, false, ERROR_INTERNET_TIMEOUT},
        {"no-226", false, true, ERROR_INTERNET_TIMEOUT},
        // More preliminary replies than a command may have.
        {"preliminary-17", true, false, ERROR_INTERNET_EXTENDED_ERROR},
        {"preliminary-20", false, false, ERROR_INTERNET_EXTENDED_ERROR},
        // A multi-line reply that never ends, to a file's look-up.
        {"endless-mlst", true, false, ERROR_INTERNET_EXTENDED_ERROR},
    };
    const std::string target = m_local / "file.bin";
    for (const auto& c : cases) {
        const std::string what = std::string(c.mode) + (c.passive ? " passive" : " active");
        Start(c.mode, c.passive);
        // The data time-out is long: nothing here may wait for it.
        m_session.SetOption(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, 30000);
        const auto start = Clock::now();
        if (c.download) {
            EXPECT_FALSE(m_connection->GetFile("any.bin", target.c_str(), FALSE)) << what;
            EXPECT_EQ(c.error, GetLastError()) << what;
            EXPECT_FALSE(ftptest::FileExists(target)) << what;
        } else {
            EXPECT_EQ(c.error, FindError(std::string(c.mode) == "endless-mlst" ? "/file.txt" : "*")) << what;
        }
        EXPECT_LT(SecondsSince(start), kBound) << what;
        ExpectLost(what);
        ExpectNewConnectionWorks(what);
        m_session.SetOption(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, kShortTimeout);
    }
}

TEST_F(FtpConnectionLossTest, FailuresThatLeaveTheConnectionInStep) {
    const struct {
        const char* mode;
        bool passive;
        DWORD error;
    } cases[] = {
        // Connecting to the named port is refused before LIST goes out.
        {"dead-data-port", true, ERROR_INTERNET_CANNOT_CONNECT},
        // 150, then 425 while an active client waits for the data
        // connection: the refusal ends the wait, not the data time-out.
        {"dead-data-port", false, ERROR_INTERNET_EXTENDED_ERROR},
        {"malformed-epsv", true, ERROR_INTERNET_EXTENDED_ERROR},
        // 150 and 226 at once, then a data connection that stays silent.
        {"silent-data-226", true, ERROR_INTERNET_TIMEOUT},
        // The facts of another file are no answer about this one.
        {"mlst-other", true, ERROR_INTERNET_EXTENDED_ERROR},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.mode) + (c.passive ? " passive" : " active");
        Start(c.mode, c.passive);
        const bool silentData = std::string(c.mode) == "silent-data-226";
        m_session.SetOption(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, silentData ? kShortTimeout : 30000);
        const auto start = Clock::now();
        EXPECT_EQ(c.error, FindError(std::string(c.mode) == "mlst-other" ? "/file.txt" : "*")) << what;
        EXPECT_LT(SecondsSince(start), kBound) << what;
        if (c.error == ERROR_INTERNET_EXTENDED_ERROR) {
            EXPECT_FALSE(m_connection->GetLastResponse().empty()) << what;
        }
        ExpectInStep(what);
    }
}

TEST_F(FtpConnectionLossTest, TheMostPreliminaryRepliesACommandMayHave) {
    for (const bool passive : {true, false}) {
        Start("preliminary-16", passive);
        std::set<std::string> names;
        EXPECT_EQ(0u, FindError("*", &names)) << passive;
        EXPECT_EQ(std::set<std::string>{"real.txt"}, names);
        ExpectInStep("preliminary-16");
    }
}

TEST_F(FtpConnectionLossTest, UnaskedRepliesDoNotAnswerTheNextCommands) {
    // The first PWD is followed by an unasked 226; every later command must
    // still get its own reply (DELE: 550, PWD: 257).
    Start("stray-226");
    std::string folder;
    ASSERT_TRUE(m_connection->GetCurrentDirectory(folder)) << GetLastError();
    EXPECT_FALSE(m_connection->Remove("missing.txt"));
    EXPECT_EQ(ERROR_INTERNET_EXTENDED_ERROR, GetLastError());
    EXPECT_EQ(0u, m_connection->GetLastResponse().find("550")) << m_connection->GetLastResponse();
    for (int i = 0; i < 3; ++i) {
        folder.clear();
        EXPECT_TRUE(m_connection->GetCurrentDirectory(folder)) << GetLastError();
        EXPECT_EQ("/", folder);
        EXPECT_EQ(0u, m_connection->GetLastResponse().find("257")) << m_connection->GetLastResponse();
    }
    EXPECT_TRUE(m_connection->IsConnected());
    EXPECT_EQ(1u, m_server->AcceptedConnections());
}

TEST_F(FtpConnectionLossTest, AnIdleConnectionDroppedByTheServerIsSeenLost) {
    // Seen by IsConnected alone, with no command sent.
    Start("idle-drop", true, 0.5);
    EXPECT_TRUE(m_connection->IsConnected());
    const auto start = Clock::now();
    while (m_connection->IsConnected() && SecondsSince(start) < kBound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LT(SecondsSince(start), kBound);
    EXPECT_EQ(0u, m_session.Count(INTERNET_STATUS_SENDING_REQUEST)) << "the check sent a command";
    ExpectLost("idle, queried");

    // Seen by the next command, which reads the 421 off before it is sent.
    m_connection.reset(Connect());
    m_session.Watch(m_connection.get());
    m_session.Clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_FALSE(m_connection->CreateDirectory("new"));
    EXPECT_EQ(ERROR_INTERNET_CONNECTION_ABORTED, GetLastError());
    EXPECT_EQ(0u, m_session.Count(INTERNET_STATUS_SENDING_REQUEST)) << "MKD went out after the 421";
    ExpectLost("idle, then a command");
    EXPECT_EQ(2u, m_server->AcceptedConnections());
}

TEST_F(FtpConnectionLossTest, RealServersDroppingAnIdleConnectionAreSeen) {
    for (const FtpServer::Kind kind : {FtpServer::Kind::Pyftpdlib, FtpServer::Kind::Vsftpd}) {
        const std::string what = testsupport::KindName(kind);
        if (kind == FtpServer::Kind::Vsftpd && !testsupport::VsftpdUnavailable().empty()) continue;
        FtpServer::Options options;
        options.idleSeconds = 1;
        m_server = FtpServer::Make(kind, options);
        m_connection.reset(Connect());
        m_session.Watch(m_connection.get());
        m_session.Clear();
        const auto start = Clock::now();
        while (m_connection->IsConnected() && SecondsSince(start) < 3 * kBound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_GT(SecondsSince(start), 0.5) << what;
        EXPECT_LT(SecondsSince(start), 3 * kBound) << what;
        ExpectLost(what);
    }
}

TEST_F(FtpConnectionLossTest, AStoppedServerIsSeenLostAndItsPortRefused) {
    Start("plain");
    const uint16_t port = m_server->port();
    EXPECT_TRUE(m_connection->IsConnected());
    m_server->Stop();
    EXPECT_EQ(port, m_server->port());
    const auto start = Clock::now();
    while (m_connection->IsConnected() && SecondsSince(start) < kBound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ExpectLost("stopped server");
    try {
        delete Connect();
        ADD_FAILURE() << "connected to a stopped server";
    } catch (const CInternetException& e) {
        EXPECT_EQ(ERROR_INTERNET_CANNOT_CONNECT, e.m_dwError);
    }
}

TEST_F(FtpConnectionLossTest, IsConnectedNeverWaitsForABusyConnection) {
    Start("silence");
    m_session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 3000);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::string folder;
        m_connection->GetCurrentDirectory(folder);  // never answered
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The worker holds the connection for seconds; the query answers at once.
    const auto start = Clock::now();
    EXPECT_TRUE(m_connection->IsConnected());
    EXPECT_LT(SecondsSince(start), 0.1);
    EXPECT_FALSE(done);
    worker.join();
    ExpectLost("silence");
}

// Peak resident memory since the last reset, in bytes (VmHWM), or VmRSS
// when the peak cannot be reset.
size_t ResidentBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::string(field).size())) * 1024;
    }
    return 0;
}

TEST_F(FtpConnectionLossTest, ListingOfOverlongNamesFailsEarlyAndSmall) {
    Start("long-names");
    // Reset the peak, so that it measures this listing alone.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5" << std::flush;
    const bool peakReset = clear.good();
    const char* field = peakReset ? "VmHWM:" : "VmRSS:";
    const size_t before = ResidentBytes(field);
    const auto start = Clock::now();
    EXPECT_EQ(DWORD(ERROR_FILENAME_EXCED_RANGE), FindError("*"));
    EXPECT_LT(SecondsSince(start), kBound);
    const size_t after = ResidentBytes(field);
    EXPECT_LT(after, before + (200u << 20)) << "resident memory grew by " << (after - before) / 1024 << " KiB";
    // The server's 426 for the abandoned listing was taken.
    ExpectInStep("long-names");
}

TEST_F(FtpConnectionLossTest, HostileNamesAreLeftOut) {
    Start("hostile-names");
    std::set<std::string> names;
    ASSERT_EQ(0u, FindError("*", &names));
    EXPECT_EQ((std::set<std::string>{"good.txt", "sub"}), names);
    names.clear();
    ASSERT_EQ(0u, FindError("/dir/*.txt", &names));
    EXPECT_EQ(std::set<std::string>{"good.txt"}, names);

    // A look-up without MLST: the server shows the path asked for as the name.
    CFtpFileFind find(m_connection.get());
    ASSERT_TRUE(find.FindFile("/dir/file.txt"));
    EXPECT_FALSE(find.FindNextFile());
    EXPECT_EQ("file.txt", find.GetFileName());
    EXPECT_EQ(8u, find.GetLength());
}

}  // namespace
