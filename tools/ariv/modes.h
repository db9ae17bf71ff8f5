// modes.h - the three kinds of ariv command line: an FTP address with a
// command, an HTTP address, and the dialogs.
#pragma once

#include "invocation.h"

int RunFtpMode(const Invocation& invocation);
int RunHttpMode(const Invocation& invocation);
int RunDialogMode(const Invocation& invocation);

// "ariv: TEXT" and the hint to --help on standard error; answers kExitUsage.
int UsageProblem(const std::string& text);
