// The session against servers that misbehave (the scripted server's modes):
// every query ends within a bounded time with its failure or its right
// answer, the session stays usable, and the server sees only a bounded
// number of connections, whatever the retry count; stray replies, oversized
// and hostile listings reach the host as nothing but clean answers.
#include "bounded_queries.h"
#include "ftp_test_server.h"
#include "listing_spy.h"
#include "runner_ftp_fixture.h"

#include <doz_ariv32.h>

#include <win/afxinet.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace boundedtest;
using listingtest::SpyPtr;
using listingtest::SpySession;
using testsupport::FtpServer;
using testsupport::kPassword;
using testsupport::kUser;

// Time-outs of the sessions here: long enough for a loopback server that
// answers, short enough that one that never answers costs little.
constexpr DWORD kTimeoutMs = 1000;
// What one query may take against any of these servers.
constexpr double kQueryBound = 10.0;
// What a query with a retry count of 0xFFFFFFFF may take against a server
// that refuses at once.
constexpr double kForeverBound = 20.0;
constexpr DWORD kForever = 0xFFFFFFFF;
// The most attempts one query makes, however large its retry count.
constexpr size_t kMostAttempts = 10;
// Control connections one query with a retry count of 0xFFFFFFFF may open.
constexpr size_t kForeverConnections = 40;

void ShowFigure(const std::string& line) {
    std::printf("[   FIGURE ] %s\n", line.c_str());
    std::fflush(stdout);
}

std::unique_ptr<FtpServer> Scripted(const std::string& mode) { return FtpServer::Scripted(mode); }

// How the session reaches the server: through its own connection
// (FTPConnect, the shared find objects) or only with the stored parameters
// (FTPSetServer: a private connection for every attempt).
enum class Reach { Private, Connected };

const char* ReachName(Reach reach) { return reach == Reach::Connected ? "connected" : "private"; }

// A spying session with an error record, pointed at the server as asked.
class ScriptedSession {
public:
    ScriptedSession(const FtpServer& server, Reach reach) : m_session(new SpySession(&m_record)) {
        if (reach == Reach::Connected) {
            m_connected = m_session->FTPConnect("127.0.0.1", kUser, kPassword, server.port(), TRUE, 0, nullptr);
        } else {
            m_connected = m_session->FTPSetServer("127.0.0.1", kUser, kPassword, server.port(), TRUE, 0);
        }
    }

    bool Ready() const { return m_connected != FALSE; }
    SpySession& operator*() const { return *m_session; }
    SpySession* operator->() const { return m_session.get(); }
    const TErrorInfo& record() const { return m_record; }

private:
    TErrorInfo m_record{};
    SpyPtr m_session;
    BYTE m_connected = FALSE;
};

std::string ParamName(const std::string& text) {
    std::string name;
    bool upper = true;
    for (const char c : text) {
        if (c == '-') {
            upper = true;
        } else {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        }
    }
    return name;
}

class MisbehavingServerTest : public testing::Test {
protected:
    // Made before any session and restored after the last is gone.
    const ShortTimeouts m_timeouts{kTimeoutMs};
};

// ---- Every query against every mode ----

// The queries of the table, with what a server whose only file at the root
// is real.txt (5 bytes) makes them answer.
std::vector<Expected> RootQueries() {
    return {
        {Listing("/"), "real.txt"},   {DirExist("/real.txt"), "FALSE"},        {FileExists("/real.txt"), "TRUE"},
        {FileSize("/real.txt"), "5"}, {CountItems("/"), "1 files, 0 folders"}, {HasSubDir("/"), "FALSE"},
    };
}

struct ModeCase {
    const char* mode;
    bool answers;  // the listing comes through: every query answers right; else each fails
    // The control connection answers a command that needs no data
    // connection: the file queries, which ask SIZE, answer right.
    bool controlAnswers = true;
};

const ModeCase kModes[] = {
    {"close-on-epsv", false},                               // the control connection closes at EPSV
    {"close-on-list", false},                               // ... at LIST
    {"no-226", false},                                      // the listing's data, then silence
    {"dead-data-port", false},                              // the data port refuses
    {"malformed-epsv", false},                              // 229 without a port
    {"preliminary-16", true},                               // as many 150 replies as a command may have
    {"preliminary-17", false},                              // one more than that
    {"preliminary-20", false}, {"silent-data-226", false},  // 226 at once, the data connection open and silent
    {"silence", false, false},                              // nothing answered after the log-in
};

struct ModeReach {
    ModeCase mode;
    Reach reach;
};

void PrintTo(const ModeReach& param, std::ostream* out) { *out << param.mode.mode << ", " << ReachName(param.reach); }

std::vector<ModeReach> AllModeReaches() {
    std::vector<ModeReach> all;
    for (const ModeCase& mode : kModes) {
        for (const Reach reach : {Reach::Private, Reach::Connected}) all.push_back({mode, reach});
    }
    return all;
}

class ModeTableTest : public MisbehavingServerTest, public testing::WithParamInterface<ModeReach> {};

// The queries one after another on one session, each the next command
// after the one before it: each ends within the bound with the answer the
// mode allows and opens at most three connections (one attempt, and the
// extra tries OnIPError may grant). Last, the session still logs in and
// answers for the root.
TEST_P(ModeTableTest, EveryQueryEndsInBoundedTimeAndTheNextOneStillRuns) {
    const ModeReach param = GetParam();
    const std::unique_ptr<FtpServer> server = Scripted(param.mode.mode);
    ScriptedSession session(*server, param.reach);
    ASSERT_TRUE(session.Ready()) << session.record().szText;

    double total = 0.0;
    for (const Expected& expected : RootQueries()) {
        SCOPED_TRACE(expected.query.name);
        const size_t before = server->AcceptedConnections();
        const TimedAnswer timed = RunTimed(expected.query, *session, 0);
        total += timed.seconds;
        const bool bySize = expected.query.name.starts_with("FTPFile");
        const bool answers = param.mode.answers || (bySize && param.mode.controlAnswers);
        EXPECT_EQ(answers ? expected.answer : expected.query.failure, timed.answer);
        EXPECT_LE(timed.seconds, kQueryBound);
        const size_t opened = server->AcceptedConnections() - before;
        EXPECT_LE(opened, 3u);
        char line[256];
        std::snprintf(line, sizeof(line), "%s %s: %s -> %s in %.3f s, %zu connection(s)", param.mode.mode,
                      ReachName(param.reach), expected.query.name.c_str(), timed.answer.c_str(), timed.seconds, opened);
        ShowFigure(line);
    }
    const TimedAnswer root = RunTimed(DirExist("/"), *session, 0);
    EXPECT_EQ("TRUE", root.answer);
    EXPECT_LE(root.seconds, kQueryBound);
    ShowFigure(std::string(param.mode.mode) + " " + ReachName(param.reach) + ": all queries " + std::to_string(total) +
               " s, " + std::to_string(server->AcceptedConnections()) + " connections accepted");
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTableTest, testing::ValuesIn(AllModeReaches()),
                         [](const testing::TestParamInfo<ModeReach>& info) {
                             return ParamName(info.param.mode.mode) + "_" + ReachName(info.param.reach);
                         });

// ---- Retry counts against a server that refuses every listing ----

struct RetryCase {
    Query query;
    DWORD retries;
};

void PrintTo(const RetryCase& param, std::ostream* out) {
    *out << param.query.name << ", retry count " << RetriesText(param.retries);
}

std::vector<RetryCase> RetryCases() {
    std::vector<RetryCase> cases;
    for (const DWORD retries : {DWORD{2}, kForever}) {
        // A file query needs the listing only for a name that SIZE does not
        // find (real.txt it finds with one command).
        for (const Query& query : {Listing("/"), CountItems("/"), HasSubDir("/"), DirExist("/real.txt"),
                                   FileExists("/missing.txt"), FileSize("/missing.txt")}) {
            cases.push_back({query, retries});
        }
    }
    return cases;
}

class RetryBoundTest : public MisbehavingServerTest, public testing::WithParamInterface<RetryCase> {};

// The server closes the connection at every LIST. A retry count of 2 makes
// three attempts, each on a connection of its own; 0xFFFFFFFF ends too,
// after a bounded number of connections.
TEST_P(RetryBoundTest, RefusedListingEndsAfterBoundedConnections) {
    const RetryCase& c = GetParam();
    const std::unique_ptr<FtpServer> server = Scripted("close-on-list");
    ScriptedSession session(*server, Reach::Private);
    ASSERT_TRUE(session.Ready());

    const TimedAnswer timed = RunTimed(c.query, *session, c.retries);
    const size_t accepted = server->AcceptedConnections();
    EXPECT_EQ(c.query.failure, timed.answer);
    EXPECT_LE(timed.seconds, c.retries == kForever ? kForeverBound : kQueryBound);
    const size_t attempts = c.retries == kForever ? kMostAttempts : c.retries + 1;
    const size_t most = c.retries == kForever ? kForeverConnections : 3 * attempts;
    EXPECT_LE(accepted, most);
    // Connections the session tried, accepted or not (the scripted server
    // stops accepting after 32): every one signals its connect.
    EXPECT_LE(static_cast<size_t>(session->connects), most);
    char line[256];
    std::snprintf(line, sizeof(line), "close-on-list: %s, retry count %s: %.3f s, %zu accepted, %d connects",
                  c.query.name.c_str(), RetriesText(c.retries).c_str(), timed.seconds, accepted, session->connects);
    ShowFigure(line);
}

INSTANTIATE_TEST_SUITE_P(CloseOnList, RetryBoundTest, testing::ValuesIn(RetryCases()),
                         [](const testing::TestParamInfo<RetryCase>& info) {
                             std::string name;
                             for (const char ch : info.param.query.name) {
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             }
                             return name + (info.param.retries == kForever ? "_Forever" : "_Two");
                         });

// A port that refuses connections: the listing queries with a retry count
// of 0xFFFFFFFF end (no endless loop, no recursion without end) after a
// bounded number of connects.
TEST_F(MisbehavingServerTest, RefusedPortEndsListingQueriesWithEndlessRetryCount) {
    const sessiontest::RefusingPort refusing;
    TErrorInfo record{};
    SpyPtr session(new SpySession(&record));
    ASSERT_TRUE(session->FTPSetServer("127.0.0.1", kUser, kPassword, refusing.port(), TRUE, 0));
    for (const Query& query : {Listing("/"), CountItems("/"), HasSubDir("/")}) {
        SCOPED_TRACE(query.name);
        session->connects = 0;
        const TimedAnswer timed = RunTimed(query, *session, kForever);
        EXPECT_EQ(query.failure, timed.answer);
        EXPECT_LE(timed.seconds, kForeverBound);
        EXPECT_LE(static_cast<size_t>(session->connects), kForeverConnections);
        char line[256];
        std::snprintf(line, sizeof(line), "refused port: %s, retry count 0xFFFFFFFF: %.3f s, %d connects",
                      query.name.c_str(), timed.seconds, session->connects);
        ShowFigure(line);
    }
}

// ---- A reply without end ----

// The server offers MLST and never ends its reply to it. The platform looks
// a folder path up with MLST (its listing, by MLSD, comes out empty here:
// the server answers MLSD in LIST's form), so the queries of a path one
// level down fail, each within the bound and on a bounded number of
// connections, also with a retry count of 0xFFFFFFFF.
TEST_F(MisbehavingServerTest, EndlessLookupReplyFailsTheQueriesInBoundedTime) {
    for (const Reach reach : {Reach::Private, Reach::Connected}) {
        for (const DWORD retries : {DWORD{0}, kForever}) {
            SCOPED_TRACE(ReachName(reach));
            // A server of its own for each count: it accepts 32 connections at most.
            const std::unique_ptr<FtpServer> server = Scripted("endless-mlst");
            ScriptedSession session(*server, reach);
            ASSERT_TRUE(session.Ready());
            for (const Query& query : {FileExists("/dir/real.txt"), FileSize("/dir/real.txt"), DirExist("/dir/sub")}) {
                SCOPED_TRACE(query.name + ", retry count " + RetriesText(retries));
                const size_t before = server->AcceptedConnections();
                const TimedAnswer timed = RunTimed(query, *session, retries);
                const size_t opened = server->AcceptedConnections() - before;
                EXPECT_EQ(query.failure, timed.answer);
                EXPECT_LE(timed.seconds, retries == kForever ? kForeverBound : kQueryBound);
                EXPECT_LE(opened, retries == kForever ? kForeverConnections : 3u);
                char line[256];
                std::snprintf(line, sizeof(line), "endless-mlst %s: %s, retry count %s: %.3f s, %zu connection(s)",
                              ReachName(reach), query.name.c_str(), RetriesText(retries).c_str(), timed.seconds,
                              opened);
                ShowFigure(line);
            }
        }
    }
}

// ---- A stray reply on the session's connection ----

// The host asks the session's connection for its folder; the server adds an
// unasked 226 to the answer. The shared finds' later commands still get
// their own replies: every query answers right on that one connection, and
// a refusal after them is read as the refusal it is.
TEST_F(MisbehavingServerTest, StrayReplyDoesNotShiftTheRepliesOfLaterQueries) {
    const std::unique_ptr<FtpServer> server = Scripted("stray-226");
    ScriptedSession session(*server, Reach::Connected);
    ASSERT_TRUE(session.Ready());
    std::string folder;
    ASSERT_TRUE(session->m_pConnection->GetCurrentDirectory(folder));
    EXPECT_EQ("/", folder);

    for (const Expected& expected : RootQueries()) {
        SCOPED_TRACE(expected.query.name);
        const TimedAnswer timed = RunTimed(expected.query, *session, 0);
        EXPECT_EQ(expected.answer, timed.answer);
        EXPECT_LE(timed.seconds, kQueryBound);
    }
    EXPECT_TRUE(session->m_bConnected);
    EXPECT_EQ(1u, server->AcceptedConnections()) << "every query ran on the session's own connection";
    EXPECT_FALSE(session->m_pConnection->Remove("gone.txt"));
    EXPECT_EQ(0u, session->m_pConnection->GetLastResponse().rfind("550", 0))
        << session->m_pConnection->GetLastResponse();
}

// ---- Oversized and hostile listings ----

// Peak resident memory from here on: the high-water mark is reset when the
// kernel allows it, else the current figure stands in for it.
class PeakMemory {
public:
    PeakMemory() {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        m_reset = static_cast<bool>(clear);
        m_before = ResidentKiB();
    }
    // KiB the peak (or, without a reset, the resident set) rose above the start.
    size_t GrowthKiB() const {
        const size_t now = m_reset ? PeakKiB() : ResidentKiB();
        return now > m_before ? now - m_before : 0;
    }
    bool Reset() const { return m_reset; }

private:
    static size_t PeakKiB() {
        std::ifstream status("/proc/self/status");
        std::string key;
        size_t value = 0;
        while (status >> key) {
            if (key == "VmHWM:") {
                status >> value;
                return value;
            }
            status.ignore(4096, '\n');
        }
        return 0;
    }

    bool m_reset = false;
    size_t m_before = 0;
};

// 40 000 names of 306 characters, none of which fits a listing record: the
// listing fails at once with a name-length or server error, taking little memory.
TEST_F(MisbehavingServerTest, ListingOfOverlongNamesFailsFastInLittleMemory) {
    const std::unique_ptr<FtpServer> server = Scripted("long-names");
    for (const Reach reach : {Reach::Private, Reach::Connected}) {
        SCOPED_TRACE(ReachName(reach));
        ScriptedSession session(*server, reach);
        ASSERT_TRUE(session.Ready());
        const PeakMemory memory;
        const TimedAnswer timed = RunTimed(Listing("/"), *session, 0);
        const size_t growth = memory.GrowthKiB();
        EXPECT_EQ("failed", timed.answer);
        EXPECT_LE(timed.seconds, kQueryBound);
        EXPECT_LT(growth, 300u * 1024u);
        ASSERT_FALSE(session->ipErrors.empty());
        const DWORD code = static_cast<DWORD>(session->ipErrors.front().code);
        EXPECT_TRUE(code == ERROR_FILENAME_EXCED_RANGE || code == ERROR_INTERNET_EXTENDED_ERROR) << code;
        EXPECT_EQ(nullptr, session->m_pDirList);
        EXPECT_TRUE(session->notified.empty());

        const TimedAnswer counted = RunTimed(CountItems("/"), *session, 0);
        EXPECT_EQ("failed", counted.answer);
        EXPECT_LE(counted.seconds, kQueryBound);
        char line[256];
        std::snprintf(
            line, sizeof(line), "long-names %s: listing %.3f s (error %u), counting %.3f s, memory +%zu KiB (%s)",
            ReachName(reach), timed.seconds, code, counted.seconds, growth, memory.Reset() ? "peak" : "resident");
        ShowFigure(line);
    }
}

// Names with control bytes, separators, "." and ".." never reach the host:
// the listing holds good.txt and the folder sub and nothing else, and the
// queries answer from those two alone.
TEST_F(MisbehavingServerTest, HostileNamesNeverReachTheHost) {
    const std::unique_ptr<FtpServer> server = Scripted("hostile-names");
    const std::vector<Expected> cases = {
        {Listing("/"), "good.txt|sub/"},
        {CountItems("/"), "1 files, 1 folders"},
        {HasSubDir("/"), "TRUE"},
        {FileExists("/good.txt"), "TRUE"},
        {FileSize("/good.txt"), "8"},
        {DirExist("/sub"), "TRUE"},
        // What is left of "a/b" and "../../up" after their last separator.
        {FileExists("/b"), "FALSE"},
        {FileExists("/up"), "FALSE"},
    };
    for (const Reach reach : {Reach::Private, Reach::Connected}) {
        SCOPED_TRACE(ReachName(reach));
        ScriptedSession session(*server, reach);
        ASSERT_TRUE(session.Ready());
        for (const Expected& c : cases) {
            SCOPED_TRACE(c.query.name);
            const TimedAnswer timed = RunTimed(c.query, *session, 0);
            EXPECT_EQ(c.answer, timed.answer);
            EXPECT_LE(timed.seconds, kQueryBound);
        }
        // Only good.txt was announced, each time the root was listed.
        EXPECT_EQ(std::set<std::string>{"good.txt"},
                  std::set<std::string>(session->notified.begin(), session->notified.end()));
    }
}

}  // namespace

// A folder removal is judged by the folder being gone afterwards; a check
// that could not list the parent (the server closes the connection at every
// listing) proves nothing, so the removal answers no with the reason in the
// record, on the session's own connection or private ones, with or without
// repeats. (A lost connection used to be taken for a folder that went.)
TEST_F(MisbehavingServerTest, RemovalWhoseCheckLostTheConnectionIsNoSuccess) {
    struct Case {
        Reach reach;
        DWORD retries;
    };
    for (const Case& c : {Case{Reach::Private, 0}, Case{Reach::Connected, 2}}) {
        SCOPED_TRACE(std::string(ReachName(c.reach)) + ", retry count " + RetriesText(c.retries));
        const std::unique_ptr<FtpServer> server = Scripted("close-on-list");
        ScriptedSession session(*server, c.reach);
        ASSERT_TRUE(session.Ready());
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(session->FTPRmvDir("/kept", c.retries, 0, 0));
        EXPECT_LE(SecondsSince(start), kQueryBound);
        EXPECT_NE(0, session.record().bError);
        EXPECT_NE(0u, session.record().nCode) << session.record().szText;
    }
}

// The same for a new folder: a candidate whose lookup lost the connection
// is no free name, so a folder that exists is never handed back as new (the
// next lookup, answered, finds "kept" there).
TEST_F(MisbehavingServerTest, NewFolderWhoseLookupLostTheConnectionIsNoSuccess) {
    const std::unique_ptr<FtpServer> server = Scripted("close-on-first-list");
    ScriptedSession session(*server, Reach::Private);
    ASSERT_TRUE(session.Ready());
    char created[260] = "";
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(session->FTPCreateNewDir("/", created, "kept", 0)) << created;
    EXPECT_LE(SecondsSince(start), kQueryBound);
    EXPECT_STRNE(created, "/kept");
    EXPECT_NE(0, session.record().bError);
}
