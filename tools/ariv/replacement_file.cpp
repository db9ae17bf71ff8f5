// replacement_file.cpp - the new file beside a target.
#include "replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Names tried before giving up: each is new and random, so a clash means
// someone made that very name meanwhile.
constexpr int kNameAttempts = 16;
// The mode a new file gets (the umask applies), as any created file would.
constexpr mode_t kNewFileMode = 0666;

std::string RandomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string suffix = ".ariv-";
    for (int i = 0; i < 10; ++i) suffix += kLetters[random() % (sizeof(kLetters) - 1)];
    return suffix;
}

// The file to replace: the target, or the file a link at target points to
// (the link stays a link).
std::string FileToReplace(const std::string& target) {
    struct stat link {};
    if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return target;
    char resolved[PATH_MAX];
    return ::realpath(target.c_str(), resolved) != nullptr ? std::string(resolved) : target;
}

}  // namespace

std::optional<ReplacementFile> ReplacementFile::Beside(const std::string& target, std::string* problem) {
    const std::string file = FileToReplace(target);
    std::optional<unsigned> mode;
    struct stat existing {};
    if (::stat(file.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            *problem = file + " is no regular file";
            return std::nullopt;
        }
        mode = existing.st_mode & 07777;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path = file + RandomSuffix();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
        if (fd >= 0) {
            ::close(fd);
            return ReplacementFile(path, file, mode);
        }
        if (errno != EEXIST) {
            *problem = "no new file could be made beside " + file + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    *problem = "no new file could be made beside " + file;
    return std::nullopt;
}

ReplacementFile::~ReplacementFile() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_target(std::move(other.m_target)), m_targetMode(other.m_targetMode) {
    other.m_path.clear();
}

bool ReplacementFile::Commit(std::string* problem) {
    if (m_targetMode) {
        // By descriptor, opened without following a link: only the new file gets the mode.
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool given = fd >= 0 && ::fchmod(fd, static_cast<mode_t>(*m_targetMode)) == 0;
        if (fd >= 0) ::close(fd);
        if (!given) {
            *problem = "the mode of " + m_target + " could not be given to its replacement";
            return false;
        }
    }
    if (::rename(m_path.c_str(), m_target.c_str()) != 0) {
        *problem = m_target + " could not be replaced: " + std::strerror(errno);
        return false;
    }
    m_path.clear();
    return true;
}
