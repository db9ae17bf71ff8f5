/**
 * \file doz_ariv32_platform.h
 * \brief The host-facing part of the library's platform layer: basic types,
 * the thread's last error, message queues, windows, timers, events and waits,
 * message boxes, and the exceptions a call may leave with.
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

/** \def DOZ_API
 * Marks what the library exports; empty for a host. */
#if defined(DOZ_BUILDING_LIBRARY)
#define DOZ_API __attribute__((visibility("default")))
#else
#define DOZ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types (fixed widths: DWORD is 32-bit on every platform) ---- */
typedef int BOOL; /**< A truth value: non-zero for true. */
typedef unsigned char BYTE; /**< An unsigned byte; as a result, a truth value. */
typedef uint16_t WORD; /**< 16 bits, unsigned. */
typedef uint32_t DWORD; /**< 32 bits, unsigned, on every platform. */
typedef uint32_t UINT; /**< 32 bits, unsigned. */
typedef int32_t LONG; /**< 32 bits, signed. */
typedef uintptr_t WPARAM; /**< A message's first parameter. */
typedef intptr_t LPARAM; /**< A message's second parameter. */
typedef intptr_t LRESULT; /**< A window procedure's answer. */
typedef intptr_t LONG_PTR; /**< A signed value as wide as a pointer. */
typedef uintptr_t UINT_PTR; /**< An unsigned value as wide as a pointer. */
typedef uintptr_t DWORD_PTR; /**< An unsigned value as wide as a pointer. */
typedef void* HANDLE; /**< An event or thread handle. */
typedef void* HINSTANCE; /**< A module handle; not read by the window functions. */
typedef void* HMODULE; /**< A module handle. */
typedef struct DozWindow* HWND; /**< A window of the library's window model (no pixels). */

#ifndef TRUE
#define TRUE 1 /**< Non-zero truth value. */
#endif
#ifndef FALSE
#define FALSE 0 /**< Zero truth value. */
#endif

#define INFINITE 0xFFFFFFFFu /**< A wait without time limit. */
#define WAIT_OBJECT_0 0u /**< A wait's answer for its first handle; + i for handle i. */
#define WAIT_TIMEOUT 258u /**< A wait's answer when its time ran out. */
#define WAIT_FAILED 0xFFFFFFFFu /**< A wait's answer when it failed (also when the thread was asked to stop). */

/** \brief A point. */
typedef struct tagPOINT {
    LONG x; /**< Horizontal. */
    LONG y; /**< Vertical. */
} POINT;

/** \brief A message as PeekMessageA and GetMessageA take it off the queue. */
typedef struct tagMSG {
    HWND hwnd;      /**< The window it is for; null for a thread message. */
    UINT message;   /**< The message number (WM_...). */
    WPARAM wParam;  /**< Its first parameter. */
    LPARAM lParam;  /**< Its second parameter. */
    DWORD time;     /**< When it was posted, in ms of the system's tick count. */
    POINT pt;       /**< Not set (no pointer). */
} MSG;

/** \brief A point in time: 100-ns intervals since 1601-01-01, in two halves. */
typedef struct _FILETIME {
    DWORD dwLowDateTime;  /**< The low 32 bits. */
    DWORD dwHighDateTime; /**< The high 32 bits. */
} FILETIME;

/** \brief A date and time in parts. */
typedef struct _SYSTEMTIME {
    WORD wYear;         /**< The year (e.g. 2024). */
    WORD wMonth;        /**< 1 to 12. */
    WORD wDayOfWeek;    /**< 0 (Sunday) to 6. */
    WORD wDay;          /**< 1 to 31. */
    WORD wHour;         /**< 0 to 23. */
    WORD wMinute;       /**< 0 to 59. */
    WORD wSecond;       /**< 0 to 59. */
    WORD wMilliseconds; /**< 0 to 999. */
} SYSTEMTIME;

/** \brief A found file's data, 320 bytes (FtpDirEntry::FindData). */
typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;      /**< Attribute bits; 0x10 (FILE_ATTRIBUTE_DIRECTORY) for a folder. */
    FILETIME ftCreationTime;     /**< When it was made, where known (else zero). */
    FILETIME ftLastAccessTime;   /**< When it was last read, where known (else zero). */
    FILETIME ftLastWriteTime;    /**< When it was last changed, where known (else zero). */
    DWORD nFileSizeHigh;         /**< The high 32 bits of its length. */
    DWORD nFileSizeLow;          /**< The low 32 bits of its length. */
    DWORD dwReserved0;           /**< Not set. */
    DWORD dwReserved1;           /**< Not set. */
    char cFileName[260];         /**< Its name, zero-ended. */
    char cAlternateFileName[14]; /**< Not set. */
} WIN32_FIND_DATAA;

/** A window procedure: the window, the message, its two parameters; answers the message's result. */
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
/** A timer procedure, called by DispatchMessageA for WM_TIMER: the window, WM_TIMER, the timer id, the tick count. */
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

/** \brief A window class for RegisterClassA: a name and a procedure; the other fields are not read. */
typedef struct tagWNDCLASSA {
    UINT style;                /**< Not read. */
    WNDPROC lpfnWndProc;       /**< The procedure of the class's windows. */
    int cbClsExtra;            /**< Not read. */
    int cbWndExtra;            /**< Not read. */
    HINSTANCE hInstance;       /**< Not read. */
    void* hIcon;               /**< Not read. */
    void* hCursor;             /**< Not read. */
    void* hbrBackground;       /**< Not read. */
    const char* lpszMenuName;  /**< Not read. */
    const char* lpszClassName; /**< The class's name. */
} WNDCLASSA;

/** \brief What WM_CREATE carries in lParam: CreateWindowExA's arguments. */
typedef struct tagCREATESTRUCTA {
    void* lpCreateParams;  /**< CreateWindowExA's lpParam. */
    HINSTANCE hInstance;   /**< Its hInstance. */
    void* hMenu;           /**< Its hMenu. */
    HWND hwndParent;       /**< Its hWndParent. */
    int cy;                /**< Its nHeight. */
    int cx;                /**< Its nWidth. */
    int y;                 /**< Its Y. */
    int x;                 /**< Its X. */
    LONG style;            /**< Its dwStyle. */
    const char* lpszName;  /**< Its lpWindowName. */
    const char* lpszClass; /**< Its lpClassName. */
    DWORD dwExStyle;       /**< Its dwExStyle. */
} CREATESTRUCTA;

/* ---- Messages ---- */
#define WM_NULL 0x0000u /**< No message. */
#define WM_CREATE 0x0001u /**< Sent to a window as CreateWindowExA makes it; lParam is a CREATESTRUCTA*. */
#define WM_DESTROY 0x0002u /**< Sent to a window as DestroyWindow destroys it. */
#define WM_CLOSE 0x0010u /**< Asks a window to close. */
#define WM_QUIT 0x0012u /**< Ends a message loop: GetMessageA answers 0 for it. */
#define WM_PAINT 0x000Fu /**< Asks a window to paint. */
#define WM_COMMAND 0x0111u /**< A command from a control or menu. */
#define WM_TIMER 0x0113u /**< A timer's period passed: wParam the timer id, lParam its TIMERPROC or 0. */
#define WM_USER 0x0400u /**< The first message number for a window class's own use. */
#define WM_APP 0x8000u /**< The first message number for an application's own use. */

#define PM_NOREMOVE 0x0000u /**< PeekMessageA leaves the message in the queue. */
#define PM_REMOVE 0x0001u /**< PeekMessageA takes the message off the queue. */

#define GWLP_WNDPROC (-4) /**< Index of a window's procedure (Get/SetWindowLongPtrA). */
#define GWLP_USERDATA (-21) /**< Index of a window's user value (Get/SetWindowLongPtrA). */

#define QS_ALLINPUT 0x04FFu /**< Every kind of message; any non-zero wake mask wakes for all kinds. */
#define MAXIMUM_WAIT_OBJECTS 64u /**< The most handles MsgWaitForMultipleObjects waits on. */
#define USER_TIMER_MINIMUM 10u /**< The shortest timer period in ms; shorter ones are raised to it. */
#define MB_OK 0x00000000u /**< A message box with an OK button. */
#define MB_ICONSTOP 0x00000010u /**< A message box with a stop sign. */
#define MB_TOPMOST 0x00040000u /**< A message box above other windows. */
#define IDOK 1 /**< The answer of a box or dialog closed with OK. */

/* ---- Last error of the calling thread ---- */
/**
 * The calling thread's last error, set by the library's functions that fail.
 * \return the error number (0: none)
 */
DOZ_API DWORD GetLastError(void);
/**
 * Sets the calling thread's last error.
 * \param dwErrCode the error number
 */
DOZ_API void SetLastError(DWORD dwErrCode);

/* ---- Message queue of the calling thread ---- */
/**
 * Posts a message to a thread's queue (hwnd null).
 * \param idThread the thread (GetCurrentThreadId of it)
 * \param Msg the message
 * \param wParam its first parameter
 * \param lParam its second parameter
 * \return TRUE when queued; FALSE for an unknown thread (1444) or a full queue
 */
DOZ_API BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
/**
 * Posts a message to the queue of the thread that owns the window, or to
 * the calling thread's queue for a null window.
 * \param hWnd the window, or null
 * \param Msg the message
 * \param wParam its first parameter
 * \param lParam its second parameter
 * \return TRUE when queued; FALSE for a window that is gone (1400) or a full queue
 */
DOZ_API BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
/**
 * Calls the window's procedure and answers its result; for a window of
 * another thread, waits until that thread has handled it (handling
 * messages sent to this thread meanwhile).
 * \param hWnd the window
 * \param Msg the message
 * \param wParam its first parameter
 * \param lParam its second parameter
 * \return the procedure's answer; 0 for a window that is gone or when its thread ends first
 */
DOZ_API LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
/**
 * Takes (or looks at) the next message of the calling thread's queue that
 * passes the filters, without waiting; messages sent to the thread are
 * handled first, and a due timer produces its WM_TIMER.
 * \param lpMsg out: the message
 * \param hWnd only messages for this window; null: any
 * \param wMsgFilterMin the lowest message number (0 and 0: any)
 * \param wMsgFilterMax the highest message number
 * \param wRemoveMsg PM_REMOVE takes it off the queue, PM_NOREMOVE leaves it
 * \return TRUE when there was one
 */
DOZ_API BOOL PeekMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
/**
 * Takes the next message of the calling thread's queue that passes the
 * filters, waiting until one arrives (handling sent messages and producing
 * due timers meanwhile).
 * \param lpMsg out: the message
 * \param hWnd only messages for this window; null: any
 * \param wMsgFilterMin the lowest message number (0 and 0: any)
 * \param wMsgFilterMax the highest message number
 * \return non-zero for a message; 0 for WM_QUIT; -1 on failure (a null
 *         lpMsg, a window that is gone, or the thread asked to stop)
 */
DOZ_API BOOL GetMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
/**
 * Makes no character messages: there is no keyboard input here.
 * \param lpMsg the message, not read
 * \return FALSE
 */
DOZ_API BOOL TranslateMessage(const MSG* lpMsg);
/**
 * Hands a message to its window's procedure; a WM_TIMER with a TIMERPROC
 * calls that procedure instead. A thread message goes nowhere.
 * \param lpMsg the message
 * \return the procedure's answer; 0 otherwise
 */
DOZ_API LRESULT DispatchMessageA(const MSG* lpMsg);
/**
 * Asks the calling thread's message loop to end: GetMessageA answers 0
 * with WM_QUIT once the queue holds nothing else.
 * \param nExitCode the WM_QUIT's wParam
 */
DOZ_API void PostQuitMessage(int nExitCode);
/**
 * The calling thread's id, for PostThreadMessageA.
 * \return the id
 */
DOZ_API DWORD GetCurrentThreadId(void);

/* ---- Windows: a procedure and a class name, no pixels ---- */
/**
 * Registers a window class: its name and procedure.
 * \param lpWndClass the class
 * \return a non-zero atom; 0 on failure (the last error tells why)
 */
DOZ_API UINT RegisterClassA(const WNDCLASSA* lpWndClass);
/**
 * Makes a window of a registered class for the calling thread and sends it
 * WM_CREATE with a CREATESTRUCTA; a procedure that answers -1 refuses it.
 * Windows have no pixels: the sizes and styles are kept, not drawn.
 * \param dwExStyle kept
 * \param lpClassName the class's name
 * \param lpWindowName the window's text
 * \param dwStyle kept
 * \param X kept
 * \param Y kept
 * \param nWidth kept
 * \param nHeight kept
 * \param hWndParent the parent window, or null
 * \param hMenu kept
 * \param hInstance kept
 * \param lpParam handed to WM_CREATE as lpCreateParams
 * \return the window; null on failure
 */
DOZ_API HWND CreateWindowExA(DWORD dwExStyle, const char* lpClassName, const char* lpWindowName, DWORD dwStyle, int X,
                             int Y, int nWidth, int nHeight, HWND hWndParent, void* hMenu, HINSTANCE hInstance,
                             void* lpParam);
/**
 * Destroys a window (sending it WM_DESTROY) and its timers.
 * \param hWnd the window
 * \return TRUE; FALSE for a window that is gone
 */
DOZ_API BOOL DestroyWindow(HWND hWnd);
/**
 * Whether a window exists.
 * \param hWnd the window
 * \return TRUE while it exists
 */
DOZ_API BOOL IsWindow(HWND hWnd);
/**
 * The default handling of a message: WM_CLOSE destroys the window, the
 * window's text and font are kept; anything else answers 0.
 * \param hWnd the window
 * \param Msg the message
 * \param wParam its first parameter
 * \param lParam its second parameter
 * \return the message's result
 */
DOZ_API LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
/**
 * Calls a window procedure (one that SetWindowLongPtrA replaced, say).
 * \param lpPrevWndFunc the procedure; null answers 0
 * \param hWnd the window
 * \param Msg the message
 * \param wParam its first parameter
 * \param lParam its second parameter
 * \return the procedure's answer
 */
DOZ_API LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
/**
 * Replaces a window's procedure (GWLP_WNDPROC) or user value (GWLP_USERDATA).
 * \param hWnd the window
 * \param nIndex GWLP_WNDPROC or GWLP_USERDATA
 * \param dwNewLong the new value
 * \return the value before; 0 on failure
 */
DOZ_API LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
/**
 * A window's procedure (GWLP_WNDPROC) or user value (GWLP_USERDATA).
 * \param hWnd the window
 * \param nIndex GWLP_WNDPROC or GWLP_USERDATA
 * \return the value; 0 on failure
 */
DOZ_API LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex);
/**
 * A window's class name.
 * \param hWnd the window
 * \param lpClassName out: the name, cut to fit
 * \param nMaxCount bytes of lpClassName
 * \return the characters written; 0 on failure
 */
DOZ_API int GetClassNameA(HWND hWnd, char* lpClassName, int nMaxCount);

/* ---- Timers: WM_TIMER is produced when the queue is read after the period ---- */
/**
 * Starts (or restarts) a timer of the calling thread: WM_TIMER is produced
 * when the queue is read after each period.
 * \param hWnd the window the WM_TIMER is for, or null
 * \param nIDEvent the timer's id (with a window)
 * \param uElapse the period in ms, at least USER_TIMER_MINIMUM
 * \param lpTimerFunc called by DispatchMessageA instead of the window's procedure, or null
 * \return the timer's id; 0 on failure
 */
DOZ_API UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
/**
 * Stops a timer; a WM_TIMER of it is no longer produced.
 * \param hWnd the window of SetTimer, or null
 * \param uIDEvent the timer's id
 * \return TRUE; FALSE for an unknown timer
 */
DOZ_API BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

/* ---- Events and the wait for a message or an event ---- */
/**
 * Makes an event (or opens the one of that name: last error 183).
 * \param lpEventAttributes not read
 * \param bManualReset non-zero: stays signalled until ResetEvent; zero: a wait takes the signal
 * \param bInitialState non-zero: signalled from the start
 * \param lpName a name shared in the process, or null
 * \return the handle, for CloseHandle
 */
DOZ_API HANDLE CreateEventA(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, const char* lpName);
/**
 * Signals an event.
 * \param hEvent the event
 * \return TRUE; FALSE for an unknown handle
 */
DOZ_API BOOL SetEvent(HANDLE hEvent);
/**
 * Clears an event's signal.
 * \param hEvent the event
 * \return TRUE; FALSE for an unknown handle
 */
DOZ_API BOOL ResetEvent(HANDLE hEvent);
/**
 * Closes an event or thread handle.
 * \param hObject the handle
 * \return TRUE; FALSE for an unknown handle
 */
DOZ_API BOOL CloseHandle(HANDLE hObject);
/**
 * Waits until the handle is signalled or the time runs out (messages do not wake it).
 * \param hHandle the event or thread
 * \param dwMilliseconds the longest wait, or INFINITE
 * \return WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED (also when the thread was asked to stop)
 */
DOZ_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
/**
 * Waits for a handle to be signalled or, with a wake mask, a message (or a
 * due timer) in the calling thread's queue.
 * \param nCount the handles (at most MAXIMUM_WAIT_OBJECTS)
 * \param pHandles the handles
 * \param fWaitAll non-zero: every handle (and, with a wake mask, a message) together
 * \param dwMilliseconds the longest wait, or INFINITE
 * \param dwWakeMask non-zero wakes for any message (QS_ALLINPUT)
 * \return WAIT_OBJECT_0 + i for a signalled handle i, WAIT_OBJECT_0 +
 *         nCount for a message, WAIT_TIMEOUT, or WAIT_FAILED
 */
DOZ_API DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                        DWORD dwWakeMask);

/* ---- Message box: the host's sink, else a box on the desktop, else standard error ---- */
/**
 * A host's receiver of message boxes (DozSetMessageBoxSink): the owner, the
 * text, the caption, the style bits and the host's context; its answer is
 * the box's answer.
 */
typedef int (*DozMessageBoxSink)(HWND owner, const char* text, const char* caption, UINT style, void* context);
/**
 * Shows a message box: to the host's sink when one is installed, else a box
 * on the desktop (the desktop module, DISPLAY or WAYLAND_DISPLAY), else the
 * caption and text on standard error.
 * \param hWnd the owner window, or null
 * \param lpText the text
 * \param lpCaption the caption
 * \param uType the style bits (MB_...)
 * \return the button chosen (IDOK), or the sink's answer
 */
DOZ_API int MessageBoxA(HWND hWnd, const char* lpText, const char* lpCaption, UINT uType);
/**
 * Installs a sink that receives every message box instead of the desktop
 * or standard error (the HTTP download's errors among them).
 * \param sink the sink; null restores the default
 * \param context handed to the sink with each box
 */
DOZ_API void DozSetMessageBoxSink(DozMessageBoxSink sink, void* context);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>

/* ---- Exceptions a call may leave with ---- */
/**
 * \brief The base of the exceptions a call may leave with. Only
 * TQVIPIFInt::HTTPDownloadFile lets one out: a local file that cannot be
 * created or written leaves it as a CFileException, which a host catches by
 * reference.
 */
class DOZ_API CException {
public:
    /** Destroys the exception. */
    virtual ~CException() = default;
    /**
     * Copies the exception's text.
     * \param lpszError out: the text, cut to nMaxError - 1 characters
     * \param nMaxError bytes of lpszError
     * \param pnHelpContext out: 0 when given
     * \return TRUE when there is a text
     */
    virtual BOOL GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
    /**
     * The exception's text.
     * \return the text
     */
    virtual std::string ErrorText() const = 0;
};

/** \brief A local file that could not be created, opened or written. */
class DOZ_API CFileException : public CException {
public:
    /** What went wrong, from the system's error number. */
    enum Cause {
        none = 0, /**< No error. */
        genericException, /**< Any other error. */
        fileNotFound, /**< The file is not there. */
        badPath, /**< The path is not valid. */
        tooManyOpenFiles, /**< Too many files are open. */
        accessDenied, /**< Access was denied (also a symbolic link, folder, device or pipe refused). */
        invalidFile, /**< An invalid file handle. */
        removeCurrentDir, /**< The current folder cannot be removed. */
        directoryFull, /**< The folder is full. */
        badSeek, /**< A seek failed. */
        hardIO, /**< A hardware error. */
        sharingViolation, /**< The file is in use. */
        lockViolation, /**< A region is locked. */
        diskFull, /**< The disk is full. */
        endOfFile /**< The end of the file was reached. */
    };
    /**
     * Makes the exception.
     * \param cause a Cause
     * \param osError the Windows error number
     * \param fileName the file's name
     */
    CFileException(int cause, LONG osError, std::string fileName = {});
    /**
     * The text: the cause and the file's name.
     * \return the text
     */
    std::string ErrorText() const override;
    /**
     * The cause that a Windows error number falls under.
     * \param lOsError the error number
     * \return a Cause; genericException when none fits
     */
    static int OsErrorToException(LONG lOsError);

    int m_cause;               /**< A Cause. */
    LONG m_lOsError;           /**< The Windows error number. */
    std::string m_strFileName; /**< The file's name. */
};
#endif /* __cplusplus */

#endif /* DOZ_ARIV32_PLATFORM_H */
