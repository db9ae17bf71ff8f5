// ftp_servers.h - what the FTP client tests share: the test servers (from
// the support folder), a session that records its status codes, and files on
// the local disk.
#pragma once

#include "ftp_test_server.h"

#include <win/afxinet.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ftptest {

using testsupport::FtpServer;
using testsupport::kPassword;
using testsupport::kUser;

// A session that records the status codes it is told about, and the texts
// of INTERNET_STATUS_CONNECTION_SECURITY.
class RecordingSession : public CInternetSession {
public:
    RecordingSession() { EnableStatusCallback(TRUE); }
    void OnStatusCallback(DWORD_PTR context, DWORD status, void* info, DWORD length) override;
    std::vector<DWORD> Codes() const;
    std::vector<std::string> SecurityTexts() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<DWORD> m_codes;
    std::vector<std::string> m_security;
};

// Files on the local disk.
void WriteRandomFile(const std::string& path, uint64_t size, uint32_t seed);
void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
// 64-bit FNV-1a over the file, streamed.
uint64_t FileChecksum(const std::string& path);
bool FileExists(const std::string& path);

// Sets all time-outs of the session (milliseconds).
void SetTimeouts(CInternetSession& session, DWORD ms);

}  // namespace ftptest
