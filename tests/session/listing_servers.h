// listing_servers.h - FTP servers for the listing and query tests of the
// session, and files made for them directly on disk.
#pragma once

#include "server_process.h"

#include <doz_ariv32.h>

#include <ctime>
#include <memory>
#include <string>

namespace listingtest {

constexpr const char* kUser = "tester";
constexpr const char* kPassword = "s3cret pass";

enum class ServerKind { Pyftpdlib, Vsftpd };

const char* KindName(ServerKind kind);

// A server on 127.0.0.1 serving a fresh temporary folder (pyftpdlib or
// vsftpd), or the scripted misbehaving server in one of its modes.
class TestFtpServer {
public:
    // Null, with the reason in *why, when the kind cannot run here (vsftpd
    // needs root).
    static std::unique_ptr<TestFtpServer> Start(ServerKind kind, std::string* why);
    static std::unique_ptr<TestFtpServer> Scripted(const std::string& mode);

    uint16_t port() const { return m_process->port(); }
    // What the server shows as "/": files put here appear at its root.
    const std::string& root() const { return m_root.path(); }
    std::string Local(const std::string& name) const { return m_root / name; }

private:
    TestFtpServer() = default;
    void Run(const std::string& script, const std::vector<std::string>& arguments);

    testsupport::TempDir m_root{"doz-list-root"};
    testsupport::TempDir m_work{"doz-list-run"};
    std::unique_ptr<testsupport::ServerProcess> m_process;
};

// Stores the server's address, the test user and passive mode as the
// session's server parameters: what its own connections are made from.
void UseServer(TQVIPIFInt& session, uint16_t port);

// ---- Files on disk ----
void MakeFolder(const std::string& path);
void MakeFile(const std::string& path, const std::string& content);
// count empty files named <prefix>00000, <prefix>00001, ...
void MakeFiles(const std::string& folder, int count, const std::string& prefix = "f");
// A file of the given length that takes no room on disk.
void MakeSparseFile(const std::string& path, uint64_t length);
void SetModified(const std::string& path, std::time_t when);

// Switches the process's time zone for the lifetime of the object.
class TimeZoneGuard {
public:
    explicit TimeZoneGuard(const char* tz);
    ~TimeZoneGuard();
    TimeZoneGuard(const TimeZoneGuard&) = delete;
    TimeZoneGuard& operator=(const TimeZoneGuard&) = delete;

private:
    std::string m_previous;
    bool m_hadPrevious = false;
};

}  // namespace listingtest
