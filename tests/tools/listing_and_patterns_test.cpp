// The pure parts of ls -l, patterns and the many-file transfers: sizes a
// person reads, the date column, pattern matching, the names a server may
// give a local file, a command's own options, and the summary line.
#include "ftp_commands.h"
#include "invocation.h"
#include "long_listing.h"
#include "tree_transfer.h"
#include "wildcards.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

// HumanSize shows plain bytes below 1024, and above that K, M, G, T or E with one decimal under
// ten and none from ten, always rounding up: 1025 is 1.0009K and so 1.1K, and ~0ull, one byte
// short of 16E, becomes 16E.
TEST(LongListing, HumanSizes) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1023, "1023"},
        {1024, "1.0K"},
        {1025, "1.1K"},  // rounded up, never down
        {1536, "1.5K"},
        {10239, "10K"},  // 9.99...K rounds up to ten, shown without decimal
        {10240, "10K"},
        {10241, "11K"},
        {1024 * 1024 - 1, "1.0M"},  // 1023.99...K becomes the next unit
        {23 * 1024 * 1024, "23M"},
        {4ull << 30, "4.0G"},
        {(4ull << 30) + 1, "4.1G"},
        {5ull << 40, "5.0T"},
        {~0ull, "16E"},
    };
    for (const auto& c : cases) EXPECT_EQ(HumanSize(c.bytes), c.text) << c.bytes;
}

// timegm reads the fields as UTC, so the expected seconds do not depend on the machine's time
// zone; tm counts years from 1900 and months from zero.
int64_t Wall(int year, int month, int day, int hour, int minute) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    return static_cast<int64_t>(::timegm(&parts));
}

TEST(LongListing, Dates) {
    // A fixed now makes the half-year boundary repeatable whenever the test runs.
    const int64_t now = Wall(2026, 12, 14, 1, 47);
    const struct {
        std::optional<int64_t> when;
        const char* text;
    } cases[] = {
        {now, "Dec 14 01:47"},
        {Wall(2026, 12, 5, 23, 9), "Dec  5 23:09"},
        {Wall(2026, 7, 1, 0, 0), "Jul  1 00:00"},   // five and a half months: recent
        {Wall(2026, 6, 1, 12, 0), "Jun  1  2026"},  // more than half a year
        {Wall(2020, 1, 1, 0, 0), "Jan  1  2020"},
        {now + 3600, "Dec 14  2026"},  // in the future: the year, as a clock that runs ahead shows
        {std::nullopt, "           -"},
    };
    for (const auto& c : cases) {
        const std::string text = ListingDate(c.when, now);
        EXPECT_EQ(text, c.text);
        // Every result, the missing date too, is twelve characters wide so the column lines up.
        EXPECT_EQ(text.size(), 12u) << text;
    }
}

TEST(LongListing, FileTimes) {
    // 1970-01-01 in ticks of 100 ns since 1601; anything before has no date.
    constexpr uint64_t k1970 = 116444736000000000ull;
    // FILETIME holds the 64-bit tick count as two 32-bit halves, low part first.
    const auto time = [](uint64_t ticks) {
        return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    };
    EXPECT_EQ(WallSeconds(time(k1970)), 0);
    // Ten million ticks make a second; the 9999999 extra ticks, just under one second, are dropped
    // rather than rounded up.
    EXPECT_EQ(WallSeconds(time(k1970 + 10000000ull * Wall(2026, 12, 14, 1, 47) + 9999999)), Wall(2026, 12, 14, 1, 47));
    EXPECT_EQ(WallSeconds(time(k1970 - 1)), std::nullopt);
    EXPECT_EQ(WallSeconds(time(0)), std::nullopt);
}

// MatchesPattern follows shell globbing: * and ? stand for any run or any one character, alongside
// [set], [!set] and ranges, and a leading dot of the name needs a literal dot.
TEST(Patterns, Matching) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.log", "a.log", true},        {"*.log", "a.log.1", false},
        {"*.log", ".hidden.log", false},  // a leading dot is matched only by a dot
        {".*.log", ".hidden.log", true}, {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},      {"[abc].txt", "b.txt", true},
        {"[abc].txt", "d.txt", false},   {"[!abc].txt", "d.txt", true},
        {"[0-9][0-9]", "42", true},      {"*", "any name at all", true},
        {"a[1].txt", "a[1].txt", true},                           // the pattern as written names a file too
        {"a[1].txt", "a1.txt", true},    {"x\\*", "x\\y", true},  // no escapes: a backslash is a character
        {"x\\*", "x*", false},           {"[", "[", true},        // a broken set matches only itself
        {"*.LOG", "a.log", false},                                // case counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
    }
    // HasWildcard looks for *, ? and [; a lone ] or braces do not count.
    for (const char* text : {"*.log", "a?", "[ab]", "/x/*/y"}) EXPECT_TRUE(HasWildcard(text)) << text;
    for (const char* text : {"a.log", "/x/y", "", "a]b", "{a,b}"}) EXPECT_FALSE(HasWildcard(text)) << text;
}

TEST(Patterns, LastPart) {
    const struct {
        const char* path;
        bool server;
        const char* folder;
        const char* last;
    } cases[] = {
        {"/logs/*.log", true, "/logs", "*.log"},
        {"/*.log", true, "/", "*.log"},
        {"*.log", true, ".", "*.log"},
        {"/a/b/", true, "/a", "b"},
        {"a\\b\\*.txt", true, "a\\b", "*.txt"},  // the server's names end at a backslash too
        {"a\\*.txt", false, ".", "a\\*.txt"},    // a local name may hold one
        {"/", true, "/", ""},
        {"dir/x", false, "dir", "x"},
    };
    for (const auto& c : cases) {
        // SplitLastPart drops a trailing separator before splitting and gives . as the folder when
        // there is none; with server true, a backslash separates as well as a slash.
        const PathParts parts = SplitLastPart(c.path, c.server);
        EXPECT_EQ(parts.folder, c.folder) << c.path;
        EXPECT_EQ(parts.last, c.last) << c.path;
    }
    // JoinPath adds a slash only when the folder lacks one, and leaves a . folder out.
    EXPECT_EQ(JoinPath("/", "a"), "/a");
    EXPECT_EQ(JoinPath("/x", "a"), "/x/a");
    EXPECT_EQ(JoinPath("/x/", "a"), "/x/a");
    EXPECT_EQ(JoinPath(".", "a"), "a");
}

TEST(Patterns, NamesFromAServer) {
    // Names that only contain dots or a space, or that start with a dash, are still single local
    // names.
    for (const char* name : {"good.txt", "sub", "..x", "x..", ". x", "-rf"}) {
        EXPECT_TRUE(IsUsableLocalName(name)) << name;
    }
    for (const std::string& name :
         {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("../up"),
          std::string("/abs"), std::string("x\\..\\..\\evil"), std::string("nul\0name", 8)}) {
        EXPECT_FALSE(IsUsableLocalName(name)) << name;
    }
}

Result<CommandWords> Read(const char* command, std::vector<std::string> words) {
    // FindFtpCommand's result is dereferenced without a check, so each command name used here must
    // be known to it.
    return ReadCommandWords(*FindFtpCommand(command), words);
}

// ReadCommandWords splits a command's words into its option letters and operands. Letters keep the
// order they first appear in, with repeats dropped, so -hlh gives hl. A problem arises for a
// letter the command lacks or for a wrong operand count, as with ls given two paths or get given
// one.
TEST(CommandWords, OwnOptions) {
    const struct {
        const char* command;
        std::vector<std::string> words;
        const char* flags;  // null: a usage problem
        std::vector<std::string> operands;
    } cases[] = {
        {"ls", {"-lh", "/x"}, "lh", {"/x"}},
        {"ls", {"-l", "-h"}, "lh", {}},
        {"ls", {"/x", "-l"}, "l", {"/x"}},  // options between and after operands
        {"ls", {"-hlh"}, "hl", {}},
        {"ls", {"--", "-l"}, "", {"-l"}},  // after "--", a name
        {"ls", {"-"}, "", {"-"}},
        {"ls", {"-r"}, nullptr, {}},
        {"ls", {"/a", "/b"}, nullptr, {}},
        {"get", {"-r", "/a", "b"}, "r", {"/a", "b"}},
        {"get", {"/a", "b", "-r"}, "r", {"/a", "b"}},
        {"get", {"-l", "/a", "b"}, nullptr, {}},
        {"get", {"-r", "/a"}, nullptr, {}},  // the operands still count
        {"put", {"-r", "a", "/b"}, "r", {"a", "/b"}},
        {"rm", {"-r", "/x"}, nullptr, {}},
        {"rm", {"--", "-x"}, "", {"-x"}},
    };
    for (const auto& c : cases) {
        const Result<CommandWords> read = Read(c.command, c.words);
        if (c.flags == nullptr) {
            EXPECT_FALSE(read) << c.command << " " << testing::PrintToString(c.words);
            continue;
        }
        ASSERT_TRUE(read) << read.problem();
        EXPECT_EQ(read.value().flags.letters, c.flags) << c.command << " " << testing::PrintToString(c.words);
        EXPECT_EQ(read.value().operands, c.operands) << c.command;
    }
    // The problem names the option and the command and repeats the command's usage.
    EXPECT_EQ(Read("ls", {"-x"}).problem(), "unknown option '-x' of ls (usage: ls [-l] [-h] [PATH|PATTERN])");
}

Result<Invocation> Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "ariv");
    return ParseInvocation(static_cast<int>(args.size()), args.data());
}

// After the command word, its options stay in words, except --help and ariv's own -v and -o, which
// ariv takes; a leading -- is moved behind the command so the command also reads -x as a name.
TEST(CommandWords, TheCommandLineLeavesTheCommandItsOptions) {
    const struct {
        std::vector<const char*> args;
        bool help;
        std::vector<std::string> words;
    } cases[] = {
        {{"ftp://h", "ls", "-lh", "/x"}, false, {"ftp://h", "ls", "-lh", "/x"}},
        {{"-h", "ftp://h", "ls"}, true, {"ftp://h", "ls"}},  // before the command: the help
        {{"ftp://h", "-h", "ls"}, true, {"ftp://h", "ls"}},
        {{"ftp://h", "ls", "-h"}, false, {"ftp://h", "ls", "-h"}},
        {{"ftp://h", "ls", "--help"}, true, {"ftp://h", "ls"}},
        {{"ftp://h", "get", "-r", "/a", "b", "-v"}, false, {"ftp://h", "get", "-r", "/a", "b"}},
        {{"ftp://h", "ls", "--", "-l"}, false, {"ftp://h", "ls", "--", "-l"}},
        {{"--", "ftp://h", "rm", "-x"}, false, {"ftp://h", "rm", "--", "-x"}},
    };
    for (const auto& c : cases) {
        const Result<Invocation> parsed = Parse(c.args);
        ASSERT_TRUE(parsed) << parsed.problem();
        EXPECT_EQ(parsed.value().options.bHelp, c.help) << testing::PrintToString(c.args);
        EXPECT_EQ(parsed.value().words, c.words) << testing::PrintToString(c.args);
    }
    EXPECT_TRUE(Parse({"ftp://h", "ls", "-v"}).value().options.bVerbose);
    EXPECT_EQ(Parse({"ftp://h", "ls", "-l", "-o", "x"}).value().options.output, "x");  // ariv's, refused later
    EXPECT_FALSE(Parse({"-l", "ftp://h", "ls"}));  // before the command, ariv's options only
    EXPECT_FALSE(Parse({"http://h/x", "-r"}));
}

TEST(TreeSummary, Lines) {
    TreeTally tally;
    tally.nFiles = 3;
    tally.nBytes = 1536;
    tally.nPlannedFiles = 3;
    tally.nPlannedBytes = 1536;
    // Seconds show with one decimal, so 0.42 becomes 0.4, and the kept and skipped counts are
    // appended only when set.
    EXPECT_EQ(TreeSummary(tally, 0.42, false), "3 files, 1536 bytes in 0.4 s");
    tally.nKept = 2;
    tally.nSkipped = 1;
    EXPECT_EQ(TreeSummary(tally, 2, false), "3 files, 1536 bytes in 2.0 s, 2 kept as they were, 1 skipped");
    TreeTally failed;
    failed.nFiles = 1;
    failed.nBytes = 5;
    failed.nPlannedFiles = 3;
    failed.nPlannedBytes = 15;
    // A stopped tree shows what was done against what was planned, here 1 of 3 files and 5 of 15
    // bytes; the word file is singular for a count of one.
    EXPECT_EQ(TreeSummary(failed, 0.1, true), "stopped after 1 of 3 files, 5 of 15 bytes in 0.1 s");
    failed.nFiles = 0;
    failed.nBytes = 0;
    failed.nPlannedFiles = 1;
    EXPECT_EQ(TreeSummary(failed, 0, true), "stopped after 0 of 1 file, 0 of 15 bytes in 0.0 s");
    TreeTally one;
    one.nFiles = one.nPlannedFiles = 1;
    EXPECT_EQ(TreeSummary(one, 0, false), "1 file, 0 bytes in 0.0 s");
}

}  // namespace
