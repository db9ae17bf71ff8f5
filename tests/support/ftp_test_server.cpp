// ftp_test_server.cpp - starting the FTP test servers and filling their roots.
#include "ftp_test_server.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

// Gives path the owner and group that model has; a failure of either stat or chown throws.
void OwnLike(const std::string& path, const std::string& model) {
    struct stat st {};
    if (::stat(model.c_str(), &st) != 0 || ::chown(path.c_str(), st.st_uid, st.st_gid) != 0) {
        throw std::runtime_error("cannot give " + path + " the owner of " + model);
    }
}

std::vector<std::string> Account(const std::string& root) {
    // kUser and kPassword are the one account every kind except Scripted is started with.
    return {"--root", root, "--user", kUser, "--password", kPassword};
}

void AddIdle(std::vector<std::string>& arguments, double seconds) {
    // Only a positive time adds --idle; zero leaves the server's own default.
    if (seconds > 0) arguments.insert(arguments.end(), {"--idle", std::to_string(seconds)});
}

void AddFolderOption(std::vector<std::string>& arguments, const char* option, const std::string& folder) {
    if (!folder.empty()) arguments.insert(arguments.end(), {option, folder});
}

void AddTls(std::vector<std::string>& arguments, const FtpServer::Options& options) {
    if (options.tlsCertificate.empty()) return;
    // TLS is passed only when a certificate is set, and the key is passed along with it.
    arguments.insert(arguments.end(), {"--tls-cert", options.tlsCertificate, "--tls-key", options.tlsKey});
    if (options.tlsOptional) arguments.push_back("--tls-optional");
}

// Where scripts/install-deps.sh unpacks pure-ftpd (it cannot be installed
// beside vsftpd), then where the package would put it.
constexpr const char* kPureFtpdPrograms[] = {"/usr/local/lib/doz-ariv32-tests/pure-ftpd/usr/sbin/pure-ftpd",
                                             "/usr/sbin/pure-ftpd"};

}  // namespace

std::string VsftpdUnavailable() {
    // An empty reason means vsftpd can be started.
    return ::geteuid() == 0 ? std::string() : "vsftpd runs only as root (it authenticates through PAM and chroots)";
}

std::string PureFtpdUnavailable() {
    // Root is checked first; after that, the first program found in the list is enough.
    if (::geteuid() != 0) return "pure-ftpd runs only as root (it chroots and changes user)";
    for (const char* program : kPureFtpdPrograms) {
        if (::access(program, X_OK) == 0) return std::string();
    }
    return "no pure-ftpd program (scripts/install-deps.sh unpacks one)";
}

const char* KindName(FtpServer::Kind kind) {
    switch (kind) {
        case FtpServer::Kind::Pyftpdlib:
            return "pyftpdlib";
        case FtpServer::Kind::Vsftpd:
            return "vsftpd";
        case FtpServer::Kind::Threaded:
            return "threaded";
        case FtpServer::Kind::Scripted:
            return "scripted";
        case FtpServer::Kind::PureFtpd:
            return "pure-ftpd";
    }
    return "unknown";
}

FtpServer::FtpServer(Kind kind, const Options& options)
    : m_kind(kind), m_address(options.address), m_root("doz-ftp-root", options.rootBase) {
    // The folders are made before the server starts, so they exist when the server reads its
    // options.
    for (const std::string& folder : {options.loginFolder, options.noRenameFolder, options.readOnlyFolder}) {
        if (!folder.empty()) MakeFolder(folder);
    }
    switch (kind) {
        // Only pyftpdlib takes every option, including anonymous login and the per-address
        // connection limit.
        case Kind::Pyftpdlib: {
            std::vector<std::string> arguments = Account(root());
            arguments.insert(arguments.end(), {"--address", m_address});
            if (options.anonymous) arguments.push_back("--anonymous");
            if (options.withoutMlst) arguments.push_back("--without-mlst");
            AddCommandLog(arguments);
            AddIdle(arguments, options.idleSeconds);
            AddTls(arguments, options);
            AddFolderOption(arguments, "--login-folder", options.loginFolder);
            AddFolderOption(arguments, "--no-rename-under", options.noRenameFolder);
            AddFolderOption(arguments, "--read-only-under", options.readOnlyFolder);
            if (options.maxConnectionsPerAddress > 0) {
                arguments.insert(arguments.end(),
                                 {"--max-cons-per-ip", std::to_string(options.maxConnectionsPerAddress)});
            }
            Run("pyftpdlib_server.py", arguments);
            break;
        }
        case Kind::Vsftpd: {
            // This throws where the Vsftpd factory returns nullptr with a reason.
            if (const std::string why = VsftpdUnavailable(); !why.empty()) throw std::runtime_error(why);
            std::vector<std::string> arguments = Account(root());
            arguments.insert(arguments.end(), {"--address", m_address});
            AddIdle(arguments, options.idleSeconds);
            AddTls(arguments, options);
            AddFolderOption(arguments, "--login-folder", options.loginFolder);
            AddCommandLog(arguments);
            if (!options.loginFolder.empty()) m_serverRoot = root();
            Run("vsftpd_server.py", arguments);
            break;
        }
        case Kind::PureFtpd: {
            if (const std::string why = PureFtpdUnavailable(); !why.empty()) throw std::runtime_error(why);
            // Plain FTP or optional TLS is refused; pure-ftpd needs a certificate with TLS
            // required.
            if (options.tlsCertificate.empty() || options.tlsOptional) {
                throw std::invalid_argument("pure-ftpd is run with TLS only");
            }
            std::vector<std::string> arguments = Account(root());
            arguments.insert(arguments.end(), {"--address", m_address});
            AddTls(arguments, options);
            Run("pure_ftpd_server.py", arguments);
            break;
        }
        case Kind::Threaded: {
            // The threaded server takes the account, the address and a listing delay, and no idle,
            // TLS or folder options.
            std::vector<std::string> arguments = Account(root());
            arguments.insert(arguments.end(),
                             {"--address", m_address, "--delay", std::to_string(options.listingDelaySeconds)});
            AddCommandLog(arguments);
            Run("runner_ftp_server.py", arguments);
            break;
        }
        case Kind::Scripted: {
            // The scripted server has no account; --mode selects the behaviour its script plays.
            std::vector<std::string> arguments = {"--mode", options.mode, "--address", m_address, "--root",
                                                  m_root.path()};
            AddIdle(arguments, options.idleSeconds);
            AddCommandLog(arguments);
            Run("ftp_scripted_server.py", arguments);
            break;
        }
    }
    // Made before the server started (it may look for them then), they get
    // the owner it gave the root only now.
    for (const std::string& folder : {options.loginFolder, options.noRenameFolder, options.readOnlyFolder}) {
        std::string path = root();
        // relative_path drops a leading "/", so "pub/in" and "/pub/in" both re-own root/pub and
        // then root/pub/in; an empty folder adds nothing.
        for (const auto& part : std::filesystem::path(folder).relative_path()) {
            path += "/" + part.string();
            OwnLike(path, root());
        }
    }
}

void FtpServer::Run(const std::string& script, std::vector<std::string> arguments) {
    m_portFile = m_work / "port";
    // The interpreter runs the fixture script with the port file first, then the arguments for
    // this kind.
    std::vector<std::string> argv = {kSystemPython, FixtureScript(script), "--port-file", m_portFile};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    m_process = std::make_unique<ServerProcess>(argv, m_portFile);
}

void FtpServer::Stop() { m_process->Stop(); }

void FtpServer::AddCommandLog(std::vector<std::string>& arguments) {
    // Setting the log path is what enables Commands and ClearCommands; pure-ftpd never gets one,
    // so those calls throw for it.
    m_commandLog = m_work / "commands";
    arguments.insert(arguments.end(), {"--command-log", m_commandLog});
}

std::vector<std::string> FtpServer::Commands() const {
    if (m_commandLog.empty()) throw std::logic_error(std::string(KindName(m_kind)) + " keeps no command log");
    std::vector<std::string> lines;
    std::ifstream in(m_commandLog);
    for (std::string line; std::getline(in, line);) {
        if (m_kind != Kind::Vsftpd) {
            // Other servers' logs are taken line by line, exactly as written.
            lines.push_back(line);
            continue;
        }
        // vsftpd's own log: '... FTP command: Client "127.0.0.1", "CWD /x"'
        // for each command, beside its replies and other events.
        const std::string mark = "FTP command: Client \"";
        const size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        // The quote-comma-quote after the client's address marks where the command begins.
        const size_t open = line.find("\", \"", at + mark.size());
        if (open == std::string::npos || line.back() != '"') continue;
        // The command is skipped past that separator and cut before the closing quote, so a line
        // ending in ", "CWD /x"" gives "CWD /x".
        std::string command = line.substr(open + 4, line.size() - open - 5);
        // The password is masked so checks can match "PASS ****" on every server.
        if (command.rfind("PASS ", 0) == 0) command = "PASS ****";
        lines.push_back(command);
    }
    return lines;
}

void FtpServer::ClearCommands() const {
    if (m_commandLog.empty()) throw std::logic_error(std::string(KindName(m_kind)) + " keeps no command log");
    // A temporary stream opened with trunc empties the log and closes it at once.
    std::ofstream(m_commandLog, std::ios::trunc);
}

size_t FtpServer::AcceptedConnections() const {
    if (m_kind != Kind::Scripted) throw std::logic_error("only the scripted server counts its connections");
    // Written whole by a rename: a reader sees an old count or the new one.
    std::ifstream in(m_portFile + ".connections");
    size_t count = 0;
    // A missing or unreadable count reads as 0.
    return in >> count ? count : 0;
}

std::unique_ptr<FtpServer> FtpServer::Make(Kind kind, const Options& options) {
    return std::make_unique<FtpServer>(kind, options);
}

std::unique_ptr<FtpServer> FtpServer::Pyftpdlib(const std::string& address, bool anonymous,
                                                const std::string& rootBase) {
    Options options;
    options.address = address;
    options.anonymous = anonymous;
    options.rootBase = rootBase;
    return std::make_unique<FtpServer>(Kind::Pyftpdlib, options);
}

std::unique_ptr<FtpServer> FtpServer::Vsftpd(std::string* why, const std::string& rootBase) {
    // Without root this returns nullptr, with the reason in *why when a pointer is given, instead
    // of throwing.
    if (std::string reason = VsftpdUnavailable(); !reason.empty()) {
        if (why) *why = std::move(reason);
        return nullptr;
    }
    Options options;
    options.rootBase = rootBase;
    return std::make_unique<FtpServer>(Kind::Vsftpd, options);
}

std::unique_ptr<FtpServer> FtpServer::Threaded(double listingDelaySeconds) {
    return std::make_unique<FtpServer>(Kind::Threaded, Options::Delayed(listingDelaySeconds));
}

uint64_t FtpServer::MovedBytes() const {
    if (m_kind != Kind::Scripted) throw std::logic_error("only the scripted server counts the bytes it moves");
    // The count is read from a file named after the port file with ".moved"; a missing file gives
    // 0.
    std::ifstream in(m_portFile + ".moved");
    uint64_t count = 0;
    return in >> count ? count : 0;
}

std::unique_ptr<FtpServer> FtpServer::Scripted(const std::string& mode, const std::string& address) {
    Options options;
    options.address = address;
    options.mode = mode;
    return std::make_unique<FtpServer>(Kind::Scripted, options);
}

std::unique_ptr<FtpServer> FtpServer::Start(Kind kind, std::string* why) {
    switch (kind) {
        case Kind::Pyftpdlib:
            return Pyftpdlib();
        case Kind::Vsftpd:
            return Vsftpd(why);
        default:
            // Only pyftpdlib and vsftpd can start from the kind alone; the others need their own
            // arguments.
            throw std::invalid_argument(std::string("FtpServer::Start takes pyftpdlib or vsftpd, not ") +
                                        KindName(kind));
    }
}

void FtpServer::MakeFolder(const std::string& name) const {
    std::string path = root();
    for (const auto& part : std::filesystem::path(name)) {
        path += "/" + part.string();
        // Each part is made under the root in turn; a new folder takes the root's owner.
        if (::mkdir(path.c_str(), 0755) == 0) {
            OwnLike(path, root());
        } else if (errno != EEXIST || !std::filesystem::is_directory(path)) {
            throw std::runtime_error("cannot make " + path);
        }
    }
}

void FtpServer::MakeFile(const std::string& name, const std::string& content) const {
    const std::string path = Local(name);
    {
        // The inner scope closes the stream, so the content is flushed before the owner changes.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) throw std::runtime_error("cannot write " + path);
    }
    OwnLike(path, root());
}

void FtpServer::LockFromServer(const std::string& name) const {
    const std::string path = Local(name);
    // Directories become 0555 and files 0444, and the owner and group become 0, so only root can
    // change them.
    const mode_t mode = std::filesystem::is_directory(path) ? 0555 : 0444;
    if (::chown(path.c_str(), 0, 0) != 0 || ::chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("cannot lock " + path + " from the server");
    }
}

}  // namespace testsupport
