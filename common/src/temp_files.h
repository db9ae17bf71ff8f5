// temp_files.h - the session's temporary folder and the temporary files in it.
//
// The folder is "FTP" in the user's temporary folder (GetTempPathA); it is
// made when missing and stays. It is the user's own (mode 0700): one that is
// a link, not a folder, or another user's is refused. A temporary file is
// new, created exclusively under a name no one can foresee (the name of the
// file it stands in for, "." and sixteen random hexadecimal digits), and is
// deleted by its owner on every way out.
//
//   // The folder's path (no trailing separator), made when missing. False,
//   // with the last error, when it cannot be had.
//   bool SessionTempFolder(std::string* pFolder);
//
//   // A new empty temporary file for the file pszFor names (a local or a
//   // server path; its last part shows in the name; null or "" allowed).
//   TempFile temp(pszFor);
//   temp.IsCreated()   // false: nothing was made; the last error says why
//   temp.Path()        // its full local path (at most 255 characters), "" when not made
//   temp.Remove()      // makes it writable (attribute 32) and deletes it now;
//                      // true when it is gone. The destructor does the same,
//   temp.Keep()        // unless the file was kept: it holds what exists
//                      // nowhere else, and only Remove() deletes it then.
//
// The file exists, empty, once made: write it with CFile mode
// modeCreate | modeWrite (or modeWrite alone), not with a call that insists
// on creating it (CFtpConnection::GetFile with fail-if-exists TRUE).
#pragma once

#include <string>

// Local paths here fit a 256-byte buffer, as everywhere in the session.
constexpr size_t kLocalPathSize = 256;

// The folder "FTP" under the user's temporary folder; see above.
bool SessionTempFolder(std::string* pFolder);

class TempFile {
public:
    explicit TempFile(const char* pszFor);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool IsCreated() const { return !m_path.empty(); }
    const char* Path() const { return m_path.c_str(); }
    // Deletes the file (writable first); true when it is gone or was never made.
    bool Remove();
    // The destructor leaves the file where it is.
    void Keep() { m_bKept = true; }

private:
    std::string m_path;
    bool m_bKept = false;
};
