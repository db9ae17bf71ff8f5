// completion.cpp - the hidden command behind the shell's completion of remote
// paths: ariv [OPTIONS] ftp://[USER@]HOST[:PORT] __complete PREFIX prints the
// names in the folder PREFIX points into that start with its last part, one
// a line, as PREFIX's folder part and the name, a folder's with a trailing
// '/'. The user is typing meanwhile: nothing goes to the terminal, no
// password is asked for (without one from the environment or ~/.netrc a
// named user's paths complete to nothing), and the whole run ends within a
// few seconds whatever the server does.
#include "completion.h"

#include "credentials.h"
#include "ftp_mode.h"
#include "remote_entry.h"
#include "tls_options.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Long enough for a log-in and a listing over a slow link; short enough
// that a TAB on a dead server gives the prompt back soon.
constexpr auto kCompletionDeadline = std::chrono::seconds(3);
// A failed attempt is not tried again: the user can press TAB again.
constexpr DWORD kCompletionRetries = 0;

// The listing of a connected session, done on a thread of its own so the
// main thread can give up on it.
struct Listing {
    std::mutex mutex;
    std::condition_variable finished;
    bool bDone = false;
    std::vector<std::string> lines;
};

std::vector<std::string> ListCandidates(const FtpAddress& address, const Login& login, bool bPassive,
                                        const RemotePrefix& prefix) {
    Console console(true, false);
    Watch watch(console, false);
    Session session(watch, console);
    if (!session.valid() || ConnectSession(session, console, address, login, bPassive) != kExitSuccess) return {};
    const std::optional<std::vector<FtpDirEntry>> entries = ListFolder(session, prefix.folder, kCompletionRetries);
    if (!entries) return {};
    return CompletionCandidates(prefix, *entries);
}

}  // namespace

RemotePrefix SplitRemotePrefix(const std::string& prefix) {
    const size_t slash = prefix.rfind('/');
    if (slash == std::string::npos) return RemotePrefix{.folder = ".", .shownFolder = "", .start = prefix};
    return RemotePrefix{.folder = slash == 0 ? "/" : prefix.substr(0, slash),
                        .shownFolder = prefix.substr(0, slash + 1),
                        .start = prefix.substr(slash + 1)};
}

std::vector<std::string> CompletionCandidates(const RemotePrefix& prefix, const std::vector<FtpDirEntry>& entries) {
    std::vector<std::string> lines;
    for (const FtpDirEntry& entry : entries) {
        const std::string name = entry.FindData.cFileName;
        if (name.empty() || name == "." || name == ".." || !name.starts_with(prefix.start)) continue;
        // A line a name cannot be told apart in; hidden names only when asked for.
        if (name.find('\n') != std::string::npos) continue;
        if (name[0] == '.' && !prefix.start.starts_with('.')) continue;
        lines.push_back(prefix.shownFolder + name + (entry.bIsFolder ? "/" : ""));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

int RunRemoteCompletion(const Invocation& invocation, const FtpAddress& address) {
    if (invocation.words.size() != 3) return kExitUsage;
    // Nothing may reach the terminal the user is typing on: not a warning
    // about ~/.netrc, not a report of the library.
    if (const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC); nothing >= 0) {
        ::dup2(nothing, STDERR_FILENO);
        ::close(nothing);
    }
    Console quiet(true, false);
    const Result<Login> login = FindLogin(address, quiet, false);
    if (!login) return kExitFailure;
    ApplyTlsOptions(invocation.options);

    const RemotePrefix prefix = SplitRemotePrefix(invocation.words[2]);
    const bool bPassive = invocation.options.bPassive;
    Listing listing;
    std::thread worker([&] {
        std::vector<std::string> lines;
        try {
            lines = ListCandidates(address, login.value(), bPassive, prefix);
        } catch (...) {
            lines.clear();
        }
        const std::lock_guard lock(listing.mutex);
        listing.lines = std::move(lines);
        listing.bDone = true;
        listing.finished.notify_all();
    });
    {
        std::unique_lock lock(listing.mutex);
        if (!listing.finished.wait_for(lock, kCompletionDeadline, [&] { return listing.bDone; })) {
            // The session is still waiting on the server: the process ends
            // with it, which closes its connections.
            std::_Exit(kExitFailure);
        }
    }
    worker.join();
    for (const std::string& line : listing.lines) std::printf("%s\n", line.c_str());
    return std::fflush(stdout) == 0 && !listing.lines.empty() ? kExitSuccess : kExitFailure;
}
