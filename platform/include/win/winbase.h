// winbase.h - the platform services below the session: errors, threads,
// files, times and the C runtime pieces the session calls by their Windows
// names. Host-facing declarations (types, message queue, windows, timers,
// events, message box) come from doz_ariv32_platform.h.
#pragma once

#include <doz_ariv32_platform.h>

#include <cstdint>

// ---- System error numbers the layer raises (Windows numbering) ----
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_CANCELLED = 1223;  // the user (the host) stopped the operation
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_CURRENT_DIRECTORY = 16;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_SEEK = 25;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;  // no text for a message number
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_INVALID_HOOK_HANDLE = 1404;
constexpr DWORD ERROR_NOT_DIALOG_WINDOW = 1420;
constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

// ---- Internet client error numbers ----
constexpr DWORD INTERNET_ERROR_BASE = 12000;
constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_PROTOCOL_NOT_FOUND = 12008;
constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr DWORD ERROR_INTERNET_SHUTDOWN = 12012;
constexpr DWORD ERROR_INTERNET_INCORRECT_USER_NAME = 12013;
constexpr DWORD ERROR_INTERNET_INCORRECT_PASSWORD = 12014;
constexpr DWORD ERROR_INTERNET_LOGIN_FAILURE = 12015;
constexpr DWORD ERROR_INTERNET_INVALID_OPERATION = 12016;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_BAD_OPTION_LENGTH = 12010;
constexpr DWORD ERROR_INTERNET_OPTION_NOT_SETTABLE = 12011;
constexpr DWORD ERROR_INTERNET_NOT_PROXY_REQUEST = 12020;
constexpr DWORD ERROR_INTERNET_REGISTRY_VALUE_NOT_FOUND = 12021;
constexpr DWORD ERROR_INTERNET_BAD_REGISTRY_PARAMETER = 12022;
constexpr DWORD ERROR_INTERNET_NO_DIRECT_ACCESS = 12023;
constexpr DWORD ERROR_INTERNET_NO_CONTEXT = 12024;
constexpr DWORD ERROR_INTERNET_NO_CALLBACK = 12025;
constexpr DWORD ERROR_INTERNET_REQUEST_PENDING = 12026;
constexpr DWORD ERROR_INTERNET_INCORRECT_FORMAT = 12027;
constexpr DWORD ERROR_INTERNET_ITEM_NOT_FOUND = 12028;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
// The server's TLS certificate did not verify (issuer, name or dates).
constexpr DWORD ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
constexpr DWORD ERROR_FTP_TRANSFER_IN_PROGRESS = 12110;
constexpr DWORD ERROR_FTP_DROPPED = 12111;
constexpr DWORD ERROR_FTP_NO_PASSIVE_MODE = 12112;
// This layer's own number, free in the FTP range: DOZ_ARIV32_FTP_TLS=require
// and the connection could not be encrypted with a verified certificate.
constexpr DWORD ERROR_FTP_TLS_REQUIRED = 12113;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;
// A TLS channel could not be set up or broke (handshake, protocol error).
constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;

// Maps a POSIX errno value to the Windows number above (ERROR_GEN_FAILURE when unknown).
DWORD ErrorFromErrno(int err);

// ---- Error texts ----
constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is a char** that receives a
// LocalAlloc'ed text (free it with LocalFree). Texts end in "\r\n". Returns the
// text's length, 0 (last error ERROR_MR_MID_NOT_FOUND) for an unknown number.
// Sources: FORMAT_MESSAGE_FROM_SYSTEM (the layer's own texts), or
// FORMAT_MESSAGE_FROM_STRING together with FORMAT_MESSAGE_IGNORE_INSERTS (the
// string itself). Without the allocate flag the text goes into lpBuffer of
// nSize characters (ERROR_INSUFFICIENT_BUFFER when it does not fit).
// A successful call leaves the thread's last error as it was.
DWORD FormatMessageA(DWORD dwFlags, const void* lpSource, DWORD dwMessageId, DWORD dwLanguageId, char* lpBuffer,
                     DWORD nSize, void* Arguments);
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
void* LocalAlloc(UINT uFlags, size_t uBytes);
// Frees a LocalAlloc'ed block; answers null (null is accepted).
void* LocalFree(void* hMem);

// ---- Threads ----
typedef DWORD (*LPTHREAD_START_ROUTINE)(void* lpParameter);
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr DWORD CREATE_SUSPENDED = 0x4;  // not supported: CreateThread refuses it
constexpr DWORD STILL_ACTIVE = 259;      // exit code of a thread still running

// Starts a thread running lpStartAddress(lpParameter), with a message queue
// of its own from the start. The handle (signalled when the thread has ended)
// must be closed with CloseHandle; closing does not stop the thread.
HANDLE CreateThread(void* lpThreadAttributes, size_t dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    void* lpParameter, DWORD dwCreationFlags, DWORD* lpThreadId);
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
// Asks the thread to stop (see threads.cpp for why this is cooperative):
// every blocking wait of the platform layer on that thread ends at once with
// ERROR_OPERATION_ABORTED, and further ones fail the same way.
BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode);
// Ends the calling thread, unwinding its stack. On a thread started by
// CreateThread it throws an internal exception that the thread's start
// catches, so a catch (...) on the way must rethrow it.
[[noreturn]] void ExitThread(DWORD dwExitCode);
// STILL_ACTIVE while the thread runs.
BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode);
// Ends early when the calling thread is asked to stop.
void Sleep(DWORD dwMilliseconds);
DWORD GetTickCount(void);

namespace win {
// True once TerminateThread asked the calling thread to stop.
bool StopRequested();
// A file descriptor that becomes readable when the calling thread is asked to
// stop; blocking steps poll it beside their own descriptor. -1 on threads the
// layer did not start.
int StopDescriptor();
// Runs `hook` on every thread the layer started, after its routine returned
// and before its handle is signalled: where a module frees what it keeps per
// thread, as a library does when told a thread detaches. Without it, a thread
// whose handle was seen signalled may still be freeing such state when the
// process ends. Each hook is registered once; hooks run in their order.
void AtThreadEnd(void (*hook)());
}  // namespace win

// ---- Modules and process ----
// Null names the main program (a token, never null); a name must be a loaded library.
HMODULE GetModuleHandleA(const char* lpModuleName);
// The process's arguments joined by blanks (quoted when they hold one).
const char* GetCommandLineA(void);

// Loads a shared object. A name holding "/" or "\" (or a drive) is a local
// path. A bare name ("hhctrl.ocx") is looked for first in the folder of the
// object that holds this layer (the library, or the program it is built
// into), then along the system's usual search. Null with ERROR_MOD_NOT_FOUND
// when nothing loads. Each successful call is matched by a FreeLibrary.
HMODULE LoadLibraryA(const char* lpLibFileName);
BOOL FreeLibrary(HMODULE hLibModule);

typedef intptr_t (*FARPROC)(void);
// An ordinal passed where a name is expected: a small integer (1 to 65535)
// in the pointer's place.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<const char*>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)
// Shared objects have names only, so a module made for this layer exports
// its entry point of ordinal N under the C name "DozOrdinal_N" (N in decimal,
// without leading zeros). Define it as DOZ_ORDINAL_ENTRY(14)(...).
#define DOZ_ORDINAL_PREFIX "DozOrdinal_"
#define DOZ_ORDINAL_ENTRY(n) DozOrdinal_##n
// An entry point by name, or by ordinal through MAKEINTRESOURCEA(n). Null
// with ERROR_PROC_NOT_FOUND when the module has none (ordinal 0 included).
FARPROC GetProcAddress(HMODULE hModule, const char* lpProcName);

// ---- Environment ----
// Copies lpSrc with each %NAME% of a set variable replaced by its value; a
// reference to a variable that is not set, and a lone "%", stay as written.
// Answers the characters the result needs with its zero. The result is
// written only when that fits nSize; otherwise lpDst holds an empty string
// (when nSize allows one), never a cut path. 0 for a null lpSrc.
DWORD ExpandEnvironmentStringsA(const char* lpSrc, char* lpDst, DWORD nSize);

// ---- Files ----
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD FILE_ATTRIBUTE_COMPRESSED = 0x800;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD MAX_PATH = 260;

// Local paths name the POSIX tree: "\" and "/" both separate folders, and a
// leading drive ("X:", any letter) stands for the root, so "Z:\home\me\a.txt"
// is /home/me/a.txt. POSIX paths are taken as they are. The same holds for
// CFile and the local side of CFtpConnection::GetFile and PutFile.
// TMPDIR (else /tmp) with a trailing "/"; the length copied, or the size the
// buffer needs (with its zero) when it is too small.
DWORD GetTempPathA(DWORD nBufferLength, char* lpBuffer);
// ERROR_ALREADY_EXISTS when it is there, ERROR_PATH_NOT_FOUND when a parent is missing.
BOOL CreateDirectoryA(const char* lpPathName, void* lpSecurityAttributes);
// Only read-only has an effect: set, it removes every write permission;
// clear, it gives the owner write permission back. Other attributes are accepted.
BOOL SetFileAttributesA(const char* lpFileName, DWORD dwFileAttributes);
// DIRECTORY and/or READONLY (owner cannot write), else NORMAL;
// INVALID_FILE_ATTRIBUTES with the error for a missing path.
DWORD GetFileAttributesA(const char* lpFileName);
BOOL DeleteFileA(const char* lpFileName);
// The process's current folder in drive form ("Z:\home\me"): the length
// without the zero, or the size needed with it when the buffer is too small.
DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer);
BOOL SetCurrentDirectoryA(const char* lpPathName);

namespace win {
// A folder only the calling user may use: made with mode 0700 when missing.
// An existing one is taken when it is a folder (not a symbolic link) owned by
// the user, and loses any access of group and others. FALSE with the last
// error otherwise: ERROR_ACCESS_DENIED for a link or another owner,
// ERROR_FILE_EXISTS for something that is not a folder, ERROR_PATH_NOT_FOUND
// when a folder above it is missing.
BOOL CreatePrivateDirectory(const char* lpPathName);
// A new empty file in lpFolder, created exclusively (a name taken already,
// or a link in its place, is never opened) with mode 0600 and named lpName
// ("/" and "\" in it turned into "_"; may be empty) followed by "." and
// sixteen random hexadecimal digits, so no one can foresee the name. The
// name part is shortened so that the whole path fits nBufferLength - 1
// characters and the name one folder entry. Answers the path's length with
// the path (its POSIX form) in lpBuffer, or 0 with
// the last error (ERROR_FILENAME_EXCED_RANGE when even a shortened name does
// not fit).
DWORD CreateUniqueFile(const char* lpFolder, const char* lpName, char* lpBuffer, DWORD nBufferLength);
}  // namespace win

// ---- Times ----
// 100-ns intervals since 1601-01-01; FALSE for a date out of range.
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime);

// ---- C runtime pieces under their Windows names ----
constexpr size_t _MAX_DRIVE = 3;
constexpr size_t _MAX_DIR = 256;
constexpr size_t _MAX_FNAME = 256;
constexpr size_t _MAX_EXT = 256;
// Splits a path at "\" and "/" into drive ("C:"), folder (with its trailing
// separator), file name and extension (with its dot). Each output may be null;
// each written output is cut to the limit above.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t n);
