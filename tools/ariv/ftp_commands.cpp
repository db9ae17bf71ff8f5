// ftp_commands.cpp - ls, exists, isdir, size, count, mkdir, mkdir-new, rmdir,
// get, put, cp, mv, rename, rm, cat and write.
#include "ftp_commands.h"

#include "outcome.h"
#include "remote_entry.h"
#include "temp_file.h"
#include "transfer_counters.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>

namespace {

// Paths for the copy and the move: "local:PATH" names a local file, given
// to the session in its local form (a drive letter before the absolute
// path); anything else names a file on the server.
constexpr std::string_view kLocalPrefix = "local:";
// The session handles a path in a 256-byte buffer.
constexpr size_t kMaxPath = 255;

struct CopyPath {
    std::string forSession;
    std::optional<std::string> local;  // the POSIX path of a local one
};

std::string AbsoluteLocal(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

CopyPath ToCopyPath(const std::string& given) {
    if (!given.starts_with(kLocalPrefix)) return CopyPath{.forSession = given, .local = std::nullopt};
    const std::string local = AbsoluteLocal(given.substr(kLocalPrefix.size()));
    return CopyPath{.forSession = "C:" + local, .local = local};
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The failure of an operation: the error record's text when there is one.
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

// A yes-or-no answer: printed unless -q, exit 0 for yes and 1 for no.
int Answer(FtpCommandContext& context, bool yes) {
    if (!context.console.quiet()) context.console.Result(yes ? "yes" : "no");
    return yes ? kExitSuccess : kExitFailure;
}

// A "no" that was in truth a failure of the server or the connection shows
// its report too; a plain "not there" does not.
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

// ---- Listing and questions ----

std::string FormatTime(const FILETIME& time) {
    const uint64_t ticks = (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    constexpr uint64_t kTicksTo1970 = 116444736000000000ull;
    if (ticks < kTicksTo1970) return "-";
    const std::time_t seconds = static_cast<std::time_t>((ticks - kTicksTo1970) / 10000000ull);
    std::tm parts{};
    if (::gmtime_r(&seconds, &parts) == nullptr) return "-";
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &parts);
    return text;
}

// Some servers list a missing folder as an empty one: an empty answer
// counts once the folder is known to be there.
bool EmptyFolderIsThere(FtpCommandContext& context, const std::string& path) {
    context.session.ClearErrors();
    if (context.session.Call("FTPDirExist " + Quoted(path),
                             [&](TQVIPIFInt& s) { return s.FTPDirExist(path.c_str(), context.retries, 0, 0); })) {
        return true;
    }
    if (context.session.HasError() && !IsNotFoundCode(context.session.ErrorCode())) {
        Failed(context, "asking for " + path);
    } else {
        context.console.Error("no such folder: " + path);
    }
    return false;
}

int RunLs(FtpCommandContext& context) {
    const std::string path = context.args.empty() ? "/" : context.args[0];
    if (TooLong(context, path)) return kExitFailure;
    const std::optional<std::vector<FtpDirEntry>> entries = ListFolder(context.session, path, context.retries);
    if (!entries) return Failed(context, "listing " + path);
    if (entries->empty() && !EmptyFolderIsThere(context, path)) return kExitFailure;
    std::vector<const FtpDirEntry*> sorted;
    for (const FtpDirEntry& entry : *entries) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(), [](const FtpDirEntry* a, const FtpDirEntry* b) {
        return std::string_view(a->FindData.cFileName) < std::string_view(b->FindData.cFileName);
    });
    size_t sizeWidth = 1;
    for (const FtpDirEntry* entry : sorted) sizeWidth = std::max(sizeWidth, std::to_string(EntryLength(*entry)).size());
    for (const FtpDirEntry* entry : sorted) {
        char line[512];
        std::snprintf(line, sizeof(line), "%-4s  %*llu  %-16s  %s", entry->bIsFolder ? "dir" : "file",
                      static_cast<int>(sizeWidth), static_cast<unsigned long long>(EntryLength(*entry)),
                      FormatTime(entry->FindData.ftLastWriteTime).c_str(), entry->FindData.cFileName);
        context.console.Result(line);
    }
    return kExitSuccess;
}

int RunExists(FtpCommandContext& context) {
    const std::string& path = context.args[0];
    if (TooLong(context, path)) return kExitFailure;
    if (context.session.Call("FTPFileExists " + Quoted(path),
                             [&](TQVIPIFInt& s) { return s.FTPFileExists(path.c_str(), context.retries, 0, 0); }))
        return Answer(context, true);
    context.session.ClearErrors();
    if (context.session.Call("FTPDirExist " + Quoted(path),
                             [&](TQVIPIFInt& s) { return s.FTPDirExist(path.c_str(), context.retries, 0, 0); }))
        return Answer(context, true);
    return AnswerNo(context);
}

int RunIsDir(FtpCommandContext& context) {
    const std::string& path = context.args[0];
    if (TooLong(context, path)) return kExitFailure;
    if (context.session.Call("FTPIsDirectory " + Quoted(path),
                             [&](TQVIPIFInt& s) { return s.FTPIsDirectory(path.c_str(), context.retries, 0, 0); }))
        return Answer(context, true);
    return AnswerNo(context);
}

// The length from the file's entry in its folder's listing (64 bits). A
// name the listings leave out (one starting with ".") is asked of the
// session's own size query, which carries 32 bits.
int RunSize(FtpCommandContext& context) {
    const std::string& path = context.args[0];
    if (TooLong(context, path)) return kExitFailure;
    const EntryLookup lookup = LookUpEntry(context.session, path, context.retries);
    if (lookup.bFailed) return Failed(context, "listing the folder of " + path);
    if (lookup.entry && lookup.entry->bIsFolder) {
        context.console.Error(path + " is a folder");
        return kExitFailure;
    }
    if (lookup.entry) {
        context.console.Result(std::to_string(EntryLength(*lookup.entry)));
        return kExitSuccess;
    }
    context.session.ClearErrors();
    if (!context.session.Call("FTPFileExists " + Quoted(path),
                              [&](TQVIPIFInt& s) { return s.FTPFileExists(path.c_str(), context.retries, 0, 0); })) {
        context.console.Error("no such file: " + path);
        return kExitFailure;
    }
    const DWORD length = context.session.Call("FTPFileSize " + Quoted(path), [&](TQVIPIFInt& s) {
        return s.FTPFileSize(path.c_str(), context.retries, 0, 0);
    });
    context.console.Result(std::to_string(length));
    return kExitSuccess;
}

int RunCount(FtpCommandContext& context) {
    const std::string& path = context.args[0];
    if (TooLong(context, path)) return kExitFailure;
    DWORD files = 0;
    DWORD folders = 0;
    if (!context.session.Call("FTPCountFolderItems " + Quoted(path), [&](TQVIPIFInt& s) {
            return s.FTPCountFolderItems(path.c_str(), &files, &folders, context.retries);
        })) {
        return Failed(context, "counting " + path);
    }
    if (files == 0 && folders == 0 && !EmptyFolderIsThere(context, path)) return kExitFailure;
    context.console.Result(std::to_string(files) + " files, " + std::to_string(folders) + " folders");
    return kExitSuccess;
}

// ---- Folders ----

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

// ---- Transfers ----

int RunGet(FtpCommandContext& context) {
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
int RunCopyOrMove(FtpCommandContext& context, bool bMove) {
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
int WriteNothing(FtpCommandContext& context, const std::string& path) {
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

}  // namespace

const std::vector<FtpCommand>& FtpCommands() {
    static const std::vector<FtpCommand> kCommands = {
        {"ls", 0, 1, "ls [PATH]", RunLs},
        {"exists", 1, 1, "exists PATH", RunExists},
        {"isdir", 1, 1, "isdir PATH", RunIsDir},
        {"size", 1, 1, "size PATH", RunSize},
        {"count", 1, 1, "count PATH", RunCount},
        {"mkdir", 1, 1, "mkdir PATH", RunMkdir},
        {"mkdir-new", 2, 2, "mkdir-new PARENT BASE", RunMkdirNew},
        {"rmdir", 1, 1, "rmdir PATH", RunRmdir},
        {"get", 2, 2, "get REMOTE LOCAL", RunGet},
        {"put", 2, 2, "put LOCAL REMOTE", RunPut},
        {"cp", 2, 2, "cp SRC DST", RunCp},
        {"mv", 2, 2, "mv SRC DST", RunMv},
        {"rename", 2, 2, "rename OLD NEW", RunRename},
        {"rm", 1, 1, "rm PATH", RunRm},
        {"cat", 1, 1, "cat PATH", RunCat},
        {"write", 1, 1, "write PATH [--append]", RunWrite},
    };
    return kCommands;
}

const FtpCommand* FindFtpCommand(const std::string& name) {
    for (const FtpCommand& command : FtpCommands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}
