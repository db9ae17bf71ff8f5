// errno_map.cpp - POSIX errno values in the Windows numbering the layer reports.
//
// The one mapping of the layer: every local file call reports its errno
// through it (PathError in local_path.h adds the one distinction errno does
// not make, a missing file (2) from a missing folder on its path (3)). The
// only calls that put another number in its place are those whose Windows
// counterpart has its own: a folder made over a taken name (183), a read or
// write the device failed (30, 29), a thread that could not be started (8),
// and a private folder whose name is a link, refused (5).
#include <win/winbase.h>

#include <cerrno>

DWORD ErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:  // the system refuses to open or delete a folder as a file this way
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EPIPE:
            return ERROR_BROKEN_PIPE;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EFBIG:
            return ERROR_FILE_TOO_LARGE;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EBUSY:
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case ESPIPE:
            return ERROR_SEEK;
        case ECANCELED:
            return ERROR_OPERATION_ABORTED;
        case ENOSYS:
        case EOPNOTSUPP:
            return ERROR_NOT_SUPPORTED;
        case EIO:
        default:
            return ERROR_GEN_FAILURE;
    }
}
