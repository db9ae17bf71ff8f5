// listing_servers.h - FTP servers for the listing and query tests of the
// session, and files made for them directly on disk.
#pragma once

#include "ftp_test_server.h"

#include <doz_ariv32.h>

#include <ctime>
#include <memory>
#include <string>

namespace listingtest {

using testsupport::kPassword;
using testsupport::kUser;

// pyftpdlib or vsftpd on 127.0.0.1 serving a fresh temporary folder
// (TestFtpServer::Start), or the scripted misbehaving server in one of its
// modes (TestFtpServer::Scripted).
using TestFtpServer = testsupport::FtpServer;
using ServerKind = TestFtpServer::Kind;
using testsupport::KindName;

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
