// queries.h - the worker routines of the file queries, started by the runner.
#pragma once

#include <doz_ariv32.h>

#include <cstdint>

class CFtpFileFind;

// FTPFileExists's worker: the answer goes into bResult; a missing file is an
// answer, a failed attempt is repeated at once while retries last.
DWORD FTPFileExistsThr(void* pParam);
// FTPFileSize's worker: the low 32 bits of the length go into dwValue; a
// missing file fails the attempt, which is repeated 10 ms later while
// retries last.
DWORD FTPFileSizeThr(void* pParam);

// What the server says of one path.
struct RemoteEntry {
    bool bExists = false;  // an entry of that name is there
    bool bFolder = false;  // and it is a folder
    uint64_t qwLength = 0;
};

// Asks the server, on the find's connection, about the entry pszServerPath
// (server form) names, exactly as given: MLST of the path where the server
// offers it, else SIZE, else (and after their "no") the parent's listing
// with its dot-names, where only the exact name counts. Costs one command
// for a file on a server with MLST or SIZE. Throws CInternetException when
// the server could not be asked; a path that is not there is an answer
// (bExists false).
RemoteEntry LookUpRemoteEntry(CFtpFileFind& find, const char* pszServerPath);

// What the server says of a path asked about as a folder.
enum class FolderAnswer {
    Folder,      // a folder of exactly that name is there
    Absent,      // no folder of that name (nothing there, or the server would not say)
    NotAFolder,  // something else of that name is there: nothing makes it a folder
    Unknown,     // the server takes neither MLST nor CWD: only a listing can tell
};

// Asks about a folder of exactly the name pszServerPath (server form), on
// the find's connection: the root always is one; else MLST of the path where
// the server offers it, else CWD there and back (the connection stays in its
// folder). Costs one command by MLST, two by CWD (and one PWD the first
// time on a connection). A refused CWD is Absent: it cannot tell a missing
// folder from a file or from one the user may not enter. Throws
// CInternetException when the server could not be asked. bKeepFolder
// false lets CWD leave the connection in the folder (no PWD, no way back),
// for a connection that names everything by its absolute path.
FolderAnswer LookUpRemoteFolder(CFtpFileFind& find, const char* pszServerPath, bool bKeepFolder = true);
