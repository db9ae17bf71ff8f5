// ftp_test_server.h - the FTP servers the tests and their fixtures run, each a
// child process on loopback serving a fresh temporary root with one account:
// pyftpdlib, vsftpd (root only), pure-ftpd (root only, TLS only), the threaded
// server whose listing answers can be delayed, and the scripted misbehaving
// server. pyftpdlib and vsftpd speak explicit TLS, and require it, when given
// a certificate.
#pragma once

#include "server_process.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The one account every FTP test server is started with.
constexpr const char* kUser = "tester";
constexpr const char* kPassword = "s3cret pass";

class FtpServer {
public:
    enum class Kind {
        Pyftpdlib,  // pyftpdlib_server.py: one thread for all connections
        Vsftpd,     // vsftpd_server.py: needs root (PAM and chroot)
        Threaded,   // runner_ftp_server.py: a thread per connection
        Scripted,   // ftp_scripted_server.py: misbehaves in a named mode
        PureFtpd,   // pure_ftpd_server.py: needs root and a certificate
    };

    struct Options {
        std::string address = "127.0.0.1";  // or "::1" (the threaded and scripted servers: any loopback)
        bool anonymous = false;             // pyftpdlib: anonymous users may read too
        std::string rootBase;               // where the root is made; empty: the temporary folder
        double listingDelaySeconds = 0.0;   // threaded: MLST, MLSD, LIST and NLST answer this late
        std::string mode;                   // scripted: how it misbehaves
        bool withoutMlst = false;           // pyftpdlib: MLST and MLSD neither offered nor taken
        // Seconds without a command after which the server drops a control
        // connection (with a 421), or 0 for the server's own default:
        // scripted (--idle; none by default, 1 s in its idle-drop mode),
        // pyftpdlib (120 s by default) and vsftpd, which counts whole
        // seconds (a fraction is rounded up; 120 s by default).
        double idleSeconds = 0.0;
        // pyftpdlib, vsftpd and pure-ftpd: with a certificate (PEM) and its
        // key, TLS is offered and required for the log-in and every transfer.
        std::string tlsCertificate;
        std::string tlsKey;
        // pyftpdlib and vsftpd: the folder under the root (made when missing)
        // a log-in leaves the user in, empty for the root. vsftpd then does
        // not shut the user into the root: see ServerPath.
        std::string loginFolder;
        // pyftpdlib: a folder under the root (made when missing) in which
        // every rename is refused with 550; all else is allowed there.
        std::string noRenameFolder;
        // pyftpdlib: a folder under the root (made when missing) in which
        // nothing may be changed: it and its entries are listed and read only.
        // (vsftpd and pure-ftpd serve as another user: LockFromServer.)
        std::string readOnlyFolder;
        // pyftpdlib and vsftpd: with a certificate, TLS is offered but plain
        // log-ins and transfers are served too.
        bool tlsOptional = false;
        // pyftpdlib: control connections the one client address may hold at
        // once (a further one is refused with 421), or 0 for no limit.
        int maxConnectionsPerAddress = 0;

        static Options Delayed(double listingDelaySeconds) {
            Options options;
            options.listingDelaySeconds = listingDelaySeconds;
            return options;
        }
    };

    // Starts the server; throws std::runtime_error when it does not come up
    // (vsftpd when not root among them: see VsftpdUnavailable).
    FtpServer(Kind kind, const Options& options);
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    static std::unique_ptr<FtpServer> Pyftpdlib(const std::string& address = "127.0.0.1", bool anonymous = false,
                                                const std::string& rootBase = {});
    // vsftpd, or null (with the reason in *why when given) when not root.
    static std::unique_ptr<FtpServer> Vsftpd(std::string* why, const std::string& rootBase = {});
    static std::unique_ptr<FtpServer> Threaded(double listingDelaySeconds = 0.0);
    static std::unique_ptr<FtpServer> Scripted(const std::string& mode, const std::string& address = "127.0.0.1");
    // Any kind with any options; throws like the constructor.
    static std::unique_ptr<FtpServer> Make(Kind kind, const Options& options);
    // pyftpdlib or vsftpd on 127.0.0.1, or null with the reason when the kind
    // cannot run here.
    static std::unique_ptr<FtpServer> Start(Kind kind, std::string* why);

    Kind kind() const { return m_kind; }
    const std::string& address() const { return m_address; }
    // The port it listens on; after Stop() still the port it had.
    uint16_t port() const { return m_process->port(); }
    // Stops the server process now (nothing listens on port() afterwards);
    // the object stays, with its root. Safe to repeat.
    void Stop();
    // Scripted only: how many control connections the server has accepted
    // so far (0 before the first).
    size_t AcceptedConnections() const;
    // pyftpdlib, vsftpd (from its protocol log), threaded and scripted:
    // every command line the server has received so far, in order, across
    // all connections ("PASS ****" for the password).
    std::vector<std::string> Commands() const;
    // The same servers: forgets the commands received so far.
    void ClearCommands() const;
    // The folder the server serves; files put here appear at its root.
    const std::string& root() const { return m_root.path(); }
    std::string Local(const std::string& name) const { return m_root / name; }
    // The absolute path by which the server names a file under its root:
    // "/" and the name, or on vsftpd with a login folder the path on disk.
    std::string ServerPath(const std::string& name) const { return m_serverRoot + "/" + name; }
    // Makes a folder (and any missing parents) or a file under the root,
    // owned like the root so that the server may change them.
    void MakeFolder(const std::string& name) const;
    void MakeFile(const std::string& name, const std::string& content) const;
    // Gives a file or folder under the root to root, read-only (0444, a
    // folder 0555): vsftpd and pure-ftpd, serving as another user, may then
    // neither change it nor, in a folder, add, remove or rename entries.
    void LockFromServer(const std::string& name) const;
    // Scripted, resume modes only: the data bytes its transfers have moved
    // so far, both ways.
    uint64_t MovedBytes() const;

private:
    void Run(const std::string& script, std::vector<std::string> arguments);
    void AddCommandLog(std::vector<std::string>& arguments);

    Kind m_kind;
    std::string m_address;
    std::string m_portFile;
    std::string m_commandLog;  // empty for the kinds that keep none
    std::string m_serverRoot;  // what the server calls its root, without the final "/"
    TempDir m_root;
    TempDir m_work{"doz-ftp-run"};
    std::unique_ptr<ServerProcess> m_process;
};

// "pyftpdlib", "vsftpd", "threaded" or "scripted".
const char* KindName(FtpServer::Kind kind);

// Why vsftpd cannot run here, or empty when it can.
std::string VsftpdUnavailable();
// Why pure-ftpd cannot run here (not root, or no program), or empty when it can.
std::string PureFtpdUnavailable();

}  // namespace testsupport
