// Fault injection: the scripted FTP server goes away (drop) or falls silent
// (stall) at one point of the FTP exchange (greeting, log-in, EPSV, the data
// connection mid-transfer, the final reply), crossed with the session's
// operations (listing, a query, download, upload, copy to a local drive,
// read into memory, write from memory). Each operation ends in its failure
// within a bound set by the shortened time-outs, leaves no descriptor open,
// no local file from a failed download or copy, and no temporary copy. The
// HTTP download likewise against a server that drops or stalls before or
// inside the head or the body.
#include "bounded_queries.h"
#include "ftp_test_server.h"
#include "listing_servers.h"
#include "listing_spy.h"
#include "open_descriptors.h"
#include "server_process.h"

#include <doz_ariv32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using boundedtest::Clock;
using boundedtest::SecondsSince;
using listingtest::SpyPtr;
using listingtest::SpySession;
using testsupport::FtpServer;

// The time-outs of every session here.
constexpr DWORD kTimeoutMs = 1000;
// What one operation may take: a few time-outs, the extra tries OnIPError
// grants, and the session's pauses between attempts.
constexpr double kOperationBound = 15.0;

// The descriptors once the count is back to before's, or after two seconds:
// a worker thread may still be closing its connection when its command returned.
std::vector<std::string> DescriptorsSettledTo(size_t nBefore) {
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    std::vector<std::string> now = testsupport::OpenDescriptorTargets();
    while (now.size() > nBefore && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now = testsupport::OpenDescriptorTargets();
    }
    return now;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

void WriteLocal(const std::string& path, size_t length) {
    std::ofstream out(path, std::ios::binary);
    const std::string block(4096, 'u');
    for (size_t done = 0; done < length; done += block.size()) out.write(block.data(), block.size());
}

// The temporary folder of the session's copies, emptied and put back afterwards.
class OwnTmpdir {
public:
    OwnTmpdir() {
        if (const char* old = std::getenv("TMPDIR")) {
            m_old = old;
            m_had = true;
        }
        ::setenv("TMPDIR", m_dir.path().c_str(), 1);
    }
    ~OwnTmpdir() {
        if (m_had) {
            ::setenv("TMPDIR", m_old.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    // Files in the session's folder of temporary copies.
    size_t Leftovers() const {
        size_t count = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(m_dir / "FTP", ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file()) ++count;
        }
        return count;
    }

private:
    testsupport::TempDir m_dir{"doz-fault-tmp"};
    std::string m_old;
    bool m_had = false;
};

// One operation: runs on the session with local paths under dir, answers
// whether the session reported success; local names a file that must not
// exist after a failure (empty: none). An operation that opens no data
// connection never meets a fault at EPSV, in the data or at its end.
struct Operation {
    const char* name;
    std::function<bool(TQVIPIFInt&, const std::string& dir)> run;
    const char* local;
    bool bControlOnly = false;
};

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> all = {
        {"listing",
         [](TQVIPIFInt& s, const std::string&) {
             DWORD count = 0;
             return s.FTPGetDirectory("/", nullptr, &count, "*.*", 0) != FALSE;
         },
         ""},
        // A file that is there: one SIZE on the control connection.
        {"file-exists",
         [](TQVIPIFInt& s, const std::string&) { return s.FTPFileExists("/real.txt", 0, 0, 0) != FALSE; }, "", true},
        {"download",
         [](TQVIPIFInt& s, const std::string& dir) {
             return s.FTPDownloadFile("whole.bin", (dir + "/dl.bin").c_str(), 0) != FALSE;
         },
         "dl.bin"},
        {"upload",
         [](TQVIPIFInt& s, const std::string& dir) {
             return s.FTPUploadFile("up.bin", (dir + "/source.bin").c_str(), 0) != FALSE;
         },
         ""},
        {"copy-to-drive",
         [](TQVIPIFInt& s, const std::string& dir) {
             return s.FTPCpyFile("whole.bin", ("C:" + dir + "/copy.bin").c_str(), nullptr, 0, 0, 0) != FALSE;
         },
         "copy.bin"},
        {"read",
         [](TQVIPIFInt& s, const std::string&) {
             void* pBuffer = nullptr;
             DWORD nSize = 0;
             const bool ok = s.FTPReadFile("whole.bin", &pBuffer, &nSize, 0, 0, 0, 0) != FALSE;
             EXPECT_TRUE(ok || pBuffer == nullptr) << "a failed read hands out no buffer";
             s.FTPFreeFileAPI(pBuffer);
             return ok;
         },
         ""},
        {"write",
         [](TQVIPIFInt& s, const std::string&) {
             const std::string data(200 * 1024, 'w');
             return s.FTPWriteFile("written.bin", data.data(), static_cast<DWORD>(data.size()), 0, 0, 0, 0, 0) != FALSE;
         },
         ""},
    };
    return all;
}

struct FaultCase {
    const char* mode;
    bool fails = true;  // false: the control case, a server that behaves
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.mode; }

const FaultCase kFaults[] = {
    {"plain", false}, {"drop-greeting"}, {"stall-greeting"}, {"drop-login"}, {"stall-login"}, {"drop-epsv"},
    {"stall-epsv"},   {"drop-data"},     {"stall-data"},     {"drop-final"}, {"stall-final"},
};

class FaultPointTest : public testing::TestWithParam<FaultCase> {
protected:
    const boundedtest::ShortTimeouts m_timeouts{kTimeoutMs};
};

// Every operation in turn, each on a fresh session against a server of its
// own in the mode; in the control case each succeeds.
TEST_P(FaultPointTest, EveryOperationEndsInBoundedTimeAndLeavesNothingBehind) {
    const FaultCase& fault = GetParam();
    const boundedtest::HangGuard guard(fault.mode, std::chrono::seconds(300));
    const testsupport::TempDir local("doz-fault-local");
    WriteLocal(local / "source.bin", 256 * 1024);
    const OwnTmpdir tmp;
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.name);
        // A server for each operation: a stalled one holds its connections.
        const std::unique_ptr<FtpServer> server = FtpServer::Scripted(fault.mode);
        const std::vector<std::string> before = testsupport::OpenDescriptorTargets();
        double seconds = 0.0;
        {
            TErrorInfo record{};
            SpyPtr session(new SpySession(&record));
            listingtest::UseServer(*session, server->port());
            const std::string mode = fault.mode;
            const bool reached = !op.bControlOnly || mode.ends_with("greeting") || mode.ends_with("login");
            const bool fails = fault.fails && reached;
            const auto start = Clock::now();
            EXPECT_EQ(!fails, op.run(*session, local.path()));
            seconds = SecondsSince(start);
            EXPECT_LE(seconds, kOperationBound);
            EXPECT_EQ(fails, record.bError != 0) << record.szText;
        }
        const std::vector<std::string> after = DescriptorsSettledTo(before.size());
        EXPECT_EQ(before.size(), after.size()) << "descriptors left open; before:\n"
                                               << Joined(before) << "after:\n"
                                               << Joined(after);
        if (*op.local != '\0') {
            EXPECT_EQ(!fault.fails, fs::exists(local / op.local)) << "a partial file is left, or no whole one";
            fs::remove(local / op.local);
        }
        EXPECT_EQ(0u, tmp.Leftovers()) << "a temporary copy is left";
        std::printf("[   FIGURE ] %s %s: ended in %.3f s, descriptors %zu -> %zu\n", fault.mode, op.name, seconds,
                    before.size(), after.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Points, FaultPointTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             std::string name;
                             for (const char* p = info.param.mode; *p; ++p) name += *p == '-' ? '_' : *p;
                             return name;
                         });

// ---- A server that trickles ----

int SwallowBox(HWND, const char*, const char*, UINT, void* context) {
    ++*static_cast<int*>(context);
    return IDOK;
}

// Servers that send a byte every 50 ms, so that every wait for progress
// ends well within its time-out: the scripted FTP server's greeting (400
// bytes) or its download's data (64 KiB), the HTTP server's head that never
// ends, or its body (bytes, or a chunk-size line that never ends). A reply,
// a head or one line of a body is held to kWholeReadTimeouts (2) receive
// time-outs in all, data and a body's bytes to kSlowestDataBytes per time-out
// of waiting.
TEST(TricklingServerTest, CommandsEndNearTheirBound) {
    const boundedtest::ShortTimeouts timeouts{kTimeoutMs};
    constexpr double kTimeout = kTimeoutMs / 1000.0;
    const testsupport::TempDir dir("doz-trickle");
    const std::unique_ptr<FtpServer> replies = FtpServer::Scripted("trickle");
    const std::unique_ptr<FtpServer> data = FtpServer::Scripted("trickle-data");
    const testsupport::ServerProcess http(
        {testsupport::kSystemPython, std::string(DOZ_TEST_FIXTURES) + "/http_script_server.py", dir / "port"},
        dir / "port");
    int boxes = 0;
    DozSetMessageBoxSink(SwallowBox, &boxes);
    const struct {
        const char* what;
        double bound;  // seconds
        std::function<bool(TQVIPIFInt&)> run;
    } commands[] = {
        {"FTPConnect, trickling greeting", 2 * kTimeout,
         [&](TQVIPIFInt& s) {
             return s.FTPConnect("127.0.0.1", testsupport::kUser, testsupport::kPassword, replies->port(), TRUE, 0,
                                 nullptr) != FALSE;
         }},
        {"FTPDownloadFile, trickling greeting", 2 * kTimeout,
         [&](TQVIPIFInt& s) {
             listingtest::UseServer(s, replies->port());
             return s.FTPDownloadFile("whole.bin", (dir / "dl.bin").c_str(), 0) != FALSE;
         }},
        {"FTPDownloadFile, trickling data", kTimeout,
         [&](TQVIPIFInt& s) {
             listingtest::UseServer(s, data->port());
             return s.FTPDownloadFile("whole.bin", (dir / "dl.bin").c_str(), 0) != FALSE;
         }},
        {"HTTPDownloadFile, trickling head", 2 * kTimeout,
         [&](TQVIPIFInt& s) {
             return s.HTTPDownloadFile("127.0.0.1", "/trickle-head", http.port(), (dir / "http.bin").c_str(), nullptr,
                                       0, 0) != FALSE;
         }},
        {"HTTPDownloadFile, trickling body", kTimeout,
         [&](TQVIPIFInt& s) {
             return s.HTTPDownloadFile("127.0.0.1", "/trickle-body", http.port(), (dir / "http.bin").c_str(), nullptr,
                                       0, 0) != FALSE;
         }},
        {"HTTPDownloadFile, trickling chunk size", 2 * kTimeout,
         [&](TQVIPIFInt& s) {
             return s.HTTPDownloadFile("127.0.0.1", "/trickle-chunked", http.port(), (dir / "http.bin").c_str(),
                                       nullptr, 0, 0) != FALSE;
         }},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        TErrorInfo record{};
        SpyPtr session(new SpySession(&record));
        const auto start = Clock::now();
        EXPECT_FALSE(c.run(*session));
        const double seconds = SecondsSince(start);
        EXPECT_GE(seconds, c.bound * 0.9);
        EXPECT_LE(seconds, c.bound + 2.0);
        EXPECT_FALSE(std::filesystem::exists(dir / "dl.bin"));
        std::printf("[   FIGURE ] %s: ended after %.3f s (bound %.1f s): %s\n", c.what, seconds, c.bound,
                    record.szText);
    }
    DozSetMessageBoxSink(nullptr, nullptr);
}

// ---- HTTP ----

struct HttpFault {
    const char* object;  // the scripted server's answer
    bool keepsPart;      // a body cut short leaves its part (the call still fails)
};

void PrintTo(const HttpFault& c, std::ostream* out) { *out << c.object; }

const HttpFault kHttpFaults[] = {
    {"/empty", false},       // dropped before the head
    {"/silence", false},     // stalled before the head
    {"/drop-head", false},   // dropped inside the head
    {"/stall-head", false},  // stalled inside the head
    {"/short-body", true},   // dropped inside the body
    {"/stall-body", true},   // stalled inside the body
};

class HttpFaultTest : public testing::TestWithParam<HttpFault> {
protected:
    static void SetUpTestSuite() {
        s_dir = new testsupport::TempDir("doz-fault-http");
        const std::string script = std::string(DOZ_TEST_FIXTURES) + "/http_script_server.py";
        s_server =
            new testsupport::ServerProcess({testsupport::kSystemPython, script, *s_dir / "port"}, *s_dir / "port");
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_dir;
    }
    void SetUp() override { DozSetMessageBoxSink(SwallowBox, &m_boxes); }
    void TearDown() override { DozSetMessageBoxSink(nullptr, nullptr); }

    const boundedtest::ShortTimeouts m_timeouts{kTimeoutMs};
    int m_boxes = 0;
    static inline testsupport::TempDir* s_dir = nullptr;
    static inline testsupport::ServerProcess* s_server = nullptr;
};

// The download fails within the time-outs and shows its error; no
// descriptor stays open; only a body cut short may leave its part.
TEST_P(HttpFaultTest, DownloadFailsInBoundedTimeAndLeavesNothingBehind) {
    const HttpFault& fault = GetParam();
    const testsupport::TempDir local("doz-fault-http-local");
    const std::string out = local / "out.bin";
    const std::vector<std::string> before = testsupport::OpenDescriptorTargets();
    double seconds = 0.0;
    {
        SpyPtr session(new SpySession(nullptr));
        const auto start = Clock::now();
        EXPECT_FALSE(
            session->HTTPDownloadFile("127.0.0.1", fault.object, s_server->port(), out.c_str(), nullptr, 0, 0));
        seconds = SecondsSince(start);
    }
    EXPECT_LE(seconds, kOperationBound);
    EXPECT_EQ(1, m_boxes) << "the error is shown once";
    if (!fault.keepsPart) {
        EXPECT_FALSE(fs::exists(out) && fs::file_size(out) > 0) << "a body from nowhere";
    }
    const std::vector<std::string> after = DescriptorsSettledTo(before.size());
    EXPECT_EQ(before.size(), after.size()) << "before:\n" << Joined(before) << "after:\n" << Joined(after);
    std::printf("[   FIGURE ] HTTP %s: failed in %.3f s, descriptors %zu -> %zu\n", fault.object, seconds,
                before.size(), after.size());
}

INSTANTIATE_TEST_SUITE_P(Points, HttpFaultTest, testing::ValuesIn(kHttpFaults),
                         [](const testing::TestParamInfo<HttpFault>& info) {
                             std::string name;
                             for (const char* p = info.param.object + 1; *p; ++p) name += *p == '-' ? '_' : *p;
                             return name;
                         });

}  // namespace
