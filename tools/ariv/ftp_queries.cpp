// ftp_queries.cpp - ls, exists, isdir, size and count.
#include "command_support.h"
#include "long_listing.h"
#include "outcome.h"
#include "remote_entry.h"
#include "remote_matches.h"
#include "wildcards.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

namespace {

// A listed time to the minute, as the session gives it (local time, no zone).
std::string FormatTime(const FILETIME& time) {
    // A FILETIME counts 100-nanosecond ticks since 1601. Subtracting the ticks up to 1970 and
    // dividing by 10,000,000 gives Unix seconds; 10,000,000 ticks past that offset is 1970-01-01
    // 00:00:01.
    const uint64_t ticks = (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    constexpr uint64_t kTicksTo1970 = 116444736000000000ull;
    // Times before 1970 are shown as "-" instead of wrapping below zero.
    if (ticks < kTicksTo1970) return "-";
    const std::time_t seconds = static_cast<std::time_t>((ticks - kTicksTo1970) / 10000000ull);
    std::tm parts{};
    // gmtime_r applies no zone, so the digits stay as the session gave them.
    if (::gmtime_r(&seconds, &parts) == nullptr) return "-";
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &parts);
    return text;
}

// Some servers list a missing folder as an empty one: an empty answer
// counts once the folder is known to be there.
bool EmptyFolderIsThere(FtpCommandContext& context, const std::string& path) {
    // Errors are cleared so HasError below describes only the FTPDirExist call.
    context.session.ClearErrors();
    if (context.session.Call("FTPDirExist " + Quoted(path),
                             [&](TQVIPIFInt& s) { return s.FTPDirExist(path.c_str(), context.retries, 0, 0); })) {
        return true;
    }
    // A real error is reported through Failed. A plain "no" or a not-found code means the folder
    // is missing.
    if (context.session.HasError() && !IsNotFoundCode(context.session.ErrorCode())) {
        Failed(context, "asking for " + path);
    } else {
        context.console.Error("no such folder: " + path);
    }
    return false;
}

// The size column: bytes, or with -h a size a person reads.
std::string SizeText(const FtpCommandContext& context, const FtpDirEntry& entry) {
    // SizeText runs twice per entry, once for the width and once for the line. Both runs must give
    // the same text.
    return context.flags.Has('h') ? HumanSize(EntryLength(entry)) : std::to_string(EntryLength(entry));
}

// One line per entry, in the order given: "dir  5  2025-12-14 01:47  a"
// by default, "d 5 Dec 14 01:47 a" with -l.
void ShowEntries(FtpCommandContext& context, const std::vector<FtpDirEntry>& entries) {
    // The column takes the width of the widest size, at least 1. Sizes 5 and 1234 give width 4, so
    // 5 prints as "   5".
    size_t sizeWidth = 1;
    for (const FtpDirEntry& entry : entries) sizeWidth = std::max(sizeWidth, SizeText(context, entry).size());
    // The clock is read once, so every -l line is dated against the same moment.
    const int64_t now = NowWallSeconds();
    for (const FtpDirEntry& entry : entries) {
        const std::string size = SizeText(context, entry);
        // Lines longer than 511 characters are cut by snprintf.
        char line[512];
        if (context.flags.Has('l')) {
            std::snprintf(line, sizeof(line), "%c %*s %s %s", entry.bIsFolder ? 'd' : '-', static_cast<int>(sizeWidth),
                          size.c_str(), ListingDate(WallSeconds(entry.FindData.ftLastWriteTime), now).c_str(),
                          entry.FindData.cFileName);
        } else {
            std::snprintf(line, sizeof(line), "%-4s  %*s  %-16s  %s", entry.bIsFolder ? "dir" : "file",
                          static_cast<int>(sizeWidth), size.c_str(), FormatTime(entry.FindData.ftLastWriteTime).c_str(),
                          entry.FindData.cFileName);
        }
        context.console.Result(line);
    }
}

}  // namespace

int RunLs(FtpCommandContext& context) {
    // With no operand, ls lists "/".
    const std::string path = context.args.empty() ? "/" : context.args[0];
    // Matches of a pattern are shown in the order ListMatches returns them. Only a plain folder
    // listing is sorted below.
    if (HasWildcard(SplitLastPart(path, true).last)) {
        const std::optional<RemoteMatches> matches = ListMatches(context, path);
        if (!matches) return kExitFailure;
        ShowEntries(context, matches->entries);
        return kExitSuccess;
    }
    if (TooLong(context, path)) return kExitFailure;
    std::optional<std::vector<FtpDirEntry>> entries = ListFolder(context.session, path, context.retries);
    if (!entries) return Failed(context, "listing " + path);
    // An empty listing is only trusted once FTPDirExist confirms the folder.
    if (entries->empty() && !EmptyFolderIsThere(context, path)) return kExitFailure;
    // The names compare byte by byte, so "B" sorts before "a".
    std::sort(entries->begin(), entries->end(), [](const FtpDirEntry& a, const FtpDirEntry& b) {
        return std::string_view(a.FindData.cFileName) < std::string_view(b.FindData.cFileName);
    });
    ShowEntries(context, *entries);
    return kExitSuccess;
}

int RunExists(FtpCommandContext& context) {
    const std::string& path = context.args[0];
    if (TooLong(context, path)) return kExitFailure;
    // The file question comes first; a "yes" there answers at once.
    if (context.session.Call("FTPFileExists " + Quoted(path),
                             [&](TQVIPIFInt& s) { return s.FTPFileExists(path.c_str(), context.retries, 0, 0); }))
        return Answer(context, true);
    // Only a "no" about a file makes the folder worth asking about: a
    // question that failed is no answer.
    if (context.session.HasError() && !IsNotFoundCode(context.session.ErrorCode())) {
        return Failed(context, "the question");
    }
    // Errors are cleared so the folder question starts clean after the file question's "no".
    context.session.ClearErrors();
    if (context.session.Call("FTPDirExist " + Quoted(path),
                             [&](TQVIPIFInt& s) { return s.FTPDirExist(path.c_str(), context.retries, 0, 0); }))
        return Answer(context, true);
    return AnswerNo(context);
}

int RunIsDir(FtpCommandContext& context) {
    const std::string& path = context.args[0];
    if (TooLong(context, path)) return kExitFailure;
    // This is a single question: a "no" from the session and a failed call both reach AnswerNo.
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
    // LookUpEntry looks for the name in its folder's listing. bFailed means the listing itself
    // could not be had.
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
    // From here on, the name was missing from the listing, and the session's own queries answer
    // instead.
    context.session.ClearErrors();
    // Existence is asked first, so a missing file gives "no such file" rather than a printed
    // length.
    if (!context.session.Call("FTPFileExists " + Quoted(path),
                              [&](TQVIPIFInt& s) { return s.FTPFileExists(path.c_str(), context.retries, 0, 0); })) {
        context.console.Error("no such file: " + path);
        return kExitFailure;
    }
    // The call's DWORD result is itself the length that gets printed.
    const DWORD length = context.session.Call("FTPFileSize " + Quoted(path), [&](TQVIPIFInt& s) {
        return s.FTPFileSize(path.c_str(), context.retries, 0, 0);
    });
    context.console.Result(std::to_string(length));
    return kExitSuccess;
}

int RunCount(FtpCommandContext& context) {
    const std::string& path = context.args[0];
    if (TooLong(context, path)) return kExitFailure;
    // Both counters start at zero, so a call that fills neither reads as an empty folder.
    DWORD files = 0;
    DWORD folders = 0;
    if (!context.session.Call("FTPCountFolderItems " + Quoted(path), [&](TQVIPIFInt& s) {
            return s.FTPCountFolderItems(path.c_str(), &files, &folders, context.retries);
        })) {
        return Failed(context, "counting " + path);
    }
    // Zero files and zero folders are treated like an empty listing: the folder must be confirmed
    // before the counts are printed.
    if (files == 0 && folders == 0 && !EmptyFolderIsThere(context, path)) return kExitFailure;
    context.console.Result(std::to_string(files) + " files, " + std::to_string(folders) + " folders");
    return kExitSuccess;
}
