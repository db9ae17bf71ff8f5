// ftp_servers.cpp - the recording session and small file helpers.
#include "ftp_servers.h"

#include <sys/stat.h>
#include <fstream>
#include <random>
#include <stdexcept>

namespace ftptest {

// ---- RecordingSession ----

void RecordingSession::OnStatusCallback(DWORD_PTR, DWORD status, void* info, DWORD) {
    // The mutex serializes recording with Codes, SecurityTexts and Clear, which return copies
    // taken under the same lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_codes.push_back(status);
    // info is read as a text only for the connection-security status, and only when it is not
    // null.
    if (status == INTERNET_STATUS_CONNECTION_SECURITY && info != nullptr) {
        m_security.emplace_back(static_cast<const char*>(info));
    }
}

std::vector<std::string> RecordingSession::SecurityTexts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_security;
}

std::vector<DWORD> RecordingSession::Codes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_codes;
}

void RecordingSession::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_codes.clear();
    m_security.clear();
}

// ---- Files ----

void WriteRandomFile(const std::string& path, uint64_t size, uint32_t seed) {
    // The fixed seed gives the same bytes for the same size every time.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(seed);
    std::vector<uint64_t> block(8192);
    for (uint64_t left = size; left > 0;) {
        for (auto& word : block) word = random();
        // Each block holds 8192 words, 65536 bytes; the last write is cut short, so a size of
        // 100000 gives 65536 then 34464 bytes.
        const uint64_t n = std::min<uint64_t>(left, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
    // Only the stream's final state is checked, so a failure in any write shows up here.
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string rather than an error.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t FileChecksum(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // Each byte is folded in with XOR and then a multiply that wraps at 64 bits, so the result
    // depends on byte order; files with the same bytes give the same value.
    uint64_t hash = 1469598103934665603ULL;
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // gcount also covers the partial block read at the end of the file.
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            hash = (hash ^ static_cast<unsigned char>(block[static_cast<size_t>(i)])) * 1099511628211ULL;
        }
    }
    return hash;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // True for any path stat can reach, folders included.
    return ::stat(path.c_str(), &st) == 0;
}

void SetTimeouts(CInternetSession& session, DWORD ms) {
    // All five timeouts get the same number of milliseconds.
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT}) {
        session.SetOption(option, ms);
    }
}

}  // namespace ftptest
