// local_files.h - local files written without harm to what is on the disk:
// a file under a name that must be new, and a replacement that takes its
// target's place only once it is whole.
//
// Both are opened exclusively and without following symbolic links, so no
// write ever lands in a file the caller did not name: a name that is taken
// in any way (a file, a folder, a link, even a link that points nowhere) is
// never opened. Both are CFile objects for their writing (Write throws
// CFileException as for any CFile); Open is refused (ERROR_NOT_SUPPORTED):
// the file is made with Create only.
//
//   win::ReplacementFile file;
//   if (!file.Create(target, &error)) ...    // nothing made, error says why
//   file.Write(data, n);                     // into the new file beside target
//   file.Commit();                           // whole: it takes target's place
//   // any way out without Commit removes it; target stays as it was
#pragma once

#include <win/afx.h>

#include <sys/types.h>

#include <string>

namespace win {

// A file made under a name nobody had: created with O_CREAT | O_EXCL |
// O_NOFOLLOW, so a name that is taken, a dangling link included, makes
// Create fail with ERROR_FILE_EXISTS and nothing is opened or changed. Its
// permissions are those of a plain create (0666 less the umask).
class NewFile : public CFile {
public:
    NewFile() = default;

    // FALSE, with the cause in pError when given, when the file cannot be
    // made; the exception names lpszPath.
    BOOL Create(const char* lpszPath, CFileException* pError = nullptr);
    // Closes the file (never throws) and deletes it, but only while its name
    // still holds the file this object made: whatever took the name since
    // stays. TRUE when it was deleted. The last error is left as it was.
    BOOL Remove();

    BOOL Open(const char* lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr) override;

private:
    std::string m_path;  // POSIX form; empty when nothing is made
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// A new file that is to take the place of a target path once it is whole.
//
// Create makes it beside the target (the same folder, so that taking the
// target's place is one rename within one file system) under a name nobody
// can foresee: "." and the target's name, "." and sixteen random
// hexadecimal digits (the target's name shortened to fit one folder entry),
// exclusively, without following links, with mode 0600 while it is
// written. Nothing at the target changes until Commit.
//
// Close ends the writing: the data is flushed to the disk and the file gets
// the permission bits the target has then (and, where the system allows,
// its owner and group; set-user and set-group bits only where those match),
// or, with no target, 0666 less the umask, as a plain create would. Commit
// closes when that was not done and renames the file over the target in one
// step; afterwards the target's name holds the whole new file and never a
// part of it. Other hard links of an old target keep the old content.
//
// Abandon, and the destructor of a file that was not committed, deletes the
// new file (only while its name still holds it) and leaves the target as it
// was.
//
// The target must be a regular file or not there: a symbolic link (whether
// or not it points anywhere), a folder, a device, a pipe or a socket is
// refused with ERROR_ACCESS_DENIED, by Create and again by Close and Commit.
// Writing through a link would change a file the caller did not name, and
// renaming over it would quietly cut the user's link to the file it points
// at; a device or pipe replaced by a plain file would break what uses it.
// A folder in which the caller may not create files refuses the
// replacement even when the target itself is writable.
class ReplacementFile : public CFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile() override;

    // FALSE, with the cause in pError when given, when the new file cannot
    // be made (a missing folder: ERROR_PATH_NOT_FOUND, as for a plain
    // create); the exception names lpszTarget. Any file made before by this
    // object is abandoned first.
    BOOL Create(const char* lpszTarget, CFileException* pError = nullptr);
    // Whether a regular file was at the target when Create ran.
    bool TargetExisted() const { return m_bTargetExisted; }
    // Whether a new file is made and neither committed nor abandoned.
    bool IsPending() const { return !m_path.empty(); }
    // The new file's path (POSIX form); empty when none is pending.
    const std::string& Path() const { return m_path; }

    // Flushes and closes; see above. Throws CFileException (naming the
    // target); the new file then stays pending until Abandon.
    void Close() override;
    // Closes when still open, then takes the target's place. Throws
    // CFileException naming the target (and leaves the new file pending)
    // when a step fails or the target is no longer one it may replace.
    void Commit();
    // Closes (never throws) and deletes the new file; the target is not
    // touched. The last error is left as it was.
    void Abandon();

    BOOL Open(const char* lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr) override;

private:
    std::string m_target;      // as given, for the exceptions' names
    std::string m_targetPath;  // POSIX form
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_bTargetExisted = false;
    bool m_bFinished = false;            // flushed and closed by Close
    DWORD m_dwFailure = ERROR_SUCCESS;  // why the last Close failed
};

}  // namespace win
