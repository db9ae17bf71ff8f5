// Remote files as memory: FTPReadFile, FTPWriteFile (replace and append) and
// FTPFreeFileAPI against pyftpdlib and vsftpd in passive and active mode,
// and against a server that drops the data connection mid-transfer. A
// transfer counts only once the server confirmed it, and no temporary copy
// outlives an append.
#include "listing_servers.h"
#include "listing_spy.h"

#include <win/winbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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
    OwnTmpdir() {
        std::string pattern = (fs::temp_directory_path() / "doz-streams-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        m_dir = pattern;
        const char* old = std::getenv("TMPDIR");
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("TMPDIR", m_dir.c_str(), 1);
    }
    ~OwnTmpdir() {
        if (m_had) {
            setenv("TMPDIR", m_old.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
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
    std::string m_dir;
    std::string m_old;
    bool m_had = false;
};

// ---- pyftpdlib and vsftpd ----

// Each kind started once for the suite; every test gets a new session and
// a temporary folder of its own.
class StreamsTest : public testing::TestWithParam<ServerKind> {
protected:
    static void TearDownTestSuite() { s_servers.clear(); }

    void SetUp() override {
        Slot& slot = s_servers[GetParam()];
        if (!slot.tried) {
            slot.tried = true;
            slot.server = TestFtpServer::Start(GetParam(), &slot.why);
        }
        if (!slot.server) {
            GTEST_SKIP() << slot.why;
        }
        m_server = slot.server.get();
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
    struct Slot {
        bool tried = false;
        std::string why;
        std::unique_ptr<TestFtpServer> server;
    };
    static inline std::map<ServerKind, Slot> s_servers;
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

TEST_P(StreamsTest, AppendNeedsAnExistingFileAndLeavesNoCopyBehind) {
    const struct {
        const char* what;
        const char* existing;  // null: no such file on the server
        bool bResult;
    } cases[] = {
        {"a file with content", "head:", true},
        {"an empty file", "", true},
        {"no file", nullptr, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "append-" + std::to_string(n++) + ".txt";
        if (c.existing != nullptr) m_server->MakeFile(name, c.existing);
        EXPECT_EQ(WriteRemote(*m_session, ("/" + name).c_str(), "tail", true) != FALSE, c.bResult);
        if (c.existing != nullptr) {
            EXPECT_EQ(ReadDisk(m_server->Local(name)), std::string(c.existing) + "tail");
        } else {
            EXPECT_FALSE(fs::exists(m_server->Local(name)));  // nothing made on the server
            EXPECT_NE(m_record.bError, 0);
        }
        EXPECT_TRUE(m_tmp->Leftovers().empty()) << m_tmp->Leftovers().front();
    }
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

// ---- A server that drops the data connection ----

class DroppingServerTest : public testing::Test {
protected:
    void SetUp() override {
        m_server = TestFtpServer::Scripted("drop");
        m_session.reset(new StreamSpy(&m_record));
        listingtest::UseServer(*m_session, m_server->port());
        m_start = Clock::now();
    }
    void TearDown() override { EXPECT_LT(Clock::now() - m_start, kDropBound); }

    std::unique_ptr<TestFtpServer> m_server;
    TErrorInfo m_record{};
    StreamSpyPtr m_session;
    Clock::time_point m_start;
};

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

}  // namespace
