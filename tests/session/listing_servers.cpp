// listing_servers.cpp - starting the test servers and making their files.
#include "listing_servers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace listingtest {

namespace {

std::string Fixture(const std::string& name) { return std::string(DOZ_TEST_FIXTURES) + "/" + name; }

void Check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("cannot " + what);
}

}  // namespace

const char* KindName(ServerKind kind) { return kind == ServerKind::Vsftpd ? "vsftpd" : "pyftpdlib"; }

void TestFtpServer::Run(const std::string& script, const std::vector<std::string>& arguments) {
    const std::string portFile = m_work / "port";
    std::vector<std::string> argv = {testsupport::kSystemPython, Fixture(script), "--port-file", portFile};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    m_process = std::make_unique<testsupport::ServerProcess>(argv, portFile);
}

std::unique_ptr<TestFtpServer> TestFtpServer::Start(ServerKind kind, std::string* why) {
    if (kind == ServerKind::Vsftpd && ::geteuid() != 0) {
        *why = "vsftpd runs only as root (it authenticates through PAM and chroots)";
        return nullptr;
    }
    std::unique_ptr<TestFtpServer> server(new TestFtpServer);
    const std::vector<std::string> arguments = {"--root", server->root(), "--user", kUser, "--password", kPassword};
    server->Run(kind == ServerKind::Vsftpd ? "vsftpd_server.py" : "pyftpdlib_server.py", arguments);
    return server;
}

std::unique_ptr<TestFtpServer> TestFtpServer::Scripted(const std::string& mode) {
    std::unique_ptr<TestFtpServer> server(new TestFtpServer);
    server->Run("ftp_scripted_server.py", {"--mode", mode});
    return server;
}

void UseServer(TQVIPIFInt& session, uint16_t port) {
    std::snprintf(session.m_RemoteSystem, sizeof(session.m_RemoteSystem), "%s", "127.0.0.1");
    std::snprintf(session.m_UserName, sizeof(session.m_UserName), "%s", kUser);
    std::snprintf(session.m_Password, sizeof(session.m_Password), "%s", kPassword);
    session.m_nPort = port;
    session.m_bPassive = TRUE;
}

void MakeFolder(const std::string& path) { Check(::mkdir(path.c_str(), 0755) == 0, "make " + path); }

void MakeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    Check(static_cast<bool>(out), "write " + path);
}

void MakeFiles(const std::string& folder, int count, const std::string& prefix) {
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof(name), "%s%05d", prefix.c_str(), i);
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        Check(fd >= 0, "make " + path);
        ::close(fd);
    }
}

void MakeSparseFile(const std::string& path, uint64_t length) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0, "make " + path);
    const bool sized = ::ftruncate(fd, static_cast<off_t>(length)) == 0;
    ::close(fd);
    Check(sized, "size " + path);
}

void SetModified(const std::string& path, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    Check(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0, "set the time of " + path);
}

TimeZoneGuard::TimeZoneGuard(const char* tz) {
    if (const char* previous = std::getenv("TZ")) {
        m_previous = previous;
        m_hadPrevious = true;
    }
    ::setenv("TZ", tz, 1);
    ::tzset();
}

TimeZoneGuard::~TimeZoneGuard() {
    if (m_hadPrevious) {
        ::setenv("TZ", m_previous.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace listingtest
