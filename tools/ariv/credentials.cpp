// credentials.cpp - the sources of the login, in their order.
#include "credentials.h"

#include "netrc.h"
#include "terminal.h"

#include <unistd.h>
#include <cstdlib>
#include <optional>

namespace {

constexpr const char* kPasswordVariable = "ARIV_PASSWORD";
// The session stores at most this many characters of a user name and password.
constexpr size_t kMaxUserLength = 64;
constexpr size_t kMaxPasswordLength = 256;
// A prompt nobody answers does not hold ariv forever.
constexpr int kPromptTimeoutSeconds = 300;

// The ~/.netrc entry for the host, read once; an unsafe or broken file is
// ignored with a warning.
class NetrcLookup {
public:
    // The file is read at the first Find and kept, so FindLogin's two lookups read it once and
    // warn once.
    explicit NetrcLookup(Console& console) : m_console(console) {}

    std::optional<NetrcMachine> Find(const std::string& host, const std::optional<std::string>& user) {
        if (!m_file) {
            m_file = LoadNetrc();
            if (m_file->state == NetrcState::kUnsafe || m_file->state == NetrcState::kBroken) {
                m_console.Warning("ignoring " + m_file->path + ": " + m_file->why);
            }
        }
        // Any state other than kLoaded gives no entry, with a warning only for the unsafe and
        // broken ones.
        if (m_file->state != NetrcState::kLoaded) return std::nullopt;
        return FindNetrcMachine(m_file->machines, host, user);
    }

private:
    Console& m_console;
    std::optional<NetrcFile> m_file;
};

}  // namespace

Result<Login> FindLogin(const FtpAddress& address, Console& console, bool bMayPrompt) {
    NetrcLookup netrc(console);
    Login login;
    login.user = address.user;
    // With no user in the address, the host's ~/.netrc entry, looked up without a user, may supply
    // one.
    if (login.user.empty()) {
        if (const std::optional<NetrcMachine> machine = netrc.Find(address.host, std::nullopt);
            machine && machine->login) {
            login.user = *machine->login;
        }
    }
    // Checked after ~/.netrc may have filled in the user.
    if (login.user.size() > kMaxUserLength) return Result<Login>::Fail("the user name is longer than 64 characters");

    // The variable wins over ~/.netrc and the prompt. Set but empty, it still counts and gives an
    // empty password.
    if (const char* fromEnvironment = std::getenv(kPasswordVariable); fromEnvironment != nullptr) {
        login.password = fromEnvironment;
        login.source = kPasswordVariable;
    } else if (const std::optional<NetrcMachine> machine =
                   netrc.Find(address.host, login.user.empty() ? std::nullopt : std::optional(login.user));
               machine && machine->password) {
        login.password = *machine->password;
        login.source = "~/.netrc";
    } else if (login.user.empty()) {
        login.source = "anonymous login";
    } else if (bMayPrompt && IsTerminal(STDIN_FILENO)) {
        const std::optional<std::string> typed =
            ReadSecretLine("Password for " + login.user + "@" + address.host + ": ", kPromptTimeoutSeconds);
        if (!typed) return Result<Login>::Fail("no password was typed");
        login.password = *typed;
        login.source = "the prompt";
    } else {
        return Result<Login>::Fail("no password for " + login.user + "@" + address.host +
                                   ": set ARIV_PASSWORD, add it to ~/.netrc, or run ariv on a terminal");
    }
    // The length is checked whatever the source, the typed password included.
    if (login.password.size() > kMaxPasswordLength) {
        return Result<Login>::Fail("the password is longer than 256 characters");
    }
    return Result<Login>::Ok(std::move(login));
}
