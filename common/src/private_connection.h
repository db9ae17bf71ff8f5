// private_connection.h - a connection of one attempt's own, made from the
// session's stored server parameters, and the find object of an attempt:
// the session's shared one where it has it, else one on such a connection.
#pragma once

#include "shared_finds.h"
#include "vizi.h"

#include <win/afxinet.h>

#include <optional>

// W4 to W6 and W8: a private internet session made like the session's own
// (its error record, the session as owner, the status callback, no agent,
// context 1), with status callbacks on; an FTP connection on it from the
// stored m_RemoteSystem, m_UserName, m_Password, the low 16 bits of m_nPort
// and m_bPassive (a CInternetException goes to OnIPError with its code, its
// text and no retry count); a find object on that connection with context
// 1. The destructor releases in W8's order: the connection closed, the
// internet session deleted, the find object deleted; then the connection
// object freed.
class PrivateConnection {
public:
    explicit PrivateConnection(TQVIP& session);
    ~PrivateConnection();
    PrivateConnection(const PrivateConnection&) = delete;
    PrivateConnection& operator=(const PrivateConnection&) = delete;

    // All three were made.
    bool IsOpen() const { return m_pFind != nullptr; }
    // True when the connect step raised an internet exception (it went to OnIPError).
    bool ExceptionReported() const { return m_bExceptionReported; }
    CFtpFileFind* Find() const { return m_pFind; }
    CFtpConnection* Connection() const { return m_pConnection; }
    TInternetSession* Session() const { return m_pSession; }

private:
    TInternetSession* m_pSession = nullptr;
    CFtpConnection* m_pConnection = nullptr;
    CFtpFileFind* m_pFind = nullptr;
    bool m_bExceptionReported = false;
};

// The find object of one attempt: the session's shared one of the given
// member name, leased for the attempt, or else one on a private connection
// made from the stored server parameters and released when the attempt ends.
class AttemptFind {
public:
    AttemptFind(TQVIP& session, const char* pszSharedName) : m_lease(session, pszSharedName) {
        if (!m_lease) {
            m_private.emplace(session);
        } else {
            session.m_serverProtection.NoteOwnUsed();  // what GetConnectionSecurity reports
        }
    }

    CFtpFileFind* get() const { return m_lease ? m_lease.get() : m_private->Find(); }
    // The attempt searches on a private connection of its own.
    bool IsPrivate() const { return m_private.has_value(); }
    // The connect step's internet exception went to OnIPError already.
    bool ExceptionReported() const { return m_private && m_private->ExceptionReported(); }

private:
    SharedFindLease m_lease;
    std::optional<PrivateConnection> m_private;
};
