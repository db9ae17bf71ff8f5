/*
 * doz_ariv32_platform.h - the host-facing part of the library's platform layer.
 *
 * Included by doz_ariv32.h; a host does not include it on its own.
 *
 * The session runs long commands on worker threads while the calling thread
 * keeps serving its own message queue. On Linux there is no desktop message
 * queue, so the library brings its own: one queue per thread, windows with
 * procedures, timers, and a wait that wakes for a message or an event. A host
 * that wants its windows and timers served while the library waits runs its
 * message loop with these functions.
 */
#ifndef DOZ_ARIV32_PLATFORM_H
#define DOZ_ARIV32_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#if defined(DOZ_BUILDING_LIBRARY)
#define DOZ_API __attribute__((visibility("default")))
#else
#define DOZ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types (fixed widths: DWORD is 32-bit on every platform) ---- */
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t DWORD_PTR;
typedef void* HANDLE;
typedef void* HINSTANCE;
typedef void* HMODULE;
typedef struct DozWindow* HWND;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

typedef struct _FILETIME {
    DWORD dwLowDateTime; /* 100-ns intervals since 1601-01-01 */
    DWORD dwHighDateTime;
} FILETIME;

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME;

typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[260];
    char cAlternateFileName[14];
} WIN32_FIND_DATAA;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    void* hIcon;
    void* hCursor;
    void* hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
} WNDCLASSA;

/* What WM_CREATE carries in lParam: lpCreateParams is CreateWindowExA's lpParam. */
typedef struct tagCREATESTRUCTA {
    void* lpCreateParams;
    HINSTANCE hInstance;
    void* hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA;

/* ---- Messages ---- */
#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_PAINT 0x000Fu
#define WM_COMMAND 0x0111u
#define WM_TIMER 0x0113u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

#define GWLP_WNDPROC (-4)
#define GWLP_USERDATA (-21)

#define QS_ALLINPUT 0x04FFu /* any non-zero wake mask wakes for every kind of message */
#define MAXIMUM_WAIT_OBJECTS 64u
#define USER_TIMER_MINIMUM 10u /* shorter timer periods are raised to this */
#define MB_OK 0x00000000u
#define MB_ICONSTOP 0x00000010u
#define MB_TOPMOST 0x00040000u
#define IDOK 1

/* ---- Last error of the calling thread ---- */
DOZ_API DWORD GetLastError(void);
DOZ_API void SetLastError(DWORD dwErrCode);

/* ---- Message queue of the calling thread ---- */
DOZ_API BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
DOZ_API BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
/* Calls the window's procedure; for a window of another thread, waits until
 * that thread has handled it (handling messages sent to this thread meanwhile);
 * 0 when that thread ends first. */
DOZ_API LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
DOZ_API BOOL PeekMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
/* Blocks until a message arrives; 0 for WM_QUIT, -1 on failure (also when
 * the thread was asked to stop). */
DOZ_API BOOL GetMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
DOZ_API BOOL TranslateMessage(const MSG* lpMsg);
DOZ_API LRESULT DispatchMessageA(const MSG* lpMsg);
DOZ_API void PostQuitMessage(int nExitCode);
DOZ_API DWORD GetCurrentThreadId(void);

/* ---- Windows: a procedure and a class name, no pixels ---- */
DOZ_API UINT RegisterClassA(const WNDCLASSA* lpWndClass);
DOZ_API HWND CreateWindowExA(DWORD dwExStyle, const char* lpClassName, const char* lpWindowName, DWORD dwStyle, int X,
                             int Y, int nWidth, int nHeight, HWND hWndParent, void* hMenu, HINSTANCE hInstance,
                             void* lpParam);
DOZ_API BOOL DestroyWindow(HWND hWnd);
DOZ_API BOOL IsWindow(HWND hWnd);
DOZ_API LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
DOZ_API LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
DOZ_API LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
DOZ_API LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex);
DOZ_API int GetClassNameA(HWND hWnd, char* lpClassName, int nMaxCount);

/* ---- Timers: WM_TIMER is produced when the queue is read after the period ---- */
DOZ_API UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
DOZ_API BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

/* ---- Events and the wait for a message or an event ---- */
DOZ_API HANDLE CreateEventA(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, const char* lpName);
DOZ_API BOOL SetEvent(HANDLE hEvent);
DOZ_API BOOL ResetEvent(HANDLE hEvent);
DOZ_API BOOL CloseHandle(HANDLE hObject);
DOZ_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
/* Returns WAIT_OBJECT_0 + i for a signalled handle i, WAIT_OBJECT_0 + nCount when
 * a message (or a due timer) waits in the calling thread's queue, WAIT_TIMEOUT. */
DOZ_API DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                        DWORD dwWakeMask);

/* ---- Message box: the host's sink, else a box on the desktop, else standard error ---- */
typedef int (*DozMessageBoxSink)(HWND owner, const char* text, const char* caption, UINT style, void* context);
DOZ_API int MessageBoxA(HWND hWnd, const char* lpText, const char* lpCaption, UINT uType);
/* Installs a sink that receives every message box instead of the desktop or standard error; null restores the
 * default.
 * The sink's answer is the box's answer. */
DOZ_API void DozSetMessageBoxSink(DozMessageBoxSink sink, void* context);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>

/* ---- Exceptions a call may leave with ----
 * Only the HTTP download lets one out: a local file that cannot be created or
 * written leaves it as a CFileException, which a host catches by reference. */
class DOZ_API CException {
public:
    virtual ~CException() = default;
    // Copies the text (cut to nMaxError - 1 characters) and answers TRUE when there is one.
    virtual BOOL GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
    virtual std::string ErrorText() const = 0;
};

class DOZ_API CFileException : public CException {
public:
    enum Cause {
        none = 0,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };
    CFileException(int cause, LONG osError, std::string fileName = {});
    std::string ErrorText() const override;
    // The cause that a Windows error number falls under (genericException when none fits).
    static int OsErrorToException(LONG lOsError);

    int m_cause;
    LONG m_lOsError;  // the Windows error number
    std::string m_strFileName;
};
#endif /* __cplusplus */

#endif /* DOZ_ARIV32_PLATFORM_H */
