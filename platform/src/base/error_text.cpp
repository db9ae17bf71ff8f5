// error_text.cpp - the texts of the error numbers the layer raises, through
// FormatMessageA, and the local heap blocks it hands them out in.
#include <win/winbase.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Pairs a Windows error number with the text FormatMessageA hands out for it.
struct ErrorText {
    DWORD code;
    const char* text;
};

// Our own wording; each text ends in a line break like the system's.
constexpr ErrorText kTexts[] = {
    {ERROR_SUCCESS, "The operation succeeded.\r\n"},
    {ERROR_FILE_NOT_FOUND, "There is no file by that name.\r\n"},
    {ERROR_PATH_NOT_FOUND, "A folder on the path does not exist.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "No further file can be opened: too many are open.\r\n"},
    {ERROR_ACCESS_DENIED, "Permission to do this was refused.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle does not refer to an open object.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory left for this operation.\r\n"},
    {ERROR_CURRENT_DIRECTORY, "The current folder cannot be removed.\r\n"},
    {ERROR_NOT_SAME_DEVICE, "The file cannot be moved to another device this way.\r\n"},
    {ERROR_NO_MORE_FILES, "No further matching entries exist.\r\n"},
    {ERROR_SEEK, "The position within the file cannot be moved.\r\n"},
    {ERROR_WRITE_FAULT, "Writing to the device failed.\r\n"},
    {ERROR_READ_FAULT, "Reading from the device failed.\r\n"},
    {ERROR_GEN_FAILURE, "The device or system reported a failure.\r\n"},
    {ERROR_SHARING_VIOLATION, "The file is busy: another process is using it.\r\n"},
    {ERROR_LOCK_VIOLATION, "A locked part of the file is in the way.\r\n"},
    {ERROR_HANDLE_EOF, "The end of the file has been reached.\r\n"},
    {ERROR_HANDLE_DISK_FULL, "The disk has no free space left.\r\n"},
    {ERROR_NOT_SUPPORTED, "This operation is not available here.\r\n"},
    {ERROR_FILE_EXISTS, "A file by that name is already there.\r\n"},
    {ERROR_INVALID_PARAMETER, "A value passed to the operation is not valid.\r\n"},
    {ERROR_BROKEN_PIPE, "The other end of the connection has been closed.\r\n"},
    {ERROR_DISK_FULL, "The disk is full.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer given is too small for the result.\r\n"},
    {ERROR_INVALID_NAME, "The name of the file, folder or volume is malformed.\r\n"},
    {ERROR_MOD_NOT_FOUND, "The module is not loaded.\r\n"},
    {ERROR_NEGATIVE_SEEK, "The position would lie before the start of the file.\r\n"},
    {ERROR_DIR_NOT_EMPTY, "The folder still holds entries.\r\n"},
    {ERROR_BUSY, "The resource is busy.\r\n"},
    {ERROR_ALREADY_EXISTS, "That name is already taken.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The name or path is too long.\r\n"},
    {ERROR_FILE_TOO_LARGE, "The file would grow beyond the size allowed.\r\n"},
    {ERROR_MR_MID_NOT_FOUND, "No text is known for this message number.\r\n"},
    {ERROR_OPERATION_ABORTED, "The operation was cancelled because its thread was asked to stop.\r\n"},
    {ERROR_CANCELLED, "The operation was stopped at the caller's request.\r\n"},
    {ERROR_INVALID_WINDOW_HANDLE, "The window handle does not name a window.\r\n"},
    {ERROR_CANNOT_FIND_WND_CLASS, "No window class by that name is registered.\r\n"},
    {ERROR_CLASS_ALREADY_EXISTS, "A window class by that name is already registered.\r\n"},
    {ERROR_INVALID_INDEX, "The index does not name a window value.\r\n"},
    {ERROR_INVALID_THREAD_ID, "No running thread has that identifier.\r\n"},
    {ERROR_NOT_ENOUGH_QUOTA, "The message queue is full.\r\n"},

    {ERROR_INTERNET_OUT_OF_HANDLES, "No further internet handles can be created.\r\n"},
    {ERROR_INTERNET_TIMEOUT, "The server did not answer in time.\r\n"},
    {ERROR_INTERNET_EXTENDED_ERROR, "The server refused the request; its reply gives details.\r\n"},
    {ERROR_INTERNET_INTERNAL_ERROR, "The internet client ran into an internal fault.\r\n"},
    {ERROR_INTERNET_INVALID_URL, "The address (URL) is malformed.\r\n"},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME, "The address uses a protocol this client does not speak.\r\n"},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "The server's name could not be resolved to an address.\r\n"},
    {ERROR_INTERNET_PROTOCOL_NOT_FOUND, "No protocol was found to handle the request.\r\n"},
    {ERROR_INTERNET_INVALID_OPTION, "The internet option is not known.\r\n"},
    {ERROR_INTERNET_BAD_OPTION_LENGTH, "The internet option's value has the wrong length.\r\n"},
    {ERROR_INTERNET_OPTION_NOT_SETTABLE, "The internet option can only be read.\r\n"},
    {ERROR_INTERNET_SHUTDOWN, "The internet client has been shut down.\r\n"},
    {ERROR_INTERNET_INCORRECT_USER_NAME, "The server did not accept the user name.\r\n"},
    {ERROR_INTERNET_INCORRECT_PASSWORD, "The server did not accept the password.\r\n"},
    {ERROR_INTERNET_LOGIN_FAILURE, "Logging in to the server failed.\r\n"},
    {ERROR_INTERNET_INVALID_OPERATION, "The operation is not possible on this internet handle.\r\n"},
    {ERROR_INTERNET_OPERATION_CANCELLED, "The internet operation was cancelled.\r\n"},
    {ERROR_INTERNET_INCORRECT_HANDLE_TYPE, "The internet handle is of the wrong kind for this operation.\r\n"},
    {ERROR_INTERNET_INCORRECT_HANDLE_STATE, "The internet handle is not in a state that allows this.\r\n"},
    {ERROR_INTERNET_NOT_PROXY_REQUEST, "The request cannot go through a proxy.\r\n"},
    {ERROR_INTERNET_REGISTRY_VALUE_NOT_FOUND, "A required setting was not found.\r\n"},
    {ERROR_INTERNET_BAD_REGISTRY_PARAMETER, "A setting has a value that cannot be used.\r\n"},
    {ERROR_INTERNET_NO_DIRECT_ACCESS, "The network cannot be reached directly.\r\n"},
    {ERROR_INTERNET_NO_CONTEXT, "An asynchronous request was made without a context value.\r\n"},
    {ERROR_INTERNET_NO_CALLBACK, "An asynchronous request was made without a status callback.\r\n"},
    {ERROR_INTERNET_REQUEST_PENDING, "The request has not completed yet.\r\n"},
    {ERROR_INTERNET_INCORRECT_FORMAT, "The data given are not in the expected format.\r\n"},
    {ERROR_INTERNET_ITEM_NOT_FOUND, "The requested item does not exist.\r\n"},
    {ERROR_INTERNET_CANNOT_CONNECT, "No connection to the server could be made.\r\n"},
    {ERROR_INTERNET_CONNECTION_ABORTED, "The connection to the server ended unexpectedly.\r\n"},
    {ERROR_INTERNET_CONNECTION_RESET, "The server reset the connection.\r\n"},
    {ERROR_INTERNET_SEC_CERT_ERRORS, "The server's certificate could not be verified.\r\n"},
    {ERROR_FTP_TRANSFER_IN_PROGRESS, "A file transfer is still running on this FTP connection.\r\n"},
    {ERROR_FTP_DROPPED, "The FTP transfer was broken off.\r\n"},
    {ERROR_FTP_NO_PASSIVE_MODE, "The FTP server does not offer passive mode.\r\n"},
    {ERROR_FTP_TLS_REQUIRED,
     "The FTP connection could not be encrypted with a verified certificate, as the TLS policy requires.\r\n"},
    {ERROR_HTTP_HEADER_NOT_FOUND, "The HTTP header asked for is not present.\r\n"},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server's HTTP answer could not be understood.\r\n"},
    {ERROR_HTTP_REDIRECT_FAILED, "Following the server's HTTP redirection failed.\r\n"},
    {ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "The encrypted (TLS) channel to the server failed.\r\n"},
};

// Linear scan of kTexts in which the first matching entry wins; a number without an entry gives
// null, which SourceText reports as ERROR_MR_MID_NOT_FOUND.
const char* FindText(DWORD code) {
    for (const ErrorText& entry : kTexts)
        if (entry.code == code) return entry.text;
    return nullptr;
}

// The text the flags ask for, or null (with the last error set).
const char* SourceText(DWORD flags, const void* source, DWORD messageId) {
    // FROM_STRING is tested first, so when both source flags are set the caller's string wins over
    // the table.
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        // Inserts are not expanded here, so the string is taken only as it is.
        if (!source || !(flags & FORMAT_MESSAGE_IGNORE_INSERTS)) {
            // A string is taken only with IGNORE_INSERTS set, because it is returned unchanged and
            // any insert such as %1 would otherwise go out unexpanded.
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        return static_cast<const char*>(source);
    }
    // With neither FROM_STRING nor FROM_SYSTEM there is no text to give, so the call fails instead
    // of guessing a source.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The language id (FormatMessageA's unnamed fourth parameter) plays no part in the lookup;
    // every number has one text.
    const char* text = FindText(messageId);
    if (!text) SetLastError(ERROR_MR_MID_NOT_FOUND);
    return text;
}

}  // namespace

// Checks lpBuffer, picks the text through SourceText, then either allocates a block or copies into
// the caller's buffer. The result is the length without the terminator, or 0 with the last error
// set. The language and argument parameters are ignored. With ALLOCATE_BUFFER, lpBuffer is really
// the address of a char* that receives a LocalAlloc block, which the caller releases with
// LocalFree.
DWORD FormatMessageA(DWORD dwFlags, const void* lpSource, DWORD dwMessageId, DWORD, char* lpBuffer, DWORD nSize,
                     void*) {
    // Checked before the flags are looked at, since in both modes lpBuffer is written through.
    if (!lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = SourceText(dwFlags, lpSource, dwMessageId);
    if (!text) return 0;
    const size_t length = std::strlen(text);
    // The block is the larger of the text size and nSize, zero-filled. For example, a 30-character
    // text gets a 31-byte block with nSize 0 and a 64-byte block with nSize 64; either way the
    // call returns 30.
    if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // nSize is the smallest block to allocate.
        auto* block = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, std::max<size_t>(length + 1, nSize)));
        if (!block) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(block, text, length + 1);
        *reinterpret_cast<char**>(lpBuffer) = block;
        return static_cast<DWORD>(length);
    }
    // In the fixed-buffer mode nSize must count the terminator, so a 30-character text needs at
    // least 31; with 30 the call fails and the buffer is left untouched.
    if (length + 1 > nSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpBuffer, text, length + 1);
    return static_cast<DWORD>(length);
}

// Only LMEM_ZEROINIT is looked at: it selects calloc over malloc. A request for zero bytes is
// raised to one, so a null result always means the allocation failed and is never what malloc(0)
// may return.
void* LocalAlloc(UINT uFlags, size_t uBytes) {
    void* block = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, uBytes ? uBytes : 1) : std::malloc(uBytes ? uBytes : 1);
    if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

// Blocks come from malloc or calloc in LocalAlloc, so free is the matching release, and free
// ignores null. The result is always null, which is what Windows returns on success.
void* LocalFree(void* hMem) {
    std::free(hMem);
    return nullptr;
}
