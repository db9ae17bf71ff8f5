// ftp_transfer.h - whole files between the local disk and the server,
// streamed through a fixed buffer whatever their size.
#pragma once

#include "ftp_control.h"

#include <string>

namespace inet {

// The chunk that moves between socket and disk.
constexpr size_t kTransferBuffer = 256 * 1024;

// RETR into a new local file (fail-if-exists: ERROR_FILE_EXISTS when it is
// there). A failed download leaves no local file behind. Throws NetError
// (local failures carry their Windows error number). Lock held by the caller.
void DownloadToFile(FtpCore& core, const std::string& remote, const char* local, bool failIfExists, DWORD attributes,
                    char type);

// STOR of a local file. Throws NetError. Lock held by the caller.
void UploadFromFile(FtpCore& core, const char* local, const std::string& remote, char type);

}  // namespace inet
