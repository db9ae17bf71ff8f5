// server_protection.cpp - the session's memory of its servers' encryption.
#include "server_protection.h"

#include <algorithm>
#include <cctype>

namespace {

// Copies the text, with null taken as empty, and lowers each byte through unsigned char so that
// tolower gets a valid value and names match whatever their case.
std::string Lower(const char* pszText) {
    std::string text = pszText != nullptr ? pszText : "";
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The port a connection uses for a stored port: its low 16 bits, the
// platform's default for 0.
DWORD PortUsed(DWORD nPort) {
    // For example, a stored port of 0x10000 has low bits 0, which is INTERNET_INVALID_PORT_NUMBER,
    // so the FTP default port is used.
    const DWORD nLow = nPort & 0xFFFFu;
    return nLow == INTERNET_INVALID_PORT_NUMBER ? INTERNET_DEFAULT_FTP_PORT : nLow;
}

}  // namespace

DWORD ServerProtection::MinimumFor(const char* pszServer, DWORD nPort) const {
    const std::string name = Lower(pszServer);
    const DWORD nUsed = PortUsed(nPort);
    const std::lock_guard lock(m_lock);
    for (const Server& server : m_servers) {
        if (server.name == name && server.nPort == nUsed) return server.dwLevel;
    }
    // An unknown server, or one never noted above the clear, demands no protection.
    return FTP_PROTECTION_NONE;
}

void ServerProtection::NoteOpened(const char* pszServer, DWORD nPort, const CFtpConnection& connection, bool own) {
    const DWORD dwLevel = connection.GetProtection();
    const std::string text = connection.GetSecurity();
    Server entry{Lower(pszServer), PortUsed(nPort), dwLevel};
    const std::lock_guard lock(m_lock);
    auto known = std::find_if(m_servers.begin(), m_servers.end(), [&](const Server& server) {
        return server.name == entry.name && server.nPort == entry.nPort;
    });
    if (known != m_servers.end()) {
        // A server's level never falls: a weaker later connection keeps the stronger stored level.
        entry.dwLevel = std::max(entry.dwLevel, known->dwLevel);
        m_servers.erase(known);
    }
    // A server reached in the clear is not worth a place: it demands nothing.
    if (entry.dwLevel != FTP_PROTECTION_NONE) {
        // Each note moves its entry to the back, so the front is the server noted longest ago and
        // is the one dropped at kMaxServers.
        if (m_servers.size() >= kMaxServers) m_servers.erase(m_servers.begin());
        m_servers.push_back(std::move(entry));
    }
    m_lastSecurity = text;
    if (own) m_ownSecurity = text;
}

void ServerProtection::NoteOwnUsed() {
    const std::lock_guard lock(m_lock);
    // An empty own text leaves the last text as it is.
    if (!m_ownSecurity.empty()) m_lastSecurity = m_ownSecurity;
}

std::string ServerProtection::LastSecurity() const {
    const std::lock_guard lock(m_lock);
    return m_lastSecurity;
}
