// test_ca.cpp - running test_ca.py once, within a bounded time.
#include "test_ca.h"

#include "server_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

constexpr auto kMakeTimeout = std::chrono::seconds(60);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Runs argv to its end; throws when it fails or outlasts kMakeTimeout.
void RunToEnd(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    const auto deadline = std::chrono::steady_clock::now() + kMakeTimeout;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            throw std::runtime_error(argv[1] + " took too long");
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[1] + " failed");
}

}  // namespace

const TestCertificates& Certificates() {
    static std::once_flag once;
    static std::unique_ptr<TempDir> folder;
    static TestCertificates made;
    std::call_once(once, [] {
        folder = std::make_unique<TempDir>("doz-test-ca");
        RunToEnd({kSystemPython, FixtureScript("test_ca.py"), folder->path()});
        const auto at = [](const char* name) { return *folder / name; };
        made.folder = folder->path();
        made.ca = at("ca.pem");
        made.serverCert = at("server.pem");
        made.serverKey = at("server.key");
        made.otherCa = at("other-ca.pem");
        made.strangerCert = at("stranger.pem");
        made.strangerKey = at("stranger.key");
        made.wrongNameCert = at("wrong-name.pem");
        made.wrongNameKey = at("wrong-name.key");
    });
    if (made.ca.empty()) throw std::runtime_error("the test certificates could not be made");
    return made;
}

}  // namespace testsupport
