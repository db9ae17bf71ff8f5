// command_support.h - what the FTP commands share: their texts, answers
// and failures, and local paths.
#pragma once

#include "ftp_commands.h"

#include <string>

// The session handles a path in a 256-byte buffer.
constexpr size_t kMaxPath = 255;

std::string Quoted(const std::string& text);
std::string BaseName(const std::string& path);
// A local path made absolute against the current folder.
std::string AbsoluteLocal(const std::string& path);

// A path on the server as the session's copy and move must see it to take
// it for one: they call a path of one character, one whose second character
// is ':' (a drive) or one that begins with two backslashes (a share) local.
// Such a path gets a form the server reads the same: "a" becomes "./a",
// "\\srv\x" becomes "/srv\x"; any other path is left as it is.
std::string RemoteForCopy(const std::string& path);

// The failure of an operation: the error record's text when there is one;
// answers kExitFailure.
int Failed(FtpCommandContext& context, const std::string& what);
int Done(bool ok, FtpCommandContext& context, const std::string& what);
// True, with a message, when the path does not fit the session's buffer.
bool TooLong(FtpCommandContext& context, const std::string& path);

// A yes-or-no answer: printed unless -q, exit 0 for yes and 1 for no.
int Answer(FtpCommandContext& context, bool yes);
// A "no" that was in truth a failure of the server or the connection shows
// its report too; a plain "not there" does not.
int AnswerNo(FtpCommandContext& context);

// The work area counts from zero for the next transfer.
void ResetWorkArea(TQVIPIFInt& session);
