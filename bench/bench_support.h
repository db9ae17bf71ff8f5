// bench_support.h - what the benchmarks share: the server account they log
// in with, where the test servers' scripts live, a stopwatch and a program
// run without a shell.
#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace benchsupport {

using Clock = std::chrono::steady_clock;
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-pass";

// A script of tests/fixtures by name.
inline std::string FixturePath(const char* name) {
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / name).string();
}

// Seconds one call takes.
inline double Time(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program without a shell; false unless it exits with 0.
inline bool Run(const std::vector<std::string>& argv, bool quiet = false) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (quiet && !::freopen("/dev/null", "w", stdout)) ::_exit(127);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file of size pseudo-random bytes, the same for every run.
inline void WriteRandomFile(const std::string& path, uint64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(42);
    std::vector<uint64_t> block(1 << 17);
    for (uint64_t left = size; left > 0;) {
        for (auto& word : block) word = random();
        const uint64_t n = std::min<uint64_t>(left, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// Both files can be read and hold the same bytes.
inline bool SameContent(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0) {
            return false;
        }
    }
    return fa.eof() && fb.eof();
}

// Peak resident memory of this process in KiB since the last reset.
inline long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Growth of the peak memory while work runs, in KiB.
inline long PeakGrowth(const std::function<void()>& work) {
    ResetPeak();
    const long before = PeakKiB();
    work();
    return PeakKiB() - before;
}

// The best of several timed runs of one transfer.
struct Figure {
    double best = 1e9;
    // Timed from a clean start: what earlier transfers left to write back
    // to the disk is written first, so it slows no one else's figure.
    void Add(const std::function<void()>& work) {
        ::sync();
        best = std::min(best, Time(work));
    }
    double MiBps(uint64_t bytes) const { return static_cast<double>(bytes) / 1048576.0 / best; }
};

}  // namespace benchsupport
