// internet_session.h - the session's internet session: a CInternetSession
// that hands every status notification to one callback with the session
// that owns it, so connection events reach TQVIP from any thread.
#pragma once

#include <doz_ariv32.h>

#include <win/afxinet.h>

class TQVIP;
struct StatusCallbackBlock;

typedef void (*TStatusCallback)(StatusCallbackBlock* pBlock, DWORD_PTR dwContext, DWORD dwInternetStatus,
                                void* lpvStatusInformation, DWORD dwStatusInformationLength);

// What the status callback receives: the owning session and its error record.
struct StatusCallbackBlock {
    TQVIP* pOwner;
    TErrorInfo* pErrorInfo;
    TStatusCallback pfnCallback;
    TErrorInfo* pErrorInfoCopy;  // the same record again
};

class TInternetSession : public CInternetSession {
public:
    TInternetSession(TErrorInfo* pErrorInfo, TQVIP* pOwner, TStatusCallback pfnCallback, const char* pstrAgent,
                     DWORD_PTR dwContext, DWORD dwAccessType, const char* pstrProxyName, const char* pstrProxyBypass,
                     DWORD dwFlags);
    ~TInternetSession() override;

    // Hands the notification and the block to the callback, when one is set.
    void OnStatusCallback(DWORD_PTR dwContext, DWORD dwInternetStatus, void* lpvStatusInformation,
                          DWORD dwStatusInformationLength) override;

    StatusCallbackBlock m_Block;
};

// Turns the status codes that mark a connection's life into the owner's
// events (11, 100: OnSuccess; 20: OnConnect; 50, 51: OnDisconnect), and hands
// how a connection is protected (INTERNET_STATUS_CONNECTION_SECURITY) to the
// owner's OnStatusCallback, which traces its text. Acts only when the block,
// its owner and its error record are all set.
void SessionStatusCallback(StatusCallbackBlock* pBlock, DWORD_PTR dwContext, DWORD dwInternetStatus,
                           void* lpvStatusInformation, DWORD dwStatusInformationLength);

// SessionStatusCallback for the internet session of a private connection
// (connection_pool.h): the same, except that its connecting and closing
// reach no OnConnect or OnDisconnect, since the session's connected flag
// follows its own connection alone.
void PrivateStatusCallback(StatusCallbackBlock* pBlock, DWORD_PTR dwContext, DWORD dwInternetStatus,
                           void* lpvStatusInformation, DWORD dwStatusInformationLength);

// A session's internet session as the session and its workers make it: no
// agent, context 1, pre-configured access, no proxy, flags 0, status
// callbacks on, SessionStatusCallback (or the given one). Null when it
// cannot be made.
TInternetSession* NewSessionInternetSession(TErrorInfo* pErrorInfo, TQVIP* pOwner,
                                            TStatusCallback pfnCallback = SessionStatusCallback);
