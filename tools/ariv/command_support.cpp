// command_support.cpp - the FTP commands' shared steps.
#include "command_support.h"

#include "outcome.h"
#include "remote_entry.h"

#include <filesystem>
#include <system_error>

// The text is not escaped: a quote inside it stays as it is.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Either separator counts: "a\b/c" gives "c", and a path ending in a separator gives "".
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// When the absolute form cannot be had, the path comes back unchanged. lexically_normal folds ".."
// steps without looking at the disk.
std::string AbsoluteLocal(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string RemoteForCopy(const std::string& path) {
    if (path.empty() || path == "/") return path;
    // A lone backslash is one character and would otherwise become "./\".
    if (path == "\\") return "/";  // the server's root, as the session reads it
    if (path.starts_with("\\\\")) return "/" + path.substr(2);
    // The size test short-circuits before path[1] is read; "C:x" becomes "./C:x".
    if (path.size() == 1 || path[1] == ':') return "./" + path;
    return path;
}

int Failed(FtpCommandContext& context, const std::string& what) {
    const std::string text = context.session.ErrorText();
    context.console.Error(text.empty() ? what + " failed" : what + " failed: " + text);
    return kExitFailure;
}

int Done(bool ok, FtpCommandContext& context, const std::string& what) {
    return ok ? kExitSuccess : Failed(context, what);
}

bool TooLong(FtpCommandContext& context, const std::string& path) {
    if (path.size() <= kMaxPath) return false;
    context.console.Error("the path is longer than 255 characters: " + path);
    return true;
}

int Answer(FtpCommandContext& context, bool yes) {
    // The exit code follows the answer even with -q; only the printing is skipped.
    if (!context.console.quiet()) context.console.Result(yes ? "yes" : "no");
    return yes ? kExitSuccess : kExitFailure;
}

int AnswerNo(FtpCommandContext& context) {
    if (context.session.HasError() && !IsNotFoundCode(context.session.ErrorCode())) {
        return Failed(context, "the question");
    }
    return Answer(context, false);
}

void ResetWorkArea(TQVIPIFInt& session) {
    session.m_WorkArea.bProgressActive = 0;
    session.m_WorkArea.qwBytesDone = 0;
    session.m_WorkArea.qwBytesTotal = 0;
}
