// Reaching an FTP server: addresses, refusals, time-outs and retries,
// anonymous and IPv6 log-ins, and connections ended from outside (the
// session closed, the thread asked to stop).
#include "ftp_servers.h"
#include "test_resolvers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using ftptest::FtpServer;

// Elapsed steady-clock time in fractional seconds, so the tests can check bounds such as 0.25 or
// 5.0.
double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Returns 0 when a connection is made and deleted at once; otherwise it returns the code of the
// CInternetException thrown. The EXPECT_EQ checks that the thread's last error holds that same
// code, so both ways of reading a failure agree.
DWORD ConnectError(CInternetSession& session, const char* host, INTERNET_PORT port) {
    try {
        delete session.GetFtpConnection(host, ftptest::kUser, ftptest::kPassword, port, TRUE);
        return 0;
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.m_dwError, GetLastError());
        return e.m_dwError;
    }
}

// A loopback listener; with a backlog filled by held connections, further
// connection attempts get no answer at all (Linux drops their SYN).
class Listener {
public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port is left at 0, so bind takes a free one. getsockname below reads the chosen port
        // back into m_port.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 0);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    // The held client sockets are closed before the listener, so the filled queue lasts exactly as
    // long as the object.
    ~Listener() {
        for (int fd : m_held) ::close(fd);
        ::close(m_fd);
    }
    uint16_t port() const { return m_port; }
    // Fills the backlog with connections that are never accepted.
    void Fill() {
        // Each connect is non-blocking, so it returns at once even when its SYN gets no answer.
        // The sockets are kept open because the queue must stay full until the Listener goes, and
        // nothing ever calls accept.
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(m_port);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            m_held.push_back(fd);
        }
        // Gives the queued handshakes time to settle before the test's own connect arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

private:
    int m_fd;
    uint16_t m_port;
    std::vector<int> m_held;
};

TEST(FtpConnectTest, UnknownHostAndRefusedConnection) {
    CInternetSession session;
    const testresolvers::UnknownNames unknown;
    EXPECT_EQ(ERROR_INTERNET_NAME_NOT_RESOLVED, ConnectError(session, "no-such-host.invalid", 21));
    EXPECT_EQ(ERROR_INTERNET_NAME_NOT_RESOLVED, ConnectError(session, "bad\r\nhost", 21));
    // The Listener is destroyed at the end of the block, so nothing listens on closedPort when the
    // connect below tries it.
    uint16_t closedPort = 0;
    {
        Listener gone;
        closedPort = gone.port();
    }
    EXPECT_EQ(ERROR_INTERNET_CANNOT_CONNECT, ConnectError(session, "127.0.0.1", closedPort));
}

TEST(FtpConnectTest, ConnectTimeOutWithRetriesAndBackOff) {
    Listener full;
    full.Fill();
    ftptest::RecordingSession session;
    session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 300);
    session.SetOption(INTERNET_OPTION_CONNECT_RETRIES, 2);
    session.SetOption(INTERNET_OPTION_CONNECT_BACKOFF, 200);
    const auto start = Clock::now();
    EXPECT_EQ(ERROR_INTERNET_TIMEOUT, ConnectError(session, "127.0.0.1", full.port()));
    const double took = SecondsSince(start);
    // One attempt plus 2 retries is 3 connects of 0.3 s each, and there are 2 back-offs of 0.2 s
    // between them. That gives 0.9 + 0.4 = 1.3 s, and 0.05 s of slack makes the floor 1.25 s.
    EXPECT_GE(took, 3 * 0.3 + 2 * 0.2 - 0.05);
    EXPECT_LT(took, 5.0);
    const auto codes = session.Codes();
    // One CONNECTING_TO_SERVER status is reported per attempt, three in all, and no attempt ever
    // reports being connected.
    EXPECT_EQ(3, std::count(codes.begin(), codes.end(), INTERNET_STATUS_CONNECTING_TO_SERVER));
    EXPECT_EQ(0, std::count(codes.begin(), codes.end(), INTERNET_STATUS_CONNECTED_TO_SERVER));
}

TEST(FtpConnectTest, OptionsKeepTheirDefaultsUntilSet) {
    CInternetSession session;
    DWORD value = 0;
    ASSERT_TRUE(session.QueryOption(INTERNET_OPTION_CONNECT_TIMEOUT, value));
    // Both time-outs start at 60000 ms on a fresh session.
    EXPECT_EQ(60000u, value);
    ASSERT_TRUE(session.QueryOption(INTERNET_OPTION_RECEIVE_TIMEOUT, value));
    EXPECT_EQ(60000u, value);
    EXPECT_TRUE(session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 0));  // 0 keeps the default
    ASSERT_TRUE(session.QueryOption(INTERNET_OPTION_RECEIVE_TIMEOUT, value));
    EXPECT_EQ(60000u, value);
    EXPECT_TRUE(session.SetOption(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, 1500));
    ASSERT_TRUE(session.QueryOption(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, value));
    EXPECT_EQ(1500u, value);
    // An unknown option number is refused, and the refusal is reported through the last error.
    EXPECT_FALSE(session.SetOption(9999, 1));
    EXPECT_EQ(ERROR_INTERNET_INVALID_OPTION, GetLastError());
}

TEST(FtpConnectTest, EmptyUserLogsInAnonymously) {
    auto server = FtpServer::Pyftpdlib("127.0.0.1", true);
    server->MakeFile("public.txt", "hello");
    CInternetSession session;
    // Null user and password are passed here, not empty strings, and the log-in is still expected
    // to succeed.
    std::unique_ptr<CFtpConnection> connection(
        session.GetFtpConnection(server->address().c_str(), nullptr, nullptr, server->port(), TRUE));
    CFtpFileFind find(connection.get());
    ASSERT_TRUE(find.FindFile("public.txt"));
    find.FindNextFile();
    EXPECT_EQ(5u, find.GetLength());
    // Anonymous users may read here but not write.
    EXPECT_FALSE(connection->CreateDirectory("/new"));
    // A write the server turns down surfaces as ERROR_INTERNET_EXTENDED_ERROR rather than as a
    // thrown exception.
    EXPECT_EQ(ERROR_INTERNET_EXTENDED_ERROR, GetLastError());
}

TEST(FtpConnectTest, WorksOverIpv6InBothModes) {
    auto server = FtpServer::Pyftpdlib("::1");
    testsupport::TempDir local("doz-ftp-local");
    ftptest::WriteRandomFile(local / "six.bin", 300000, 6);
    CInternetSession session;
    // Each mode uploads the same 300000-byte file under its own name, checks its size through a
    // listing, then downloads it and compares checksums.
    for (BOOL passive : {TRUE, FALSE}) {
        std::unique_ptr<CFtpConnection> connection(
            session.GetFtpConnection("::1", ftptest::kUser, ftptest::kPassword, server->port(), passive));
        const std::string name = passive ? "/passive.bin" : "/active.bin";
        ASSERT_TRUE(connection->PutFile((local / "six.bin").c_str(), name.c_str())) << GetLastError();
        CFtpFileFind find(connection.get());
        ASSERT_TRUE(find.FindFile(name.c_str()));
        find.FindNextFile();
        EXPECT_EQ(300000u, find.GetLength());
        // FALSE lets the second pass overwrite back.bin left by the first pass; otherwise that
        // download would fail.
        ASSERT_TRUE(connection->GetFile(name.c_str(), (local / "back.bin").c_str(), FALSE));
        EXPECT_EQ(ftptest::FileChecksum(local / "six.bin"), ftptest::FileChecksum(local / "back.bin"));
    }
}

TEST(FtpConnectTest, ClosingTheSessionEndsABlockedCommand) {
    // The test counts on this server never answering a command, so the worker's
    // GetCurrentDirectory blocks.
    auto server = FtpServer::Scripted("silence");
    CInternetSession session;
    // The 30 s time-outs ensure that only the Close can end the wait within the 5 s bound below.
    ftptest::SetTimeouts(session, 30000);
    std::unique_ptr<CFtpConnection> connection(
        session.GetFtpConnection(server->address().c_str(), ftptest::kUser, ftptest::kPassword, server->port(), TRUE));
    DWORD error = 0;
    BOOL result = TRUE;
    const auto start = Clock::now();
    std::thread worker([&] {
        std::string folder;
        result = connection->GetCurrentDirectory(folder);
        error = GetLastError();
    });
    // The pause lets the worker enter its blocked wait before the session is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.Close();
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(ERROR_INTERNET_OPERATION_CANCELLED, error);
    EXPECT_LT(SecondsSince(start), 5.0);
    // Once closed, the session refuses new connections by throwing.
    EXPECT_THROW(delete session.GetFtpConnection(server->address().c_str(), ftptest::kUser, ftptest::kPassword,
                                                 server->port(), TRUE),
                 CInternetException);
}

// Shared with the worker thread, which writes error before it returns. It is read only after the
// thread has been waited on.
struct StopCase {
    CFtpConnection* connection;
    DWORD error = 0;
};

// Has the signature CreateThread expects. It records the last error of the blocked command after
// that command returns.
DWORD WINAPI_StopWorker(void* parameter) {
    auto* c = static_cast<StopCase*>(parameter);
    std::string folder;
    c->connection->GetCurrentDirectory(folder);
    c->error = GetLastError();
    return 0;
}

TEST(FtpConnectTest, AThreadAskedToStopLeavesItsWait) {
    auto server = FtpServer::Scripted("silence");
    CInternetSession session;
    ftptest::SetTimeouts(session, 30000);
    std::unique_ptr<CFtpConnection> connection(
        session.GetFtpConnection(server->address().c_str(), ftptest::kUser, ftptest::kPassword, server->port(), TRUE));
    StopCase stop{connection.get()};
    const auto start = Clock::now();
    HANDLE thread = CreateThread(nullptr, 0, WINAPI_StopWorker, &stop, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The test expects this to end the worker's network wait with ERROR_OPERATION_ABORTED while
    // letting the worker run on to record the error. The wait and the check below depend on that.
    TerminateThread(thread, 7);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
    CloseHandle(thread);
    EXPECT_EQ(ERROR_OPERATION_ABORTED, stop.error);
    EXPECT_LT(SecondsSince(start), 5.0);
}

// ---- Name resolution ----

struct ResolveCase {
    CInternetSession* session;
    DWORD error = 0;
};

DWORD WINAPI_ResolveWorker(void* parameter) {
    auto* c = static_cast<ResolveCase*>(parameter);
    c->error = ConnectError(*c->session, "slow.resolver.test", 21);
    return 0;
}

TEST(FtpConnectTest, NameResolutionEndsOnItsTimeOutOrAStop) {
    testresolvers::SlowResolver resolver;
    // Time-out: the connect time-out bounds the lookup too.
    ftptest::RecordingSession session;
    // With no receive time-out set here, the 300 ms connect time-out is what ends the slow lookup,
    // between 0.25 s and 3 s.
    session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 300);
    auto start = Clock::now();
    EXPECT_EQ(ERROR_INTERNET_NAME_NOT_RESOLVED, ConnectError(session, "slow.resolver.test", 21));
    EXPECT_GE(SecondsSince(start), 0.25);
    EXPECT_LT(SecondsSince(start), 3.0);
    const auto codes = session.Codes();
    // The lookup is started once and never reported as resolved.
    EXPECT_EQ(1, std::count(codes.begin(), codes.end(), INTERNET_STATUS_RESOLVING_NAME));
    EXPECT_EQ(0, std::count(codes.begin(), codes.end(), INTERNET_STATUS_NAME_RESOLVED));

    // Stop: a worker asked to stop leaves the lookup at once.
    CInternetSession patient;
    ftptest::SetTimeouts(patient, 30000);
    ResolveCase stop{&patient};
    start = Clock::now();
    HANDLE thread = CreateThread(nullptr, 0, WINAPI_ResolveWorker, &stop, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TerminateThread(thread, 7);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
    CloseHandle(thread);
    EXPECT_EQ(ERROR_OPERATION_ABORTED, stop.error);
    EXPECT_LT(SecondsSince(start), 3.0);
    // The count is two: one lookup from the timed-out attempt and one from the stopped worker.
    EXPECT_EQ(2, testresolvers::SlowResolver::Calls());

    // Numeric addresses are taken without the resolver.
    auto server = FtpServer::Scripted("plain");
    // A numeric address skips the resolver, so the count stays at 2.
    delete session.GetFtpConnection("127.0.0.1", ftptest::kUser, ftptest::kPassword, server->port(), TRUE);
    EXPECT_EQ(2, testresolvers::SlowResolver::Calls());
}

// ---- Process-wide defaults ----

// Puts the built-in time-outs back when a test is done.
struct DefaultTimeouts {
    // Setting 0 puts the built-in value back, as the test below checks. Running it in a destructor
    // restores the defaults even when an ASSERT leaves the test early.
    ~DefaultTimeouts() {
        for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
            DWORD zero = 0;
            InternetSetOption(nullptr, option, &zero, sizeof zero);
        }
    }
};

TEST(FtpConnectTest, ProcessDefaultsApplyToSessionsMadeAfterwards) {
    DefaultTimeouts restore;
    // Made before the process default changes, so it must keep 60000.
    CInternetSession before;
    DWORD value = 400;
    // A null handle sets the process-wide default that later sessions start from.
    ASSERT_TRUE(InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, sizeof value));
    CInternetSession after;
    DWORD seen = 0;
    ASSERT_TRUE(before.QueryOption(INTERNET_OPTION_RECEIVE_TIMEOUT, seen));
    EXPECT_EQ(60000u, seen);
    ASSERT_TRUE(after.QueryOption(INTERNET_OPTION_RECEIVE_TIMEOUT, seen));
    EXPECT_EQ(400u, seen);
    ASSERT_TRUE(after.QueryOption(INTERNET_OPTION_CONNECT_TIMEOUT, seen));
    // Only the option that was set changes; the connect time-out stays at its default.
    EXPECT_EQ(60000u, seen);
    DWORD size = sizeof seen;
    ASSERT_TRUE(InternetQueryOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &seen, &size));
    EXPECT_EQ(400u, seen);

    // The session made afterwards lives by it.
    auto server = FtpServer::Scripted("silence");
    std::unique_ptr<CFtpConnection> connection(
        after.GetFtpConnection(server->address().c_str(), ftptest::kUser, ftptest::kPassword, server->port(), TRUE));
    const auto start = Clock::now();
    std::string folder;
    // The 400 ms receive time-out makes this wait on the silent server fail within the 3 s bound.
    EXPECT_FALSE(connection->GetCurrentDirectory(folder));
    EXPECT_EQ(ERROR_INTERNET_TIMEOUT, GetLastError());
    EXPECT_LT(SecondsSince(start), 3.0);

    // 0 puts the built-in value back.
    value = 0;
    ASSERT_TRUE(InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, sizeof value));
    ASSERT_TRUE(CInternetSession().QueryOption(INTERNET_OPTION_RECEIVE_TIMEOUT, seen));
    EXPECT_EQ(60000u, seen);

    // Refused calls change nothing.
    CInternetSession handle;
    value = 1;
    const struct {
        void* handle;
        DWORD option;
        void* buffer;
        DWORD length;
        DWORD error;
    } refusals[] = {
        {&handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, sizeof value, ERROR_INVALID_PARAMETER},
        {nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, nullptr, sizeof value, ERROR_INVALID_PARAMETER},
        {nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, 2, ERROR_INVALID_PARAMETER},
        {nullptr, 9999, &value, sizeof value, ERROR_INTERNET_INVALID_OPTION},
    };
    for (const auto& r : refusals) {
        // Clearing the last error first means a leftover code cannot make the check pass.
        SetLastError(0);
        EXPECT_FALSE(InternetSetOption(r.handle, r.option, r.buffer, r.length)) << r.option;
        EXPECT_EQ(r.error, GetLastError()) << r.option;
    }
    // Every refusal tried to set 1, so reading 60000 here shows that none of them took effect.
    ASSERT_TRUE(CInternetSession().QueryOption(INTERNET_OPTION_RECEIVE_TIMEOUT, seen));
    EXPECT_EQ(60000u, seen);
}

}  // namespace
