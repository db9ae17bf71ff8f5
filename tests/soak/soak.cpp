// soak.cpp - thousands of mixed commands through one session against vsftpd
// (or pyftpdlib) while a host timer runs and the server drops the connection now and then;
// every answer is checked against the server's disk, and the process's
// resident memory and descriptors must stay flat.
//
//   soak [--commands N] [--seed S] [--drop-ms MIN:MAX] [--warmup N]
//        [--checkpoint N] [--retries N] [--time-limit S] [--rss-bound-kib K] [--no-reconnect]
//        [--server vsftpd|pyftpdlib] [--active]
//
// pyftpdlib serves every connection in one process of its own, so nothing is
// dropped there (--drop-ms is ignored); with --active it is the server whose
// one loop is the first to show a command left unread after another
// connection's active transfer, and the slowest command tells.
//
// After a drop the session works on over connections of its commands' own;
// it is connected again (FTPConnect) once it finds its connection gone, as a
// host does, unless --no-reconnect (then only at the checkpoints, which
// compare the process with its one connection held).
//
// Exit status: 0 passed, 1 a check failed, 2 usage, 3 the wall-clock bound
// ran out, 77 vsftpd cannot run here (not root).
#include "ftp_test_server.h"
#include "open_descriptors.h"
#include "server_process.h"
#include "soak_commands.h"

#include <doz_ariv32.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::FtpServer;

struct Options {
    uint32_t commands = 10000;
    uint64_t seed = 0;
    bool seedGiven = false;
    uint32_t dropMinMs = 1000;  // 0: no drops
    uint32_t dropMaxMs = 4000;
    uint32_t warmup = 500;
    uint32_t checkpoint = 1000;
    double timeLimitSeconds = 0;  // 0: from the number of commands
    size_t rssBoundKiB = 4096;
    bool reconnect = true;
    DWORD retries = 2;  // each command's retry count
    bool pyftpdlib = false;
    bool active = false;  // active data connections instead of passive ones
};

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--no-reconnect") {
            options->reconnect = false;
            continue;
        }
        if (arg == "--active") {
            options->active = true;
            continue;
        }
        if (value == nullptr) return false;
        ++i;
        if (arg == "--commands") {
            options->commands = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        } else if (arg == "--seed") {
            options->seed = std::strtoull(value, nullptr, 0);
            options->seedGiven = true;
        } else if (arg == "--drop-ms") {
            if (std::sscanf(value, "%u:%u", &options->dropMinMs, &options->dropMaxMs) != 2) return false;
            if (options->dropMinMs > options->dropMaxMs) return false;
        } else if (arg == "--retries") {
            options->retries = static_cast<DWORD>(std::strtoul(value, nullptr, 10));
        } else if (arg == "--warmup") {
            options->warmup = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        } else if (arg == "--checkpoint") {
            options->checkpoint = std::max(1ul, std::strtoul(value, nullptr, 10));
        } else if (arg == "--time-limit") {
            options->timeLimitSeconds = std::strtod(value, nullptr);
        } else if (arg == "--server") {
            if (std::strcmp(value, "pyftpdlib") != 0 && std::strcmp(value, "vsftpd") != 0) return false;
            options->pyftpdlib = std::strcmp(value, "pyftpdlib") == 0;
        } else if (arg == "--rss-bound-kib") {
            options->rssBoundKiB = std::strtoul(value, nullptr, 10);
        } else {
            return false;
        }
    }
    return options->warmup < options->commands;
}

// ---- Process figures ----

size_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoul(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// The open descriptors, each with what it points at; a socket made again in
// the same slot is the same kind of descriptor.
std::vector<std::string> OpenDescriptors() {
    std::vector<std::string> open = testsupport::OpenDescriptorTargets();
    for (std::string& entry : open) {
        const size_t at = entry.find(" -> socket:");
        if (at != std::string::npos) entry.resize(at + 10);
    }
    return open;
}

// ---- The host timer ----

std::atomic<uint64_t> g_ticks{0};
std::atomic<bool> g_inCommand{false};
std::atomic<uint64_t> g_ticksInCommands{0};

void OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    ++g_ticks;
    if (g_inCommand) ++g_ticksInCommands;
}

// ---- Drops: the server's processes for our sessions are killed ----

// A file of /proc/PID, empty when the process is gone: it may end between
// the open and the read (which a stream would answer with an exception).
std::string ReadProcessFile(pid_t pid, const char* pszName) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + pszName;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    ::close(fd);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

std::string ProcessName(pid_t pid) {
    std::string name = ReadProcessFile(pid, "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

pid_t ParentOf(pid_t pid) {
    const std::string text = ReadProcessFile(pid, "stat");
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    int parent = 0;
    std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent);
    return parent;
}

bool DescendsFrom(pid_t pid, pid_t ancestor) {
    for (int depth = 0; depth < 16 && pid > 1; ++depth) {
        pid = ParentOf(pid);
        if (pid == ancestor) return true;
    }
    return false;
}

// vsftpd runs every connection in processes of its own, children of its
// listener; killing them is the server going away under the session, as a
// crash or a restart does. Only vsftpd processes started by this program are
// touched; the listener stays.
std::vector<pid_t> ServerSessions() {
    const pid_t self = ::getpid();
    std::vector<pid_t> sessions;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (ProcessName(pid) != "vsftpd" || ProcessName(ParentOf(pid)) != "vsftpd") continue;
        if (DescendsFrom(pid, self)) sessions.push_back(pid);
    }
    return sessions;
}

// Drops the server's side of every connection at random moments.
class Dropper {
public:
    Dropper(uint64_t seed, uint32_t minMs, uint32_t maxMs) : m_rng(seed) {
        if (minMs == 0 && maxMs == 0) return;
        m_thread = std::thread([this, minMs, maxMs] { Run(minMs, maxMs); });
    }
    ~Dropper() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    Dropper(const Dropper&) = delete;
    Dropper& operator=(const Dropper&) = delete;

    uint64_t Drops() const { return m_drops; }
    // Kills happen under the lock: once paused, none is under way.
    void Pause(bool bPaused) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_paused = bPaused;
    }

private:
    void Run(uint32_t minMs, uint32_t maxMs) {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            const auto pause = std::chrono::milliseconds(std::uniform_int_distribution<uint32_t>(minMs, maxMs)(m_rng));
            if (m_wake.wait_for(lock, pause, [this] { return m_stop; })) return;
            if (m_paused) continue;
            const std::vector<pid_t> sessions = ServerSessions();
            if (sessions.empty()) continue;
            // Counted before the kill: the command it ends may return at once.
            ++m_drops;
            for (const pid_t pid : sessions) ::kill(pid, SIGKILL);
        }
    }

    std::mt19937_64 m_rng;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_paused = false;
    std::atomic<uint64_t> m_drops{0};
    std::thread m_thread;
};

// Ends the process when the whole run takes longer than its bound.
class WallClockBound {
public:
    WallClockBound(double seconds, const std::atomic<uint32_t>& current, uint64_t seed) {
        m_thread = std::thread([this, seconds, &current, seed] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!m_wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_done; })) {
                std::fprintf(stderr, "FAIL: the run passed its bound of %.0f s at command %u (seed %llu)\n", seconds,
                             current.load(), static_cast<unsigned long long>(seed));
                std::fflush(stderr);
                std::_Exit(3);
            }
        });
    }
    ~WallClockBound() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    WallClockBound(const WallClockBound&) = delete;
    WallClockBound& operator=(const WallClockBound&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

struct SessionRelease {
    void operator()(TQVIPIFInt* p) const {
        if (p != nullptr) FreeQVIPIFInstance(p);
    }
};

struct Checkpoint {
    uint32_t command = 0;
    size_t rssKiB = 0;
    size_t descriptors = 0;
    bool connected = false;
    uint64_t ticks = 0;
};

struct Tally {
    std::array<uint32_t, static_cast<size_t>(soak::Kind::Count)> byKind{};
    std::array<uint32_t, static_cast<size_t>(soak::Kind::Count)> failedNearDrop{};
    uint32_t realFailures = 0;
    uint32_t reconnects = 0;
    uint32_t reconnectFailures = 0;
    double maxSeconds = 0;
    std::string slowest;
};

constexpr double kCommandBoundSeconds = 60.0;
constexpr uint32_t kMostFailuresShown = 20;

// ---- The run ----

class SoakRun {
public:
    SoakRun(const Options& options, FtpServer& server, const std::string& localDir)
        : m_options(options), m_server(server), m_rng(options.seed) {
        m_space.serverRoot = server.root();
        m_space.localDir = localDir;
        m_space.retries = options.retries;
        m_session.reset(CreateQVIPIFInstance(&m_errors));
        m_space.session = m_session.get();
    }

    int Run() {
        if (!m_session) return Fail("CreateQVIPIFInstance failed");
        if (!Connect()) return Fail(std::string("the first FTPConnect failed: ") + m_errors.szText);
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, OnTimer);
        if (timer == 0) return Fail("SetTimer failed");

        const Clock::time_point start = Clock::now();
        Dropper dropper(m_options.seed ^ 0x5EED, m_options.dropMinMs, m_options.dropMaxMs);
        m_dropper = &dropper;
        uint64_t dropsAtPreviousStart = 0;
        for (uint32_t n = 1; n <= m_options.commands; ++n) {
            m_current = n;
            const uint64_t dropsAtStart = dropper.Drops();
            const bool bHeldStale = OwnConnectionHeld() && m_dropsAtConnect != dropsAtStart;
            const soak::Result result = Timed(n);
            // A drop during this command or the one before, or one that took
            // the connection the session still holds (it notices only when it
            // next uses it, which may be many commands later).
            const bool bNearDrop = dropper.Drops() != dropsAtPreviousStart || bHeldStale;
            dropsAtPreviousStart = dropsAtStart;
            Count(n, result, bNearDrop);
            if (m_options.reconnect && !OwnConnectionHeld()) Reconnect();
            if (n == m_options.warmup || (n > m_options.warmup && (n - m_options.warmup) % m_options.checkpoint == 0) ||
                n == m_options.commands) {
                TakeCheckpoint(n, dropper);
            }
        }
        m_dropper = nullptr;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        KillTimer(nullptr, timer);
        const uint64_t drops = dropper.Drops();
        return Report(seconds, drops);
    }

    const std::atomic<uint32_t>& Current() const { return m_current; }

private:
    bool Connect() {
        m_errors = TErrorInfo{};
        if (m_dropper != nullptr) m_dropsAtConnect = m_dropper->Drops();
        return m_session->FTPConnect("127.0.0.1", testsupport::kUser, testsupport::kPassword, m_server.port(),
                                     m_options.active ? FALSE : TRUE, 0,
                                     nullptr) != 0;
    }

    // m_bConnected follows every connection of the session, its commands'
    // private ones included (the closing of any clears it), so it does not
    // tell whether the session's own connection stands. The shared find
    // objects do: they are dropped when the session finds its connection
    // gone, and made again with the next connection.
    bool OwnConnectionHeld() const { return m_session->m_pFTPFileFind != nullptr; }

    // The session found its connection gone: connect again as a host does;
    // a drop during the connect itself is tried again.
    void Reconnect() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            ++m_tally.reconnects;
            if (Connect()) return;
            ++m_tally.reconnectFailures;
        }
    }

    soak::Result Timed(uint32_t n) {
        m_errors = TErrorInfo{};
        const Clock::time_point start = Clock::now();
        g_inCommand = true;
        soak::Result result = soak::RunRandomCommand(m_space, m_rng);
        g_inCommand = false;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds > m_tally.maxSeconds) {
            m_tally.maxSeconds = seconds;
            m_tally.slowest = "#" + std::to_string(n) + " " + result.what;
        }
        if (seconds > kCommandBoundSeconds) {
            result.verdict = soak::Verdict::Wrong;
            result.why = "took " + std::to_string(seconds) + " s";
        }
        return result;
    }

    void Count(uint32_t n, const soak::Result& result, bool bNearDrop) {
        const size_t kind = static_cast<size_t>(result.kind);
        ++m_tally.byKind[kind];
        if (result.verdict == soak::Verdict::Right) return;
        if (result.verdict == soak::Verdict::Failed && bNearDrop) {
            ++m_tally.failedNearDrop[kind];
            return;
        }
        if (++m_tally.realFailures <= kMostFailuresShown) {
            std::printf("FAIL: command %u (seed %llu)%s: %s: %s%s%s\n", n,
                        static_cast<unsigned long long>(m_options.seed), bNearDrop ? " near a drop" : "",
                        result.what.c_str(), result.why.c_str(), m_errors.bError ? " - library: " : "",
                        m_errors.bError ? m_errors.szText : "");
            std::fflush(stdout);
        }
    }

    void TakeCheckpoint(uint32_t n, Dropper& dropper) {
        Checkpoint point;
        point.command = n;
        // No drop may land while the figures are taken, and the session holds
        // its one connection at every checkpoint: a listing finds out whether
        // the connection still stands, and a lost one is made again.
        dropper.Pause(true);
        DWORD count = 0;
        m_session->FTPGetDirectory("/soak", nullptr, &count, "*.*", 2);
        if (!OwnConnectionHeld()) Reconnect();
        point.rssKiB = ResidentKiB();
        point.descriptors = OpenDescriptors().size();
        point.connected = OwnConnectionHeld();
        point.ticks = g_ticks;
        dropper.Pause(false);
        m_points.push_back(point);
        const std::vector<std::string> open = OpenDescriptors();
        if (n == m_options.warmup) m_warmDescriptors = open;
        if (n == m_options.commands) m_lastDescriptors = open;
        // Descriptors open at one checkpoint only are shown (the end must match the warm-up).
        for (const std::string& fd : open) {
            if (std::find(m_warmDescriptors.begin(), m_warmDescriptors.end(), fd) == m_warmDescriptors.end()) {
                std::printf("checkpoint %u: open beyond the warm-up: %s\n", n, fd.c_str());
            }
        }
    }

    int Report(double seconds, uint64_t drops) {
        std::printf("\nseed %llu, %u commands in %.1f s (%.1f per second), slowest %.3f s: %s\n",
                    static_cast<unsigned long long>(m_options.seed), m_options.commands, seconds,
                    m_options.commands / seconds, m_tally.maxSeconds, m_tally.slowest.c_str());
        std::printf("%-14s %8s %16s\n", "command", "count", "failed near drop");
        uint32_t nearDrop = 0;
        for (size_t k = 0; k < m_tally.byKind.size(); ++k) {
            std::printf("%-14s %8u %16u\n", soak::KindName(static_cast<soak::Kind>(k)), m_tally.byKind[k],
                        m_tally.failedNearDrop[k]);
            nearDrop += m_tally.failedNearDrop[k];
        }
        std::printf("drops %llu, failures near a drop %u, reconnects %u (%u of them failed), real failures %u\n",
                    static_cast<unsigned long long>(drops), nearDrop, m_tally.reconnects, m_tally.reconnectFailures,
                    m_tally.realFailures);
        std::printf("timer ticks %llu (%.1f per second), %llu of them during commands\n",
                    static_cast<unsigned long long>(g_ticks.load()), g_ticks / seconds,
                    static_cast<unsigned long long>(g_ticksInCommands.load()));
        std::printf("%10s %10s %6s %10s\n", "command", "RSS KiB", "fds", "own conn.");
        for (const Checkpoint& point : m_points) {
            std::printf("%10u %10zu %6zu %10s\n", point.command, point.rssKiB, point.descriptors,
                        point.connected ? "yes" : "no");
        }
        return Verdict(drops);
    }

    int Verdict(uint64_t drops) {
        bool bPassed = m_tally.realFailures == 0;
        if (g_ticksInCommands == 0) bPassed = !Complain("the host timer never ticked during a command");
        if (m_options.dropMaxMs > 0 && drops == 0) bPassed = !Complain("no drop happened");
        const Checkpoint& warm = m_points.front();
        const Checkpoint& last = m_points.back();
        // Both held the session's one control connection (unless connecting failed).
        const long connection = static_cast<long>(last.connected) - static_cast<long>(warm.connected);
        const long grown = static_cast<long>(last.descriptors) - static_cast<long>(warm.descriptors);
        if (grown != connection) {
            bPassed = !Complain("descriptors went from " + std::to_string(warm.descriptors) + " to " +
                                std::to_string(last.descriptors));
        }
#if defined(__SANITIZE_ADDRESS__)
        std::printf("resident memory not bounded under AddressSanitizer (its quarantine holds freed memory)\n");
#else
        if (last.rssKiB > warm.rssKiB + m_options.rssBoundKiB) {
            bPassed = !Complain("resident memory grew by " + std::to_string(last.rssKiB - warm.rssKiB) +
                                " KiB after the warm-up (bound " + std::to_string(m_options.rssBoundKiB) + " KiB)");
        }
#endif
        std::printf("%s (seed %llu)\n", bPassed ? "PASS" : "FAIL", static_cast<unsigned long long>(m_options.seed));
        return bPassed ? 0 : 1;
    }

    bool Complain(const std::string& text) {
        std::printf("FAIL: %s\n", text.c_str());
        return true;
    }

    int Fail(const std::string& text) {
        std::printf("FAIL: %s\n", text.c_str());
        return 1;
    }

    const Options& m_options;
    FtpServer& m_server;
    std::mt19937_64 m_rng;
    TErrorInfo m_errors{};
    std::unique_ptr<TQVIPIFInt, SessionRelease> m_session;
    soak::Workspace m_space;
    Tally m_tally;
    std::vector<Checkpoint> m_points;
    std::vector<std::string> m_warmDescriptors;
    std::vector<std::string> m_lastDescriptors;
    Dropper* m_dropper = nullptr;
    uint64_t m_dropsAtConnect = 0;  // drops before the session's connection was made
    std::atomic<uint32_t> m_current{0};
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: soak [--commands N] [--seed S] [--drop-ms MIN:MAX] [--warmup N] [--checkpoint N]\n"
                     "            [--retries N] [--time-limit S] [--rss-bound-kib K] [--no-reconnect]\n"
                     "            [--server vsftpd|pyftpdlib] [--active]\n");
        return 2;
    }
    if (!options.seedGiven) options.seed = std::random_device()();
    if (options.pyftpdlib) options.dropMinMs = options.dropMaxMs = 0;
    if (options.timeLimitSeconds <= 0) options.timeLimitSeconds = 120 + options.commands * 0.25;
    std::printf("soak: %u commands against %s in %s mode, seed %llu, drops every %u-%u ms, bound %.0f s\n",
                options.commands, options.pyftpdlib ? "pyftpdlib" : "vsftpd", options.active ? "active" : "passive",
                static_cast<unsigned long long>(options.seed), options.dropMinMs, options.dropMaxMs,
                options.timeLimitSeconds);
    std::fflush(stdout);

    const std::string why = options.pyftpdlib ? std::string() : testsupport::VsftpdUnavailable();
    if (!why.empty()) {
        std::printf("SKIPPED: %s\n", why.c_str());
        return 77;
    }
    std::unique_ptr<FtpServer> server;
    try {
        server = options.pyftpdlib ? FtpServer::Pyftpdlib() : FtpServer::Vsftpd(nullptr);
    } catch (const std::exception& e) {
        std::printf("SKIPPED: the server did not start: %s\n", e.what());
        return 77;
    }
    for (const std::string& folder : soak::FixedFolders()) server->MakeFolder(folder);
    testsupport::TempDir local("doz-soak-local");

    SoakRun run(options, *server, local.path());
    const WallClockBound bound(options.timeLimitSeconds, run.Current(), options.seed);
    return run.Run();
}
