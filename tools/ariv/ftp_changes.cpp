// ftp_changes.cpp - mkdir, mkdir-new, rmdir, rename and rm.
#include "command_support.h"
#include "outcome.h"
#include "remote_matches.h"
#include "wildcards.h"

#include <optional>

// The session call runs only after TooLong has passed the path. Done then turns the call's result
// into the exit status and uses "mkdir PATH" to name the step if it failed.
int RunMkdir(FtpCommandContext& context) {
    const std::string& path = context.args[0];
    // A path that TooLong refuses never reaches the server. The same check comes first in every
    // command of this file.
    if (TooLong(context, path)) return kExitFailure;
    return Done(
        context.session.Call("FTPCreateDir " + Quoted(path),
                             [&](TQVIPIFInt& s) { return s.FTPCreateDir(path.c_str(), context.retries, 0, 0); }),
        context, "mkdir " + path);
}

int RunMkdirNew(FtpCommandContext& context) {
    const std::string& parent = context.args[0];
    const std::string& base = context.args[1];
    if (TooLong(context, parent) || TooLong(context, base)) return kExitFailure;
    // The buffer is zero-filled, so it is still an empty string if the library writes nothing into
    // it. It has room for kMaxPath characters and the terminator.
    char created[kMaxPath + 1] = "";
    if (!context.session.Call("FTPCreateNewDir " + Quoted(parent) + " " + Quoted(base), [&](TQVIPIFInt& s) {
            return s.FTPCreateNewDir(parent.c_str(), created, base.c_str(), context.retries);
        })) {
        return Failed(context, "mkdir-new " + parent + " " + base);
    }
    // The printed line is what the library wrote into created, not the parent and base given on
    // the command line.
    context.console.Result(created);
    return kExitSuccess;
}

int RunRmdir(FtpCommandContext& context) {
    const std::string& path = context.args[0];
    if (TooLong(context, path)) return kExitFailure;
    return Done(context.session.Call("FTPRmvDir " + Quoted(path),
                                     [&](TQVIPIFInt& s) { return s.FTPRmvDir(path.c_str(), context.retries, 0, 0); }),
                context, "rmdir " + path);
}

int RunRename(FtpCommandContext& context) {
    const std::string& from = context.args[0];
    const std::string& to = context.args[1];
    // Both paths are checked before the one server call, so a long target never leaves a half-made
    // rename.
    if (TooLong(context, from) || TooLong(context, to)) return kExitFailure;
    return Done(
        context.session.Call("FTPRenameFile " + Quoted(from) + " " + Quoted(to),
                             [&](TQVIPIFInt& s) { return s.FTPRenameFile(from.c_str(), to.c_str(), context.retries); }),
        context, "rename " + from + " " + to);
}

// rm of a pattern: each file it matches, in the order of their names,
// stopping at the first refusal; folders are left alone (rmdir removes them).
static int RemoveMatches(FtpCommandContext& context, const std::string& pattern) {
    const std::optional<RemoteMatches> matches = ListMatches(context, pattern);
    if (!matches) return kExitFailure;
    // Files are counted before anything is removed. A pattern that matches only folders therefore
    // fails without touching the server, and the count becomes the total in the failure message.
    size_t files = 0;
    for (const FtpDirEntry& entry : matches->entries) files += entry.bIsFolder ? 0 : 1;
    if (files == 0) {
        context.console.Error("no file matches " + pattern + " (rm removes no folders)");
        return kExitFailure;
    }
    // Successful removals are counted for the summary. If the third of five files is refused, the
    // summary reads "rm PATTERN: 2 of 5 files removed before the failure".
    size_t removed = 0;
    for (const FtpDirEntry& entry : matches->entries) {
        const std::string path = JoinPath(matches->folder, entry.FindData.cFileName);
        if (entry.bIsFolder) {
            context.console.Warning("skipping the folder " + path + " (rm removes no folders)");
            continue;
        }
        // A joined path that is too long stops the loop. Files removed earlier stay removed, and
        // this exit gives no count summary.
        if (TooLong(context, path)) return kExitFailure;
        if (!context.session.Call("FTPRmvFile " + Quoted(path), [&](TQVIPIFInt& s) {
                return s.FTPRmvFile(path.c_str(), 0, context.retries, 0, 0);
            })) {
            // Failed reports the session's own error for this file. Its return value is dropped
            // because the summary and the failure status follow.
            Failed(context, "rm " + path);
            context.console.Error("rm " + pattern + ": " + std::to_string(removed) + " of " + std::to_string(files) +
                                  " files removed before the failure");
            return kExitFailure;
        }
        ++removed;
    }
    return kExitSuccess;
}

int RunRm(FtpCommandContext& context) {
    const std::string& path = context.args[0];
    if (HasWildcard(SplitLastPart(path, true).last)) return RemoveMatches(context, path);
    if (TooLong(context, path)) return kExitFailure;
    return Done(
        context.session.Call("FTPRmvFile " + Quoted(path),
                             [&](TQVIPIFInt& s) { return s.FTPRmvFile(path.c_str(), 0, context.retries, 0, 0); }),
        context, "rm " + path);
}
