// afx.h - the application framework pieces the library uses: the application
// object, module state, start-up calls, exceptions, local files and times.
#pragma once

#include <win/winbase.h>

#include <cstdint>
#include <ctime>
#include <string>

// ---- Application object and start-up ----
class CWinApp {
public:
    explicit CWinApp(const char* lpszAppName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    const char* m_pszAppName = nullptr;
    HINSTANCE m_hInstance = nullptr;
};

// The one application object of the module, or null.
CWinApp* AfxGetApp();
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* lpCmdLine, int nCmdShow);
// Prepares the process for sockets: a peer closing a connection never raises
// SIGPIPE in the host. TRUE when the socket layer is usable.
BOOL AfxSocketInit(void* lpwsaData = nullptr);

struct AFX_MODULE_STATE {
    HINSTANCE m_hCurrentInstanceHandle = nullptr;
};
AFX_MODULE_STATE* AfxGetAppModuleState();
AFX_MODULE_STATE* AfxGetModuleState();

// Makes a module state current for the lifetime of the object (one module
// here, so it records and restores the thread's current state).
class AFX_MAINTAIN_STATE2 {
public:
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* pModuleState);
    ~AFX_MAINTAIN_STATE2();
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

private:
    AFX_MODULE_STATE* m_pPrevious;
};

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
constexpr DWORD ICC_INTERNET_CLASSES = 0x800;
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);

// ---- Exceptions: thrown by value, caught by reference ----
// CException and CFileException are declared in the public header: a local
// file error leaves the HTTP download as a CFileException the host can catch.

// ---- Local files ----
class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        // Sharing modes are accepted and not enforced: files are not locked here.
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,  // descriptors are never inherited anyway
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,  // no line-end translation here: same as binary
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile();
    // Opens or throws CFileException.
    CFile(const char* lpszFileName, UINT nOpenFlags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE on failure, with the cause in pError when given.
    virtual BOOL Open(const char* lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
    virtual UINT Read(void* lpBuf, UINT nCount);         // throws CFileException
    virtual void Write(const void* lpBuf, UINT nCount);  // throws CFileException
    virtual uint64_t Seek(int64_t lOff, UINT nFrom);     // throws CFileException
    uint64_t SeekToEnd();
    virtual uint64_t GetLength() const;  // throws CFileException
    // Cuts the file to (or makes it up to) the length; the position stays.
    // Throws CFileException.
    void SetLength(uint64_t qwNewLen);
    virtual void Close();                // throws CFileException on a failed close
    void Abort();                        // closes, never throws
    bool IsOpen() const { return m_fd >= 0; }

protected:
    // Takes over fd, open already, as the file lpszFileName names (in the
    // texts of its exceptions); a file held before is closed.
    void Attach(int fd, const char* lpszFileName);
    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    std::string m_strFileName;
};

// ---- Times: seconds since 1970, shown in local time ----
class CTime {
public:
    CTime() = default;
    explicit CTime(std::time_t t) : m_time(t) {}
    std::time_t GetTime() const { return m_time; }
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;  // 1 = Sunday
    // Local time, whole seconds, 0 milliseconds.
    BOOL GetAsSystemTime(SYSTEMTIME& st) const;
    static CTime GetCurrentTime();

private:
    std::time_t m_time = 0;
};
