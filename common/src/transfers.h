// transfers.h - whole files between the server and the local disk on the
// calling thread (FTPDownloadFile, FTPUploadFile), and the length of a
// remote file, which the download's fallback and the copy's progress ask.
#pragma once

#include <cstdint>
#include <optional>

class CFtpConnection;

// The length of the remote file, looked up on this connection; none when the
// lookup failed or found no file of that name.
std::optional<uint64_t> RemoteFileLength(CFtpConnection& connection, const char* pszServerPath);
