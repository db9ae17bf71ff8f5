// ftp_transfer.h - whole files between the local disk and the server,
// streamed through a fixed buffer whatever their size.
#pragma once

#include "ftp_control.h"

#include <string>

namespace inet {

// The chunk that moves between socket and disk.
constexpr size_t kTransferBuffer = 256 * 1024;

// RETR into a local file. With failIfExists the name must be new: any entry
// of that name, a symbolic link that points nowhere included, fails it with
// ERROR_FILE_EXISTS before anything is sent, and a failed download deletes
// only the file it made. Without, the file is written beside the local name
// and takes its place only when whole (see win::ReplacementFile): a failed
// download leaves what was there as it was. Throws NetError (local failures
// carry their Windows error number). Lock held by the caller.
void DownloadToFile(FtpCore& core, const std::string& remote, const char* local, bool failIfExists, DWORD attributes,
                    char type);

// STOR of a local file. Throws NetError. Lock held by the caller.
void UploadFromFile(FtpCore& core, const char* local, const std::string& remote, char type);

}  // namespace inet
