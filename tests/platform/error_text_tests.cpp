// Error texts through FormatMessageA, and errno values in Windows numbers.
#include <win/winbase.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

constexpr DWORD kFromSystem = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                              FORMAT_MESSAGE_ARGUMENT_ARRAY;  // 0x3100, as the session asks

std::string SystemText(DWORD code, DWORD* length = nullptr) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(kFromSystem, nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    if (length) *length = n;
    std::string result = text ? text : "";
    LocalFree(text);
    return result;
}

TEST(FormatMessage, EveryNumberTheLayerRaisesHasALineOfItsOwn) {
    const DWORD codes[] = {ERROR_FILE_NOT_FOUND,
                           ERROR_PATH_NOT_FOUND,
                           ERROR_ACCESS_DENIED,
                           ERROR_INVALID_HANDLE,
                           ERROR_DISK_FULL,
                           ERROR_ALREADY_EXISTS,
                           ERROR_OPERATION_ABORTED,
                           ERROR_GEN_FAILURE,
                           ERROR_INVALID_PARAMETER,
                           ERROR_NO_MORE_FILES,
                           ERROR_FTP_TRANSFER_IN_PROGRESS,
                           ERROR_FTP_DROPPED,
                           ERROR_HTTP_INVALID_SERVER_RESPONSE,
                           ERROR_HTTP_REDIRECT_FAILED};
    for (DWORD code : codes) {
        DWORD length = 0;
        const std::string text = SystemText(code, &length);
        EXPECT_EQ(length, text.size()) << code;
        ASSERT_GT(text.size(), 2u) << code;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << code;
    }
    for (DWORD code = ERROR_INTERNET_OUT_OF_HANDLES; code <= ERROR_INTERNET_CONNECTION_RESET; ++code)
        EXPECT_EQ(SystemText(code).substr(SystemText(code).size() - 2), "\r\n") << code;
    EXPECT_NE(SystemText(ERROR_INTERNET_TIMEOUT), SystemText(ERROR_INTERNET_CANNOT_CONNECT));
}

TEST(FormatMessage, UnknownNumberGivesNoTextAndError317) {
    for (DWORD code : {12032u, 12100u, 99999u, 0xFFFFFFFFu}) {
        char* text = nullptr;
        SetLastError(0);
        EXPECT_EQ(FormatMessageA(kFromSystem, nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr), 0u);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    }
}

TEST(FormatMessage, SuccessKeepsTheLastErrorAndFixedBuffersAreBounded) {
    SetLastError(ERROR_DISK_FULL);
    char buffer[256];
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INTERNET_TIMEOUT, 0, buffer, sizeof buffer, nullptr);
    EXPECT_GT(n, 0u);
    EXPECT_EQ(std::string(buffer), SystemText(ERROR_INTERNET_TIMEOUT));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);

    char tiny[4] = "xyz";
    EXPECT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INTERNET_TIMEOUT, 0, tiny, sizeof tiny, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(tiny, "xyz");
}

TEST(ErrorFromErrno, MapsToTheWindowsNumbers) {
    const struct {
        int err;
        DWORD expected;
    } cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {EEXIST, ERROR_FILE_EXISTS},
        {ENOSPC, ERROR_DISK_FULL},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {EPIPE, ERROR_BROKEN_PIPE},
        {EBADF, ERROR_INVALID_HANDLE},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {EDOM, ERROR_GEN_FAILURE},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorFromErrno(c.err), c.expected) << c.err;
}

}  // namespace
