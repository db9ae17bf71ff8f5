// transfers.h - whole files between the server and the local disk on the
// calling thread (FTPDownloadFile, FTPUploadFile), and the length of a
// remote file, which the download's fallback and the copy's progress ask.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CFtpConnection;

// The length of the remote file, looked up on this connection; none when the
// lookup failed or found no file of that name.
std::optional<uint64_t> RemoteFileLength(CFtpConnection& connection, const char* pszServerPath);

// What a remote file was when a transfer of it began: its length, and its
// modification time where the server tells it (MDTM). A part of it may be
// continued only while both are as they were.
struct RemoteStamp {
    std::optional<uint64_t> qwLength;
    std::string strModified;
    bool operator==(const RemoteStamp&) const = default;
};

// The remote file's stamp, looked up on this connection (the length as
// RemoteFileLength, then MDTM where the server offers it).
RemoteStamp StampRemoteFile(CFtpConnection& connection, const char* pszServerPath);
