// ftp_mode.cpp - ariv [OPTIONS] ftp://[USER@]HOST[:PORT] COMMAND [ARGS]:
// the command line checked, the login found, then one session connects and
// runs the command on the watch's helper thread.
#include "address.h"
#include "credentials.h"
#include "ftp_commands.h"
#include "modes.h"
#include "terminal.h"
#include "tls_options.h"

#include <unistd.h>
#include <cerrno>
#include <string>

namespace {

// A failed attempt is tried again twice (the session bounds its repeats).
constexpr uint32_t kDefaultRetries = 2;
// The session keeps a server name in 33 bytes.
constexpr size_t kMaxServerName = 32;

// All of standard input; false when it could not be read.
bool ReadStandardInput(std::string* pData) {
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        pData->append(chunk, static_cast<size_t>(got));
    }
}

std::string PasswordTrace(const Login& login) {
    if (login.user.empty() && login.password.empty()) return "PASS (the library's anonymous password)";
    return "PASS " + login.password + " (from " + login.source + ")";
}

// With -v: whether the connection just made is encrypted, as the library
// tells it (a lock in front of an encrypted one).
void ShowConnectionSecurity(Session& session, Console& console) {
    if (!console.verbose()) return;
    char state[512];
    if (!GetConnectionSecurity(&session.get(), state, sizeof state)) return;
    if (const auto line = SecurityLine(state, EnvironmentSaysUtf8())) console.Trace(*line);
}

int Connect(Session& session, Console& console, const FtpAddress& address, const Login& login, bool bPassive) {
    console.Trace("connecting to " + HostAndPort(address.host, address.port) +
                  (bPassive ? " in passive mode" : " in active mode"));
    console.Trace("USER " + (login.user.empty() ? std::string("anonymous") : login.user));
    console.Trace(PasswordTrace(login));  // masked by the console
    const BYTE connected = session.Call("FTPConnect '" + address.host + "'", [&](TQVIPIFInt& s) {
        return s.FTPConnect(address.host.c_str(), login.user.c_str(), login.password.c_str(), address.port,
                            bPassive ? TRUE : FALSE, 0, nullptr);
    });
    if (connected) {
        ShowConnectionSecurity(session, console);
        return kExitSuccess;
    }
    const std::string text = session.ErrorText();
    console.Error("cannot log in to " + HostAndPort(address.host, address.port) + (text.empty() ? "" : ": " + text));
    return kExitFailure;
}

}  // namespace

int RunFtpMode(const Invocation& invocation) {
    const Options& options = invocation.options;
    const std::vector<std::string>& words = invocation.words;
    const Result<FtpAddress> address = ParseFtpAddress(words[0]);
    if (!address) return UsageProblem(address.problem());
    if (address.value().host.size() > kMaxServerName) {
        return UsageProblem("the server name is longer than 32 characters");
    }
    if (words.size() < 2) return UsageProblem("no command after the FTP address");
    const FtpCommand* command = FindFtpCommand(words[1]);
    if (command == nullptr) return UsageProblem("unknown command '" + words[1] + "'");
    const Result<CommandWords> commandWords =
        ReadCommandWords(*command, std::vector<std::string>(words.begin() + 2, words.end()));
    if (!commandWords) return UsageProblem(commandWords.problem());
    const std::vector<std::string>& args = commandWords.value().operands;
    std::vector<std::string> allowed = {"--passive", "--active", "--retries", "--tls", "--cacert"};
    if (std::string(command->name) == "write") allowed.emplace_back("--append");
    if (const auto refused = RefuseOptions(options, allowed, std::string("the command ") + command->name)) {
        return UsageProblem(*refused);
    }

    ApplyTlsOptions(options);
    Console console(options.bQuiet, options.bVerbose);
    const Result<Login> login = FindLogin(address.value(), console);
    if (!login) return UsageProblem(login.problem());
    console.HideSecret(login.value().password);

    std::string stdinData;
    if (std::string(command->name) == "write" && !ReadStandardInput(&stdinData)) {
        console.Error("write: standard input could not be read");
        return kExitFailure;
    }

    const bool showBar = !options.bQuiet && IsTerminal(STDERR_FILENO);
    Watch watch(console, showBar);
    const DWORD retries = options.retries.value_or(kDefaultRetries);
    return watch.Run([&](Watch& w) {
        Session session(w, console);
        if (!session.valid()) {
            console.Error("the library could not make a session");
            return static_cast<int>(kExitFailure);
        }
        if (const int connected = Connect(session, console, address.value(), login.value(), options.bPassive);
            connected != kExitSuccess) {
            return connected;
        }
        session.ClearErrors();
        FtpCommandContext context{session,         console,   w,    retries,
                                  options.bAppend, stdinData, args, commandWords.value().flags};
        return command->run(context);
    });
}
