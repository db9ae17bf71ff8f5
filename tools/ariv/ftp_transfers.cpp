// ftp_transfers.cpp - get, put, cp, mv, cat and write.
#include "command_support.h"
#include "outcome.h"
#include "remote_entry.h"
#include "temp_file.h"
#include "transfer_counters.h"
#include "tree_transfer.h"
#include "wildcards.h"

#include <optional>

namespace {

// Paths for the copy and the move: "local:PATH" names a local file, given
// to the session in its local form (a drive letter before the absolute
// path); anything else names a file on the server, whatever its length.
constexpr std::string_view kLocalPrefix = "local:";

struct CopyPath {
    std::string forSession;
    std::optional<std::string> local;  // the POSIX path of a local one
};

CopyPath ToCopyPath(const std::string& given) {
    if (!given.starts_with(kLocalPrefix)) return CopyPath{.forSession = RemoteForCopy(given), .local = std::nullopt};
    const std::string local = AbsoluteLocal(given.substr(kLocalPrefix.size()));
    return CopyPath{.forSession = "C:" + local, .local = local};
}

}  // namespace

int RunGet(FtpCommandContext& context) {
    if (context.flags.Has('r') || HasWildcard(SplitLastPart(context.args[0], true).last)) {
        return RunManyGet(context);
    }
    const std::string& remote = context.args[0];
    const std::string local = AbsoluteLocal(context.args[1]);
    if (TooLong(context, remote) || TooLong(context, local)) return kExitFailure;
    if (context.watch.showsBar()) {
        // The total for the bar; the download itself learns nothing the host sees.
        const EntryLookup lookup = LookUpEntry(context.session, remote, context.retries);
        const std::optional<uint64_t> total =
            lookup.entry && !lookup.entry->bIsFolder ? std::optional(EntryLength(*lookup.entry)) : std::nullopt;
        context.session.ClearErrors();
        context.watch.BeginTransfer(BaseName(remote), CountFileGrowth(local, total));
    }
    const bool ok = context.session.Call("FTPDownloadFile " + Quoted(remote) + " " + Quoted(local), [&](TQVIPIFInt& s) {
        return s.FTPDownloadFile(remote.c_str(), local.c_str(), context.retries);
    }) != FALSE;
    context.watch.EndTransfer(ok);
    return Done(ok, context, "get " + remote);
}

int RunPut(FtpCommandContext& context) {
    if (context.flags.Has('r') || HasWildcard(SplitLastPart(context.args[0], false).last)) {
        return RunManyPut(context);
    }
    const std::string local = AbsoluteLocal(context.args[0]);
    const std::string& remote = context.args[1];
    if (TooLong(context, remote) || TooLong(context, local)) return kExitFailure;
    context.watch.BeginTransfer(BaseName(local), CountFileReading(local));
    const bool ok = context.session.Call("FTPUploadFile " + Quoted(remote) + " " + Quoted(local), [&](TQVIPIFInt& s) {
        return s.FTPUploadFile(remote.c_str(), local.c_str(), context.retries);
    }) != FALSE;
    context.watch.EndTransfer(ok);
    return Done(ok, context, "put " + context.args[0]);
}

// cp and mv: a copy in any direction, with the move removing its source.
static int RunCopyOrMove(FtpCommandContext& context, bool bMove) {
    const CopyPath source = ToCopyPath(context.args[0]);
    const CopyPath destination = ToCopyPath(context.args[1]);
    if (TooLong(context, source.forSession) || TooLong(context, destination.forSession)) return kExitFailure;
    ResetWorkArea(context.session.get());
    // A local source is uploaded, which the work area does not follow.
    context.watch.BeginTransfer(BaseName(context.args[0]), source.local ? CountFileReading(*source.local)
                                                                        : CountWorkArea(context.session->m_WorkArea));
    const char* src = source.forSession.c_str();
    const char* dst = destination.forSession.c_str();
    const std::string what = std::string(bMove ? "FTPMovFile " : "FTPCpyFile ") + Quoted(source.forSession) + " " +
                             Quoted(destination.forSession);
    const bool ok = context.session.Call(what, [&](TQVIPIFInt& s) {
        return bMove ? s.FTPMovFile(src, dst, nullptr, context.retries, 0, 0)
                     : s.FTPCpyFile(src, dst, nullptr, context.retries, 0, 0);
    }) != FALSE;
    context.watch.EndTransfer(ok);
    return Done(ok, context, std::string(bMove ? "mv " : "cp ") + context.args[0] + " " + context.args[1]);
}

int RunCp(FtpCommandContext& context) { return RunCopyOrMove(context, false); }
int RunMv(FtpCommandContext& context) { return RunCopyOrMove(context, true); }

// The session reads a missing file as an empty one: an empty answer is
// asked about, so a missing file is no empty output with success.
int RunCat(FtpCommandContext& context) {
    const std::string& path = context.args[0];
    if (TooLong(context, path)) return kExitFailure;
    ResetWorkArea(context.session.get());
    context.watch.BeginTransfer(BaseName(path), CountWorkArea(context.session->m_WorkArea));
    void* pBuffer = nullptr;
    DWORD nSize = 0;
    const bool ok = context.session.Call("FTPReadFile " + Quoted(path), [&](TQVIPIFInt& s) {
        return s.FTPReadFile(path.c_str(), &pBuffer, &nSize, 0, context.retries, 0, 0);
    }) != FALSE;
    context.watch.EndTransfer(ok);
    bool written = true;
    if (ok && pBuffer != nullptr && nSize > 0) written = context.console.Data(pBuffer, nSize);
    if (pBuffer != nullptr) {
        context.session.Call("FTPFreeFileAPI", [&](TQVIPIFInt& s) { return s.FTPFreeFileAPI(pBuffer); });
    }
    if (!ok) return Failed(context, "cat " + path);
    if (nSize == 0 && !context.session.Call("FTPFileExists " + Quoted(path), [&](TQVIPIFInt& s) {
            return s.FTPFileExists(path.c_str(), context.retries, 0, 0);
        })) {
        if (context.session.HasError() && !IsNotFoundCode(context.session.ErrorCode())) {
            return Failed(context, "cat " + path);
        }
        context.console.Error("no such file: " + path);
        return kExitFailure;
    }
    if (!written) {
        context.console.Error("cat: standard output could not be written");
        return kExitFailure;
    }
    return kExitSuccess;
}

// The session's write takes at least one byte: an empty input replaces the
// file with an empty one through an upload of an empty temporary file, and
// appends nothing.
static int WriteNothing(FtpCommandContext& context, const std::string& path) {
    if (context.bAppend) return kExitSuccess;
    const std::optional<EmptyTempFile> empty = EmptyTempFile::Make();
    if (!empty) {
        context.console.Error("write: no temporary file could be made");
        return kExitFailure;
    }
    const std::string& local = empty->path();
    return Done(context.session.Call(
                    "FTPUploadFile " + Quoted(path) + " " + Quoted(local),
                    [&](TQVIPIFInt& s) { return s.FTPUploadFile(path.c_str(), local.c_str(), context.retries); }),
                context, "write " + path);
}

int RunWrite(FtpCommandContext& context) {
    const std::string& path = context.args[0];
    if (TooLong(context, path)) return kExitFailure;
    if (context.stdinData.size() > 0xFFFFFFFFu) {
        context.console.Error("write: standard input holds more than 4 GiB");
        return kExitFailure;
    }
    if (context.stdinData.empty()) return WriteNothing(context, path);
    ResetWorkArea(context.session.get());
    context.watch.BeginTransfer(BaseName(path), CountWorkArea(context.session->m_WorkArea));
    const std::string what = std::string(context.bAppend ? "FTPWriteFile (append) " : "FTPWriteFile ") + Quoted(path) +
                             " with " + std::to_string(context.stdinData.size()) + " bytes";
    const bool ok = context.session.Call(what, [&](TQVIPIFInt& s) {
        return s.FTPWriteFile(path.c_str(), context.stdinData.data(), static_cast<DWORD>(context.stdinData.size()),
                              context.bAppend ? TRUE : FALSE, 0, context.retries, 0, 0);
    }) != FALSE;
    context.watch.EndTransfer(ok);
    return Done(ok, context, "write " + path);
}
