// vizi.cpp - the session: its state's defaults, its life and reference
// count, the small operations of the interface and FTPDisconnect.
//
// Every operation holds the library's module state for its whole run, keeps
// one success flag, runs each step only while the flag holds (no early
// returns), reports on failure when the host gave an error record, and
// answers the flag.
#include "vizi.h"

#include "internet_session.h"
#include "module_count.h"
#include "own_connection.h"
#include "report.h"
#include "shared_finds.h"

#include <win/afx.h>
#include <win/afxinet.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

constexpr DWORD kDefaultFtpPort = 21;
constexpr UINT kFatalBoxStyle = MB_ICONSTOP | MB_TOPMOST;  // 0x40010
// The overwrite passes of WipeFile before its last one: all zero and all one bits.
constexpr int kWipePasses = 6;
constexpr int32_t kWipeZeros = 0;
constexpr int32_t kWipeOnes = static_cast<int32_t>(0xFFFFFFFFu);
constexpr int32_t kWipeRandom = 1;

}  // namespace

// ---- The interface: every field at its default ----

TQVIPIFInt::TQVIPIFInt(TErrorInfo* pErrorInfo, BYTE bFindAsGiven)
    : m_nRefCount(1),
      m_pPattern(nullptr),
      m_bFindAsGiven(bFindAsGiven),
      m_WorkArea{},
      m_pDirList(nullptr),
      m_RemoteSystem{},
      m_UserName{},
      m_Password{},
      m_nPort(kDefaultFtpPort),
      m_bPassive(FALSE),
      m_szLastMessage{},
      m_bReady(FALSE),
      m_bConnected(FALSE),
      m_pFTPFileFind(nullptr),
      m_pFTPDirFind(nullptr),
      m_pFTPGetDir(nullptr),
      m_pFTPFileSize(nullptr),
      m_pConnection(nullptr),
      m_pInternetSession(nullptr),
      m_pErrorInfo(pErrorInfo) {}

TQVIPIFInt::~TQVIPIFInt() {
    m_bReady = FALSE;
    m_bConnected = FALSE;
}

// ---- Construction and destruction ----

TQVIP::TQVIP(TErrorInfo* pErrorInfo, BYTE bFindAsGiven) : TQVIPIFInt(pErrorInfo, bFindAsGiven) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    Trace("TQVIP::TQVIP");
    ModuleObjectAddRef();

    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_INTERNET_CLASSES};
    InitCommonControlsEx(&controls);
    AfxWinInit(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), 0);
    const BOOL bSocketsReady = AfxSocketInit(nullptr);

    // The interface's constructor has set the error record, the flag and
    // every other field to its default. What follows may throw: nothing is
    // stored in a field until all of it is made.
    std::unique_ptr<DWORD[]> pattern(new DWORD[kPatternEntries]());
    m_pInternetSession = NewSessionInternetSession(pErrorInfo, this);
    m_pPattern = pattern.release();
    m_bReady = bSocketsReady ? TRUE : FALSE;
}

TQVIP::~TQVIP() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    // The kept connections' status reaches this session: they go first.
    m_connectionPool.Shutdown();
    if (m_bReady) {
        Trace("TQVIP::~TQVIP - IN");
        FTPDisconnect();
        m_bReady = FALSE;
        ReleaseOwnedObjects();
        Trace("TQVIP::~TQVIP - OUT");
        ModuleObjectRelease();
    }
    // A session that never became ready still owns what it made.
    ReleaseOwnedObjects();
}

void TQVIP::ReleaseOwnedObjects() {
    std::free(m_pDirList);
    m_pDirList = nullptr;
    // The four shared find objects, and any OnConnect retired while in use.
    ReleaseSharedFinds(*this);
    delete m_pConnection;
    m_pConnection = nullptr;
    // Closes every connection opened through it.
    delete m_pInternetSession;
    m_pInternetSession = nullptr;
    delete[] m_pPattern;
    m_pPattern = nullptr;
}

// ---- Reference count ----

DWORD TQVIP::AddRef() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return ++m_nRefCount;
}

DWORD TQVIP::Release() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    if (m_nRefCount == 0) {
        // A holder released more often than it acquired: the object may be
        // gone already, so nothing can be trusted any more.
        MessageBoxA(nullptr, "FATAL DECREMENT-ERROR IN TQVIP::Release( )", "ERROR", kFatalBoxStyle);
        std::exit(0);
    }
    if (--m_nRefCount == 0) {
        {
            std::lock_guard<std::mutex> lock(m_lifeLock);
            if (m_nActiveCalls > 0) {
                // A call of this session is still on a stack (this release
                // came from a handler its wait dispatched): it ends its wait,
                // stops its worker and destroys the session as it leaves. The
                // host's record may go with the host's interest in it.
                m_bReleased = true;
                m_pErrorInfo = nullptr;
                return 0;
            }
        }
        delete static_cast<TQVIPIFInt*>(this);
        return 0;
    }
    return m_nRefCount;
}

bool TQVIP::IsReleased() const {
    std::lock_guard<std::mutex> lock(m_lifeLock);
    return m_bReleased;
}

// ---- Steps of an operation ----

namespace {

// The session whose operation the calling thread runs a step of (null: none).
thread_local const TQVIP* t_pInnerStepOf = nullptr;

}  // namespace

TErrorInfo* TQVIP::ReportRecord() const { return RunsInnerStep() ? nullptr : m_pErrorInfo; }

bool TQVIP::RunsInnerStep() const { return t_pInnerStepOf == this; }

InnerStep::InnerStep(const TQVIP& session) : m_pOuter(t_pInnerStepOf) { t_pInnerStepOf = &session; }

InnerStep::~InnerStep() { t_pInnerStepOf = m_pOuter; }

HostTurn::HostTurn() : m_pStepOf(t_pInnerStepOf) { t_pInnerStepOf = nullptr; }

HostTurn::~HostTurn() { t_pInnerStepOf = m_pStepOf; }

// ---- Calls that may see the session released ----

SessionCall::SessionCall(TQVIP& session) : m_session(session) {
    std::lock_guard<std::mutex> lock(session.m_lifeLock);
    ++session.m_nActiveCalls;
}

SessionCall::~SessionCall() {
    bool bDestroy = false;
    {
        std::lock_guard<std::mutex> lock(m_session.m_lifeLock);
        bDestroy = --m_session.m_nActiveCalls == 0 && m_session.m_bReleased;
    }
    if (bDestroy) delete static_cast<TQVIPIFInt*>(&m_session);
}

// ---- Small operations ----

BYTE TQVIP::FillPattern(int32_t nPattern, DWORD nCount) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    if (nPattern == kWipeRandom) {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
    }
    const DWORD nEntries = m_pPattern != nullptr ? std::min(nCount, kPatternEntries) : 0;
    for (DWORD i = 0; i < nEntries; ++i) {
        m_pPattern[i] = nPattern == kWipeRandom ? static_cast<DWORD>(std::rand()) : static_cast<DWORD>(nPattern);
    }
    return TRUE;
}

BYTE TQVIP::WipeWith(const char*, int32_t, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return TRUE;
}

BYTE TQVIP::WipeFile(const char* pszPath) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    BYTE bSuccess = pszPath != nullptr ? TRUE : FALSE;
    for (int nPass = 0; nPass < kWipePasses && bSuccess; ++nPass) {
        bSuccess = WipeWith(pszPath, nPass % 2 == 0 ? kWipeZeros : kWipeOnes, 1);
    }
    if (bSuccess) {
        bSuccess = WipeWith(pszPath, kWipeRandom, 1);
    }
    return bSuccess;
}

BYTE TQVIP::BeginAccess() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return TRUE;
}

BYTE TQVIP::EndAccess() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return TRUE;
}

// ---- Disconnecting ----

BYTE TQVIP::FTPDisconnect() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    Trace("TQVIP::FTPDisconnect - IN");
    const BYTE bSuccess = m_bReady;
    if (bSuccess) {
        BeginAccess();
        if (m_bConnected) {
            ForgetServer();
            OnDisconnect();
        }
        // Nothing logged in with parameters the session no longer holds may
        // serve a later command: the kept connections are closed, and so is
        // the session's own (its find objects dropped with it).
        m_connectionPool.Forget();
        CloseOwnConnection(*this);
        EndAccess();
    }
    if (!bSuccess && m_pErrorInfo != nullptr) {
        DOZ_REPORT_LAST_ERROR(m_pErrorInfo, "TQVIP::FTPDisconnect failed!");
    }
    Trace("TQVIP::FTPDisconnect - OUT");
    return bSuccess;
}

void TQVIP::ForgetServer() {
    // Wiped whole, so no password is left behind in the session's memory.
    std::memset(m_RemoteSystem, 0, sizeof(m_RemoteSystem));
    std::memset(m_UserName, 0, sizeof(m_UserName));
    std::memset(m_Password, 0, sizeof(m_Password));
    m_nPort = kDefaultFtpPort;
    m_bPassive = FALSE;
}

// ---- Log area ----

std::string TQVIP::LogLine(const char* pszFormat, ...) {
    char szLine[sizeof(m_szLastMessage)];
    va_list args;
    va_start(args, pszFormat);
    FormatLineV(szLine, sizeof(szLine), pszFormat, args);
    va_end(args);
    {
        // The session's workers write here too, a nested command's among them.
        const std::lock_guard<std::mutex> lock(m_logLock);
        std::memcpy(m_szLastMessage, szLine, std::strlen(szLine) + 1);
    }
    Trace("%s", szLine);
    return szLine;
}
