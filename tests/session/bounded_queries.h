// bounded_queries.h - helpers for the tests that run the session's queries
// against servers that go away or misbehave: short process-wide time-outs,
// a stopwatch, a guard that ends a hung test run, the resident memory of the
// process, and the queries themselves as named calls that answer a text.
#pragma once

#include <doz_ariv32.h>

#include <win/afxinet.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace boundedtest {

// The time-outs of the internet sessions made while the object lives (the
// session's own and every worker's private one): connect, send, receive and
// data, all set to the same number of milliseconds. The values found before
// are put back on destruction.
class ShortTimeouts {
public:
    explicit ShortTimeouts(DWORD dwMilliseconds);
    ~ShortTimeouts();
    ShortTimeouts(const ShortTimeouts&) = delete;
    ShortTimeouts& operator=(const ShortTimeouts&) = delete;

private:
    std::vector<std::pair<DWORD, DWORD>> m_saved;  // option, value before
};

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ends the process with a message when it is still alive after the given
// time: a call that hangs fails the run at once instead of holding it until
// the test driver's own time-out.
class HangGuard {
public:
    HangGuard(std::string what, std::chrono::seconds limit);
    ~HangGuard();
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_watch;
};

// The process's resident set (VmRSS of /proc/self/status) in KiB; 0 when it
// cannot be read.
size_t ResidentKiB();

// ---- The queries ----

// One call of a query on a session with a retry count, answering a text
// that shows its result, so tables of cases compare texts:
//   existence queries and FTPHasSubDir: "TRUE" / "FALSE"
//   FTPFileSize: the size in decimal
//   the two listing phases: the names, sorted, joined with "|" (folders
//     marked with a trailing "/"), or "failed"
//   FTPCountFolderItems: "<files> files, <folders> folders", or "failed"
struct Query {
    std::string name;  // the call, e.g. "FTPFileSize /dir/file.txt"
    std::function<std::string(TQVIPIFInt&, DWORD)> run;
    std::string failure;  // what it answers when nothing can be learnt from the server
};

Query DirExist(const std::string& path);
Query FileExists(const std::string& path);
Query FileSize(const std::string& path);
Query Listing(const std::string& path);
Query CountItems(const std::string& path);
Query HasSubDir(const std::string& path);

// A query with the answer a case expects of it.
struct Expected {
    Query query;
    std::string answer;
};

// The query's answer and the seconds it took, run under a HangGuard of
// hangLimit.
struct TimedAnswer {
    std::string answer;
    double seconds = 0.0;
};
TimedAnswer RunTimed(const Query& query, TQVIPIFInt& session, DWORD nRetries,
                     std::chrono::seconds hangLimit = std::chrono::seconds(120));

// The retry count as the figures show it.
std::string RetriesText(DWORD nRetries);

}  // namespace boundedtest
