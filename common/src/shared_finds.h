// shared_finds.h - the session's four shared find objects, safe to replace
// while a command uses one.
//
// OnConnect replaces m_pFTPFileFind, m_pFTPDirFind, m_pFTPGetDir and
// m_pFTPFileSize whenever a connect is signalled, and a connect may be
// signalled on any thread (a worker's private connection raises it too),
// also while a command started from a dispatched message, or a worker, is
// searching with one of them. So every user inside the library holds a
// lease on the object it uses. Replacing an object nobody leases deletes it;
// replacing a leased one retires it, and it is deleted when its last lease
// ends (or when the session is destroyed).
//
// The lease counts and the retired objects live in a registry keyed by the
// session, beside it rather than in it: the session interface's layout is
// fixed and has no room for them. One lock guards the registry and every
// change of the four fields made here.
#pragma once

#include <doz_ariv32.h>

#include <win/afxinet.h>

class TQVIP;

// A hold on the find object FTPGetFindObject answers for a name.
//
// For the four shared names the lookup and the lease are one step, so the
// object cannot be freed in between; it stays alive until the lease ends
// even when OnConnect replaces it meanwhile (it then still searches on the
// connection it was made on). Any other name gives a fresh find object on
// the session's connection, which the lease owns and deletes. get() is null
// when the lookup answered none (not connected yet, or the session's own
// connection was found lost, which drops the shared objects first).
class SharedFindLease {
public:
    SharedFindLease(TQVIP& session, const char* pszMemberName);
    ~SharedFindLease();
    SharedFindLease(const SharedFindLease&) = delete;
    SharedFindLease& operator=(const SharedFindLease&) = delete;

    CFtpFileFind* get() const { return m_pFind; }
    explicit operator bool() const { return m_pFind != nullptr; }

private:
    TQVIP& m_session;
    CFtpFileFind* m_pFind = nullptr;
    bool m_bShared = false;
};

// OnConnect's step: deletes (or, when leased, retires) the four shared find
// objects and, when pConnection is given, stores four new ones made on it
// with context 1, in the fields' order; else leaves all four null.
void RenewSharedFinds(TQVIP& session, CFtpConnection* pConnection);

// The session's destructor: deletes the four shared objects and every
// retired one, and forgets the session's registry entry. No lease may be
// held any more.
void ReleaseSharedFinds(TQVIP& session);
