// Remote files as memory: FTPReadFile, FTPWriteFile (replace and append) and
// FTPFreeFileAPI against pyftpdlib, vsftpd and pure-ftpd, and against a
// server that drops the data connection mid-transfer. A transfer counts only
// once the server confirmed it; an append never rewrites what the file held,
// and its temporary copy outlives it only as the last whole one.
#include "environment_override.h"
#include "listing_servers.h"
#include "listing_spy.h"
#include "scoped_tls.h"
#include "suite_servers.h"
#include "test_ca.h"

#include "inet/tls_settings.h"

#include <win/winbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using listingtest::IPErrorCall;
using listingtest::ServerKind;
using listingtest::TestFtpServer;
using Clock = std::chrono::steady_clock;

// Generous bounds: each chunk waits 20 ms, each command connects anew.
constexpr auto kShortBound = std::chrono::seconds(60);
constexpr auto kDropBound = std::chrono::seconds(120);

// Bytes of every value, zeros included, differing by seed.
std::string Pattern(size_t nLength, unsigned seed) {
    std::string data(nLength, '\0');
    for (size_t i = 0; i < nLength; ++i) data[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
    return data;
}

std::string ReadDisk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A session that keeps what the transfer form of the wait shows it.
class StreamSpy : public listingtest::SpySession {
public:
    using SpySession::SpySession;

    BYTE OnProgress(DWORD dwValue1, DWORD dwValue2, void* pWorkArea, BYTE* pbReissue) override {
        if (pWorkArea != nullptr) {
            // Read as a careful host reads it: the worker writes it meanwhile.
            auto& area = *static_cast<TWorkArea*>(pWorkArea);
            if (std::atomic_ref<BYTE>(area.bProgressActive).load(std::memory_order_relaxed)) {
                samples.push_back({std::atomic_ref<uint64_t>(area.qwBytesDone).load(std::memory_order_relaxed),
                                   std::atomic_ref<uint64_t>(area.qwBytesTotal).load(std::memory_order_relaxed)});
            }
        }
        return SpySession::OnProgress(dwValue1, dwValue2, pWorkArea, pbReissue);
    }

    struct Sample {
        uint64_t done;
        uint64_t total;
    };
    std::vector<Sample> samples;
};
using StreamSpyPtr = std::unique_ptr<StreamSpy, listingtest::ReleaseSession>;

// What one FTPReadFile handed back; the buffer goes back through the session.
struct ReadOutcome {
    BYTE bResult = FALSE;
    std::string data;
    bool bBuffer = false;     // a buffer was handed out
    bool bZeroAfter = false;  // the byte after the data is 0
    DWORD nSize = 0xDEADBEEF;
};

ReadOutcome ReadRemote(TQVIPIFInt& session, const char* pszPath, DWORD nRetries = 0) {
    ReadOutcome outcome;
    void* pBuffer = reinterpret_cast<void*>(0x1);  // must be replaced
    outcome.bResult = session.FTPReadFile(pszPath, &pBuffer, &outcome.nSize, 0, nRetries, 0, 0);
    outcome.bBuffer = pBuffer != nullptr;
    if (pBuffer != nullptr) {
        outcome.data.assign(static_cast<const char*>(pBuffer), outcome.nSize);
        outcome.bZeroAfter = static_cast<const char*>(pBuffer)[outcome.nSize] == '\0';
    }
    EXPECT_TRUE(session.FTPFreeFileAPI(pBuffer));
    return outcome;
}

BYTE WriteRemote(TQVIPIFInt& session, const char* pszPath, const std::string& data, bool bAppend) {
    return session.FTPWriteFile(pszPath, data.data(), static_cast<DWORD>(data.size()), bAppend ? 1 : 0, 0, 0, 0, 0);
}

// TMPDIR pointed at a folder of the test's own, so its temporary copies can
// be counted; put back afterwards.
class OwnTmpdir {
public:
    // The session's temporary folder.
    std::string Folder() const { return m_dir + "/FTP"; }
    // Files left in the session's temporary folder.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(m_dir + "/FTP", ec), end; !ec && it != end; it.increment(ec)) {
            names.push_back(it->path().filename().string());
        }
        return names;
    }

private:
    const testsupport::TempDir m_temp{"doz-streams"};
    const std::string m_dir = m_temp.path();
    const testsupport::EnvironmentOverride m_tmpdir{"TMPDIR", m_dir};
};

// ---- pyftpdlib and vsftpd ----

// Each kind started once for the suite; every test gets a new session and
// a temporary folder of its own.
class StreamsTest : public testing::TestWithParam<ServerKind> {
protected:
    static void TearDownTestSuite() { s_servers.Clear(); }

    void SetUp() override {
        const ServerKind kind = GetParam();
        std::string why;
        m_server = s_servers.Get(
            kind, [kind](std::string* startWhy) { return TestFtpServer::Start(kind, startWhy); }, &why);
        if (m_server == nullptr) GTEST_SKIP() << why;
        m_tmp = std::make_unique<OwnTmpdir>();
        m_session = NewSession(TRUE);
        m_start = Clock::now();
    }
    void TearDown() override {
        if (m_server != nullptr) {
            EXPECT_LT(Clock::now() - m_start, kShortBound);
        }
        m_session.reset();
        m_tmp.reset();
    }

    StreamSpyPtr NewSession(BYTE bPassive) {
        StreamSpyPtr session(new StreamSpy(&m_record));
        listingtest::UseServer(*session, m_server->port());
        session->m_bPassive = bPassive;
        return session;
    }
    // A name of its own for each test and mode, so the cases share no file.
    std::string Name(const std::string& stem, BYTE bPassive) const {
        return stem + (bPassive ? "-passive" : "-active") + ".bin";
    }

    TestFtpServer* m_server = nullptr;
    TErrorInfo m_record{};
    StreamSpyPtr m_session;
    std::unique_ptr<OwnTmpdir> m_tmp;
    Clock::time_point m_start;

private:
    static inline testsupport::SuiteServers<ServerKind> s_servers;
};

TEST_P(StreamsTest, ReadsWholeFilesWithTheirLengthAndProgress) {
    const size_t lengths[] = {0, 1, 4095, 4096, 4097, 9000};
    for (const BYTE bPassive : {BYTE{TRUE}, BYTE{FALSE}}) {
        const StreamSpyPtr session = NewSession(bPassive);
        for (const size_t nLength : lengths) {
            SCOPED_TRACE(std::string(bPassive ? "passive " : "active ") + std::to_string(nLength));
            const std::string name = Name("read-" + std::to_string(nLength), bPassive);
            const std::string content = Pattern(nLength, static_cast<unsigned>(nLength));
            m_server->MakeFile(name, content);
            session->m_WorkArea = TWorkArea{};
            const ReadOutcome read = ReadRemote(*session, ("/" + name).c_str());
            ASSERT_TRUE(read.bResult);
            ASSERT_TRUE(read.bBuffer);  // an empty file too: one byte holding 0
            EXPECT_EQ(read.nSize, nLength);
            EXPECT_TRUE(read.data == content);
            EXPECT_TRUE(read.bZeroAfter);
            if (nLength > 0) {
                EXPECT_EQ(session->m_WorkArea.bProgressActive, 1);
                EXPECT_EQ(session->m_WorkArea.qwBytesDone, nLength);
                EXPECT_EQ(session->m_WorkArea.qwBytesTotal, nLength);
            }
        }
    }
}

TEST_P(StreamsTest, MissingFileReadsAsAnEmptyBuffer) {
    const ReadOutcome read = ReadRemote(*m_session, "/no-such-file.bin");
    EXPECT_TRUE(read.bResult);
    ASSERT_TRUE(read.bBuffer);
    EXPECT_EQ(read.nSize, 0u);
    EXPECT_TRUE(read.bZeroAfter);
    EXPECT_TRUE(m_session->FTPFreeFileAPI(nullptr));
}

TEST_P(StreamsTest, RefusedCallsTouchNothingAndReachNoServer) {
    void* pBuffer = reinterpret_cast<void*>(0x1234);
    DWORD nSize = 77;
    const struct {
        const char* what;
        const char* path;
        void** ppBuffer;
        DWORD* pnSize;
    } reads[] = {{"null path", nullptr, &pBuffer, &nSize},
                 {"empty path", "", &pBuffer, &nSize},
                 {"no buffer address", "/x.bin", nullptr, &nSize},
                 {"no size address", "/x.bin", &pBuffer, nullptr}};
    for (const auto& c : reads) {
        SCOPED_TRACE(c.what);
        m_record = TErrorInfo{};
        EXPECT_FALSE(m_session->FTPReadFile(c.path, c.ppBuffer, c.pnSize, 0, 0, 0, 0));
        EXPECT_EQ(pBuffer, reinterpret_cast<void*>(0x1234));
        EXPECT_EQ(nSize, 77u);
        EXPECT_NE(m_record.bError, 0);
        EXPECT_EQ(std::strncmp(m_record.szText, "TQVIP::FTPReadFile '", 20), 0) << m_record.szText;
    }
    m_record = TErrorInfo{};
    EXPECT_FALSE(m_session->FTPWriteFile("/x.bin", nullptr, 5, 0, 0, 0, 0, 0));
    EXPECT_FALSE(m_session->FTPWriteFile(nullptr, "abc", 3, 0, 0, 0, 0, 0));
    EXPECT_EQ(m_session->connects, 0);
    EXPECT_NE(m_record.bError, 0);
    // A count of 0 is taken, and its worker fails without writing anything.
    EXPECT_FALSE(m_session->FTPWriteFile("/zero.bin", "abc", 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(fs::exists(m_server->Local("zero.bin")));
}

TEST_P(StreamsTest, ReplaceThenAppendsBuildTheFileOnTheServer) {
    for (const BYTE bPassive : {BYTE{TRUE}, BYTE{FALSE}}) {
        SCOPED_TRACE(bPassive ? "passive" : "active");
        const StreamSpyPtr session = NewSession(bPassive);
        const std::string name = Name("built", bPassive);
        const std::string path = "/" + name;
        const std::string whole = Pattern(9000, 3);
        m_server->MakeFile(name, "old content that goes");

        // Replace with 9000 bytes: chunks of 4096, 4096 and 808.
        ASSERT_TRUE(WriteRemote(*session, path.c_str(), whole, false));
        EXPECT_TRUE(ReadDisk(m_server->Local(name)) == whole);
        EXPECT_EQ(session->m_WorkArea.qwBytesDone, 9000u);
        EXPECT_EQ(session->m_WorkArea.qwBytesTotal, 9000u);

        // The same 9000 bytes as a replace of 3000 and two appends of 3000.
        ASSERT_TRUE(WriteRemote(*session, path.c_str(), whole.substr(0, 3000), false));
        EXPECT_EQ(fs::file_size(m_server->Local(name)), 3000u);
        ASSERT_TRUE(WriteRemote(*session, path.c_str(), whole.substr(3000, 3000), true));
        ASSERT_TRUE(WriteRemote(*session, path.c_str(), whole.substr(6000), true));
        EXPECT_TRUE(ReadDisk(m_server->Local(name)) == whole);
        EXPECT_TRUE(m_tmp->Leftovers().empty());

        // And it reads back whole.
        const ReadOutcome read = ReadRemote(*session, path.c_str());
        ASSERT_TRUE(read.bResult);
        EXPECT_TRUE(read.data == whole);
    }
}

// How many of the commands start with prefix.
size_t CountCommands(const std::vector<std::string>& commands, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& command : commands) n += command.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// The append goes to the end of the file with APPE, which these servers all
// take: never the whole file down and up again. Only a file that is there
// takes it, an empty one included; a missing path and a folder are refused
// before anything is sent.
TEST_P(StreamsTest, AppendAddsToAnExistingFileWithAppeAndLeavesNoCopyBehind) {
    m_server->MakeFolder("append-folder");
    const struct {
        const char* what;
        const char* name;
        const char* existing;  // null: no such file on the server
        bool bResult;
    } cases[] = {
        {"a file with content", "append-0.txt", "head:", true},
        {"an empty file", "append-1.txt", "", true},
        {"no file", "append-2.txt", nullptr, false},
        {"a folder", "append-folder", nullptr, false},
    };
    const bool bLogged = m_server->kind() == ServerKind::Pyftpdlib;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_record = TErrorInfo{};
        if (c.existing != nullptr) m_server->MakeFile(c.name, c.existing);
        if (bLogged) m_server->ClearCommands();
        const std::string path = std::string("/") + c.name;
        EXPECT_EQ(WriteRemote(*m_session, path.c_str(), "tail", true) != FALSE, c.bResult);
        if (c.existing != nullptr) {
            EXPECT_EQ(ReadDisk(m_server->Local(c.name)), std::string(c.existing) + "tail");
        } else {
            EXPECT_FALSE(fs::is_regular_file(m_server->Local(c.name)));  // nothing made on the server
            EXPECT_NE(m_record.bError, 0);
        }
        if (bLogged) {
            const std::vector<std::string> commands = m_server->Commands();
            EXPECT_EQ(CountCommands(commands, "APPE " + path), c.bResult ? 1u : 0u);
            EXPECT_EQ(CountCommands(commands, "STOR"), 0u);
            EXPECT_EQ(CountCommands(commands, "RETR"), 0u);
        }
        EXPECT_TRUE(m_tmp->Leftovers().empty()) << m_tmp->Leftovers().front();
    }
    EXPECT_EQ(m_session->m_WorkArea.qwBytesDone, 4u);
}

TEST_P(StreamsTest, ProgressRisesChunkByChunkUpToTheWhole) {
    const std::string data = Pattern(24 * 4096 + 100, 9);
    ASSERT_TRUE(WriteRemote(*m_session, "/progress.bin", data, false));
    const auto& samples = m_session->samples;
    ASSERT_GE(samples.size(), 2u) << "the wait looks in while the chunks go";
    uint64_t previous = 0;
    size_t distinct = 0;
    for (const StreamSpy::Sample& s : samples) {
        EXPECT_GE(s.done, previous);
        EXPECT_EQ(s.done % 4096 == 0 || s.done == data.size(), true) << s.done;
        EXPECT_EQ(s.total, data.size());
        if (s.done != previous) ++distinct;
        previous = s.done;
    }
    EXPECT_GE(distinct, 2u);
    EXPECT_EQ(m_session->m_WorkArea.qwBytesDone, data.size());

    m_session->samples.clear();
    m_session->m_WorkArea = TWorkArea{};  // the write's figures stay until a transfer changes them
    const ReadOutcome read = ReadRemote(*m_session, "/progress.bin");
    ASSERT_TRUE(read.bResult);
    EXPECT_TRUE(read.data == data);
    ASSERT_GE(m_session->samples.size(), 2u);
    EXPECT_LT(m_session->samples.front().done, data.size());
    EXPECT_EQ(m_session->m_WorkArea.qwBytesDone, data.size());
}

// A query on the connection FTPConnect made, then a read, in active and
// passive mode: the read must not wait for a time-out left behind by the
// query's listing.
TEST_P(StreamsTest, ReadAfterAQueryOnTheOwnConnection) {
    constexpr auto kPromptBound = std::chrono::seconds(15);  // the hang waited a whole 60 s time-out
    for (const BYTE bPassive : {BYTE{FALSE}, BYTE{TRUE}}) {
        SCOPED_TRACE(bPassive ? "passive" : "active");
        const StreamSpyPtr session = NewSession(bPassive);
        const std::string name = Name("after-query", bPassive);
        const std::string content = Pattern(5000, 11);
        m_server->MakeFile(name, content);
        ASSERT_TRUE(session->FTPConnect("127.0.0.1", listingtest::kUser, listingtest::kPassword, m_server->port(),
                                        bPassive, 0, nullptr));
        const auto start = Clock::now();
        EXPECT_TRUE(session->FTPFileExists(("/" + name).c_str(), 0, 0, 0));
        const ReadOutcome read = ReadRemote(*session, ("/" + name).c_str());
        EXPECT_LT(Clock::now() - start, kPromptBound);
        EXPECT_TRUE(read.bResult) << m_record.szText;
        EXPECT_TRUE(read.data == content);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, StreamsTest, testing::Values(ServerKind::Pyftpdlib, ServerKind::Vsftpd),
                         [](const testing::TestParamInfo<ServerKind>& info) {
                             return std::string(listingtest::KindName(info.param));
                         });

// pure-ftpd (which speaks only TLS here) takes APPE as well: the file ends
// as the old bytes followed by the new, and a missing file is not made.
TEST(StreamsPureFtpdTest, AppendAddsToTheEndOverTls) {
    if (const std::string why = testsupport::PureFtpdUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const testsupport::ScopedTlsSettings tls(inet::FtpTlsPolicy::Require, testsupport::Certificates().ca);
    TestFtpServer::Options options;
    options.tlsCertificate = testsupport::Certificates().serverCert;
    options.tlsKey = testsupport::Certificates().serverKey;
    const std::unique_ptr<TestFtpServer> server = TestFtpServer::Make(ServerKind::PureFtpd, options);
    const OwnTmpdir tmp;
    const std::string old = Pattern(70000, 12);
    const std::string more = Pattern(9000, 13);
    server->MakeFile("log.bin", old);
    TErrorInfo record{};
    const StreamSpyPtr session(new StreamSpy(&record));
    listingtest::UseServer(*session, server->port());
    const auto start = Clock::now();
    // Writable but not readable for the server's user: only an APPE can
    // add to it, a download of the old bytes is refused.
    fs::permissions(server->Local("log.bin"), fs::perms::owner_write);
    ASSERT_TRUE(WriteRemote(*session, "/log.bin", more, true)) << record.szText;
    EXPECT_TRUE(ReadDisk(server->Local("log.bin")) == old + more);
    EXPECT_FALSE(WriteRemote(*session, "/missing.bin", more, true));
    EXPECT_FALSE(fs::exists(server->Local("missing.bin")));
    EXPECT_TRUE(tmp.Leftovers().empty());
    EXPECT_LT(Clock::now() - start, kShortBound);
}

// ---- A server that drops the data connection ----

class DroppingServerTest : public testing::Test {
protected:
    void SetUp() override { Start("drop"); }
    void Start(const char* pszMode) {
        m_server = TestFtpServer::Scripted(pszMode);
        m_session.reset(new StreamSpy(&m_record));
        listingtest::UseServer(*m_session, m_server->port());
        m_start = Clock::now();
    }
    void TearDown() override { EXPECT_LT(Clock::now() - m_start, kDropBound); }

    // What the server holds of one of its files, read by a session of its own.
    std::string Held(const char* pszName) {
        TErrorInfo record{};
        const StreamSpyPtr reader(new StreamSpy(&record));
        listingtest::UseServer(*reader, m_server->port());
        const ReadOutcome read = ReadRemote(*reader, pszName);
        EXPECT_TRUE(read.bResult) << record.szText;
        return read.data;
    }

    std::unique_ptr<TestFtpServer> m_server;
    TErrorInfo m_record{};
    StreamSpyPtr m_session;
    OwnTmpdir m_tmp;
    Clock::time_point m_start;
};

// held.bin as the scripted server starts it.
const std::string kHeldStart = [] {
    std::string chunk;
    for (int i = 0; i < 4096 * 3; ++i) chunk += "0123456789abcdef";
    return chunk.substr(0, 192000);
}();

TEST_F(DroppingServerTest, ReadFailsWhenTheDataConnectionEndsEarly) {
    // The server's listing shows none of these files: the size query answers
    // 0 for each, and only the transfer's own end tells a read's outcome.
    // (The server knows them by these relative names only.)
    const struct {
        const char* path;
        bool bResult;
    } cases[] = {
        {"reset.bin", false},  // reset after 1 MiB, then 426
        {"cut.bin", false},    // orderly close after 1 MiB, then 426
        {"lost.bin", false},   // both connections closed after 1 MiB
        {"whole.bin", true},   // 1 MiB and 226
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        m_record = TErrorInfo{};
        m_session->ipErrors.clear();
        const ReadOutcome read = ReadRemote(*m_session, c.path);
        EXPECT_EQ(read.bResult != FALSE, c.bResult);
        if (c.bResult) {
            EXPECT_EQ(read.nSize, 1024u * 1024u);
            EXPECT_EQ(read.data.substr(0, 16), "0123456789abcdef");
        } else {
            EXPECT_FALSE(read.bBuffer);
            EXPECT_EQ(read.nSize, 0u);
            EXPECT_NE(m_record.bError, 0);
            EXPECT_FALSE(m_session->ipErrors.empty());
        }
    }
}

// Only a file the server says is not there reads as empty: a refusal of a
// listed file (its length 0, so the length tells nothing) or of a folder is
// the read's failure, with its report.
TEST(RefusedReadTest, OnlyAMissingFileReadsAsEmpty) {
    const auto server = TestFtpServer::Scripted("retr-denied");
    TErrorInfo record{};
    StreamSpyPtr session(new StreamSpy(&record));
    listingtest::UseServer(*session, server->port());
    const struct {
        const char* path;
        bool bResult;
    } cases[] = {
        {"/secret.txt", false},  // "550 Permission denied."
        {"/sub", false},         // a folder, refused the same way
        {"/missing.txt", true},  // "550 No such file or directory."
    };
    const auto start = Clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        record = TErrorInfo{};
        const ReadOutcome read = ReadRemote(*session, c.path);
        EXPECT_EQ(c.bResult, read.bResult != FALSE);
        EXPECT_EQ(0u, read.nSize);
        EXPECT_EQ(c.bResult, read.bBuffer);
        EXPECT_EQ(!c.bResult, record.bError != 0);
        if (!c.bResult) {
            EXPECT_NE(nullptr, std::strstr(record.szText, "Permission denied")) << record.szText;
        }
    }
    EXPECT_LT(Clock::now() - start, kShortBound);
}

TEST_F(DroppingServerTest, WriteFailsWhenTheUploadIsReset) {
    const std::string data = Pattern(40 * 4096, 5);  // well past the 64 KiB the server takes
    EXPECT_FALSE(WriteRemote(*m_session, "reset.bin", data, false));
    EXPECT_NE(m_record.bError, 0);
    EXPECT_LT(m_session->m_WorkArea.qwBytesDone, data.size());
    // The control case: the same upload under another name is confirmed.
    EXPECT_TRUE(WriteRemote(*m_session, "kept.bin", data, false));
}

// An APPE whose data connection is reset after 64 KiB: the append fails and
// the file keeps all it held, with at most a first part of the data after
// it. Repeats add only what did not arrive, so with enough of them the file
// ends as the old bytes followed by the data, once.
TEST_F(DroppingServerTest, AResetAppendCutsOnlyTheAppendedBytes) {
    const std::string data = Pattern(40 * 4096, 6);  // well past the 64 KiB the server takes
    EXPECT_FALSE(m_session->FTPWriteFile("held.bin", data.data(), static_cast<DWORD>(data.size()), 1, 0, 0, 0, 0));
    EXPECT_NE(m_record.bError, 0);
    std::string held = Held("held.bin");
    ASSERT_GE(held.size(), kHeldStart.size());
    EXPECT_TRUE(held.compare(0, kHeldStart.size(), kHeldStart) == 0);
    EXPECT_LT(held.size(), kHeldStart.size() + data.size());
    EXPECT_TRUE(held.compare(kHeldStart.size(), std::string::npos, data, 0, held.size() - kHeldStart.size()) == 0)
        << "only a first part of the data follows";
    EXPECT_EQ(CountCommands(m_server->Commands(), "APPE held.bin"), 1u);
    EXPECT_EQ(CountCommands(m_server->Commands(), "STOR"), 0u);

    // 100 KiB with repeats: the first APPE is cut after 64 KiB, the repeat
    // sends the rest only.
    const std::string before = held;
    const std::string more = Pattern(100 * 1024, 8);
    m_record = TErrorInfo{};
    m_server->ClearCommands();
    EXPECT_TRUE(m_session->FTPWriteFile("held.bin", more.data(), static_cast<DWORD>(more.size()), 1, 0, 3, 0, 0))
        << m_record.szText;
    held = Held("held.bin");
    EXPECT_EQ(held.size(), before.size() + more.size());
    EXPECT_TRUE(held == before + more);
    EXPECT_EQ(CountCommands(m_server->Commands(), "APPE held.bin"), 2u);
    EXPECT_TRUE(m_tmp.Leftovers().empty());
}

// A server without APPE: the append goes through a whole local copy, asking
// APPE once per connection (a kept connection remembers the refusal). When the upload of the copy breaks off, the
// remote file may be cut short, so the copy (the old bytes and the data) is
// the only whole one: repeats upload it again rather than build on the cut
// file, and it stays in the session's temporary folder when none succeeds.
TEST_F(DroppingServerTest, WithoutAppeTheWholeCopyOutlivesAFailedUpload) {
    Start("no-appe");
    ASSERT_TRUE(m_session->FTPWriteFile("small.bin", "+tail", 5, 1, 0, 0, 0, 0)) << m_record.szText;
    std::vector<std::string> commands = m_server->Commands();
    EXPECT_EQ(CountCommands(commands, "APPE small.bin"), 1u);
    EXPECT_EQ(CountCommands(commands, "RETR small.bin"), 1u);
    EXPECT_EQ(CountCommands(commands, "STOR small.bin"), 1u);
    EXPECT_EQ(Held("small.bin"), "small file+tail");
    EXPECT_TRUE(m_tmp.Leftovers().empty());

    m_server->ClearCommands();
    const std::string data = Pattern(3000, 7);
    EXPECT_FALSE(m_session->FTPWriteFile("held.bin", data.data(), static_cast<DWORD>(data.size()), 1, 0, 2, 0, 0));
    EXPECT_NE(m_record.bError, 0);
    commands = m_server->Commands();
    // The first write's connection was kept, and it has learnt that the
    // server refuses APPE: not asked again.
    EXPECT_EQ(CountCommands(commands, "APPE held.bin"), 0u) << "asked once per connection";
    EXPECT_EQ(CountCommands(commands, "RETR held.bin"), 1u) << "the cut file is never fetched";
    EXPECT_EQ(CountCommands(commands, "STOR held.bin"), 3u);
    const std::vector<std::string> kept = m_tmp.Leftovers();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().rfind("held.bin.", 0), 0u) << kept.front();
    EXPECT_TRUE(ReadDisk(m_tmp.Folder() + "/" + kept.front()) == kHeldStart + data);
}

}  // namespace
