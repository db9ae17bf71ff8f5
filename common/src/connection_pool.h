// connection_pool.h - the logged-in connections a session keeps between its
// commands, and the lease through which a command takes one.
//
// A log-in costs a connect, the greeting, USER, PASS, FEAT and, with TLS, a
// full handshake: most of what a short command takes on a real network. So a
// session keeps the connections it has logged in, its own (FTPConnect's
// m_pConnection) and a few private ones, and a command leases one that is
// free instead of logging in anew:
//   1. the session's own connection, while it stands and nobody uses it (a
//      command searching with one of the shared find objects uses it);
//   2. else an idle private connection, the most recently returned first;
//   3. else a new one, made from the stored server parameters exactly as a
//      worker's private connection always was made.
// A connection is looked at before it is handed out (IsConnected: without
// blocking, it notices a server that closed it or said 421) and one the
// server dropped is closed and passed over, so a repeat after a lost
// connection gets a live one. A lease gives its connection back only when it
// is clean (CFtpConnection::IsIdle: logged in, no reply owed, no file stream
// open, not lost after a time-out or an abort); otherwise the connection is
// closed.
//
// Hosts may call the session again from a handler that a waiting command
// dispatches, and leases are taken on worker threads: a connection is never
// handed to two leases at once, and one lock guards the pool.
//
// At most kMaxIdleConnections connections stay idle, the session's own one
// counting; an idle private connection is closed after IdleTime() (shorter
// than the time-outs servers commonly give idle clients, so the server does
// not drop it first) by a small thread of the pool that sleeps on a
// condition variable until the next one is due. All are closed when the
// session forgets its server parameters (FTPDisconnect), stores other ones
// (FTPSetServer, FTPConnect) and is destroyed.
//
// The private connections' internet sessions hand their status to the
// session like its own, except the connect and closing notifications: the
// session's connected flag follows its own connection alone, so that keeping
// or closing a pooled connection neither marks it connected nor ends
// FTPKeepAlive.
#pragma once

#include <doz_ariv32.h>

#include <win/afxinet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

class TQVIP;
class TInternetSession;

// How long a private connection stays idle before the pool closes it:
// servers commonly drop an idle client after 300 seconds, some after 60 or
// 120; closing ours first spares a command finding its connection gone.
constexpr std::chrono::milliseconds kPooledIdleTime{50000};
// Idle connections kept, the session's own one counting: enough for a
// command and the nested one a host's handler may start, few enough for
// servers that allow a user two or three connections.
constexpr size_t kMaxIdleConnections = 2;

// A private connection and the internet session it was opened through.
struct PooledConnection {
    TInternetSession* pSession = nullptr;
    CFtpConnection* pConnection = nullptr;
    unsigned nGeneration = 0;  // the server parameters it was made for
};

class ConnectionPool {
public:
    explicit ConnectionPool(TQVIP& session);
    // Shutdown() must have run.
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // The session's own connection for one lease: the connection, when it
    // stands and no other lease holds it (and, with bMatching, when it was
    // made with the server parameters stored now); else null. Marks it in use.
    CFtpConnection* TakeOwn(bool bMatching);
    // FTPConnect made the own connection with the parameters stored now.
    void NoteOwnConnected();
    // Ends the lease of the own connection; an unclean connection is closed.
    void GiveBackOwn(CFtpConnection* pConnection);
    // FTPConnect replaces the own connection: the earlier one is closed and
    // freed now, or when the lease that holds it ends.
    void RetireOwn(CFtpConnection* pEarlier);

    // An idle private connection that still stands, or an empty one.
    PooledConnection TakeIdle();
    // Ends the lease of a private connection: kept while clean, made for the
    // current parameters and within the idle limit; closed otherwise.
    void GiveBack(PooledConnection connection);
    // Closes one idle private connection (the one idle longest), for a
    // server that refused a new log-in for too many connections. False when
    // there was none.
    bool CloseOneIdle();
    // The generation a new connection is made for.
    unsigned Generation() const;

    // The server parameters change or are forgotten: every idle private
    // connection is closed, and each leased one when its lease ends.
    void Forget();
    // The session ends: the idle thread stops and every idle connection is
    // closed. No lease may be held any more.
    void Shutdown();

    // How many private connections are idle (tests).
    size_t IdleCount() const;
    // Log-ins tried for leases so far (tests); FTPConnect's are not counted.
    size_t LogIns() const { return m_nLogIns.load(); }
    void NoteLogIn() { ++m_nLogIns; }

    // Closes a private connection and frees it with its internet session.
    static void Close(PooledConnection& connection);

private:
    struct Idle {
        PooledConnection connection;
        std::chrono::steady_clock::time_point since;
    };

    // With the lock held: the room left for idle private connections.
    size_t RoomLocked() const;
    void StartReaperLocked();
    void Reap();

    TQVIP& m_session;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Idle> m_idle;  // the most recently returned last
    CFtpConnection* m_pOwnInUse = nullptr;
    std::vector<CFtpConnection*> m_retiredOwn;  // replaced while leased
    unsigned m_nGeneration = 0;
    unsigned m_nOwnGeneration = 0;  // the parameters the own connection was made with
    bool m_bStopping = false;
    std::thread m_reaper;
    std::atomic<size_t> m_nLogIns{0};
};

// The idle time of the pools: kPooledIdleTime, or the value of
// DOZ_ARIV32_POOL_IDLE_MS in milliseconds when it is set (read once), so that
// tests need not wait a minute.
std::chrono::milliseconds IdleTime();
// Tests: replaces the idle time for pools from now on (0 puts it back).
void SetIdleTimeForTests(std::chrono::milliseconds idle);

// Whether a refused log-in said the server has too many connections (421,
// or 530 with such a text).
bool RefusedForTooManyConnections(const CInternetException& error);
