// ftp_list_transfer.h - listings fetched from the server: MLSD where the
// server offers it, else LIST; MLST for the facts of one path.
#pragma once

#include "ftp_control.h"
#include "ftp_listing.h"

#include <optional>
#include <string>
#include <vector>

namespace inet {

// The entries of a folder (the current one when path is empty); with LIST,
// whatever the server shows for the path, so a file's own line. Nothing
// (std::nullopt) when the server answers that the path does not exist.
// Throws NetError when the listing fails, 12003 also when it is longer than
// the bounds of ftp_listing.h, 206 (ERROR_FILENAME_EXCED_RANGE) at the first
// name too long for a find record. Call with the connection's lock held.
std::optional<std::vector<ListEntry>> FetchListing(FtpCore& core, const std::string& path);

// The facts of one path by MLST; nothing when it does not exist. Only for
// servers that offer MLSD/MLST. Throws NetError: 12003 also when the reply
// shows the facts of another path, 206 for a name too long for a find record.
std::optional<ListEntry> FetchPathFacts(FtpCore& core, const std::string& path);

// A refusal that means "no such file or folder" rather than a failure.
bool MeansNotFound(const FtpReply& reply);

}  // namespace inet
