// ftp_servers.h - the FTP servers the tests run: pyftpdlib, vsftpd (root
// only) and the scripted misbehaving server, each with a temporary root.
#pragma once

#include "server_process.h"

#include <win/afxinet.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ftptest {

constexpr const char* kUser = "tester";
constexpr const char* kPassword = "s3cret pass";

class FtpServer {
public:
    enum class Kind { Pyftpdlib, Vsftpd, Scripted };

    // pyftpdlib on address, optionally also letting anonymous users read.
    // The root is made under rootBase when given, else in the temporary folder.
    static std::unique_ptr<FtpServer> Pyftpdlib(const std::string& address = "127.0.0.1", bool anonymous = false,
                                                const std::string& rootBase = {});
    // vsftpd, or null (with the reason in *why) when not running as root.
    static std::unique_ptr<FtpServer> Vsftpd(std::string* why, const std::string& rootBase = {});
    // The scripted server in one of its modes (see ftp_scripted_server.py).
    static std::unique_ptr<FtpServer> Scripted(const std::string& mode, const std::string& address = "127.0.0.1");

    Kind kind() const { return m_kind; }
    const std::string& address() const { return m_address; }
    uint16_t port() const { return m_process->port(); }
    // The folder the server serves; files put here appear at its root.
    const std::string& root() const { return m_root.path(); }
    std::string Local(const std::string& name) const { return m_root / name; }
    // Makes a folder or file under the root, owned like the root so that the
    // server may change it.
    void MakeFolder(const std::string& name) const;
    void MakeFile(const std::string& name, const std::string& content) const;

private:
    FtpServer(Kind kind, std::string address, const std::string& rootBase = {})
        : m_kind(kind), m_address(std::move(address)), m_root("doz-ftp-root", rootBase) {}
    void Start(const std::string& script, std::vector<std::string> arguments);

    Kind m_kind;
    std::string m_address;
    testsupport::TempDir m_root;
    testsupport::TempDir m_work{"doz-ftp-run"};
    std::unique_ptr<testsupport::ServerProcess> m_process;
};

// A session that records the status codes it is told about.
class RecordingSession : public CInternetSession {
public:
    RecordingSession() { EnableStatusCallback(TRUE); }
    void OnStatusCallback(DWORD_PTR context, DWORD status, void* info, DWORD length) override;
    std::vector<DWORD> Codes() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<DWORD> m_codes;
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
