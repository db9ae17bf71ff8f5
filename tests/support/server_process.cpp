// server_process.cpp - child servers for tests: fork/exec in a process group
// of their own, a bounded wait for the reported port, and a bounded stop.
#include "server_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

std::string FixtureScript(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / name).string();
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr auto kStopGrace = std::chrono::seconds(5);

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The port in the file, or 0 while it is missing or incomplete.
uint16_t ReadPort(const std::string& path) {
    const std::string text = ReadFile(path);
    if (text.empty() || text.back() != '\n') return 0;
    const long port = std::strtol(text.c_str(), nullptr, 10);
    return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 0;
}

[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const std::string& logFile) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test run
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log >= 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(errno));
    ::_exit(127);
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& argv, const std::string& portFile,
                             std::chrono::milliseconds startTimeout)
    : m_logFile(portFile + ".log") {
    if (argv.empty()) throw std::invalid_argument("no server program");
    ::unlink(portFile.c_str());
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (m_pid == 0) ExecChild(argv, m_logFile);
    ::setpgid(m_pid, m_pid);  // also here, so a kill right after fork reaches the group

    const auto deadline = Clock::now() + startTimeout;
    while (Clock::now() < deadline) {
        if ((m_port = ReadPort(portFile)) != 0) return;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error(argv[0] + " exited before reporting a port: " + ErrorOutput());
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    Stop();
    throw std::runtime_error(argv[0] + " reported no port in time: " + ErrorOutput());
}

ServerProcess::~ServerProcess() { Stop(); }

std::string ServerProcess::ErrorOutput() const {
    std::string text = ReadFile(m_logFile);
    constexpr size_t kTail = 4000;
    return text.size() > kTail ? text.substr(text.size() - kTail) : text;
}

void ServerProcess::Stop() {
    if (m_pid <= 0) return;
    ::kill(-m_pid, SIGTERM);
    // Wait for the leader without reaping it, so its group id stays taken
    // until the rest of the group (forked sessions) is killed below.
    const auto deadline = Clock::now() + kStopGrace;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0 &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(kPollInterval);
    }
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

}  // namespace testsupport
