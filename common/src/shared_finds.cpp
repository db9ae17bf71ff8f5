// shared_finds.cpp - leases on the session's shared find objects, their
// replacement by OnConnect without freeing one in use, and FTPGetFindObject,
// the lookup of a find object by its member's name.
#include "shared_finds.h"

#include "own_connection.h"
#include "vizi.h"

#include <win/afx.h>
#include <win/winbase.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// What the registry keeps per session: how many leases each shared object
// has, and the objects replaced while leased.
struct LeaseBook {
    std::map<CFtpFileFind*, unsigned> leases;
    std::vector<CFtpFileFind*> retired;
};

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::map<const TQVIPIFInt*, LeaseBook>& Registry() {
    static std::map<const TQVIPIFInt*, LeaseBook> registry;
    return registry;
}

CFtpFileFind** SharedFields(TQVIP& session, size_t index) {
    CFtpFileFind** fields[] = {&session.m_pFTPFileFind, &session.m_pFTPDirFind, &session.m_pFTPGetDir,
                               &session.m_pFTPFileSize};
    return fields[index];
}
constexpr size_t kSharedFieldCount = 4;

bool IsShared(TQVIP& session, const CFtpFileFind* pFind) {
    for (size_t i = 0; i < kSharedFieldCount; ++i) {
        if (*SharedFields(session, i) == pFind) return true;
    }
    return false;
}

// Called with the lock held: an object nobody leases is handed back for
// deleting (outside the lock); a leased one is kept until its last lease ends.
void Retire(LeaseBook& book, CFtpFileFind* pFind, std::vector<CFtpFileFind*>& toDelete) {
    if (pFind == nullptr) return;
    if (book.leases.count(pFind) != 0) {
        book.retired.push_back(pFind);
    } else {
        toDelete.push_back(pFind);
    }
}

void DeleteAll(const std::vector<CFtpFileFind*>& finds) {
    for (CFtpFileFind* pFind : finds) delete pFind;
}

}  // namespace

SharedFindLease::SharedFindLease(TQVIP& session, const char* pszMemberName) : m_session(session) {
    // A find on a connection the server has dropped would fail every
    // attempt: such finds are dropped first, and the lookup answers none.
    NoticeLostConnection(session);
    std::lock_guard<std::mutex> lock(RegistryLock());
    m_pFind = session.FTPGetFindObject(0, pszMemberName);
    m_bShared = m_pFind != nullptr && IsShared(session, m_pFind);
    if (m_bShared) {
        ++Registry()[&session].leases[m_pFind];
    }
}

SharedFindLease::~SharedFindLease() {
    if (!m_bShared) {
        delete m_pFind;  // a fresh object the lookup made for this lease
        return;
    }
    bool bDeleteNow = false;
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        LeaseBook& book = Registry()[&m_session];
        auto lease = book.leases.find(m_pFind);
        if (lease != book.leases.end() && --lease->second == 0) {
            book.leases.erase(lease);
            auto retired = std::find(book.retired.begin(), book.retired.end(), m_pFind);
            if (retired != book.retired.end()) {
                book.retired.erase(retired);
                bDeleteNow = true;
            }
        }
    }
    if (bDeleteNow) delete m_pFind;
}

void RenewSharedFinds(TQVIP& session, CFtpConnection* pConnection) {
    std::vector<CFtpFileFind*> toDelete;
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        LeaseBook& book = Registry()[&session];
        for (size_t i = 0; i < kSharedFieldCount; ++i) {
            Retire(book, *SharedFields(session, i), toDelete);
            *SharedFields(session, i) = nullptr;
        }
        if (pConnection != nullptr) {
            for (size_t i = 0; i < kSharedFieldCount; ++i) {
                *SharedFields(session, i) = new CFtpFileFind(pConnection, 1);
            }
        }
    }
    DeleteAll(toDelete);
}

void ReleaseSharedFinds(TQVIP& session) {
    std::vector<CFtpFileFind*> toDelete;
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        for (size_t i = 0; i < kSharedFieldCount; ++i) {
            if (*SharedFields(session, i) != nullptr) toDelete.push_back(*SharedFields(session, i));
            *SharedFields(session, i) = nullptr;
        }
        auto entry = Registry().find(&session);
        if (entry != Registry().end()) {
            toDelete.insert(toDelete.end(), entry->second.retired.begin(), entry->second.retired.end());
            Registry().erase(entry);
        }
    }
    DeleteAll(toDelete);
}

// ---- The lookup by name ----

CFtpFileFind* TQVIP::FTPGetFindObject(DWORD, const char* pszMemberName) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    if (pszMemberName == nullptr) return nullptr;
    const std::pair<const char*, CFtpFileFind*> shared[] = {
        {"m_pFTPFileFind", m_pFTPFileFind},
        {"m_pFTPDirFind", m_pFTPDirFind},
        {"m_pFTPGetDir", m_pFTPGetDir},
        {"m_pFTPFileSize", m_pFTPFileSize},
    };
    for (const auto& [pszName, pFind] : shared) {
        if (_stricmp(pszMemberName, pszName) == 0) return pFind;
    }
    // Any other name: a find object of the caller's own.
    return m_pConnection != nullptr ? new CFtpFileFind(m_pConnection, 1) : nullptr;
}
