// private_connection.h - the connection of one attempt, leased from the
// session's kept connections (connection_pool.h), and the find object of an
// attempt: the session's shared one where the attempt has the session's own
// connection, else one on the leased connection.
#pragma once

#include "connection_pool.h"
#include "shared_finds.h"
#include "vizi.h"

#include <win/afxinet.h>

#include <cstdint>
#include <optional>

// W4 to W6 and W8, with the connections kept: the attempt leases the
// session's own connection when it stands and is free, else an idle kept
// one, else a new one: a private internet session made like the session's
// own (its error record, the session as owner, no agent, context 1; its
// connecting and closing do not reach the session's connected flag), with
// status callbacks on; an FTP connection on it from the stored
// m_RemoteSystem, m_UserName, m_Password, the low 16 bits of m_nPort and
// m_bPassive, no weaker than the session's earlier connections to the
// server (a CInternetException goes to OnIPError with its code, its text and
// no retry count; a refusal for too many connections first closes one idle
// kept connection and tries once more). Then a find object on the
// connection with context 1. The destructor deletes the find object and
// gives the connection back: kept while it is clean, closed otherwise.
class PrivateConnection {
public:
    // Which own connection the lease may take: only one made with the server
    // parameters stored now (a transfer or change goes to the stored
    // server), or any that stands (the queries, which have always searched
    // on the connection FTPConnect made, as the shared find objects do).
    enum class Own { Matching, Any };

    explicit PrivateConnection(TQVIP& session, Own own = Own::Matching);
    ~PrivateConnection();
    PrivateConnection(const PrivateConnection&) = delete;
    PrivateConnection& operator=(const PrivateConnection&) = delete;

    // A connection and its find object were had.
    bool IsOpen() const { return m_pFind != nullptr; }
    // True when the connect step raised an internet exception (it went to OnIPError).
    bool ExceptionReported() const { return m_bExceptionReported; }
    CFtpFileFind* Find() const { return m_pFind; }
    CFtpConnection* Connection() const { return m_pOwn != nullptr ? m_pOwn : m_pooled.pConnection; }
    // The lease holds the session's own connection.
    bool IsOwn() const { return m_pOwn != nullptr; }
    // The lease took a kept connection (the own one or an idle one) that the
    // server had dropped unseen: it has lost it without any reply to the
    // lease's commands.
    bool KeptOneDiedUnanswered() const;

private:
    // Logs in anew for the lease.
    void LogIn();

    TQVIP& m_session;
    CFtpConnection* m_pOwn = nullptr;
    PooledConnection m_pooled;
    CFtpFileFind* m_pFind = nullptr;
    bool m_bExceptionReported = false;
    bool m_bKept = false;           // not logged in for this lease
    uint64_t m_nRepliesAtLease = 0;  // the connection's replies when leased
};

// Whether a lease on this thread, since the last call, took a kept
// connection that turned out dead at its first command (the flag is cleared).
// The runner then repeats the attempt once on a fresh log-in without
// spending the host's retry count: a server's drop of an idle connection is
// no failure of the command.
bool TakeDeadKeptLease();

// The find object of one attempt: on the session's own connection, the
// shared one of the given member name (leased for the attempt); on any other
// leased connection, the lease's own.
class AttemptFind {
public:
    AttemptFind(TQVIP& session, const char* pszSharedName) : m_connection(session, PrivateConnection::Own::Any) {
        if (m_connection.IsOwn()) m_shared.emplace(session, pszSharedName);
    }

    CFtpFileFind* get() const { return m_shared && *m_shared ? m_shared->get() : m_connection.Find(); }
    // The attempt searches on a connection other than the session's own.
    bool IsPrivate() const { return !m_connection.IsOwn(); }
    // The connect step's internet exception went to OnIPError already.
    bool ExceptionReported() const { return m_connection.ExceptionReported(); }

private:
    PrivateConnection m_connection;  // outlives the shared find's lease
    std::optional<SharedFindLease> m_shared;
};
