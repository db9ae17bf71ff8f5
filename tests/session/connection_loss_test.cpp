// Losing the server: a session whose idle connection the server drops goes
// on answering on connections of its own making and connects anew when
// asked; a session whose server is stopped ends every query within a
// bounded time; and folder paths given to the file queries answer from the
// folder's own entry in its parent's listing.
#include "bounded_queries.h"
#include "ftp_test_server.h"
#include "listing_spy.h"
#include "suite_servers.h"

#include <doz_ariv32.h>

#include <win/afxinet.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace boundedtest;
using testsupport::FtpServer;
using testsupport::kPassword;
using testsupport::kUser;
using Kind = FtpServer::Kind;

// The servers drop a control connection after this long without a command
// (vsftpd counts whole seconds).
constexpr double kIdleSeconds = 2.0;
// How long past the idle time-out the test waits before it asks again.
constexpr auto kDropMargin = std::chrono::milliseconds(1500);
constexpr DWORD kTimeoutMs = 1500;
// What one query may take against a server that dropped the session or is gone.
constexpr double kQueryBound = 10.0;
constexpr DWORD kForever = 0xFFFFFFFF;

struct ReleaseSession {
    void operator()(TQVIPIFInt* p) const {
        if (p != nullptr) p->Release();
    }
};
using SessionPtr = std::unique_ptr<TQVIPIFInt, ReleaseSession>;

// The files the queries look at.
void Populate(const FtpServer& server) {
    server.MakeFolder("dir/sub");
    server.MakeFile("dir/file.txt", "12345");
    server.MakeFolder("same");
    server.MakeFile("same/same", "abc");  // a folder holding a file of its own name
    server.MakeFolder("empty");
}

// Every kind of query, with the answers of a server that works.
std::vector<Expected> WorkingAnswers() {
    return {
        {DirExist("/dir"), "TRUE"},
        {DirExist("/dir/file.txt"), "FALSE"},
        {FileExists("/dir/file.txt"), "TRUE"},
        {FileExists("/dir/missing.txt"), "FALSE"},
        {FileSize("/dir/file.txt"), "5"},
        {Listing("/dir"), "file.txt|sub/"},
        {CountItems("/dir"), "1 files, 1 folders"},
        {HasSubDir("/dir"), "TRUE"},
        {HasSubDir("/dir/sub"), "FALSE"},
    };
}

bool SharedFindsHeld(const TQVIPIFInt& session) {
    return session.m_pFTPFileFind != nullptr && session.m_pFTPDirFind != nullptr && session.m_pFTPGetDir != nullptr &&
           session.m_pFTPFileSize != nullptr;
}

bool SharedFindsDropped(const TQVIPIFInt& session) {
    return session.m_pFTPFileFind == nullptr && session.m_pFTPDirFind == nullptr && session.m_pFTPGetDir == nullptr &&
           session.m_pFTPFileSize == nullptr;
}

BYTE Connect(TQVIPIFInt& session, const FtpServer& server) {
    return session.FTPConnect("127.0.0.1", kUser, kPassword, server.port(), TRUE, 0, nullptr);
}

// Starts a server of the kind, or answers null with the reason when the
// kind cannot run here (vsftpd needs root).
std::unique_ptr<FtpServer> StartServer(Kind kind, double idleSeconds, std::string* why) {
    if (kind == Kind::Vsftpd) {
        *why = testsupport::VsftpdUnavailable();
        if (!why->empty()) return nullptr;
    }
    FtpServer::Options options;
    options.idleSeconds = idleSeconds;
    auto server = std::make_unique<FtpServer>(kind, options);
    Populate(*server);
    return server;
}

void ShowFigure(const std::string& line) {
    std::printf("[   FIGURE ] %s\n", line.c_str());
    std::fflush(stdout);
}

// Clears the session's ready flag once the time given has passed, unless it
// was ended before: the keep-alive wait then ends even when it never
// noticed the server's drop.
class ReadyWatchdog {
public:
    ReadyWatchdog(TQVIPIFInt& session, std::chrono::seconds limit)
        : m_watch([this, &session, limit] {
              std::unique_lock<std::mutex> lock(m_lock);
              if (!m_wake.wait_for(lock, limit, [this] { return m_ended; })) {
                  m_fired = true;
                  std::atomic_ref<BYTE>(session.m_bReady).store(FALSE);
              }
          }) {}
    ~ReadyWatchdog() { End(); }

    // Ends the watch; answers whether it had to clear the flag.
    bool End() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_ended = true;
        }
        m_wake.notify_all();
        if (m_watch.joinable()) m_watch.join();
        return m_fired;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_ended = false;
    bool m_fired = false;
    std::thread m_watch;
};

// ---- Parameters: the server, and whether the session has an error record ----

struct LossCase {
    Kind kind;
    bool withRecord;
};

void PrintTo(const LossCase& param, std::ostream* out) {
    *out << testsupport::KindName(param.kind) << (param.withRecord ? ", with record" : ", without record");
}

std::string CaseName(const testing::TestParamInfo<LossCase>& info) {
    return std::string(testsupport::KindName(info.param.kind)) +
           (info.param.withRecord ? "WithRecord" : "WithoutRecord");
}

const LossCase kLossCases[] = {
    {Kind::Pyftpdlib, true},
    {Kind::Pyftpdlib, false},
    {Kind::Vsftpd, true},
    {Kind::Vsftpd, false},
};

class ConnectionLossTest : public testing::TestWithParam<LossCase> {
protected:
    static void TearDownTestSuite() { s_idleServers.Clear(); }

    // The suite's server of the parameter's kind, which drops idle sessions.
    const FtpServer* IdleServer() {
        const Kind kind = GetParam().kind;
        return s_idleServers.Get(
            kind, [kind](std::string* why) { return StartServer(kind, kIdleSeconds, why); }, nullptr);
    }

    SessionPtr NewSession() {
        SessionPtr session(CreateQVIPIFInstance(GetParam().withRecord ? &m_record : nullptr));
        EXPECT_NE(nullptr, session);
        return session;
    }

    std::string CaseText() const {
        return std::string(testsupport::KindName(GetParam().kind)) +
               (GetParam().withRecord ? " with record" : " without record");
    }

    // Made before any session and restored after the last is gone.
    const ShortTimeouts m_timeouts{kTimeoutMs};
    TErrorInfo m_record{};

private:
    static inline testsupport::SuiteServers<Kind> s_idleServers;
};

// Every query, asked first of a session whose connection the server
// dropped, notices the loss (the flag cleared, the shared finds gone) and
// answers right on a connection of its own; so do all the others after it,
// and the keep-alive wait ends. A new FTPConnect makes the shared finds again.
TEST_P(ConnectionLossTest, DroppedIdleConnectionIsNoticedAndQueriesStillAnswer) {
    const FtpServer* server = IdleServer();
    if (server == nullptr) GTEST_SKIP() << "vsftpd: " << testsupport::VsftpdUnavailable();
    const std::vector<Expected> queries = WorkingAnswers();

    // One session for each query to ask first, and one for the keep-alive.
    std::vector<SessionPtr> sessions;
    for (size_t i = 0; i <= queries.size(); ++i) {
        sessions.push_back(NewSession());
        ASSERT_TRUE(Connect(*sessions.back(), *server)) << m_record.szText;
        ASSERT_TRUE(sessions.back()->m_bConnected);
        ASSERT_TRUE(SharedFindsHeld(*sessions.back()));
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds) + kDropMargin);

    for (size_t i = 0; i < queries.size(); ++i) {
        TQVIPIFInt& session = *sessions[i];
        SCOPED_TRACE("first after the drop: " + queries[i].query.name);
        const TimedAnswer first = RunTimed(queries[i].query, session, 0);
        EXPECT_EQ(queries[i].answer, first.answer);
        EXPECT_LE(first.seconds, kQueryBound);
        EXPECT_FALSE(session.m_bConnected);
        EXPECT_TRUE(SharedFindsDropped(session));
    }

    // The rest of the queries on one of them.
    TQVIPIFInt& session = *sessions.front();
    for (const Expected& expected : queries) {
        SCOPED_TRACE("later: " + expected.query.name);
        const TimedAnswer later = RunTimed(expected.query, session, 0);
        EXPECT_EQ(expected.answer, later.answer);
        EXPECT_LE(later.seconds, kQueryBound);
    }
    EXPECT_FALSE(session.m_bConnected);
    EXPECT_TRUE(SharedFindsDropped(session));

    // The keep-alive wait of a dropped session ends by itself.
    {
        TQVIPIFInt& keptAlive = *sessions.back();
        ReadyWatchdog watchdog(keptAlive, std::chrono::seconds(30));
        const Clock::time_point start = Clock::now();
        keptAlive.FTPKeepAlive();
        const double seconds = SecondsSince(start);
        EXPECT_FALSE(watchdog.End()) << "FTPKeepAlive went on until the session was made not ready";
        keptAlive.m_bReady = TRUE;
        EXPECT_LE(seconds, kQueryBound);
        EXPECT_FALSE(keptAlive.m_bConnected);
        EXPECT_TRUE(SharedFindsDropped(keptAlive));
    }

    // A new connect binds new shared finds; the queries answer on them.
    ASSERT_TRUE(Connect(session, *server)) << m_record.szText;
    EXPECT_TRUE(session.m_bConnected);
    EXPECT_TRUE(SharedFindsHeld(session));
    const TimedAnswer onShared = RunTimed(DirExist("/dir"), session, 0);
    EXPECT_EQ("TRUE", onShared.answer);
    // A private connection would have signalled its closing by now.
    EXPECT_TRUE(session.m_bConnected) << "the query did not run on the new connection";
    for (const Expected& expected : queries) {
        SCOPED_TRACE("after the new connect: " + expected.query.name);
        EXPECT_EQ(expected.answer, RunTimed(expected.query, session, 0).answer);
    }
    EXPECT_TRUE(session.FTPDisconnect());
}

// A stopped server: every query fails (FALSE, 0, no listing) within the
// bound whatever its retry count, nothing stays marked connected, and a new
// connect fails as quickly.
TEST_P(ConnectionLossTest, StoppedServerEndsEveryQueryInBoundedTime) {
    // vsftpd runs each session in a session of its own, which outlives the
    // stopped listener: its idle time-out ends the session's connection.
    const bool vsftpd = GetParam().kind == Kind::Vsftpd;
    std::string why;
    const std::unique_ptr<FtpServer> server = StartServer(GetParam().kind, vsftpd ? kIdleSeconds : 0.0, &why);
    if (server == nullptr) GTEST_SKIP() << "vsftpd: " << why;
    SessionPtr session = NewSession();
    ASSERT_TRUE(Connect(*session, *server)) << m_record.szText;
    ASSERT_EQ("TRUE", RunTimed(DirExist("/dir"), *session, 0).answer);

    server->Stop();
    if (vsftpd) std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds) + kDropMargin);
    const Query queries[] = {DirExist("/dir"), FileExists("/dir/file.txt"), FileSize("/dir/file.txt"),
                             Listing("/dir"),  CountItems("/dir"),          HasSubDir("/dir")};
    for (const DWORD retries : {DWORD{2}, kForever}) {
        for (const Query& query : queries) {
            SCOPED_TRACE(query.name + ", retry count " + RetriesText(retries));
            const TimedAnswer timed = RunTimed(query, *session, retries);
            EXPECT_EQ(query.failure, timed.answer);
            EXPECT_LE(timed.seconds, kQueryBound);
            char line[256];
            std::snprintf(line, sizeof(line), "stopped %s: %s, retry count %s: %.3f s", CaseText().c_str(),
                          query.name.c_str(), RetriesText(retries).c_str(), timed.seconds);
            ShowFigure(line);
        }
    }
    EXPECT_FALSE(session->m_bConnected);
    EXPECT_TRUE(SharedFindsDropped(*session));
    if (GetParam().withRecord) {
        // The last failure's report names the session's source file.
        EXPECT_TRUE(m_record.bError);
        EXPECT_NE(std::string::npos, std::string(m_record.szText).find(" vizi.cpp ")) << m_record.szText;
    }

    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(Connect(*session, *server));
    EXPECT_LE(SecondsSince(start), kQueryBound);
    EXPECT_FALSE(session->m_bConnected);
    EXPECT_TRUE(SharedFindsDropped(*session));
}

INSTANTIATE_TEST_SUITE_P(Servers, ConnectionLossTest, testing::ValuesIn(kLossCases), CaseName);

// ---- Counting the connections: the scripted server's idle drop ----

class ScriptedDropTest : public testing::TestWithParam<bool> {
protected:
    const ShortTimeouts m_timeouts{kTimeoutMs};
    TErrorInfo m_record{};
};

// The scripted server lists real.txt (5 bytes) for any folder and counts
// the connections it accepts: after the drop the first query logs in on a
// private connection, which is kept, and the queries after it run on that
// one (the session stays not connected); after a new connect they run on
// the session's connection and open none.
TEST_P(ScriptedDropTest, QueriesOpenTheirOwnConnectionsUntilTheNextConnect) {
    FtpServer::Options options;
    options.mode = "idle-drop";
    options.idleSeconds = 1.0;
    const std::unique_ptr<FtpServer> server = FtpServer::Make(Kind::Scripted, options);
    SessionPtr session(CreateQVIPIFInstance(GetParam() ? &m_record : nullptr));
    ASSERT_TRUE(Connect(*session, *server));
    ASSERT_EQ("5", RunTimed(FileSize("/real.txt"), *session, 0).answer);
    ASSERT_EQ(1u, server->AcceptedConnections());

    std::this_thread::sleep_for(std::chrono::duration<double>(options.idleSeconds) + kDropMargin);
    struct Case {
        Expected expected;
        size_t connections;  // new ones the call made the server accept
    };
    const Case cases[] = {
        {{FileSize("/real.txt"), "5"}, 1},  // a private log-in, kept afterwards
        {{FileExists("/real.txt"), "TRUE"}, 0},
        {{DirExist("/real.txt"), "FALSE"}, 0},
        {{Listing("/"), "real.txt"}, 0},  // both phases
        {{CountItems("/"), "1 files, 0 folders"}, 0},
        {{HasSubDir("/"), "FALSE"}, 0},
    };
    size_t accepted = server->AcceptedConnections();
    for (const Case& c : cases) {
        SCOPED_TRACE("after the drop: " + c.expected.query.name);
        const TimedAnswer timed = RunTimed(c.expected.query, *session, 0);
        EXPECT_EQ(c.expected.answer, timed.answer);
        EXPECT_LE(timed.seconds, kQueryBound);
        EXPECT_EQ(accepted + c.connections, server->AcceptedConnections());
        accepted = server->AcceptedConnections();
        EXPECT_FALSE(session->m_bConnected);
        EXPECT_TRUE(SharedFindsDropped(*session));
    }

    ASSERT_TRUE(Connect(*session, *server));
    EXPECT_TRUE(SharedFindsHeld(*session));
    ++accepted;
    for (const Case& c : cases) {
        SCOPED_TRACE("after the new connect: " + c.expected.query.name);
        EXPECT_EQ(c.expected.answer, RunTimed(c.expected.query, *session, 0).answer);
    }
    EXPECT_EQ(accepted, server->AcceptedConnections()) << "the queries ran on the new connection";
    EXPECT_TRUE(session->m_bConnected);
    EXPECT_TRUE(session->FTPDisconnect());
}

INSTANTIATE_TEST_SUITE_P(Records, ScriptedDropTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "WithRecord" : "WithoutRecord";
});

// ---- Folder paths given to the file queries ----

// The length the server lists for the entry name of folder, read with a
// find of the platform's own; -1 when there is no such entry.
int64_t ListedLength(const FtpServer& server, const char* folder, const std::string& name) {
    CInternetSession internet;
    std::unique_ptr<CFtpConnection> connection(
        internet.GetFtpConnection("127.0.0.1", kUser, kPassword, server.port(), TRUE));
    int64_t length = -1;
    {
        CFtpFileFind find(connection.get());
        for (BOOL more = find.FindFile(folder); more;) {
            more = find.FindNextFile();
            if (find.GetFileName() == name) length = static_cast<int64_t>(find.GetLength());
        }
        find.Close();
    }
    connection->Close();
    return length;
}

class FolderPathTest : public testing::TestWithParam<Kind> {
protected:
    static void TearDownTestSuite() { s_servers.Clear(); }

    void SetUp() override {
        const Kind kind = GetParam();
        std::string why;
        m_server = s_servers.Get(
            kind, [kind](std::string* startWhy) { return StartServer(kind, 0.0, startWhy); }, &why);
        if (m_server == nullptr) GTEST_SKIP() << "vsftpd: " << why;
        m_session.reset(new listingtest::SpySession(&m_record));
    }

    const ShortTimeouts m_timeouts{kTimeoutMs};
    const FtpServer* m_server = nullptr;
    TErrorInfo m_record{};
    listingtest::SpyPtr m_session;

private:
    static inline testsupport::SuiteServers<Kind> s_servers;
};

// A folder is no file, and its size is the length its parent's listing
// gives its entry: not the first entry inside it (a file of the same name,
// here), and not a failure for an empty folder. Finding the entry is no
// failed attempt (the platform lists folders with a length of 0, which
// alone would not tell the answer from a failure). Alike on the session's
// own connection and on private ones.
TEST_P(FolderPathTest, FolderAnswersItsOwnEntryInItsParentsListing) {
    const int64_t sameLength = ListedLength(*m_server, "/", "same");
    const int64_t emptyLength = ListedLength(*m_server, "/", "empty");
    const int64_t subLength = ListedLength(*m_server, "/dir", "sub");
    ASSERT_GE(sameLength, 0);
    ASSERT_GE(emptyLength, 0);
    ASSERT_GE(subLength, 0);
    ShowFigure(std::string(testsupport::KindName(GetParam())) + " lists the folders /same, /empty and /dir/sub " +
               "with lengths of " + std::to_string(sameLength) + ", " + std::to_string(emptyLength) + " and " +
               std::to_string(subLength));

    struct Case {
        Expected expected;
        bool failedAttempt = false;  // the query's attempt fails (and goes to OnIPError)
    };
    const Case cases[] = {
        {{Listing("/"), "dir/|empty/|same/"}},
        {{FileExists("/same"), "FALSE"}},
        {{FileSize("/same"), std::to_string(sameLength)}},
        {{DirExist("/same"), "TRUE"}},
        {{FileExists("/same/same"), "TRUE"}},
        {{FileSize("/same/same"), "3"}},
        {{DirExist("/same/same"), "FALSE"}},
        {{FileExists("/empty"), "FALSE"}},
        {{FileSize("/empty"), std::to_string(emptyLength)}},
        {{DirExist("/empty"), "TRUE"}},
        {{FileExists("/dir/sub"), "FALSE"}},
        {{FileSize("/dir/sub"), std::to_string(subLength)}},
        {{FileExists("/dir/file.txt"), "TRUE"}},
        {{FileSize("/dir/file.txt"), "5"}},
        {{FileSize("/dir/missing.txt"), "0"}, true},
    };
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "on the session's connection" : "on private connections");
        if (connected) {
            ASSERT_TRUE(Connect(*m_session, *m_server)) << m_record.szText;
        } else {
            ASSERT_TRUE(m_session->FTPSetServer("127.0.0.1", kUser, kPassword, m_server->port(), TRUE, 0));
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.expected.query.name);
            m_session->ipErrors.clear();
            const TimedAnswer timed = RunTimed(c.expected.query, *m_session, 0);
            EXPECT_EQ(c.expected.answer, timed.answer);
            EXPECT_LE(timed.seconds, kQueryBound);
            EXPECT_EQ(c.failedAttempt, !m_session->ipErrors.empty());
        }
    }
    EXPECT_TRUE(m_session->FTPDisconnect());
}

INSTANTIATE_TEST_SUITE_P(Servers, FolderPathTest, testing::Values(Kind::Pyftpdlib, Kind::Vsftpd),
                         [](const testing::TestParamInfo<Kind>& info) { return testsupport::KindName(info.param); });

}  // namespace
