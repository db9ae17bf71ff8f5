// Transfers that break and go on: the scripted server's resume modes break
// a download or an upload at 30%, 60% and 90% of the file (both connections
// gone), and the repeats continue where the file stands (REST with the
// length that arrived) when the server offers it, fetch the whole file again
// when the server's file changed meanwhile, and start over, as without
// resuming, when the server does not restart transfers.
#include "copies.h"
#include "listing_servers.h"
#include "listing_spy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace resumetest {
namespace {

using namespace listingtest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The server breaks transfers at these bytes (RESUME_CUTS of the server).
constexpr uint64_t kCuts[] = {300000, 600000, 900000};
constexpr uint64_t kFileSize = 1000000;
// Generous: a few loopback transfers of one megabyte.
constexpr auto kBound = std::chrono::seconds(60);
// Enough for the three breaks and one more.
constexpr DWORD kRetries = 5;

// Bytes that differ from offset to offset, so a part joined at the wrong
// place shows.
std::string Content() {
    std::string text(kFileSize, '\0');
    for (uint64_t i = 0; i < kFileSize; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return text;
}

std::string Shifted(std::string text, int by) {
    for (char& c : text) c = static_cast<char>((static_cast<unsigned char>(c) + by) & 0xFF);
    return text;
}

std::optional<std::string> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The commands of one verb among those the server received.
std::vector<std::string> Sent(const TestFtpServer& server, const std::string& verb) {
    std::vector<std::string> lines;
    for (const std::string& line : server.Commands()) {
        if (line.rfind(verb + " ", 0) == 0 || line == verb) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Rests(std::initializer_list<uint64_t> offsets) {
    std::vector<std::string> lines;
    for (const uint64_t offset : offsets) lines.push_back("REST " + std::to_string(offset));
    return lines;
}

// What one mode of the server makes of a transfer broken three times.
struct Case {
    const char* mode;
    std::vector<std::string> rests;  // the REST commands the repeats send
    uint64_t moved;                  // the data bytes moved in all
    int shift;                       // how often the server changed the file
    size_t sizeQueries = 0;          // uploads: the SIZE commands of the repeats
};

const Case kDownloadCases[] = {
    // Each repeat goes on at the break: the file moves once.
    {"resume", Rests({300000, 600000, 900000}), kFileSize, 0},
    // The file changed at every break: fetched whole each time.
    {"resume-changing", {}, 300000 + 600000 + 900000 + kFileSize, 3},
    // No REST STREAM in FEAT: no REST, every repeat from the start.
    {"resume-norest", {}, 300000 + 600000 + 900000 + kFileSize, 0},
    // REST offered but refused: the same attempt fetches the whole file.
    {"resume-refuse", Rests({300000, 600000, 900000}), 300000 + 600000 + 900000 + kFileSize, 0},
};

class ResumeTest : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        m_server = TestFtpServer::Scripted(GetParam().mode);
        m_session.reset(new SpySession(&m_record));
        UseServer(*m_session, m_server->port());
    }

    TErrorInfo m_record{};
    SpyPtr m_session;
    testsupport::TempDir m_local{"doz-resume"};
    std::unique_ptr<TestFtpServer> m_server;
};

class DownloadResumeTest : public ResumeTest {};

TEST_P(DownloadResumeTest, GoesOnWhereTheFileStands) {
    const Case& c = GetParam();
    const std::string content = Content();
    m_server->MakeFile("big.bin", content);
    const std::string local = m_local / "big.bin";
    const auto start = Clock::now();
    ASSERT_TRUE(m_session->FTPDownloadFile("big.bin", local.c_str(), kRetries)) << m_record.szText;
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_TRUE(ReadAll(local) == Shifted(content, c.shift)) << "the file arrived whole and unchanged";
    EXPECT_EQ(c.rests, Sent(*m_server, "REST"));
    EXPECT_EQ(4u, Sent(*m_server, "RETR").size());
    EXPECT_EQ(c.moved, m_server->MovedBytes());
    EXPECT_EQ(std::vector<std::string>{"big.bin"}, [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_local.path())) names.push_back(entry.path().filename());
        return names;
    }()) << "no part left beside the file";
}

INSTANTIATE_TEST_SUITE_P(Modes, DownloadResumeTest, testing::ValuesIn(kDownloadCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.mode;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

const Case kUploadCases[] = {
    // One SIZE before each repeat, one for the length of the pieced file.
    {"resume", Rests({300000, 600000, 900000}), kFileSize, 0, 4},
    // The server's file is longer than what was sent: not this upload's part.
    {"resume-changing", {}, 300000 + 600000 + 900000 + kFileSize, 0, 3},
    {"resume-norest", {}, 300000 + 600000 + 900000 + kFileSize, 0, 0},
    {"resume-refuse", Rests({300000, 600000, 900000}), 300000 + 600000 + 900000 + kFileSize, 0, 3},
};

class UploadResumeTest : public ResumeTest {};

// The repeats ask the server how much of the file it holds (SIZE) and go on
// from there; a file pieced from parts is checked by its length (one more
// SIZE). Without REST STREAM nothing is asked.
TEST_P(UploadResumeTest, GoesOnWhereTheServersFileStands) {
    const Case& c = GetParam();
    const std::string content = Content();
    const std::string local = m_local / "up.bin";
    MakeFile(local, content);
    const auto start = Clock::now();
    ASSERT_TRUE(m_session->FTPUploadFile("up.bin", local.c_str(), kRetries)) << m_record.szText;
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_TRUE(ReadAll(m_server->Local("up.bin")) == content) << "the server's file is whole";
    EXPECT_EQ(c.rests, Sent(*m_server, "REST"));
    EXPECT_EQ(4u, Sent(*m_server, "STOR").size());
    EXPECT_EQ(c.sizeQueries, Sent(*m_server, "SIZE").size());
    EXPECT_EQ(c.moved, m_server->MovedBytes());
}

INSTANTIATE_TEST_SUITE_P(Modes, UploadResumeTest, testing::ValuesIn(kUploadCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.mode;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---- Copies ----

std::vector<DWORD> g_percents;

BYTE RecordPercent(const char*, DWORD dwPercent, DWORD) {
    g_percents.push_back(dwPercent);
    return 0;
}

// A local path as the copy takes it: with a drive letter.
std::string Drive(const std::string& posixPath) { return "C:" + posixPath; }

struct CopyCase {
    const char* mode;
    const char* from;  // "big.bin" on the server or "local" for the local file
    const char* to;    // "local" or a name on the server
    DWORD retries;
    std::vector<std::string> rests;
    uint64_t moved;
    int shift;
};

const CopyCase kCopyCases[] = {
    {"resume", "big.bin", "local", kRetries, Rests({300000, 600000, 900000}), kFileSize, 0},
    {"resume-changing", "big.bin", "local", kRetries, {}, 300000 + 600000 + 900000 + kFileSize, 3},
    {"resume-norest", "big.bin", "local", kRetries, {}, 300000 + 600000 + 900000 + kFileSize, 0},
    {"resume", "local", "up.bin", kRetries, Rests({300000, 600000, 900000}), kFileSize, 0},
    // The download's repeats, then the upload's: both within the command's
    // bound of attempts (the upload gets the count the download left).
    {"resume", "big.bin", "copy.bin", 7, Rests({300000, 600000, 900000, 300000, 600000, 900000}), 2 * kFileSize, 0},
};

class CopyResumeTest : public testing::TestWithParam<CopyCase> {};

// The copy's repeats go on where the file stands, and so does its progress:
// the percentages never fall back, and the bytes moved are the file's once.
TEST_P(CopyResumeTest, GoesOnWhereTheFileStandsAndSoDoesItsProgress) {
    const CopyCase& c = GetParam();
    const auto server = TestFtpServer::Scripted(c.mode);
    TErrorInfo record{};
    SpyPtr session(new SpySession(&record));
    UseServer(*session, server->port());
    testsupport::TempDir local{"doz-resume-copy"};
    const std::string content = Content();
    server->MakeFile("big.bin", content);
    const std::string localFile = local / "file.bin";
    if (std::string(c.from) == "local") MakeFile(localFile, content);
    const std::string from = std::string(c.from) == "local" ? Drive(localFile) : c.from;
    const std::string to = std::string(c.to) == "local" ? Drive(localFile) : c.to;
    g_percents.clear();
    const auto start = Clock::now();
    ASSERT_TRUE(session->FTPCpyFile(from.c_str(), to.c_str(), RecordPercent, c.retries, 0, 0)) << record.szText;
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_TRUE(LastCopyMovedWholeFile());
    const std::string arrived = std::string(c.to) == "local" ? localFile : server->Local(c.to);
    EXPECT_TRUE(ReadAll(arrived) == Shifted(content, c.shift)) << "the file arrived whole and unchanged";
    EXPECT_EQ(c.rests, Sent(*server, "REST"));
    EXPECT_EQ(c.moved, server->MovedBytes());
    if (std::string(c.from) != "local") {
        ASSERT_FALSE(g_percents.empty());
        EXPECT_EQ(100u, g_percents.back());
        if (!c.rests.empty()) {
            EXPECT_TRUE(std::is_sorted(g_percents.begin(), g_percents.end())) << "no jump back";
            EXPECT_EQ(kFileSize, session->m_WorkArea.qwBytesDone);
        }
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(local.path())) names.push_back(entry.path().filename());
    const bool bLocal = std::string(c.from) == "local" || std::string(c.to) == "local";
    EXPECT_EQ(bLocal ? std::vector<std::string>{"file.bin"} : std::vector<std::string>{}, names)
        << "no part left beside the file";
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyResumeTest, testing::ValuesIn(kCopyCases),
                         [](const testing::TestParamInfo<CopyCase>& info) {
                             std::string name = std::string(info.param.mode) + "_" + info.param.from + "_to_" +
                                                info.param.to;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// A download whose every attempt breaks: the part is gone when the call
// gives up, and the call fails as a broken download always did.
TEST(DownloadResumeGivesUpTest, LeavesNoPart) {
    const auto server = TestFtpServer::Scripted("resume");
    server->MakeFile("big.bin", Content());
    TErrorInfo record{};
    SpyPtr session(new SpySession(&record));
    UseServer(*session, server->port());
    testsupport::TempDir local{"doz-resume-gives-up"};
    const std::string path = local / "big.bin";
    EXPECT_FALSE(session->FTPDownloadFile("big.bin", path.c_str(), 1));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(Rests({300000}), Sent(*server, "REST"));
}

}  // namespace
}  // namespace resumetest
