// server_protection.h - what a session learnt of its servers' encryption, so
// that it never steps down from it, and how the connection of its last
// command was protected (GetConnectionSecurity).
//
// Every command of the session opens connections of its own (the workers'
// private ones, the transfers', the changes'), each negotiating TLS anew
// under auto. A network that strips AUTH TLS from FEAT on those connections
// would get the password in the clear while the host still shows the lock of
// the connect. So once a connection to a server was encrypted (verified),
// every later connection of the session to that server asks the platform for
// at least that (GetFtpConnection's dwMinProtection), and fails with
// ERROR_FTP_TLS_REQUIRED short of it.
//
// "The same server" is the name as stored (m_RemoteSystem, without prefix or
// backslashes; letter case does not matter, as in DNS) and the port as the
// connection uses it (the low 16 bits, 0 meaning 21). Another name for the
// same machine (an address for a name) is another server: its certificate
// is checked against another name, too.
//
// The memory is forgotten only with the session: not by FTPDisconnect nor by
// a connect to another server, since a host's reconnect to the same server
// is as much a target as a worker's connection. A host that must reach a
// server which really stopped offering TLS makes a new session. At most
// kMaxServers servers are kept; beyond them the longest unused is forgotten.
#pragma once

#include <win/afxinet.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class ServerProtection {
public:
    static constexpr size_t kMaxServers = 64;

    // The least FTP_PROTECTION_ level a new connection to the server must
    // have: what earlier connections of the session to it had.
    DWORD MinimumFor(const char* pszServer, DWORD nPort) const;

    // A connection to the server has been opened for a command: its level is
    // kept (never lowered) and its text becomes the last connection's. own:
    // the connection is the session's own (FTPConnect), whose text commands
    // using the shared find objects report later (NoteOwnUsed).
    void NoteOpened(const char* pszServer, DWORD nPort, const CFtpConnection& connection, bool own);
    // A command searches on the session's own connection.
    void NoteOwnUsed();

    // How the connection of the last command that used one is protected
    // ("encrypted and verified: ..."); empty before the first.
    std::string LastSecurity() const;

private:
    struct Server {
        std::string name;  // lower case
        DWORD nPort;
        DWORD dwLevel;
    };

    mutable std::mutex m_lock;
    std::vector<Server> m_servers;  // the most recently used last
    std::string m_lastSecurity;
    std::string m_ownSecurity;
};
