// replacement_file.cpp - the new file beside a target.
#include "replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The file to replace: the target, or the file a link at target points to
// (the link stays a link).
std::string FileToReplace(const std::string& target) {
    struct stat link {};
    if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return target;
    char resolved[PATH_MAX];
    return ::realpath(target.c_str(), resolved) != nullptr ? std::string(resolved) : target;
}

std::string LastPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
    // A folder of ariv's own (made new, mode 0700, under an unforeseeable
    // name) holds the new file under the target's own name: the file is a
    // name nobody else can take, and its growth shows the download's progress.
    std::string folder = file + ".ariv-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        *problem = "no new file could be made beside " + file + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return ReplacementFile(folder, folder + "/" + LastPart(file), file, mode);
}

ReplacementFile::~ReplacementFile() {
    if (m_folder.empty()) return;
    ::unlink(m_path.c_str());
    ::rmdir(m_folder.c_str());
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : m_folder(std::move(other.m_folder)),
      m_path(std::move(other.m_path)),
      m_target(std::move(other.m_target)),
      m_targetMode(other.m_targetMode) {
    other.m_folder.clear();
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
    ::rmdir(m_folder.c_str());
    m_folder.clear();
    return true;
}
