// Path routines and the message pump.
#include "paths.h"
#include "message_pump.h"

#include <doz_ariv32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One table row: the text copied into the buffer, the text expected after the call, and the BOOL
// the call should return. The MakeFtpPath table fills the BOOL with TRUE but its test never reads
// it.
struct PathCase {
    const char* input;
    const char* expected;
    BOOL result;
};

class NormalizePathCases : public testing::TestWithParam<PathCase> {};

// Each row from the Table instantiation below runs once here. The input is first copied into a
// writable 256-byte buffer because NormalizePath edits its argument in place, and a string literal
// could not be written.
TEST_P(NormalizePathCases, Normalizes) {
    const PathCase& c = GetParam();
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "%s", c.input);
    // The input is streamed after each check, so a failure names the row that broke.
    EXPECT_EQ(NormalizePath(buffer), c.result) << c.input;
    EXPECT_STREQ(buffer, c.expected) << c.input;
}

// The rows fix these rules. One leading backslash is dropped unless it is doubled, and one
// trailing separator of either kind is dropped. A lone "/" is kept. The return value is FALSE
// exactly for the rows that end empty, "" and "\\", and TRUE for all the others. For example,
// "\\/" loses its leading backslash, which leaves the lone "/" that is kept.
INSTANTIATE_TEST_SUITE_P(Table, NormalizePathCases,
                         testing::Values(PathCase{"\\abc", "abc", TRUE},        // one leading backslash goes
                                         PathCase{"\\\\abc", "\\\\abc", TRUE},  // a doubled one stays
                                         PathCase{"\\", "", FALSE},             // a lone backslash empties
                                         PathCase{"", "", FALSE}, PathCase{"/", "/", TRUE},  // a lone slash stays
                                         PathCase{"abc\\", "abc", TRUE}, PathCase{"abc/", "abc", TRUE},
                                         PathCase{"abc\\\\", "abc\\", TRUE},  // only one separator goes
                                         PathCase{"abc//", "abc/", TRUE},
                                         PathCase{"abc/\\", "abc/", TRUE},  // the backslash first
                                         PathCase{"\\abc\\", "abc", TRUE}, PathCase{"/pub/", "/pub", TRUE},
                                         PathCase{"\\\\", "\\", TRUE}, PathCase{"\\/", "/", TRUE},
                                         PathCase{"C:\\data\\", "C:\\data", TRUE}, PathCase{"a", "a", TRUE}));

// A null pointer is answered with FALSE, not dereferenced.
TEST(NormalizePath, NullIsFalse) { EXPECT_FALSE(NormalizePath(nullptr)); }

class MakeFtpPathCases : public testing::TestWithParam<PathCase> {};

// Only the input and the expected text of each row are used. MakeFtpPath must return TRUE in every
// row, the empty text included.
TEST_P(MakeFtpPathCases, PutsIntoServerForm) {
    const PathCase& c = GetParam();
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "%s", c.input);
    EXPECT_TRUE(MakeFtpPath(buffer)) << c.input;
    EXPECT_STREQ(buffer, c.expected) << c.input;
}

// Backslashes become slashes. A doubled leading separator loses one character, and one trailing
// separator is dropped unless it is the whole path. Case is kept. For example, "\\\\" first loses
// one backslash and the rest turns into "/".
INSTANTIATE_TEST_SUITE_P(
    Table, MakeFtpPathCases,
    testing::Values(PathCase{"\\pub\\a.txt", "/pub/a.txt", TRUE}, PathCase{"/pub/a.txt", "/pub/a.txt", TRUE},
                    PathCase{"\\\\pub\\a.txt", "/pub/a.txt", TRUE}, PathCase{"//pub/a.txt", "/pub/a.txt", TRUE},
                    PathCase{"pub\\a.txt", "pub/a.txt", TRUE}, PathCase{"\\pub\\", "/pub", TRUE},
                    PathCase{"/pub/", "/pub", TRUE}, PathCase{"\\", "/", TRUE}, PathCase{"/", "/", TRUE},
                    PathCase{"//", "/", TRUE}, PathCase{"\\\\", "/", TRUE},
                    PathCase{"///pub", "//pub", TRUE},  // only the first of two is dropped
                    PathCase{"DATA\\Report.TXT", "DATA/Report.TXT", TRUE}, PathCase{"", "", TRUE}));

TEST(MakeFtpPath, NullAndLongTexts) {
    // Null is accepted and answered with TRUE.
    EXPECT_TRUE(MakeFtpPath(nullptr));
    // A text longer than a path buffer is converted whole, never cut into another path.
    std::string longPath;
    // The segments "\\dir0" to "\\dir9" take 5 characters each and "\\dir10" to "\\dir59" take 6,
    // so the text is 10*5 + 50*6 + 1 = 351 characters, well past the 256-byte buffers used above.
    for (int i = 0; i < 60; ++i) {
        longPath += "\\dir" + std::to_string(i);
    }
    longPath += "\\";
    // The text goes into a heap copy sized exactly to it plus its terminator, so it is writable
    // and has no spare room behind it.
    std::vector<char> buffer(longPath.begin(), longPath.end());
    buffer.push_back('\0');
    EXPECT_TRUE(MakeFtpPath(buffer.data()));
    // The expected result drops only the final backslash and turns every other backslash into a
    // slash. Since the text starts with a single separator, nothing is removed at the front:
    // "\\dir0" becomes "/dir0".
    std::string expected = longPath.substr(0, longPath.size() - 1);
    for (char& ch : expected) {
        ch = ch == '\\' ? '/' : ch;
    }
    EXPECT_EQ(std::string(buffer.data()), expected);
}

struct SplitCase {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
};

class SplitPathCases : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathCases, Splits) {
    const SplitCase& c = GetParam();
    // The outputs are preset to "x" so that a row expecting "" proves the routine wrote an empty
    // string instead of leaving the buffer untouched.
    char folder[256] = "x";
    char name[256] = "x";
    char ext[256] = "x";
    EXPECT_TRUE(SplitPath(c.path, folder, sizeof(folder), name, sizeof(name), ext, sizeof(ext)));
    EXPECT_STREQ(folder, c.folder) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
}

// Per the rows: the folder is the text before the last separator, without that separator. A lone
// "/" stays "/", but the leading backslash of "\\a" gives an empty folder. The name is the text
// after the last separator. The extension runs from the name's last dot, dot included, so
// "archive.tar.gz" gives ".gz".
INSTANTIATE_TEST_SUITE_P(
    Table, SplitPathCases,
    testing::Values(SplitCase{"C:\\data\\file.txt", "C:\\data", "file.txt", ".txt"},
                    SplitCase{"/pub/a.txt", "/pub", "a.txt", ".txt"},
                    SplitCase{"/DATA/Report.TXT", "/DATA", "Report.TXT", ".TXT"},
                    SplitCase{"a.txt", "", "a.txt", ".txt"}, SplitCase{"archive.tar.gz", "", "archive.tar.gz", ".gz"},
                    SplitCase{"/pub/", "/pub", "", ""}, SplitCase{"/", "/", "", ""}, SplitCase{"\\a", "", "a", ""},
                    SplitCase{"/work/main/common/src/vizi.cpp", "/work/main/common/src", "vizi.cpp", ".cpp"},
                    SplitCase{"", "", "", ""}));

TEST(SplitPath, NullPathLeavesOutputsAlone) {
    char folder[8] = "keep";
    // With a null path SplitPath returns FALSE before writing anything, so the folder keeps
    // "keep". Null name and extension outputs with size 0 are accepted.
    EXPECT_FALSE(SplitPath(nullptr, folder, sizeof(folder), nullptr, 0, nullptr, 0));
    EXPECT_STREQ(folder, "keep");
}

TEST(SplitPath, OutputsMayBeMissingOrSmall) {
    char name[256] = "";
    // A null output with size 0 is simply skipped. The second call shows truncation: a 5-byte
    // buffer holds "long" plus its terminator, taken from "longname.txt".
    EXPECT_TRUE(SplitPath("/a/b/c.txt", nullptr, 0, name, sizeof(name), nullptr, 0));
    EXPECT_STREQ(name, "c.txt");

    char small[5] = "";
    EXPECT_TRUE(SplitPath("/a/b/longname.txt", nullptr, 0, small, sizeof(small), nullptr, 0));
    EXPECT_STREQ(small, "long");
}

// ---- Resolving a server path against the connection's current folder ----

struct ResolveCase {
    // base is the connection's current folder, path is the name asked for, and resolved is the
    // single absolute name expected.
    const char* base;
    const char* path;
    const char* resolved;
};

class ResolveServerPathCases : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveServerPathCases, GivesTheOneAbsoluteName) {
    const ResolveCase& c = GetParam();
    EXPECT_EQ(c.resolved, ResolveServerPath(c.base, c.path)) << c.base << " + " << c.path;
}

// The rows fix these rules. Backslashes become slashes, repeated and trailing slashes collapse,
// and "." segments vanish. Each ".." removes the segment before it but never climbs above the
// root. A relative path is joined under the base, and an empty path gives the base itself. Trace
// for base "/home/anna" with "../../../x.txt": the first ".." gives "/home", the second "/", the
// third stays at "/", and the result is "/x.txt".
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveServerPathCases,
    testing::Values(
        // Two spellings of one file give one name.
        ResolveCase{"/", "/d/./x.txt", "/d/x.txt"}, ResolveCase{"/", "/d/../d/x.txt", "/d/x.txt"},
        ResolveCase{"/", "//d//x.txt", "/d/x.txt"}, ResolveCase{"/", "/d/x.txt/", "/d/x.txt"},
        ResolveCase{"/", "\\d\\x.txt", "/d/x.txt"}, ResolveCase{"/home/anna", "./x.txt", "/home/anna/x.txt"},
        ResolveCase{"/home/anna", "x.txt", "/home/anna/x.txt"},
        ResolveCase{"/home/anna", "/home/anna/x.txt", "/home/anna/x.txt"},
        // A relative name is under the current folder, an absolute one is not.
        ResolveCase{"/home/anna", "a.txt", "/home/anna/a.txt"}, ResolveCase{"/home/anna", "/a.txt", "/a.txt"},
        ResolveCase{"/home/anna", "../bob/b.txt", "/home/bob/b.txt"},
        ResolveCase{"/home/anna/", "sub/./c.txt", "/home/anna/sub/c.txt"},
        // ".." above the root stays at the root.
        ResolveCase{"/", "/../../x.txt", "/x.txt"}, ResolveCase{"/home/anna", "../../../x.txt", "/x.txt"},
        ResolveCase{"/", "..", "/"}, ResolveCase{"/home", ".", "/home"}, ResolveCase{"/home", "", "/home"},
        ResolveCase{"/", "/", "/"}, ResolveCase{"/home/anna", "/", "/"},
        // Names that only look like "." or "..", and case, are kept.
        ResolveCase{"/", "/d/.../x", "/d/.../x"}, ResolveCase{"/", "/d/..x/.y", "/d/..x/.y"},
        ResolveCase{"/Home", "X.txt", "/Home/X.txt"},
        // A base that is not absolute is taken under the root.
        ResolveCase{"home/anna", "x.txt", "/home/anna/x.txt"}, ResolveCase{"", "x.txt", "/x.txt"}));

// ---- The message pump ----

std::vector<std::pair<HWND, UINT>>* g_seen = nullptr;

// Only messages at or above WM_USER, which includes the WM_APP range, are recorded, and only while
// a test has set g_seen. Everything else goes to DefWindowProcA, so creating and destroying the
// windows works normally. A thread message has no window and never reaches this procedure.
LRESULT RecordingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg >= WM_USER && g_seen != nullptr) {
        g_seen->emplace_back(hWnd, msg);
        return 0;
    }
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

class PumpMessagesTest : public testing::Test {
protected:
    void SetUp() override {
        // g_seen points at this fixture's vector before any window exists, so every recorded
        // message lands in the running test.
        g_seen = &seen;
        // The static local runs the registration once per process. A second RegisterClassA call
        // with the same class name would fail, and the assert would then fail every later test.
        static const bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = RecordingProc;
            wc.lpszClassName = "DozPumpTest";
            return RegisterClassA(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        // Both windows have no style and zero size; they serve only as message targets. They are
        // created on the test thread, so messages posted to them wait in this thread's queue.
        first = CreateWindowExA(0, "DozPumpTest", "first", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        second = CreateWindowExA(0, "DozPumpTest", "second", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
    }
    void TearDown() override {
        // The first drain removes anything a test left queued so that it cannot reach the next
        // test. The second takes what destroying the windows may post. g_seen is cleared last, so
        // the procedure stops writing into a vector that is about to go away.
        PumpMessages(nullptr, 0, 0);
        DestroyWindow(first);
        DestroyWindow(second);
        PumpMessages(nullptr, 0, 0);
        g_seen = nullptr;
    }
    // PM_NOREMOVE only looks, so this check leaves the queue unchanged. Under the Win32 rules, a
    // null window means every window of the thread plus thread messages, and the range 0,0 means
    // every message.
    bool Waiting(HWND hWnd, UINT min, UINT max) {
        MSG msg;
        return PeekMessageA(&msg, hWnd, min, max, PM_NOREMOVE) != FALSE;
    }

    std::vector<std::pair<HWND, UINT>> seen;
    HWND first = nullptr;
    HWND second = nullptr;
};

TEST_F(PumpMessagesTest, DispatchesEveryWaitingMessageInOrder) {
    ASSERT_TRUE(PostMessageA(first, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessageA(second, WM_USER + 2, 0, 0));
    ASSERT_TRUE(PostMessageA(first, WM_USER + 3, 0, 0));
    // WM_APP is posted to the thread with no window. No procedure records it, yet the final
    // Waiting check shows the pump still removed it from the queue.
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0));
    EXPECT_TRUE(PumpMessages(nullptr, 0, 0));
    const std::vector<std::pair<HWND, UINT>> expected{
        {first, WM_USER + 1}, {second, WM_USER + 2}, {first, WM_USER + 3}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(Waiting(nullptr, 0, 0));
}

TEST_F(PumpMessagesTest, KeepsToTheWindowAndRangeAsked) {
    ASSERT_TRUE(PostMessageA(first, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessageA(second, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessageA(first, WM_USER + 5, 0, 0));

    // The filter admits only the first window and WM_USER+5 to WM_USER+9, so only the third post
    // is dispatched. The next call, for the first window with every message, adds the remaining
    // WM_USER+1 of that window, giving two records.
    EXPECT_TRUE(PumpMessages(first, WM_USER + 5, WM_USER + 9));
    EXPECT_EQ(seen, (std::vector<std::pair<HWND, UINT>>{{first, WM_USER + 5}}));

    EXPECT_TRUE(PumpMessages(first, 0, 0));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(Waiting(second, 0, 0));  // the other window's message is left
}

TEST_F(PumpMessagesTest, AHandleThatIsNoWindowMeansTheWholeThread) {
    ASSERT_TRUE(PostMessageA(second, WM_USER + 7, 0, 0));
    HWND gone = CreateWindowExA(0, "DozPumpTest", "gone", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    // After DestroyWindow the handle names no window. The pump then serves the whole thread and
    // reaches the second window's message.
    EXPECT_TRUE(PumpMessages(gone, 0, 0));
    EXPECT_EQ(seen, (std::vector<std::pair<HWND, UINT>>{{second, WM_USER + 7}}));
}

// A quit request is the host's: the pump serves what waits around it and
// leaves it on the queue for the host's own loop, once, with its code.
TEST_F(PumpMessagesTest, AQuitRequestStaysForTheHost) {
    ASSERT_TRUE(PostMessageA(first, WM_USER + 1, 0, 0));
    PostQuitMessage(7);
    // The plain pump dispatches the waiting user message. The held pump below still finds the quit
    // request, which shows this pump left it on the queue.
    EXPECT_TRUE(PumpMessages(nullptr, 0, 0));
    EXPECT_EQ(seen, (std::vector<std::pair<HWND, UINT>>{{first, WM_USER + 1}}));
    {
        // A pump with a holder keeps it until the holder ends.
        PumpedMessages held;
        // While the holder lives, the quit request is taken off the queue and noted. Once the
        // holder ends, the request is back exactly once, with code 7.
        EXPECT_TRUE(PumpMessages(nullptr, 0, 0, &held));
        EXPECT_TRUE(held.QuitSeen());
        EXPECT_FALSE(Waiting(nullptr, WM_QUIT, WM_QUIT));
    }
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(PumpMessagesTest, ReturnsAtOnceOnAnEmptyQueue) {
    // An empty queue makes the pump return TRUE right away without waiting.
    EXPECT_TRUE(PumpMessages(nullptr, 0, 0));
    EXPECT_TRUE(seen.empty());
}

}  // namespace
