// bounded_queries.cpp - short time-outs, the hang guard, resident memory and
// the queries of the loss and misbehaving-server tests.
#include "bounded_queries.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace boundedtest {

namespace {

// The five time-outs that ShortTimeouts saves and overrides; passing a null handle to the option
// calls sets them for the whole process rather than for one session.
constexpr DWORD kTimeoutOptions[] = {
    INTERNET_OPTION_CONNECT_TIMEOUT,   INTERNET_OPTION_SEND_TIMEOUT,         INTERNET_OPTION_RECEIVE_TIMEOUT,
    INTERNET_OPTION_DATA_SEND_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT,
};

// Any nonzero BYTE answers "TRUE", not only 1, so the case tables compare just the two texts.
std::string Answer(BYTE value) { return value ? "TRUE" : "FALSE"; }

}  // namespace

// ---- ShortTimeouts ----

ShortTimeouts::ShortTimeouts(DWORD dwMilliseconds) {
    // Each option's old value is saved before it is overwritten, so the destructor can put every
    // one back; a failed query still saves 0 and only marks the test failed.
    for (const DWORD option : kTimeoutOptions) {
        DWORD before = 0;
        DWORD size = sizeof(before);
        EXPECT_TRUE(InternetQueryOption(nullptr, option, &before, &size)) << "option " << option;
        m_saved.emplace_back(option, before);
        DWORD value = dwMilliseconds;
        EXPECT_TRUE(InternetSetOption(nullptr, option, &value, sizeof(value))) << "option " << option;
    }
}

// The restoring calls' results are not checked.
ShortTimeouts::~ShortTimeouts() {
    for (auto& [option, before] : m_saved) {
        InternetSetOption(nullptr, option, &before, sizeof(before));
    }
}

// ---- HangGuard ----

HangGuard::HangGuard(std::string what, std::chrono::seconds limit) {
    // The watcher thread owns a copy of the text and the limit, and waits on m_wake until the
    // destructor sets m_done or the limit passes.
    m_watch = std::thread([this, what = std::move(what), limit] {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate form returns false only when the limit expired with m_done still false; it
        // also covers spurious wake-ups and a destructor that ran before the wait began.
        if (!m_wake.wait_for(lock, limit, [this] { return m_done; })) {
            std::fprintf(stderr, "\n*** %s is still running after %lld s: the test run is ended here\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            // std::_Exit skips destructors and atexit handlers and does not flush streams, which
            // is why stderr is flushed just before.
            std::_Exit(3);
        }
    });
}

// m_done is set under the lock so the watcher cannot miss it between testing the predicate and
// sleeping; join then returns once the watcher wakes.
HangGuard::~HangGuard() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_done = true;
    }
    m_wake.notify_all();
    m_watch.join();
}

// ---- Memory ----

size_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind at position 0 is a starts-with test.
        if (line.rfind("VmRSS:", 0) == 0) {
            // Skips the six characters of "VmRSS:"; extraction skips the spaces and stops at "
            // kB", so "VmRSS:   10240 kB" gives 10240.
            std::istringstream fields(line.substr(6));
            size_t kib = 0;
            fields >> kib;
            return kib;
        }
    }
    // Reached when the file cannot be opened or has no VmRSS line.
    return 0;
}

// ---- Queries ----

Query DirExist(const std::string& path) {
    // The lambda holds its own copy of the path, so the Query outlives the caller's string.
    return {"FTPDirExist " + path,
            [path](TQVIPIFInt& session, DWORD nRetries) {
                return Answer(session.FTPDirExist(path.c_str(), nRetries, 0, 0));
            },
            "FALSE"};
}

Query FileExists(const std::string& path) {
    return {"FTPFileExists " + path,
            [path](TQVIPIFInt& session, DWORD nRetries) {
                return Answer(session.FTPFileExists(path.c_str(), nRetries, 0, 0));
            },
            "FALSE"};
}

// The failure text is "0", the same text as a real empty file.
Query FileSize(const std::string& path) {
    return {"FTPFileSize " + path,
            [path](TQVIPIFInt& session, DWORD nRetries) {
                return std::to_string(session.FTPFileSize(path.c_str(), nRetries, 0, 0));
            },
            "0"};
}

Query Listing(const std::string& path) {
    return {"FTPGetDirectory " + path,
            [path](TQVIPIFInt& session, DWORD nRetries) -> std::string {
                // Starts nonzero, so a failed first phase that leaves the count untouched answers
                // "failed with a count of …" rather than plain "failed".
                DWORD count = 0xDEADBEEF;
                if (!session.FTPGetDirectory(path.c_str(), nullptr, &count, "*.*", nRetries)) {
                    return count == 0 ? "failed" : "failed with a count of " + std::to_string(count);
                }
                // One record more than asked for, so an empty listing has an array too.
                std::vector<FtpDirEntry> entries(size_t{count} + 1);
                // The first-phase count is kept to check that the second phase fills exactly as
                // many records, e.g. 3 then 2 gives "second phase gave 2 of 3".
                const DWORD first = count;
                if (!session.FTPGetDirectory(path.c_str(), entries.data(), &count, "*.*", nRetries)) {
                    return "second phase failed";
                }
                if (count != first)
                    return "second phase gave " + std::to_string(count) + " of " + std::to_string(first);
                std::vector<std::string> names;
                for (DWORD i = 0; i < count; ++i) {
                    names.push_back(std::string(entries[i].FindData.cFileName) + (entries[i].bIsFolder ? "/" : ""));
                }
                // Sorting makes the text independent of the server's order; {"b", "a/"} joins as
                // "a/|b", and an empty listing answers "".
                std::sort(names.begin(), names.end());
                std::string joined;
                for (const std::string& name : names) joined += (joined.empty() ? "" : "|") + name;
                return joined;
            },
            "failed"};
}

Query CountItems(const std::string& path) {
    return {"FTPCountFolderItems " + path,
            [path](TQVIPIFInt& session, DWORD nRetries) -> std::string {
                DWORD files = 0xDEADBEEF, folders = 0xDEADBEEF;
                if (!session.FTPCountFolderItems(path.c_str(), &files, &folders, nRetries)) return "failed";
                return std::to_string(files) + " files, " + std::to_string(folders) + " folders";
            },
            "failed"};
}

Query HasSubDir(const std::string& path) {
    return {
        "FTPHasSubDir " + path,
        [path](TQVIPIFInt& session, DWORD nRetries) { return Answer(session.FTPHasSubDir(path.c_str(), nRetries)); },
        "FALSE"};
}

// The guard is built before the stopwatch starts and destroyed after the return value is made, so
// it covers the whole call.
TimedAnswer RunTimed(const Query& query, TQVIPIFInt& session, DWORD nRetries, std::chrono::seconds hangLimit) {
    const HangGuard guard(query.name + " (retry count " + RetriesText(nRetries) + ")", hangLimit);
    const Clock::time_point start = Clock::now();
    TimedAnswer timed;
    timed.answer = query.run(session, nRetries);
    timed.seconds = SecondsSince(start);
    return timed;
}

std::string RetriesText(DWORD nRetries) {
    // Only this value is shown in hex; any other count is decimal, e.g. 3 gives "3".
    if (nRetries == 0xFFFFFFFF) return "0xFFFFFFFF";
    return std::to_string(nRetries);
}

}  // namespace boundedtest
