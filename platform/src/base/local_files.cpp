// local_files.cpp - local files that take no name already there, and
// replacements that take their target's place only when whole.
#include "local_path.h"
#include "random_name.h"

#include <win/local_files.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr int kNameTries = 64;         // names already taken before giving up
constexpr size_t kMaxComponent = 255;  // bytes of one name in a folder
constexpr mode_t kPlainCreateMode = 0666;
constexpr mode_t kWhileWritten = 0600;  // nobody else reads a file not yet whole
constexpr mode_t kPermissionBits = 07777;

CFileException FileError(DWORD error, const std::string& name) {
    return CFileException(CFileException::OsErrorToException(static_cast<LONG>(error)), static_cast<LONG>(error),
                          name);
}

BOOL Fail(CFileException* pError, DWORD error, const std::string& name) {
    if (pError) *pError = FileError(error, name);
    SetLastError(error);
    return FALSE;
}

// The process's umask. It is read from /proc, since umask() sets it for the
// whole process while it is asked; only where /proc is missing is it set
// and put back at once, one caller of this at a time.
mode_t CurrentUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "Umask:", 6) == 0) {
                std::fclose(status);
                return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8) & 0777);
            }
        }
        std::fclose(status);
    }
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Deletes path while it still names the file (device, inode) that was made
// there: a name someone took over since is not ours to delete.
bool RemoveIfStillOurs(const std::string& path, dev_t device, ino_t inode) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
    if (st.st_dev != device || st.st_ino != inode) return false;
    return ::unlink(path.c_str()) == 0;
}

// The folder part of a POSIX path with its trailing "/" ("" for the current
// folder), and the last part.
void SplitLast(const std::string& path, std::string* folder, std::string* name) {
    const size_t cut = path.rfind('/');
    *folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    *name = cut == std::string::npos ? path : path.substr(cut + 1);
}

// A rename lasts through a crash only once the folder holding it is on the
// disk too. Where the folder cannot be flushed the rename still stands.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// What is at a target: ERROR_SUCCESS with *pExists for a regular file or
// nothing, ERROR_ACCESS_DENIED for anything else (a link first of all),
// else the error of the look.
DWORD LookAtTarget(const std::string& path, struct stat* st, bool* pExists) {
    *pExists = false;
    if (::lstat(path.c_str(), st) != 0) return errno == ENOENT ? ERROR_SUCCESS : base::PathError(errno, path);
    if (!S_ISREG(st->st_mode)) return ERROR_ACCESS_DENIED;
    *pExists = true;
    return ERROR_SUCCESS;
}

// A file made under a name nobody had (exclusively, no link followed), with
// what identifies it: a descriptor, or -1 with the cause in error and
// bNameTaken telling a name that was there already.
struct ExclusiveFile {
    int fd = -1;
    struct stat made {};
    DWORD error = ERROR_SUCCESS;
    bool bNameTaken = false;
};

ExclusiveFile CreateExclusive(const std::string& path, mode_t mode) {
    ExclusiveFile file;
    file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (file.fd < 0) {
        file.bNameTaken = errno == EEXIST;
        file.error = base::PathError(errno, path);
    } else if (::fstat(file.fd, &file.made) != 0) {
        file.error = ErrorFromErrno(errno);
        ::close(file.fd);
        ::unlink(path.c_str());  // made an instant ago by this call
        file.fd = -1;
    }
    return file;
}

}  // namespace

namespace win {

// ---- NewFile ----

BOOL NewFile::Create(const char* lpszPath, CFileException* pError) {
    Abort();  // a file made before is done with, not undone
    m_path.clear();
    const std::string shown = lpszPath ? lpszPath : "";
    if (shown.empty()) return Fail(pError, ERROR_PATH_NOT_FOUND, shown);
    const std::string path = base::LocalPath(lpszPath);
    const ExclusiveFile file = CreateExclusive(path, kPlainCreateMode);
    if (file.fd < 0) return Fail(pError, file.error, shown);
    Attach(file.fd, lpszPath);
    m_path = path;
    m_device = file.made.st_dev;
    m_inode = file.made.st_ino;
    return TRUE;
}

BOOL NewFile::Remove() {
    const DWORD saved = GetLastError();
    Abort();
    const bool removed = RemoveIfStillOurs(m_path, m_device, m_inode);
    m_path.clear();
    SetLastError(saved);
    return removed ? TRUE : FALSE;
}

BOOL NewFile::Open(const char* lpszFileName, UINT /*nOpenFlags*/, CFileException* pError) {
    return Fail(pError, ERROR_NOT_SUPPORTED, lpszFileName ? lpszFileName : "");
}

// ---- ReplacementFile ----

ReplacementFile::~ReplacementFile() { Abandon(); }

BOOL ReplacementFile::Create(const char* lpszTarget, CFileException* pError) {
    Abandon();
    m_target = lpszTarget ? lpszTarget : "";
    if (m_target.empty()) return Fail(pError, ERROR_PATH_NOT_FOUND, m_target);
    m_targetPath = base::LocalPath(lpszTarget);
    struct stat target {};
    const DWORD refusal = LookAtTarget(m_targetPath, &target, &m_bTargetExisted);
    if (refusal != ERROR_SUCCESS) return Fail(pError, refusal, m_target);

    std::string folder;
    std::string name;
    SplitLast(m_targetPath, &folder, &name);
    // "." name "." digits must fit one folder entry; the name gives way.
    if (name.size() + 2 + base::kRandomDigits > kMaxComponent) name.resize(kMaxComponent - 2 - base::kRandomDigits);
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string digits;
        if (!base::RandomDigits(&digits)) return Fail(pError, ERROR_GEN_FAILURE, m_target);
        const std::string path = folder + "." + name + "." + digits;
        const ExclusiveFile file = CreateExclusive(path, kWhileWritten);
        if (file.bNameTaken) continue;
        if (file.fd < 0) return Fail(pError, file.error, m_target);
        Attach(file.fd, lpszTarget);
        m_path = path;
        m_device = file.made.st_dev;
        m_inode = file.made.st_ino;
        m_bFinished = false;
        return TRUE;
    }
    return Fail(pError, ERROR_FILE_EXISTS, m_target);
}

void ReplacementFile::Close() {
    if (!IsOpen()) return;
    const int fd = Descriptor();
    const auto fail = [&](DWORD error) {
        Abort();
        m_dwFailure = error;
        throw FileError(error, m_target);
    };
    if (::fsync(fd) != 0 && errno != EINVAL) fail(errno == EIO ? ERROR_WRITE_FAULT : ErrorFromErrno(errno));
    struct stat target {};
    bool bExists = false;
    const DWORD refusal = LookAtTarget(m_targetPath, &target, &bExists);
    if (refusal != ERROR_SUCCESS) fail(refusal);
    mode_t mode = kPlainCreateMode & ~CurrentUmask();
    if (bExists) {
        mode = target.st_mode & kPermissionBits;
        // The owner and group of the old file where the system lets them be
        // given (as a rule only to the superuser); set-user and set-group
        // bits only stay with the owner and group they were given for.
        if (::fchown(fd, target.st_uid, target.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), target.st_gid);
        struct stat made {};
        if (::fstat(fd, &made) != 0) fail(ErrorFromErrno(errno));
        if (made.st_uid != target.st_uid) mode &= ~S_ISUID;
        if (made.st_gid != target.st_gid) mode &= ~S_ISGID;
    }
    if (::fchmod(fd, mode) != 0) fail(ErrorFromErrno(errno));
    try {
        CFile::Close();
    } catch (const CFileException& error) {
        m_dwFailure = static_cast<DWORD>(error.m_lOsError);
        throw;
    }
    m_bFinished = true;
}

void ReplacementFile::Commit() {
    if (m_path.empty()) throw FileError(ERROR_INVALID_HANDLE, m_target);
    Close();
    if (!m_bFinished) throw FileError(m_dwFailure != ERROR_SUCCESS ? m_dwFailure : ERROR_WRITE_FAULT, m_target);
    // The target may have become something else since the file was made.
    struct stat target {};
    bool bExists = false;
    const DWORD refusal = LookAtTarget(m_targetPath, &target, &bExists);
    if (refusal != ERROR_SUCCESS) throw FileError(refusal, m_target);
    if (::rename(m_path.c_str(), m_targetPath.c_str()) != 0) {
        throw FileError(base::PathError(errno, m_targetPath), m_target);
    }
    m_path.clear();
    std::string folder;
    std::string name;
    SplitLast(m_targetPath, &folder, &name);
    SyncFolder(folder);
}

void ReplacementFile::Abandon() {
    const DWORD saved = GetLastError();
    Abort();
    RemoveIfStillOurs(m_path, m_device, m_inode);
    m_path.clear();
    m_bFinished = false;
    m_dwFailure = ERROR_SUCCESS;
    SetLastError(saved);
}

BOOL ReplacementFile::Open(const char* lpszFileName, UINT /*nOpenFlags*/, CFileException* pError) {
    return Fail(pError, ERROR_NOT_SUPPORTED, lpszFileName ? lpszFileName : "");
}

}  // namespace win
