// ftp_file.h - the byte stream of a remote file that CFtpConnection::OpenFile
// hands out: one RETR, STOR or APPE that holds the connection until it ends.
#pragma once

#include "ftp_data.h"

#include <memory>
#include <optional>

namespace inet {

class FtpFile : public CInternetFile {
public:
    // Starts the transfer: RETR, STOR, or with append APPE; throws NetError
    // (the connection stays usable when the server merely refused the file).
    // An append to a server that does not take APPE throws ERROR_NOT_SUPPORTED
    // (see CFtpConnection::OpenFileToAppend).
    // restartAt: a download starts at that byte of the file (REST first).
    FtpFile(std::shared_ptr<FtpCore> core, Direction direction, const std::string& name, char type,
            bool append = false, uint64_t restartAt = 0);
    // Closes, swallowing what Close() would throw.
    ~FtpFile() override;

    // Fills the buffer unless the file ends first; the end (0) comes only
    // after the server confirmed the transfer. Throws CInternetException;
    // a failure after some bytes arrived hands those out first and is
    // thrown by the next call.
    UINT Read(void* lpBuf, UINT nCount) override;
    // Throws CInternetException.
    void Write(const void* lpBuf, UINT nCount) override;
    // A download read to its end, or an upload: waits for the server's
    // confirmation and throws CInternetException without it. A download
    // left before its end is abandoned without error.
    void Close() override;

private:
    void Release();
    [[noreturn]] void Fail(const NetError& error);

    std::shared_ptr<FtpCore> m_core;  // declared first: the transfer refers to it
    Direction m_direction;
    DataTransfer m_transfer;
    bool m_released = false;
    std::optional<NetError> m_failure;  // repeated to every later call
};

}  // namespace inet
