// ftp_list_transfer.h - listings fetched from the server: MLSD where the
// server offers it, else LIST; MLST for the facts of one path, SIZE for the
// length of one file.
#pragma once

#include "ftp_control.h"
#include "ftp_listing.h"

#include <optional>
#include <string>
#include <vector>

namespace inet {

// The entries of a folder (the current one when path is empty); with LIST,
// whatever the server shows for the path, so a file's own line. NotFound
// when the server answers that the path does not exist.
// Throws NetError when the listing fails, 12003 also when it is longer than
// the bounds of ftp_listing.h, 206 (ERROR_FILENAME_EXCED_RANGE) at the first
// name too long for a find record. Call with the connection's lock held.
//
// withDotNames: the names starting with "." too. MLSD shows them anyway; a
// plain LIST leaves them out on some servers (vsftpd), so LIST goes out as
// "LIST -a". A server that refuses the option, or takes it for a name and
// finds nothing where the plain LIST finds the folder, is asked plainly from
// then on (the connection remembers it).
//
// Each entry goes to sink as its line arrives, none is kept here. A sink
// that answers false ends the listing: the transfer is abandoned (the data
// connection dropped, the server's final reply taken) and the answer is
// Stopped.
enum class ListingEnd { Listed, NotFound, Stopped };
ListingEnd FetchListing(FtpCore& core, const std::string& path, bool withDotNames, const ListingSink& sink);

// The facts of one path by MLST; nothing when it does not exist. Only for
// servers that offer MLSD/MLST. Throws NetError: ERROR_NOT_SUPPORTED when the
// server does not know MLST after all (500, 502, 504: remembered, so the
// connection does not ask again), 12003 for another refusal and as
// ParseMlstReply says.
std::optional<ListEntry> FetchPathFacts(FtpCore& core, const std::string& path);

// The entry of MLST's reply text (all its lines) for path. Throws NetError:
// 12003 when the reply holds no facts or shows those of another path (the
// name may differ in letter case only: servers whose names do not tell case
// apart show the name as stored), 206 for a name too long for a find record.
ListEntry ParseMlstReply(const std::string& text, const std::string& path);

// Whether the connection may ask MLST: offered by FEAT, not refused since.
bool OffersPathFacts(const FtpCore& core);

// The length of the file at path by SIZE, asked in binary type (so it is the
// count a download moves); nothing when the server refuses it for the path
// (no such file; most servers also refuse a folder and a file they will not
// serve). Throws NetError: ERROR_NOT_SUPPORTED when the server does not know
// SIZE (500, 502, 504: remembered), 12003 for another refusal or a reply that
// holds no length.
std::optional<uint64_t> FetchFileSize(FtpCore& core, const std::string& path);

// The length in a SIZE reply's text ("213 5368709243"), or nothing when it
// holds no plain decimal number that fits 64 bits.
std::optional<uint64_t> ParseSizeReply(std::string_view text);

// Whether the server lets the connection into the folder at path (CWD),
// the connection left in the folder it stood in: CWD there and, when the
// server took it, CWD back to the folder the connection knows it stands in
// (named by PWD first when none has named it since the log-in or the last
// change of folder), so names relative to it mean what they meant. False
// when the server refuses (450, 550, 501: no such folder, a file, or a
// folder it will not let the user into: the refusal does not tell which).
// Throws NetError: ERROR_NOT_SUPPORTED when the server does not take CWD
// (500, 502, 504); 12003 for another refusal; and 12003 with the connection
// given up when the way back is refused, since then its relative names
// would no longer mean what they meant. Call with the connection's lock held.
// comeBack false: the connection is left in the folder (no PWD, no way
// back), for a caller that names everything by its absolute path from then on.
bool VisitFolder(FtpCore& core, const std::string& path, bool comeBack = true);

// A refusal that means "no such file or folder" rather than a failure.
bool MeansNotFound(const FtpReply& reply);

// The modification time of the file at path by MDTM, as the server gives it
// ("20260131235959", at times with a fraction: ".123"); nothing when the
// server refuses it for the path. Throws NetError: ERROR_NOT_SUPPORTED when
// FEAT does not list MDTM or the server does not know it (500, 502, 504:
// remembered), 12003 for another refusal or a reply that holds no time.
std::optional<std::string> FetchModificationTime(FtpCore& core, const std::string& path);

// The time in an MDTM reply's text: "213 " and fourteen digits
// (YYYYMMDDHHMMSS), at most a "." and up to kMaxMdtmFraction digits after
// them, at most trailing blanks; nothing for any other text.
std::optional<std::string> ParseMdtmReply(std::string_view text);
// Fraction digits an MDTM time may carry (RFC 3659 allows any number; no
// server gives more than nanoseconds).
constexpr size_t kMaxMdtmFraction = 9;

}  // namespace inet
