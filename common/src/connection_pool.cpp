// connection_pool.cpp - the session's kept connections: leasing, giving
// back, the idle limit and time, and closing them all.
#include "connection_pool.h"

#include "internet_session.h"
#include "own_connection.h"
#include "vizi.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace {

// Whether a private connection may serve the session's server now: the
// server may have been encrypted meanwhile by another connection, and the
// session never steps down from that (server_protection.h).
bool ProtectedEnough(TQVIP& session, const CFtpConnection& connection) {
    // A connection opened before the session raised its minimum for this server and port reports a
    // lower protection, so TakeIdle closes it instead of handing it out.
    return connection.GetProtection() >= session.m_serverProtection.MinimumFor(session.m_RemoteSystem, session.m_nPort);
}

}  // namespace

namespace {
// Zero means no test value is set. The value is atomic because the reaper thread reads it while a
// test may be setting it.
std::atomic<long long> g_testIdleMs{0};
}  // namespace

void SetIdleTimeForTests(std::chrono::milliseconds idle) { g_testIdleMs = idle.count(); }

std::chrono::milliseconds IdleTime() {
    // The test value is checked on every call, before the cached one, so a change takes effect at
    // the reaper's next pass.
    if (const long long ms = g_testIdleMs.load(); ms > 0) return std::chrono::milliseconds(ms);
    // The environment is read only on the first call made without a test value; the function-local
    // static is initialised once, even with several threads.
    static const std::chrono::milliseconds idle = [] {
        const char* pszValue = std::getenv("DOZ_ARIV32_POOL_IDLE_MS");
        if (pszValue == nullptr || *pszValue == '\0') return kPooledIdleTime;
        char* pszEnd = nullptr;
        const unsigned long value = std::strtoul(pszValue, &pszEnd, 10);
        // Trailing characters or a value above kPooledIdleTime fall back to the default. For
        // example "1500" gives 1.5 s, while "1500ms" and "60000" both give 50 s.
        if (*pszEnd != '\0' || value > static_cast<unsigned long>(kPooledIdleTime.count())) return kPooledIdleTime;
        return std::chrono::milliseconds(value);
    }();
    return idle;
}

bool RefusedForTooManyConnections(const CInternetException& error) {
    // What the server said, in any letter case.
    std::string text = error.Detail();
    // Lowering the text lets "Too Many" and "CONNECTIONS" match the searches below.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    // A 421 counts at the start of the text or at the start of any later line of the reply.
    if (text.starts_with("421") || text.find("\n421") != std::string::npos) return true;
    // A 530 needs one of the two phrases as well, so a plain "530 login incorrect" is not taken as
    // too many connections.
    return text.find("530") != std::string::npos &&
           (text.find("too many") != std::string::npos || text.find("connections") != std::string::npos);
}

ConnectionPool::ConnectionPool(TQVIP& session) : m_session(session) {}

ConnectionPool::~ConnectionPool() { Shutdown(); }

// pConnection may be null here (see GiveBack), yet the internet session is still freed. The reset
// leaves an empty value, so closing it a second time does nothing.
void ConnectionPool::Close(PooledConnection& connection) {
    if (connection.pConnection != nullptr) connection.pConnection->Close();
    delete connection.pConnection;
    delete connection.pSession;
    connection = PooledConnection{};
}

// ---- The own connection ----

void ConnectionPool::NoteOwnConnected() {
    std::lock_guard<std::mutex> lock(m_lock);
    // Forget raises m_nGeneration later, and the resulting mismatch makes TakeOwn(true) refuse
    // this connection.
    m_nOwnGeneration = m_nGeneration;
}

CFtpConnection* ConnectionPool::TakeOwn(bool bMatching) {
    CFtpConnection* pOwn = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_pOwnInUse != nullptr || m_session.m_pConnection == nullptr) return nullptr;
        if (bMatching && m_nOwnGeneration != m_nGeneration) return nullptr;
        pOwn = m_session.m_pConnection;
        // The connection is marked before the lock is released, so a second TakeOwn fails while
        // the check below runs unlocked.
        m_pOwnInUse = pOwn;
    }
    // Looked at outside the lock: a loss drops the shared finds and tells the session.
    if (NoticeLostConnection(m_session) && m_session.m_pConnection == pOwn) return pOwn;
    std::lock_guard<std::mutex> lock(m_lock);
    m_pOwnInUse = nullptr;
    return nullptr;
}

void ConnectionPool::GiveBackOwn(CFtpConnection* pConnection) {
    if (pConnection == nullptr) return;
    bool bRetired = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A retired connection was already unmarked by RetireOwn, so the mark is cleared only when
        // it matches.
        if (m_pOwnInUse == pConnection) m_pOwnInUse = nullptr;
        auto retired = std::find(m_retiredOwn.begin(), m_retiredOwn.end(), pConnection);
        if (retired != m_retiredOwn.end()) {
            m_retiredOwn.erase(retired);
            bRetired = true;
        }
    }
    // The connection was replaced during its lease and is no longer the session's, so it is freed
    // here rather than kept.
    if (bRetired) {
        pConnection->Close();
        delete pConnection;
        return;
    }
    // A clean connection simply stays with the session as its own; nothing is freed.
    if (!pConnection->IsIdle()) {
        // A reply owed or a stream left open would answer the next command
        // out of step: the connection goes, and the session notices it.
        pConnection->Close();
        NoticeLostConnection(m_session);
    }
}

void ConnectionPool::RetireOwn(CFtpConnection* pEarlier) {
    if (pEarlier == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The connection is still leased, so freeing it now would pull it from under that lease.
        // GiveBackOwn frees it when the lease ends.
        if (m_pOwnInUse == pEarlier) {
            m_retiredOwn.push_back(pEarlier);
            m_pOwnInUse = nullptr;  // the new own connection is free
            return;
        }
    }
    pEarlier->Close();
    delete pEarlier;
}

// ---- Private connections ----

PooledConnection ConnectionPool::TakeIdle() {
    for (;;) {
        PooledConnection candidate;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // The back of the list is the most recently returned connection, the one least likely
            // to have timed out at the server.
            if (m_idle.empty()) return PooledConnection{};
            candidate = m_idle.back().connection;
            m_idle.pop_back();
        }
        // The checks run outside the lock because IsConnected may look at the socket.
        if (candidate.pConnection->IsConnected() && ProtectedEnough(m_session, *candidate.pConnection)) {
            return candidate;
        }
        Close(candidate);  // dropped by the server while idle: passed over
    }
}

void ConnectionPool::GiveBack(PooledConnection connection) {
    if (connection.pConnection == nullptr) {
        Close(connection);
        return;
    }
    // This is checked before the lock is taken, like IsConnected in TakeIdle.
    const bool bClean = connection.pConnection->IsIdle() != FALSE;
    std::vector<PooledConnection> toClose;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A lease made for generation 3 that comes back after Forget raised the count to 4 is
        // closed, not kept.
        if (bClean && !m_bStopping && connection.nGeneration == m_nGeneration) {
            m_idle.push_back(Idle{connection, std::chrono::steady_clock::now()});
            connection = PooledConnection{};
            // Over the limit, the one idle longest goes.
            while (m_idle.size() > RoomLocked()) {
                toClose.push_back(m_idle.front().connection);
                m_idle.erase(m_idle.begin());
            }
            // The notify makes a waiting reaper recompute its next deadline, which now includes
            // this entry.
            if (!m_idle.empty()) StartReaperLocked();
            m_wake.notify_all();
        }
    }
    if (connection.pConnection != nullptr) toClose.push_back(connection);
    // Connections are closed outside the lock, so other leases are not held up while they close.
    for (PooledConnection& closing : toClose) Close(closing);
}

bool ConnectionPool::CloseOneIdle() {
    PooledConnection oldest;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_idle.empty()) return false;
        oldest = m_idle.front().connection;
        m_idle.erase(m_idle.begin());
    }
    Close(oldest);
    return true;
}

unsigned ConnectionPool::Generation() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nGeneration;
}

size_t ConnectionPool::IdleCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_idle.size();
}

size_t ConnectionPool::RoomLocked() const {
    // The own connection counts while the session holds one that stands
    // (IsConnected would look at its socket: the cheap flags are enough here).
    const CFtpConnection* pOwn = m_session.m_pConnection;
    // An own connection that is neither leased nor idle, for example a lost one, takes no room
    // from private connections.
    const bool bOwnKept = pOwn != nullptr && (pOwn == m_pOwnInUse || pOwn->IsIdle());
    return bOwnKept ? kMaxIdleConnections - 1 : kMaxIdleConnections;
}

// ---- Closing ----

void ConnectionPool::Forget() {
    std::vector<Idle> idle;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Raising the generation makes each connection leased now close at GiveBack and makes
        // TakeOwn(true) refuse the own connection.
        ++m_nGeneration;
        idle.swap(m_idle);
    }
    for (Idle& entry : idle) Close(entry.connection);
}

void ConnectionPool::Shutdown() {
    std::thread reaper;
    std::vector<Idle> idle;
    std::vector<CFtpConnection*> retired;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // From here on GiveBack closes whatever comes back, StartReaperLocked starts nothing, and
        // Reap's loop ends.
        m_bStopping = true;
        ++m_nGeneration;
        idle.swap(m_idle);
        retired.swap(m_retiredOwn);
        reaper.swap(m_reaper);
        m_wake.notify_all();
    }
    // The join happens after the lock is released, because the reaper needs the lock to see
    // m_bStopping and return.
    if (reaper.joinable()) reaper.join();
    for (Idle& entry : idle) Close(entry.connection);
    for (CFtpConnection* pConnection : retired) {
        pConnection->Close();
        delete pConnection;
    }
}

// ---- The idle time ----

void ConnectionPool::StartReaperLocked() {
    // At most one reaper runs. It waits instead of returning when the list empties, so it stays
    // joinable until Shutdown.
    if (m_reaper.joinable() || m_bStopping) return;
    m_reaper = std::thread([this] { Reap(); });
}

void ConnectionPool::Reap() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_bStopping) {
        if (m_idle.empty()) {
            // A spurious wake-up only loops back to this test.
            m_wake.wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        std::vector<PooledConnection> due;
        auto next = std::chrono::steady_clock::time_point::max();
        for (auto entry = m_idle.begin(); entry != m_idle.end();) {
            // With a 50000 ms idle time, an entry returned 30 s ago is kept, and next becomes its
            // return time plus 50 s, 20 s from now.
            if (now - entry->since >= IdleTime()) {
                due.push_back(entry->connection);
                entry = m_idle.erase(entry);
            } else {
                next = std::min(next, entry->since + IdleTime());
                ++entry;
            }
        }
        if (!due.empty()) {
            // Connections are closed without the lock. The loop then scans again, because m_idle
            // may have changed in the meantime.
            lock.unlock();
            for (PooledConnection& connection : due) Close(connection);
            lock.lock();
            continue;
        }
        // The thread sleeps until the earliest entry is due, or wakes sooner when GiveBack or
        // Shutdown notifies.
        m_wake.wait_until(lock, next);
    }
}
