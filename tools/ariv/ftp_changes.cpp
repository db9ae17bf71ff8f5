// ftp_changes.cpp - mkdir, mkdir-new, rmdir, rename and rm.
#include "command_support.h"
#include "outcome.h"

int RunMkdir(FtpCommandContext& context) {
    const std::string& path = context.args[0];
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
    char created[kMaxPath + 1] = "";
    if (!context.session.Call("FTPCreateNewDir " + Quoted(parent) + " " + Quoted(base), [&](TQVIPIFInt& s) {
            return s.FTPCreateNewDir(parent.c_str(), created, base.c_str(), context.retries);
        })) {
        return Failed(context, "mkdir-new " + parent + " " + base);
    }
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
    if (TooLong(context, from) || TooLong(context, to)) return kExitFailure;
    return Done(
        context.session.Call("FTPRenameFile " + Quoted(from) + " " + Quoted(to),
                             [&](TQVIPIFInt& s) { return s.FTPRenameFile(from.c_str(), to.c_str(), context.retries); }),
        context, "rename " + from + " " + to);
}

int RunRm(FtpCommandContext& context) {
    const std::string& path = context.args[0];
    if (TooLong(context, path)) return kExitFailure;
    return Done(
        context.session.Call("FTPRmvFile " + Quoted(path),
                             [&](TQVIPIFInt& s) { return s.FTPRmvFile(path.c_str(), 0, context.retries, 0, 0); }),
        context, "rm " + path);
}
