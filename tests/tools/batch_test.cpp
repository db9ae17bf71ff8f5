// ariv's batch text split into commands and words as a shell splits simple
// commands, the places its messages name, the words shown back, the batch
// options of the command line, and the remote side of the completion.
#include "batch.h"
#include "completion.h"
#include "invocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<Words> commands;
};

std::vector<Words> WordsOf(const ScriptSplit& split) {
    std::vector<Words> commands;
    for (const ScriptCommand& command : split.commands) commands.push_back(command.words);
    return commands;
}

TEST(BatchSplit, WordsAndCommands) {
    const std::vector<SplitCase> cases = {
        {"blanks", "  ls \t /a  ", {{"ls", "/a"}}},
        {"semicolons", "ls /a;ls /b ; rm x", {{"ls", "/a"}, {"ls", "/b"}, {"rm", "x"}}},
        {"lines", "ls /a\nls /b\r\n", {{"ls", "/a"}, {"ls", "/b"}}},
        {"empty commands", ";;\n\n ; ls;", {{"ls"}}},
        {"single quotes keep everything", "get '/a b/c;d\"e\\f' x", {{"get", "/a b/c;d\"e\\f", "x"}}},
        {"double quotes", R"(rm "/it's \"q\" \$x \\ \n")", {{"rm", R"(/it's "q" $x \ \n)"}}},
        {"backslash outside quotes", R"(rm /a\ b\;c\'d\\)", {{"rm", R"(/a b;c'd\)"}}},
        {"quotes join a word", R"(rm /a'b c'"d e"f)", {{"rm", "/ab cd ef"}}},
        {"empty words", R"(mkdir-new '' "")", {{"mkdir-new", "", ""}}},
        {"comment lines", "# all\n  # indented\nls # the root\n", {{"ls"}}},
        {"a hash inside a word", "rm a#b '#c' \\#d", {{"rm", "a#b", "#c", "#d"}}},
        {"a comment ends at the line", "ls # x ; rm y\nrm z", {{"ls"}, {"rm", "z"}}},
        {"line joined", "rm \\\n/a", {{"rm", "/a"}}},
        {"line joined in double quotes", "rm \"/a\\\nb\"", {{"rm", "/ab"}}},
        {"a line end inside quotes", "rm '/a\nb'", {{"rm", "/a\nb"}}},
        {"no expansion", "rm ~/x $HOME *.log `id`", {{"rm", "~/x", "$HOME", "*.log", "`id`"}}},
        {"nothing", "", {}},
    };
    for (const SplitCase& c : cases) {
        const ScriptSplit split = SplitScript(c.text);
        ASSERT_FALSE(split.problem) << c.name << ": " << split.problem->text;
        EXPECT_EQ(WordsOf(split), c.commands) << c.name;
    }
}

TEST(BatchSplit, LinesAndIndexes) {
    const ScriptSplit split = SplitScript("# head\n\nls /a; rm /b\n\n  'rm'\\\n /c\nls '/d\ne'\nls");
    ASSERT_FALSE(split.problem);
    const std::vector<std::pair<size_t, size_t>> places = {{3, 1}, {3, 2}, {5, 3}, {7, 4}, {9, 5}};
    ASSERT_EQ(split.commands.size(), places.size());
    for (size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(split.commands[i].line, places[i].first) << i;
        EXPECT_EQ(split.commands[i].index, places[i].second) << i;
    }
}

TEST(BatchSplit, Problems) {
    struct ProblemCase {
        std::string text;
        size_t line;
        size_t index;
        const char* says;
    };
    const std::vector<ProblemCase> cases = {
        {"ls\nrm 'a\nb", 2, 2, "single quote is not closed"}, {"ls; rm \"a", 1, 2, "double quote is not closed"},
        {"ls\n\nrm a\\", 3, 2, "backslash ends the text"},    {std::string("ls\nrm a\0b", 9), 2, 2, "NUL byte"},
        {std::string("rm 'a\0b'", 8), 1, 1, "NUL byte"},
    };
    for (const ProblemCase& c : cases) {
        const ScriptSplit split = SplitScript(c.text);
        ASSERT_TRUE(split.problem) << c.text;
        EXPECT_EQ(split.problem->line, c.line) << c.text;
        EXPECT_EQ(split.problem->index, c.index) << c.text;
        EXPECT_NE(split.problem->text.find(c.says), std::string::npos) << split.problem->text;
        // Nothing of a broken text runs.
        EXPECT_TRUE(split.commands.empty()) << c.text;
    }
}

TEST(BatchSplit, ShownWordsSplitBackToThemselves) {
    const std::vector<Words> cases = {
        {"ls", "/a/b-c_d.txt"},
        {"put", "/a b", "it's", ""},
        {"rm", "a;b", "#c", "$x", "\"q\"", "back\\slash", "*", "tab\there"},
    };
    for (const Words& words : cases) {
        const ScriptSplit split = SplitScript(ShellWords(words));
        ASSERT_FALSE(split.problem) << ShellWords(words);
        ASSERT_EQ(split.commands.size(), 1u) << ShellWords(words);
        EXPECT_EQ(split.commands[0].words, words) << ShellWords(words);
    }
    EXPECT_EQ(ShellWords({"ls", "/plain/path"}), "ls /plain/path");
    EXPECT_EQ(ShellWords({"rm", "it's"}), "rm 'it'\\''s'");
}

TEST(BatchSplit, Places) {
    EXPECT_EQ(ScriptPlace(ScriptSource::kText, "", 1, 3), "command 3 of -c");
    EXPECT_EQ(ScriptPlace(ScriptSource::kFile, "cmds.txt", 7, 2), "line 7 of cmds.txt");
    EXPECT_EQ(ScriptPlace(ScriptSource::kStandardInput, "", 4, 4), "line 4 of standard input");
}

Result<Invocation> Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "ariv");
    return ParseInvocation(static_cast<int>(args.size()), args.data());
}

TEST(BatchOptions, Spellings) {
    for (const std::vector<const char*>& args : {std::vector<const char*>{"ftp://h", "-c", "ls; ls"},
                                                 {"-cls; ls", "ftp://h"},
                                                 {"--commands", "ls; ls", "ftp://h"},
                                                 {"ftp://h", "--commands=ls; ls"}}) {
        const Result<Invocation> parsed = Parse(args);
        ASSERT_TRUE(parsed) << parsed.problem();
        EXPECT_EQ(parsed.value().options.commands, "ls; ls");
        EXPECT_EQ(parsed.value().words, Words{"ftp://h"});
    }
    for (const std::vector<const char*>& args : {std::vector<const char*>{"-f", "-", "ftp://h"},
                                                 {"-f-", "ftp://h"},
                                                 {"--file", "-", "ftp://h"},
                                                 {"--file=-", "ftp://h"}}) {
        const Result<Invocation> parsed = Parse(args);
        ASSERT_TRUE(parsed) << parsed.problem();
        EXPECT_EQ(parsed.value().options.commandFile, "-");
    }
    const Result<Invocation> going = Parse({"ftp://h", "--keep-going", "-f", "x"});
    ASSERT_TRUE(going);
    EXPECT_TRUE(going.value().options.bKeepGoing);
}

TEST(BatchOptions, Refused) {
    const std::vector<std::vector<const char*>> cases = {
        {"ftp://h", "-c"},
        {"ftp://h", "-f"},
        {"ftp://h", "-f", ""},
        {"ftp://h", "-c", "ls", "-c", "ls"},
        {"ftp://h", "-c", "ls", "-f", "x"},
    };
    for (const std::vector<const char*>& args : cases) {
        EXPECT_FALSE(Parse(args)) << args.back();
    }
}

FtpDirEntry Entry(const char* name, bool bFolder) {
    FtpDirEntry entry{};
    std::strncpy(entry.FindData.cFileName, name, sizeof(entry.FindData.cFileName) - 1);
    entry.bIsFolder = bFolder ? TRUE : FALSE;
    return entry;
}

TEST(RemoteCompletion, PrefixSplit) {
    struct PrefixCase {
        std::string typed, folder, shown, start;
    };
    const std::vector<PrefixCase> cases = {
        {"/sr", "/", "/", "sr"},
        {"/", "/", "/", ""},
        {"", ".", "", ""},
        {"src", ".", "", "src"},
        {"a/b", "a", "a/", "b"},
        {"/a/b/", "/a/b", "/a/b/", ""},
        {"/my dir/x", "/my dir", "/my dir/", "x"},
    };
    for (const PrefixCase& c : cases) {
        const RemotePrefix prefix = SplitRemotePrefix(c.typed);
        EXPECT_EQ(prefix.folder, c.folder) << c.typed;
        EXPECT_EQ(prefix.shownFolder, c.shown) << c.typed;
        EXPECT_EQ(prefix.start, c.start) << c.typed;
    }
}

TEST(RemoteCompletion, Candidates) {
    const std::vector<FtpDirEntry> entries = {Entry("src", true),      Entry("srv.txt", false), Entry("other", false),
                                              Entry(".hidden", false), Entry(".", true),        Entry("..", true),
                                              Entry("sr\nx", false),   Entry("my dir", true)};
    EXPECT_EQ(CompletionCandidates(SplitRemotePrefix("/sr"), entries), (Words{"/src/", "/srv.txt"}));
    EXPECT_EQ(CompletionCandidates(SplitRemotePrefix("/a/"), entries),
              (Words{"/a/my dir/", "/a/other", "/a/src/", "/a/srv.txt"}));
    EXPECT_EQ(CompletionCandidates(SplitRemotePrefix("."), entries), (Words{".hidden"}));
    EXPECT_EQ(CompletionCandidates(SplitRemotePrefix("/none"), entries), Words{});
}

}  // namespace
