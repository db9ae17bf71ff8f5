// queries.h - the worker routines of the file queries, started by the runner.
#pragma once

#include <doz_ariv32.h>

#include <cstdint>
#include <optional>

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

// Whether a folder of exactly the name pszServerPath (server form) is there,
// on the find's connection: the root always is; else MLST of the path where
// the server offers it, else CWD there and back (the connection stays in its
// folder). Costs one command by MLST, two by CWD (and one PWD the first time
// on a connection). A refused CWD is a "no": it cannot tell a missing folder
// from one the user may not enter. Nothing when the server takes neither
// MLST nor CWD: only a listing can tell then. Throws CInternetException
// when the server could not be asked.
std::optional<bool> LookUpRemoteFolder(CFtpFileFind& find, const char* pszServerPath);
