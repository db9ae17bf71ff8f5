// Several sessions at once, each on a thread of its own, against one server:
// each works in a folder of its own with contents of its own, and every
// answer it gets must be its own (a listing names only its files, a read
// gives back its bytes). Shared state between sessions (the module's object
// count, the process-wide TLS settings, the platform's handles) would show
// here as a wrong answer, a crash or, under ThreadSanitizer, a race.
#include "ftp_test_server.h"

#include <doz_ariv32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kSessions = 4;
constexpr int kRounds = 5;
constexpr DWORD kRetries = 1;
// Generous: the whole run takes a few seconds.
constexpr auto kBound = std::chrono::seconds(180);

std::string Content(int session, int round, size_t size) {
    std::mt19937 random(static_cast<unsigned>(session * 1000 + round));
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random());
    return text;
}

std::string ReadLocal(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ReleaseSession {
    void operator()(TQVIPIFInt* session) const { FreeQVIPIFInstance(session); }
};

// The names a listing of the folder gives, or a failure text.
std::set<std::string> ListNames(TQVIPIFInt& session, const std::string& folder, std::string* failure) {
    DWORD count = 0;
    if (!session.FTPGetDirectory(folder.c_str(), nullptr, &count, "*.*", kRetries)) {
        *failure = "listing count of " + folder + " failed";
        return {};
    }
    std::vector<FtpDirEntry> entries(count + 1);
    if (!session.FTPGetDirectory(folder.c_str(), entries.data(), &count, "*.*", kRetries)) {
        *failure = "listing of " + folder + " failed";
        return {};
    }
    std::set<std::string> names;
    for (DWORD i = 0; i < count; ++i) names.insert(entries[i].FindData.cFileName);
    return names;
}

// One session's whole work; answers the first thing that went wrong, or an
// empty text.
std::string WorkAlone(int index, uint16_t port, const std::string& localFolder) {
    TErrorInfo record{};
    std::unique_ptr<TQVIPIFInt, ReleaseSession> session(CreateQVIPIFInstance(&record));
    if (!session) return "no session";
    if (!session->FTPConnect("127.0.0.1", testsupport::kUser, testsupport::kPassword, port, TRUE, 0, nullptr)) {
        return std::string("connect failed: ") + record.szText;
    }
    const std::string folder = "/s" + std::to_string(index);
    if (!session->FTPCreateDir(folder.c_str(), kRetries, 0, 0)) return "mkdir failed: " + std::string(record.szText);
    // Making a folder first asks whether it exists, which reports the miss.
    record = TErrorInfo{};
    std::set<std::string> expected;
    for (int round = 0; round < kRounds; ++round) {
        const std::string tag = std::to_string(round);
        const std::string written = Content(index, round, 1000 + 7919 * round + index);
        const std::string uploaded = Content(index + 100, round, 50000 + 313 * index);
        const std::string memoryName = folder + "/mem" + tag;
        const std::string fileName = folder + "/up" + tag;
        if (!session->FTPWriteFile(memoryName.c_str(), written.data(), static_cast<DWORD>(written.size()), FALSE, 0,
                                   kRetries, 0, 0)) {
            return "write failed: " + memoryName;
        }
        const std::string localUp = localFolder + "/up" + tag;
        std::ofstream(localUp, std::ios::binary) << uploaded;
        if (!session->FTPUploadFile(fileName.c_str(), localUp.c_str(), kRetries)) return "upload failed: " + fileName;
        expected.insert("mem" + tag);
        expected.insert("up" + tag);

        std::string failure;
        if (ListNames(*session, folder, &failure) != expected) {
            return failure.empty() ? "listing of " + folder + " is not this session's" : failure;
        }
        if (session->FTPFileSize(memoryName.c_str(), kRetries, 0, 0) != written.size()) return "size of " + memoryName;
        void* buffer = nullptr;
        DWORD size = 0;
        if (!session->FTPReadFile(memoryName.c_str(), &buffer, &size, 0, kRetries, 0, 0)) return "read failed";
        const bool same = size == written.size() && std::memcmp(buffer, written.data(), size) == 0;
        session->FTPFreeFileAPI(buffer);
        if (!same) return "read gave other bytes: " + memoryName;
        const std::string localDown = localFolder + "/down" + tag;
        if (!session->FTPDownloadFile(fileName.c_str(), localDown.c_str(), kRetries)) return "download failed";
        if (ReadLocal(localDown) != uploaded) return "download gave other bytes: " + fileName;

        // Every other round the memory file goes away again.
        if (round % 2 == 1) {
            if (!session->FTPRmvFile(memoryName.c_str(), 0, kRetries, 0, 0)) return "delete failed: " + memoryName;
            expected.erase("mem" + tag);
        }
    }
    std::string failure;
    if (ListNames(*session, folder, &failure) != expected) return "final listing: " + failure;
    session->FTPDisconnect();
    if (record.bError != 0) return std::string("a report: ") + record.szText;
    return {};
}

TEST(ConcurrentSessions, EachSessionOnItsOwnThreadGetsItsOwnAnswers) {
    std::string why;
    std::unique_ptr<testsupport::FtpServer> server =
        testsupport::FtpServer::Start(testsupport::FtpServer::Kind::Vsftpd, &why);
    if (!server) server = testsupport::FtpServer::Pyftpdlib();
    const testsupport::TempDir local("doz-concurrent");
    const auto start = Clock::now();
    std::vector<std::future<std::string>> workers;
    for (int i = 0; i < kSessions; ++i) {
        const std::string folder = local / ("s" + std::to_string(i));
        fs::create_directories(folder);
        workers.push_back(std::async(std::launch::async, WorkAlone, i, server->port(), folder));
    }
    for (int i = 0; i < kSessions; ++i) {
        ASSERT_EQ(workers[i].wait_until(start + kBound), std::future_status::ready) << "session " << i;
        EXPECT_EQ(workers[i].get(), "") << "session " << i;
    }
    EXPECT_LT(Clock::now() - start, kBound);

    // What the server holds is what each session left, nothing mixed.
    for (int i = 0; i < kSessions; ++i) {
        const std::string folder = server->Local("s" + std::to_string(i));
        for (int round = 0; round < kRounds; ++round) {
            const std::string tag = std::to_string(round);
            EXPECT_EQ(fs::exists(folder + "/mem" + tag), round % 2 == 0) << folder << " mem" << tag;
            EXPECT_EQ(ReadLocal(folder + "/up" + tag), Content(i + 100, round, 50000 + 313 * i)) << folder;
        }
    }
}

}  // namespace
