// terminal.h - what ariv needs of a terminal.
#pragma once

#include <optional>
#include <string>

bool IsTerminal(int fd);

// The terminal's width in columns; 80 when it cannot be learned.
unsigned TerminalColumns(int fd);

// Shows the prompt on standard error and reads one line from standard input
// (a terminal) with echo off; echo is restored whatever happens, an
// interrupt included. None when nothing was typed in time or input ended.
std::optional<std::string> ReadSecretLine(const std::string& prompt, int timeoutSeconds);
