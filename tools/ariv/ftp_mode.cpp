// ftp_mode.cpp - ariv [OPTIONS] ftp://[USER@]HOST[:PORT] COMMAND [ARGS]:
// the command line checked, the login found, then one session connects and
// runs the command on the watch's helper thread. A batch (-c, -f, or the
// commands on standard input) goes to batch.cpp, the completion's hidden
// command to completion.cpp.
#include "ftp_mode.h"

#include "address.h"
#include "credentials.h"
#include "ftp_commands.h"
#include "modes.h"
#include "terminal.h"
#include "tls_options.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <string>

namespace {

// The session keeps a server name in 33 bytes.
constexpr size_t kMaxServerName = 32;

std::string PasswordTrace(const Login& login) {
    // Only an empty user together with an empty password counts as anonymous. Otherwise the
    // password text goes into the trace, and the console's HideSecret is what keeps it out of
    // sight.
    if (login.user.empty() && login.password.empty()) return "PASS (the library's anonymous password)";
    return "PASS " + login.password + " (from " + login.source + ")";
}

// With -v: whether the connection just made is encrypted, as the library
// tells it (a lock in front of an encrypted one).
void ShowConnectionSecurity(Session& session, Console& console) {
    // Without -v the library is not asked at all.
    if (!console.verbose()) return;
    char state[512];
    // A failed query shows nothing. The 512-byte buffer and its size go to the library together.
    if (!GetConnectionSecurity(&session.get(), state, sizeof state)) return;
    // SecurityLine may give no line, in which case nothing is traced.
    if (const auto line = SecurityLine(state, EnvironmentSaysUtf8())) console.Trace(*line);
}

// The options a command takes for itself (on the command line or on its
// line of a batch).
std::vector<std::string> CommandOptionNames(const FtpCommand& command) {
    // Only write has an option of its own. Every other command takes none, so in a batch any
    // option on its line is refused.
    if (std::string(command.name) == "write") return {"--append"};
    return {};
}

}  // namespace

bool ReadStandardInput(std::string* pData, size_t maxBytes) {
    char chunk[64 * 1024];
    for (;;) {
        // The loop reads 64 KiB chunks until end of input (a read of 0). A read interrupted by a
        // signal is retried, and any other error returns false.
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        // pData->size() never exceeds maxBytes here, so the subtraction cannot wrap. With maxBytes
        // 100, 90 bytes held and a 20-byte chunk, the answer is false and the 90 bytes stay in
        // pData.
        if (static_cast<size_t>(got) > maxBytes - pData->size()) return false;
        pData->append(chunk, static_cast<size_t>(got));
    }
}

const std::vector<std::string>& SessionOptionNames() {
    static const std::vector<std::string> kNames = {"--passive", "--active", "--retries", "--tls", "--cacert"};
    return kNames;
}

Result<PreparedCommand> PrepareFtpCommand(const std::vector<std::string>& commandWords, const Options& options,
                                          bool bInBatch) {
    using R = Result<PreparedCommand>;
    // The first word names the command, and the words after it go to ReadCommandWords.
    if (commandWords.empty()) return R::Fail("no command after the FTP address");
    PreparedCommand prepared;
    prepared.command = FindFtpCommand(commandWords[0]);
    if (prepared.command == nullptr) return R::Fail("unknown command '" + commandWords[0] + "'");
    const FtpCommand& command = *prepared.command;
    const Result<CommandWords> read =
        ReadCommandWords(command, std::vector<std::string>(commandWords.begin() + 1, commandWords.end()));
    if (!read) return R::Fail(read.problem());
    prepared.args = read.value().operands;
    prepared.flags = read.value().flags;
    const std::vector<std::string> own = CommandOptionNames(command);
    if (bInBatch) {
        // Only the first option given on the batch line that is not the command's own is reported.
        for (const std::string& name : options.given) {
            if (std::find(own.begin(), own.end(), name) != own.end()) continue;
            return R::Fail("option " + name + " does not go with the command " + command.name +
                           " in a batch (options for the whole session go on ariv's command line)");
        }
    } else {
        // On the command line, the session options are allowed as well as the command's own.
        std::vector<std::string> allowed = SessionOptionNames();
        allowed.insert(allowed.end(), own.begin(), own.end());
        if (const auto refused = RefuseOptions(options, allowed, std::string("the command ") + command.name)) {
            return R::Fail(*refused);
        }
    }
    // The whole Options are kept so that RunPreparedCommand can take bAppend from them.
    prepared.options = options;
    return R::Ok(std::move(prepared));
}

int RunPreparedCommand(const PreparedCommand& prepared, Session& session, Console& console, Watch& watch, DWORD retries,
                       const std::string& stdinData) {
    // Errors left by an earlier command on the same session are cleared. Later HasError tests then
    // see only this command's calls.
    session.ClearErrors();
    // The context holds references to prepared's args and flags and to stdinData. These must
    // outlive run.
    FtpCommandContext context{session,   console,       watch,         retries, prepared.options.bAppend,
                              stdinData, prepared.args, prepared.flags};
    return prepared.command->run(context);
}

int ConnectSession(Session& session, Console& console, const FtpAddress& address, const Login& login, bool bPassive) {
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
    // When the session has no error text, the message ends after the host and port.
    const std::string text = session.ErrorText();
    console.Error("cannot log in to " + HostAndPort(address.host, address.port) + (text.empty() ? "" : ": " + text));
    return kExitFailure;
}

int RunOnConnectedSession(const Options& options, const FtpAddress& address, bool bReadsInput,
                          const std::function<int(ConnectedRun&)>& work) {
    // The TLS options are applied before the login is looked up and before any session exists.
    ApplyTlsOptions(options);
    Console console(options.bQuiet, options.bVerbose);
    // FindLogin may prompt on the terminal here. Its failure is treated as a usage problem.
    const Result<Login> login = FindLogin(address, console);
    if (!login) return UsageProblem(login.problem());
    // The password is registered for masking before ConnectSession traces the PASS line.
    console.HideSecret(login.value().password);

    std::string stdinData;
    // Standard input is read whole and into memory, before the watch starts, and only when the
    // command needs it.
    if (bReadsInput && !ReadStandardInput(&stdinData)) {
        console.Error("write: standard input could not be read");
        return kExitFailure;
    }

    // The progress bar needs a terminal on standard error and no -q.
    const bool showBar = !options.bQuiet && IsTerminal(STDERR_FILENO);
    Watch watch(console, showBar);
    const DWORD retries = options.retries.value_or(kDefaultRetries);
    // The session is made inside the work, so it lives and dies on the watch's helper thread.
    // ConnectedRun only refers to it and to stdinData.
    return watch.Run([&](Watch& w) {
        Session session(w, console);
        if (!session.valid()) {
            console.Error("the library could not make a session");
            return static_cast<int>(kExitFailure);
        }
        if (const int connected = ConnectSession(session, console, address, login.value(), options.bPassive);
            connected != kExitSuccess) {
            return connected;
        }
        ConnectedRun run{session, console, w, retries, stdinData};
        return work(run);
    });
}

int RunFtpMode(const Invocation& invocation) {
    const Options& options = invocation.options;
    const std::vector<std::string>& words = invocation.words;
    const Result<FtpAddress> address = ParseFtpAddress(words[0]);
    if (!address) return UsageProblem(address.problem());
    // The session keeps at most 32 characters plus the terminator. A 33-character host is refused
    // before anything connects.
    if (address.value().host.size() > kMaxServerName) {
        return UsageProblem("the server name is longer than 32 characters");
    }
    // The hidden completion command is tested before the batch choice, so it never counts as a
    // missing command.
    if (words.size() >= 2 && words[1] == kCompleteCommand) return RunRemoteCompletion(invocation, address.value());
    // No command and no terminal to type one on: the commands come on standard input.
    if (options.commands || options.commandFile || (words.size() < 2 && !IsTerminal(STDIN_FILENO))) {
        return RunFtpBatch(invocation, address.value());
    }
    const Result<PreparedCommand> prepared =
        PrepareFtpCommand(std::vector<std::string>(words.begin() + 1, words.end()), options, false);
    if (!prepared) return UsageProblem(prepared.problem());
    // Only write reads standard input, so the command's name decides bReadsInput.
    const std::string name = prepared.value().command->name;

    return RunOnConnectedSession(options, address.value(), name == "write", [&](ConnectedRun& run) {
        return RunPreparedCommand(prepared.value(), run.session, run.console, run.watch, run.retries, run.stdinData);
    });
}
