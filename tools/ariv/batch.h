// batch.h - ariv's batch mode: many commands over one session, from -c TEXT,
// a file (-f FILE) or standard input.
//
// The text is split as a shell splits simple commands: blanks separate
// words, single quotes keep everything up to the next one, double quotes keep
// everything but a backslash before $ ` " \ or a line end, a backslash outside
// quotes keeps the next character, and an unquoted '#' starting a word starts
// a comment to the end of the line. A line end or an unquoted ';' ends a
// command. Nothing is expanded: no variables, no patterns, no '~'.
#pragma once

#include "invocation.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ScriptCommand {
    size_t line = 0;   // the line it starts on, from 1
    size_t index = 0;  // its place among the commands, from 1
    std::vector<std::string> words;
};

struct ScriptProblem {
    size_t line = 0;
    size_t index = 0;
    std::string text;
};

struct ScriptSplit {
    std::vector<ScriptCommand> commands;   // blank and comment-only commands left out
    std::optional<ScriptProblem> problem;  // set: nothing of the text counts
};

ScriptSplit SplitScript(std::string_view text);

// Where a command stands, for messages: "line 3 of cmds.txt", "line 3 of
// standard input", "command 2 of -c".
enum class ScriptSource { kText, kFile, kStandardInput };
std::string ScriptPlace(ScriptSource source, const std::string& fileName, size_t line, size_t index);

// The words as a shell would read them back: a word with blanks, quotes or
// other special characters (or an empty one) in single quotes.
std::string ShellWords(const std::vector<std::string>& words);
