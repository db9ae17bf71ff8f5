// bench_listing - listing a folder of 20,000 entries with FTPGetDirectory
// (both phases, as a host calls them) beside curl listing the same folder of
// the same server in the same run.
//
// Usage: bench_listing [entries, default 20000] [rounds, default 7]
// Runs against vsftpd (root only) and pyftpdlib; needs curl. Two forms of
// the session are timed: one without a connection of its own, whose phases
// each log in on a private connection, and one after FTPConnect, whose
// phases use the session's shared find object. Each figure is the median of
// its rounds, the session's and curl's rounds interleaved. The peak memory
// of the whole run is shown beside the size of the records the host gets,
// and how much each phase of the run's first listing raised it.
#include "bench_support.h"
#include "server_process.h"

#include <doz_ariv32.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace benchsupport;

constexpr const char* kFolder = "/listing";

void MakeEntries(const std::string& folder, int count) {
    ::mkdir(folder.c_str(), 0755);
    char name[64];
    for (int i = 0; i < count; ++i) {
        // Every tenth entry a folder, the files of varied lengths.
        std::snprintf(name, sizeof(name), "%s/entry_%06d%s", folder.c_str(), i, i % 10 == 0 ? "" : ".dat");
        if (i % 10 == 0) {
            ::mkdir(name, 0755);
        } else {
            const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                if (::ftruncate(fd, i) != 0) std::perror("ftruncate");
                ::close(fd);
            }
        }
    }
}

struct Median {
    std::vector<double> seconds;
    void Add(double s) { seconds.push_back(s); }
    double Value() const {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    }
};

// How far the resident memory rose over what it was at the start of each
// phase of the run's first listing, in KiB (-1 before it ran): the first
// phase, and the host's array with the second phase.
long g_firstPhaseGrowthKiB = -1;
long g_secondPhaseGrowthKiB = -1;

// Both phases; the number of records handed over, or -1 on a failure.
long ListBothPhases(TQVIPIFInt& session) {
    const bool measure = g_firstPhaseGrowthKiB < 0;
    DWORD count = 0;
    bool ok = false;
    const long firstGrowth = PeakGrowth([&] { ok = session.FTPGetDirectory(kFolder, nullptr, &count, "*.*", 0); });
    if (!ok) return -1;
    const long secondGrowth = PeakGrowth([&] {
        std::vector<FtpDirEntry> entries(size_t{count} + 1);
        ok = session.FTPGetDirectory(kFolder, entries.data(), &count, "*.*", 0);
    });
    if (!ok) return -1;
    if (measure) {
        g_firstPhaseGrowthKiB = firstGrowth;
        g_secondPhaseGrowthKiB = secondGrowth;
    }
    return static_cast<long>(count);
}

struct SessionDeleter {
    void operator()(TQVIPIFInt* p) const { p->Release(); }
};

bool Bench(const char* serverName, const std::string& script, int entries, int rounds) {
    testsupport::TempDir root("doz-bench-list-root"), run("doz-bench-list-run");
    MakeEntries(root.path() + kFolder, entries);
    testsupport::ServerProcess server({testsupport::kSystemPython, FixturePath(script.c_str()), "--root", root.path(),
                                       "--user", kUser, "--password", kPassword, "--port-file", run / "port"},
                                      run / "port");
    const std::string url =
        std::string("ftp://") + kUser + ":" + kPassword + "@127.0.0.1:" + std::to_string(server.port()) + kFolder + "/";

    TErrorInfo record{};
    std::unique_ptr<TQVIPIFInt, SessionDeleter> privateForm(CreateQVIPIFInstance(&record));
    std::unique_ptr<TQVIPIFInt, SessionDeleter> sharedForm(CreateQVIPIFInstance(&record));
    privateForm->FTPSetServer("127.0.0.1", kUser, kPassword, server.port(), TRUE, 0);
    bool ok = sharedForm->FTPConnect("127.0.0.1", kUser, kPassword, server.port(), TRUE, 0, nullptr) != FALSE;

    Median privateTimes, sharedTimes, curlTimes;
    for (int round = 0; ok && round < rounds; ++round) {
        long listed = -1;
        privateTimes.Add(Time([&] { listed = ListBothPhases(*privateForm); }));
        ok &= listed == entries;
        sharedTimes.Add(Time([&] { listed = ListBothPhases(*sharedForm); }));
        ok &= listed == entries;
        curlTimes.Add(Time([&] { ok &= Run({"curl", "-s", "-S", url, "-o", "/dev/null"}); }));
    }
    if (!ok) {
        std::printf("%-9s FAILED: %s\n", serverName, record.szText);
        return false;
    }
    const double curl = curlTimes.Value();
    std::printf(
        "%-9s curl %7.1f ms | session, private connections %7.1f ms (%.2fx) | after FTPConnect %7.1f ms "
        "(%.2fx)\n",
        serverName, curl * 1e3, privateTimes.Value() * 1e3, privateTimes.Value() / curl, sharedTimes.Value() * 1e3,
        sharedTimes.Value() / curl);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::stoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 7;
    if (!Run({"curl", "--version"}, true)) {
        std::printf("skipped: curl is missing\n");
        return 0;
    }
    std::printf("listing %d entries (both phases), median of %d rounds, 127.0.0.1, passive\n", entries, rounds);
    bool ok = true;
    if (::geteuid() == 0) {
        ok &= Bench("vsftpd", "vsftpd_server.py", entries, rounds);
    } else {
        std::printf("vsftpd    skipped: it runs only as root\n");
    }
    ok &= Bench("pyftpdlib", "pyftpdlib_server.py", entries, rounds);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const size_t recordsKiB = static_cast<size_t>(entries) * sizeof(FtpDirEntry) / 1024;
    std::printf("max RSS of the whole run (getrusage): %ld KiB; the host's records: %zu KiB\n", usage.ru_maxrss,
                (static_cast<size_t>(entries) + 1) * sizeof(FtpDirEntry) / 1024);
    std::printf(
        "first listing: the first phase raised the peak by %ld KiB, the host's array and the second by %ld "
        "KiB; %zu KiB of records\n",
        g_firstPhaseGrowthKiB, g_secondPhaseGrowthKiB, recordsKiB);
    return ok ? 0 : 1;
}
