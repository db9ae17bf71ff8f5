// bench_support.h - what the benchmarks share: the server account they log
// in with, where the test servers' scripts live, a stopwatch and a program
// run without a shell.
#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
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

}  // namespace benchsupport
