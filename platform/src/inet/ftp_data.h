// ftp_data.h - one data connection: negotiated passive (EPSV, else PASV) or
// active (EPRT, else PORT), opened for one transfer command, and ended only
// by a clean close together with the server's 226/250.
#pragma once

#include "ftp_control.h"

#include <optional>

namespace inet {

enum class Direction { Download, Upload };

class DataTransfer {
public:
    DataTransfer(FtpCore& core, Direction direction) : m_core(core), m_direction(direction) {}
    // Abandons a transfer that was not finished.
    ~DataTransfer() { Abort(); }
    DataTransfer(const DataTransfer&) = delete;
    DataTransfer& operator=(const DataTransfer&) = delete;

    // Opens the data connection for "verb argument". Answers false, with the
    // server's reply in *refusal when given, when the server refused the
    // command. Throws NetError.
    bool Start(std::string_view verb, std::string_view argument, FtpReply* refusal = nullptr);
    // Makes the next Start send "REST offset" right before its command, so
    // that the transfer begins at that byte of the file (0: from the start,
    // no REST). A server that does not answer 350 makes Start throw NetError
    // ERROR_NOT_SUPPORTED, and the connection asks it no more (restRefused).
    void RestartAt(uint64_t offset) { m_restartAt = offset; }
    // Up to n bytes; 0 once the server closed the data connection. Throws.
    size_t Read(void* buffer, size_t n);
    // Throws NetError.
    void Write(const void* buffer, size_t n);
    // Ends the transfer: the data connection closed cleanly (a download must
    // have read to its end) and the server confirmed with 226 or 250.
    // Throws NetError (12030 for 426, 12003 for other replies).
    void Finish();
    // Drops the data connection and takes the server's final reply; a server
    // that does not give it soon loses the control connection. Never throws.
    void Abort() noexcept;

    bool AtEnd() const { return m_eof; }
    bool Done() const { return m_done; }

private:
    uint16_t PassivePort();
    Socket ConnectPassive();
    Socket ListenActive();
    // The server's data connection, watching the control connection while
    // waiting for it. A final reply that came meanwhile is left in final:
    // with nothing (a refusal, or a confirmation with no connection after it),
    // or with the connection when the server confirmed before it was taken.
    std::optional<Socket> AcceptFromPeer(Socket& listener, FtpReply& final);
    bool TakeEarlyFinal(const FtpReply& reply, FtpReply* refusal);
    void CountPreliminary();
    // Counts a read or write that began at began and moved n bytes; throws
    // 12002 when a span of waiting as long as the data time-out moved fewer
    // than kSlowestDataBytes.
    void KeepPace(SteadyClock::time_point began, size_t n);
    FtpReply ReceiveFinal();
    void SendRestart();
    // Active mode: ABOR once the transfer has ended (ftp_data.cpp says why).
    void ReleaseActiveConnector() noexcept;

    FtpCore& m_core;
    Direction m_direction;
    bool m_started = false;
    bool m_eof = false;
    bool m_done = false;
    uint64_t m_restartAt = 0;
    int m_preliminaries = 0;          // 1xx replies of the command so far
    std::optional<FtpReply> m_final;  // a final reply that came before the data
    DataPace m_pace;
};

// Port parsers, exposed for tests. Each answers 0 for a malformed reply.
uint16_t ParseEpsvPort(const std::string& reply);
uint16_t ParsePasvPort(const std::string& reply);
// "|1|127.0.0.1|5000|" and "127,0,0,1,19,136".
std::string FormatEprt(const Endpoint& endpoint);
std::string FormatPort(const Endpoint& endpoint);

}  // namespace inet
