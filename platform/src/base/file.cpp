// file.cpp - CFile over a POSIX descriptor; failures throw CFileException
// with the cause and the Windows error number.
#include "local_path.h"

#include <win/afx.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

// The two low bits hold the access mode. Both bits set is not a mode, and Open refuses it.
constexpr UINT kAccessMask = 0x3;
// Any bit outside this set makes Open fail with ERROR_INVALID_PARAMETER. Share, no-inherit and
// type bits are accepted, but PosixOpenFlags does not act on them.
constexpr UINT kKnownFlags = kAccessMask | CFile::shareDenyNone | CFile::shareDenyRead | CFile::modeNoInherit |
                             CFile::modeCreate | CFile::modeNoTruncate | CFile::typeText | CFile::typeBinary;

// The errno is mapped once and the cause is derived from that Windows number, so the cause and
// m_lOsError always agree.
CFileException ErrnoException(int err, const std::string& fileName) {
    const DWORD error = ErrorFromErrno(err);
    return CFileException(CFileException::OsErrorToException(static_cast<LONG>(error)), static_cast<LONG>(error),
                          fileName);
}

// O_CLOEXEC is always set, so the descriptor is not inherited across exec whether or not
// modeNoInherit was given. Anything other than read-only or write-only opens read-write.
int PosixOpenFlags(UINT nOpenFlags) {
    int flags = O_CLOEXEC;
    switch (nOpenFlags & kAccessMask) {
        case CFile::modeRead:
            flags |= O_RDONLY;
            break;
        case CFile::modeWrite:
            flags |= O_WRONLY;
            break;
        default:
            flags |= O_RDWR;
            break;
    }
    if (nOpenFlags & CFile::modeCreate) {
        flags |= O_CREAT;
        // modeCreate truncates unless modeNoTruncate is given; modeNoTruncate without modeCreate
        // changes nothing.
        if (!(nOpenFlags & CFile::modeNoTruncate)) flags |= O_TRUNC;
    }
    return flags;
}

}  // namespace

// Several Windows numbers collapse to one cause; for example, ERROR_FILE_EXISTS and
// ERROR_ALREADY_EXISTS both become accessDenied. Any number not listed gives genericException.
int CFileException::OsErrorToException(LONG lOsError) {
    switch (static_cast<DWORD>(lOsError)) {
        case ERROR_SUCCESS:
            return CFileException::none;
        case ERROR_FILE_NOT_FOUND:
            return CFileException::fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
            return CFileException::badPath;
        case ERROR_TOO_MANY_OPEN_FILES:
            return CFileException::tooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return CFileException::accessDenied;
        case ERROR_INVALID_HANDLE:
            return CFileException::invalidFile;
        case ERROR_CURRENT_DIRECTORY:
            return CFileException::removeCurrentDir;
        case ERROR_SEEK:
        case ERROR_NEGATIVE_SEEK:
            return CFileException::badSeek;
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
            return CFileException::hardIO;
        case ERROR_SHARING_VIOLATION:
            return CFileException::sharingViolation;
        case ERROR_LOCK_VIOLATION:
            return CFileException::lockViolation;
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL:
        case ERROR_FILE_TOO_LARGE:
            return CFileException::diskFull;
        case ERROR_HANDLE_EOF:
            return CFileException::endOfFile;
        default:
            return CFileException::genericException;
    }
}

CFile::CFile() = default;

// The exception starts as none and is filled in by Open, then thrown if the open fails.
CFile::CFile(const char* lpszFileName, UINT nOpenFlags) {
    CFileException error(CFileException::none, 0);
    if (!Open(lpszFileName, nOpenFlags, &error)) throw error;
}

// Abort rather than Close, so destruction never throws and close errors are dropped.
CFile::~CFile() { Abort(); }

BOOL CFile::Open(const char* lpszFileName, UINT nOpenFlags, CFileException* pError) {
    auto fail = [&](CFileException::Cause cause, DWORD error) {
        if (pError) *pError = CFileException(cause, static_cast<LONG>(error), lpszFileName ? lpszFileName : "");
        SetLastError(error);
        return FALSE;
    };
    // Any descriptor already held is closed first, even if the new open then fails.
    Abort();
    if (!lpszFileName || !*lpszFileName) return fail(CFileException::badPath, ERROR_PATH_NOT_FOUND);
    if ((nOpenFlags & kAccessMask) == kAccessMask || (nOpenFlags & ~kKnownFlags))
        return fail(CFileException::genericException, ERROR_INVALID_PARAMETER);

    const std::string path = base::LocalPath(lpszFileName);
    // Mode 0666 applies only when a file is created, and the process umask is taken off it.
    const int fd = ::open(path.c_str(), PosixOpenFlags(nOpenFlags), 0666);
    if (fd < 0) {
        const DWORD error = base::PathError(errno, path);
        return fail(static_cast<CFileException::Cause>(CFileException::OsErrorToException(static_cast<LONG>(error))),
                    error);
    }
    struct stat st {};
    // Opening a folder read-only succeeds on POSIX, so folders can only be caught after the open.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {  // a folder is not a file to read or write
        ::close(fd);
        return fail(CFileException::accessDenied, ERROR_ACCESS_DENIED);
    }
    // The caller's name is kept, not the converted local path, so exceptions show the name the
    // caller used.
    m_fd = fd;
    m_strFileName = lpszFileName;
    return TRUE;
}

// Loops until nCount bytes are read or end of file, retrying on EINTR. A result smaller than
// nCount therefore means end of file was reached. EIO becomes hardIO with ERROR_READ_FAULT.
UINT CFile::Read(void* lpBuf, UINT nCount) {
    if (m_fd < 0) throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    auto* out = static_cast<char*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        const ssize_t n = ::read(m_fd, out + done, nCount - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw errno == EIO ? CFileException(CFileException::hardIO, ERROR_READ_FAULT, m_strFileName)
                               : ErrnoException(errno, m_strFileName);
        if (n == 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

// Short writes are resumed until every byte is written; the only way out early is a throw.
void CFile::Write(const void* lpBuf, UINT nCount) {
    if (m_fd < 0) throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    const auto* in = static_cast<const char*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        const ssize_t n = ::write(m_fd, in + done, nCount - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw errno == EIO ? CFileException(CFileException::hardIO, ERROR_WRITE_FAULT, m_strFileName)
                               : ErrnoException(errno, m_strFileName);
        done += static_cast<UINT>(n);
    }
}

uint64_t CFile::Seek(int64_t lOff, UINT nFrom) {
    if (m_fd < 0) throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // nFrom indexes kWhence directly, so it is checked against end before the lookup.
    if (nFrom > static_cast<UINT>(end))
        throw CFileException(CFileException::badSeek, ERROR_INVALID_PARAMETER, m_strFileName);
    const off_t position = ::lseek(m_fd, static_cast<off_t>(lOff), kWhence[nFrom]);
    if (position < 0) {
        // With whence already checked, EINVAL from lseek means the resulting position would be
        // negative.
        const DWORD error = errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno);
        throw CFileException(CFileException::badSeek, static_cast<LONG>(error), m_strFileName);
    }
    return static_cast<uint64_t>(position);
}

uint64_t CFile::SeekToEnd() { return Seek(0, end); }

// A closed file and a failed fstat both throw invalidFile.
uint64_t CFile::GetLength() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    return static_cast<uint64_t>(st.st_size);
}

void CFile::SetLength(uint64_t qwNewLen) {
    if (m_fd < 0) throw CFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    // ftruncate both shrinks and extends the file (the new bytes read as zero), and the file
    // position is left where it was.
    if (::ftruncate(m_fd, static_cast<off_t>(qwNewLen)) != 0) throw ErrnoException(errno, m_strFileName);
}

void CFile::Close() {
    if (m_fd < 0) return;
    const int fd = m_fd;
    // m_fd is cleared before close, so after a throw the object is already closed and a later
    // Close or Abort will not close the number again.
    m_fd = -1;
    // The descriptor is gone either way; a failed close means data may be lost.
    if (::close(fd) != 0 && errno != EINTR)
        throw errno == EIO ? CFileException(CFileException::hardIO, ERROR_WRITE_FAULT, m_strFileName)
                           : ErrnoException(errno, m_strFileName);
}

// Takes ownership of fd without checking it, after closing any descriptor already held.
void CFile::Attach(int fd, const char* lpszFileName) {
    Abort();
    m_fd = fd;
    m_strFileName = lpszFileName ? lpszFileName : "";
}

// Closes without reporting errors and can be called repeatedly; a closed object is left as it is.
void CFile::Abort() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}
