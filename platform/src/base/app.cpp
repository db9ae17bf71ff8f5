// app.cpp - the application object, start-up calls and module state.
#include <win/afx.h>

#include <errno.h>
#include <atomic>
#include <csignal>
#include <mutex>

namespace {

std::atomic<CWinApp*> g_app{nullptr};

AFX_MODULE_STATE& AppModuleState() {
    static AFX_MODULE_STATE* state = new AFX_MODULE_STATE;  // used by threads until the process ends
    return *state;
}

// The module state made current on this thread, or null for the application's.
thread_local AFX_MODULE_STATE* t_currentState = nullptr;

}  // namespace

CWinApp::CWinApp(const char* lpszAppName) : m_pszAppName(lpszAppName ? lpszAppName : program_invocation_short_name) {
    // The first application object of the process is the one; a second
    // (which a well-formed program does not make) is not registered.
    CWinApp* none = nullptr;
    g_app.compare_exchange_strong(none, this);
}

CWinApp::~CWinApp() {
    CWinApp* self = this;
    g_app.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

CWinApp* AfxGetApp() { return g_app.load(); }

BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE, const char*, int) {
    // Every session calls this while it is made, and sessions may be made on
    // several threads at once.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    AppModuleState().m_hCurrentInstanceHandle = hInstance;
    if (CWinApp* app = AfxGetApp()) app->m_hInstance = hInstance;
    return TRUE;
}

BOOL AfxSocketInit(void*) {
    // A write to a socket the peer closed raises SIGPIPE, whose default action
    // ends the process. Ignore it (the write then fails with EPIPE), unless
    // the host has chosen a disposition of its own.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) != 0) return FALSE;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        if (sigaction(SIGPIPE, &ignore, nullptr) != 0) return FALSE;
    }
    return TRUE;
}

AFX_MODULE_STATE* AfxGetAppModuleState() { return &AppModuleState(); }

AFX_MODULE_STATE* AfxGetModuleState() { return t_currentState ? t_currentState : &AppModuleState(); }

AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* pModuleState) : m_pPrevious(t_currentState) {
    t_currentState = pModuleState;
}

AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() { t_currentState = m_pPrevious; }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    // No controls to load here; the structure is checked as the caller expects.
    return picce && picce->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}
