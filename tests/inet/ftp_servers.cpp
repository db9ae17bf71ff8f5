// ftp_servers.cpp - starting the test servers, and small file helpers.
#include "ftp_servers.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace ftptest {

namespace {

std::string Fixture(const std::string& name) { return std::string(DOZ_TEST_FIXTURES) + "/" + name; }

}  // namespace

void FtpServer::Start(const std::string& script, std::vector<std::string> arguments) {
    const std::string portFile = m_work / "port";
    std::vector<std::string> argv = {testsupport::kSystemPython, Fixture(script), "--port-file", portFile};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    m_process = std::make_unique<testsupport::ServerProcess>(argv, portFile);
}

std::unique_ptr<FtpServer> FtpServer::Pyftpdlib(const std::string& address, bool anonymous,
                                                const std::string& rootBase) {
    std::unique_ptr<FtpServer> server(new FtpServer(Kind::Pyftpdlib, address, rootBase));
    std::vector<std::string> arguments = {"--root", server->root(), "--user", kUser, "--password", kPassword,
                                          "--address", address};
    if (anonymous) arguments.push_back("--anonymous");
    server->Start("pyftpdlib_server.py", arguments);
    return server;
}

std::unique_ptr<FtpServer> FtpServer::Vsftpd(std::string* why, const std::string& rootBase) {
    if (::geteuid() != 0) {
        if (why) *why = "vsftpd runs only as root (it authenticates through PAM and chroots)";
        return nullptr;
    }
    std::unique_ptr<FtpServer> server(new FtpServer(Kind::Vsftpd, "127.0.0.1", rootBase));
    server->Start("vsftpd_server.py",
                  {"--root", server->root(), "--user", kUser, "--password", kPassword});
    return server;
}

std::unique_ptr<FtpServer> FtpServer::Scripted(const std::string& mode, const std::string& address) {
    std::unique_ptr<FtpServer> server(new FtpServer(Kind::Scripted, address));
    server->Start("ftp_scripted_server.py", {"--mode", mode, "--address", address});
    return server;
}

namespace {

void OwnLike(const std::string& path, const std::string& model) {
    struct stat st {};
    if (::stat(model.c_str(), &st) != 0 || ::chown(path.c_str(), st.st_uid, st.st_gid) != 0) {
        throw std::runtime_error("cannot give " + path + " the owner of " + model);
    }
}

}  // namespace

void FtpServer::MakeFolder(const std::string& name) const {
    if (::mkdir(Local(name).c_str(), 0755) != 0) throw std::runtime_error("cannot make " + Local(name));
    OwnLike(Local(name), root());
}

void FtpServer::MakeFile(const std::string& name, const std::string& content) const {
    WriteTextFile(Local(name), content);
    OwnLike(Local(name), root());
}

// ---- RecordingSession ----

void RecordingSession::OnStatusCallback(DWORD_PTR, DWORD status, void*, DWORD) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_codes.push_back(status);
}

std::vector<DWORD> RecordingSession::Codes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_codes;
}

void RecordingSession::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_codes.clear();
}

// ---- Files ----

void WriteRandomFile(const std::string& path, uint64_t size, uint32_t seed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(seed);
    std::vector<uint64_t> block(8192);
    for (uint64_t left = size; left > 0;) {
        for (auto& word : block) word = random();
        const uint64_t n = std::min<uint64_t>(left, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t FileChecksum(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    uint64_t hash = 1469598103934665603ULL;
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            hash = (hash ^ static_cast<unsigned char>(block[static_cast<size_t>(i)])) * 1099511628211ULL;
        }
    }
    return hash;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void SetTimeouts(CInternetSession& session, DWORD ms) {
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                         INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT,
                         INTERNET_OPTION_DATA_SEND_TIMEOUT}) {
        session.SetOption(option, ms);
    }
}

}  // namespace ftptest
