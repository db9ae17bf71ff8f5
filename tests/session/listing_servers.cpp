// listing_servers.cpp - pointing a session at a test server, and making files.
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

void Check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("cannot " + what);
}

}  // namespace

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
