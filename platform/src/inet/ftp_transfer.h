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

// Whether a transfer may start at an offset on this connection: FEAT lists
// REST STREAM and the server has not refused REST since.
bool OffersRestart(const FtpCore& core);

// RETR of remote from byte offset on (REST offset first when it is not 0),
// written to file at its current position; returns once the server confirmed
// the end. What arrived before a failure stays written. Throws NetError:
// ERROR_NOT_SUPPORTED when the server refused REST (nothing was retrieved),
// local failures with their Windows error number. Lock held by the caller.
void DownloadInto(FtpCore& core, const std::string& remote, CFile& file, uint64_t offset, char type);

// STOR of the local file from byte offset on, with REST offset first when it
// is not 0, so the server writes it from that byte of the remote file.
// *sent counts the bytes handed to the data connection (from offset), also
// when the transfer failed: the server cannot hold more of them than that. Throws like DownloadInto. Lock held by the caller.
void UploadFrom(FtpCore& core, const char* local, const std::string& remote, uint64_t offset, char type,
                uint64_t* sent);

}  // namespace inet
