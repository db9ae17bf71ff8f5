// tree_transfer.cpp - many files in one command: first the plan (every
// listing read, every local entry looked at, the bytes summed), then the
// transfers in order under one bar, stopping at the first failure.
#include "tree_transfer.h"

#include "command_support.h"
#include "remote_entry.h"
#include "remote_matches.h"
#include "transfer_counters.h"
#include "wildcards.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class StepKind { kFolder, kFile };

// A folder to make or a file to transfer, in the order they are done: a
// folder always before what goes into it.
struct Step {
    StepKind kind;
    std::string source;       // a file's side it is read from; a folder's counterpart
    std::string destination;  // the folder to make, the file to write
    uint64_t nBytes = 0;
};

struct Plan {
    std::vector<Step> steps;
    TreeTally tally;

    void AddFile(std::string source, std::string destination, uint64_t nBytes) {
        steps.push_back(Step{StepKind::kFile, std::move(source), std::move(destination), nBytes});
        ++tally.nPlannedFiles;
        tally.nPlannedBytes += nBytes;
    }
    void AddFolder(std::string source, std::string destination) {
        steps.push_back(Step{StepKind::kFolder, std::move(source), std::move(destination), 0});
    }
};

enum class LocalKind { kNone, kFolder, kFile, kLink, kOther, kUnknown };

// What a local path holds; with bFollow a symbolic link counts as what it
// points to (for the paths the user named), else as a link.
LocalKind KindOf(const std::string& path, bool bFollow, uint64_t* pnBytes = nullptr) {
    struct stat st {};
    if ((bFollow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        return errno == ENOENT ? LocalKind::kNone : LocalKind::kUnknown;
    }
    if (pnBytes != nullptr) *pnBytes = static_cast<uint64_t>(st.st_size);
    if (S_ISLNK(st.st_mode)) return LocalKind::kLink;
    if (S_ISDIR(st.st_mode)) return LocalKind::kFolder;
    if (S_ISREG(st.st_mode)) return LocalKind::kFile;
    return LocalKind::kOther;
}

std::string EntryName(const FtpDirEntry& entry) { return entry.FindData.cFileName; }

// A listing the same as another, name for name: a server that lists a
// folder's own content again under a sub-folder of the folder's name
// would lead a walk down without end.
bool SameListing(const std::vector<FtpDirEntry>& a, const std::vector<FtpDirEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (EntryName(a[i]) != EntryName(b[i]) || a[i].bIsFolder != b[i].bIsFolder ||
            EntryLength(a[i]) != EntryLength(b[i])) {
            return false;
        }
    }
    return true;
}

// The listing of a folder a walk came from.
struct Parent {
    std::string path;
    const std::vector<FtpDirEntry>* pListing = nullptr;
};

// ---- get: a server's tree into a local folder ----

class GetPlanner {
public:
    GetPlanner(FtpCommandContext& context, Plan& plan) : m_context(context), m_plan(plan) {}

    // REMOTE's entries into LOCAL (made when missing); bTop: LOCAL is the
    // folder the user named, which may be a link to a folder.
    bool Folder(const std::string& remote, const std::string& local, const Parent& parent, int depth, bool bTop) {
        if (depth > kMaxTreeDepth) {
            m_context.console.Error(remote + " is more than " + std::to_string(kMaxTreeDepth) +
                                    " folders deep: not followed");
            return false;
        }
        if (TooLong(m_context, remote)) return false;
        const std::optional<std::vector<FtpDirEntry>> listed = ListFolder(m_context.session, remote, m_context.retries);
        if (!listed) {
            Failed(m_context, "listing " + remote);
            return false;
        }
        const std::vector<FtpDirEntry> listing = UsableEntries(m_context, *listed, remote);
        m_plan.tally.nSkipped += listed->size() - listing.size();
        if (parent.pListing != nullptr && BaseName(parent.path) == BaseName(remote) &&
            SameListing(listing, *parent.pListing)) {
            m_context.console.Warning("not following " + remote + ": the server lists its parent's content again");
            ++m_plan.tally.nSkipped;
            return true;
        }
        const LocalKind kind = KindOf(local, bTop);
        if (kind != LocalKind::kNone && kind != LocalKind::kFolder) {
            m_context.console.Error(local + " is there and is no folder");
            return false;
        }
        m_plan.AddFolder(remote, local);
        for (const FtpDirEntry& entry : listing) {
            const std::string remoteChild = JoinPath(remote, EntryName(entry));
            const std::string localChild = JoinPath(local, EntryName(entry));
            const bool ok = entry.bIsFolder
                                ? Folder(remoteChild, localChild, Parent{remote, &listing}, depth + 1, false)
                                : File(entry, remoteChild, localChild);
            if (!ok) return false;
        }
        return true;
    }

    // A file that is there locally is kept: get never overwrites one, and
    // a second run after a failure fetches what the first did not.
    bool File(const FtpDirEntry& entry, const std::string& remote, const std::string& local) {
        if (TooLong(m_context, remote) || TooLong(m_context, local)) return false;
        if (const LocalKind kind = KindOf(local, false); kind != LocalKind::kNone && kind != LocalKind::kUnknown) {
            m_context.console.Warning("keeping " + local + ": it is there already");
            ++m_plan.tally.nKept;
            return true;
        }
        m_plan.AddFile(remote, local, EntryLength(entry));
        return true;
    }

private:
    FtpCommandContext& m_context;
    Plan& m_plan;
};

// ---- put: a local tree onto the server ----

class PutPlanner {
public:
    PutPlanner(FtpCommandContext& context, Plan& plan) : m_context(context), m_plan(plan) {}

    // LOCAL's entries into REMOTE (made when missing). Symbolic links are
    // never followed inside the tree: one could lead out of it, or round.
    bool Folder(const std::string& local, const std::string& remote, int depth) {
        if (depth > kMaxTreeDepth) {
            m_context.console.Error(local + " is more than " + std::to_string(kMaxTreeDepth) +
                                    " folders deep: not sent");
            return false;
        }
        if (TooLong(m_context, remote)) return false;
        std::vector<std::string> names;
        std::error_code error;
        for (std::filesystem::directory_iterator it(local, error), end; !error && it != end; it.increment(error)) {
            names.push_back(it->path().filename().string());
        }
        if (error) {
            m_context.console.Error("cannot read the folder " + local + ": " + error.message());
            return false;
        }
        std::sort(names.begin(), names.end());
        m_plan.AddFolder(local, remote);
        for (const std::string& name : names) {
            if (!Entry(JoinPath(local, name), remote, name, depth, true)) return false;
        }
        return true;
    }

    // One entry of a local folder, sent as REMOTE_FOLDER/NAME; a folder
    // only with bFolders (-r).
    bool Entry(const std::string& local, const std::string& remoteFolder, const std::string& name, int depth,
               bool bFolders) {
        if (name.find('\\') != std::string::npos) {
            // The server, and the session, take a backslash for a folder's end.
            Skip("skipping " + local + ": a '\\' in a name on the server would end a folder's name");
            return true;
        }
        uint64_t nBytes = 0;
        switch (KindOf(local, false, &nBytes)) {
            case LocalKind::kLink:
                Skip("skipping the symbolic link " + local);
                return true;
            case LocalKind::kFolder:
                if (!bFolders) {
                    Skip("skipping the folder " + local + " (put -r sends folders)");
                    return true;
                }
                return Folder(local, JoinPath(remoteFolder, name), depth + 1);
            case LocalKind::kFile: {
                const std::string remote = JoinPath(remoteFolder, name);
                if (TooLong(m_context, remote) || TooLong(m_context, local)) return false;
                m_plan.AddFile(local, remote, nBytes);
                return true;
            }
            case LocalKind::kNone:
            case LocalKind::kOther:
            case LocalKind::kUnknown:
                break;
        }
        Skip("skipping " + local + ": no file and no folder");
        return true;
    }

private:
    void Skip(const std::string& text) {
        m_context.console.Warning(text);
        ++m_plan.tally.nSkipped;
    }

    FtpCommandContext& m_context;
    Plan& m_plan;
};

// ---- Carrying a plan out ----

// How far the whole plan has come, for the bar: the bytes of the files
// done and what the current one has moved so far.
struct TreeProgress {
    std::mutex mutex;
    uint64_t nDone = 0;
    uint64_t nCurrentBytes = 0;
    TransferCounter current;
};

bool MakeLocalFolder(FtpCommandContext& context, const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    const int error = errno;
    if (error == EEXIST && KindOf(path, true) == LocalKind::kFolder) return true;
    context.console.Error("cannot make the folder " + path + ": " + std::strerror(error));
    return false;
}

bool MakeRemoteFolder(FtpCommandContext& context, const std::string& path) {
    const bool ok = context.session.Call("FTPCreateDir " + Quoted(path), [&](TQVIPIFInt& s) {
        return s.FTPCreateDir(path.c_str(), context.retries, 0, 0);
    }) != FALSE;
    if (!ok) Failed(context, "mkdir " + path);
    return ok;
}

bool TransferFile(FtpCommandContext& context, const Step& step, bool bDownload) {
    const char* source = step.source.c_str();
    const char* destination = step.destination.c_str();
    const bool ok =
        bDownload ? context.session.Call(
                        "FTPDownloadFile " + Quoted(step.source) + " " + Quoted(step.destination),
                        [&](TQVIPIFInt& s) { return s.FTPDownloadFile(source, destination, context.retries); }) != FALSE
                  : context.session.Call(
                        "FTPUploadFile " + Quoted(step.destination) + " " + Quoted(step.source),
                        [&](TQVIPIFInt& s) { return s.FTPUploadFile(destination, source, context.retries); }) != FALSE;
    if (!ok) Failed(context, std::string(bDownload ? "get " : "put ") + step.source);
    return ok;
}

int Carry(FtpCommandContext& context, const Plan& plan, bool bDownload, const std::string& what,
          const std::string& label, Clock::time_point started) {
    const auto progress = std::make_shared<TreeProgress>();
    const uint64_t nTotal = plan.tally.nPlannedBytes;
    context.watch.BeginTransfer(label, [progress, nTotal] {
        const std::lock_guard lock(progress->mutex);
        uint64_t nDone = progress->nDone;
        if (progress->current) nDone += std::min(progress->current().nDone, progress->nCurrentBytes);
        return TransferCount{.nDone = nDone, .nTotal = nTotal};
    });
    TreeTally tally = plan.tally;
    bool ok = true;
    for (const Step& step : plan.steps) {
        if (step.kind == StepKind::kFolder) {
            ok = bDownload ? MakeLocalFolder(context, step.destination) : MakeRemoteFolder(context, step.destination);
            if (!ok) break;
            continue;
        }
        if (context.watch.showsBar()) {
            TransferCounter counter =
                bDownload ? CountFileGrowth(step.destination, step.nBytes) : CountFileReading(step.source);
            const std::lock_guard lock(progress->mutex);
            progress->current = std::move(counter);
            progress->nCurrentBytes = step.nBytes;
        }
        ok = TransferFile(context, step, bDownload);
        // What arrived is what counts; a file may have changed since its listing.
        const uint64_t nBytes = bDownload && ok ? LocalFileLength(step.destination).value_or(step.nBytes) : step.nBytes;
        {
            const std::lock_guard lock(progress->mutex);
            progress->current = nullptr;
            if (ok) progress->nDone += step.nBytes;
        }
        if (!ok) break;
        ++tally.nFiles;
        tally.nBytes += nBytes;
    }
    context.watch.EndTransfer(ok);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!ok || !context.console.quiet()) context.console.Error(what + ": " + TreeSummary(tally, seconds, !ok));
    return ok ? kExitSuccess : kExitFailure;
}

std::string CommandText(const FtpCommandContext& context, const char* name) {
    std::string text = std::string(name) + (context.flags.Has('r') ? " -r" : "");
    for (const std::string& arg : context.args) text += " " + arg;
    return text;
}

// Whether the plan has anything to do; a pattern whose matches were all
// left out has not.
bool NothingLeft(FtpCommandContext& context, const Plan& plan, const std::string& pattern) {
    if (!plan.steps.empty() || plan.tally.nKept > 0) return false;
    context.console.Error("nothing to transfer: no file matches " + pattern +
                          (context.flags.Has('r') ? std::string() : " (-r takes folders)"));
    return true;
}

}  // namespace

std::string TreeSummary(const TreeTally& tally, double seconds, bool bFailed) {
    char text[256];
    const auto files = static_cast<unsigned long long>(tally.nFiles);
    const auto bytes = static_cast<unsigned long long>(tally.nBytes);
    if (bFailed) {
        std::snprintf(text, sizeof(text), "stopped after %llu of %llu %s, %llu of %llu bytes in %.1f s", files,
                      static_cast<unsigned long long>(tally.nPlannedFiles), tally.nPlannedFiles == 1 ? "file" : "files",
                      bytes, static_cast<unsigned long long>(tally.nPlannedBytes), seconds);
    } else {
        std::snprintf(text, sizeof(text), "%llu %s, %llu bytes in %.1f s", files, files == 1 ? "file" : "files", bytes,
                      seconds);
    }
    std::string summary = text;
    if (tally.nKept > 0) summary += ", " + std::to_string(tally.nKept) + " kept as they were";
    if (tally.nSkipped > 0) summary += ", " + std::to_string(tally.nSkipped) + " skipped";
    return summary;
}

int RunManyGet(FtpCommandContext& context) {
    const Clock::time_point started = Clock::now();
    const std::string& remote = context.args[0];
    const std::string local = AbsoluteLocal(context.args[1]);
    const std::string what = CommandText(context, "get");
    const PathParts parts = SplitLastPart(remote, true);
    Plan plan;
    GetPlanner planner(context, plan);
    if (!HasWildcard(parts.last)) {
        // -r of one folder: LOCAL becomes its copy.
        if (TooLong(context, remote)) return kExitFailure;
        if (!context.session.Call("FTPDirExist " + Quoted(remote), [&](TQVIPIFInt& s) {
                return s.FTPDirExist(remote.c_str(), context.retries, 0, 0);
            })) {
            if (context.session.HasError() && !IsNotFoundCode(context.session.ErrorCode())) {
                return Failed(context, "asking for " + remote);
            }
            context.console.Error("no such folder: " + remote);
            return kExitFailure;
        }
        context.session.ClearErrors();
        if (!planner.Folder(remote, local, Parent{}, 0, true)) {
            context.console.Error(what + ": " + TreeSummary(plan.tally, 0, true));
            return kExitFailure;
        }
        return Carry(context, plan, true, what, SplitLastPart(remote, true).last, started);
    }
    // A pattern: its matches go into LOCAL, a folder that is there.
    if (KindOf(local, true) != LocalKind::kFolder) {
        context.console.Error("no such local folder: " + local + " (a pattern's files go into a folder)");
        return kExitFailure;
    }
    const std::optional<RemoteMatches> matches = ListMatches(context, remote);
    if (!matches) return kExitFailure;
    for (const FtpDirEntry& entry : matches->entries) {
        const std::string remoteChild = JoinPath(matches->folder, EntryName(entry));
        const std::string localChild = JoinPath(local, EntryName(entry));
        bool ok = true;
        if (!entry.bIsFolder) {
            ok = planner.File(entry, remoteChild, localChild);
        } else if (context.flags.Has('r')) {
            ok = planner.Folder(remoteChild, localChild, Parent{}, 1, false);
        } else {
            context.console.Warning("skipping the folder " + remoteChild + " (get -r fetches folders)");
            ++plan.tally.nSkipped;
        }
        if (!ok) {
            context.console.Error(what + ": " + TreeSummary(plan.tally, 0, true));
            return kExitFailure;
        }
    }
    if (NothingLeft(context, plan, remote)) return kExitFailure;
    return Carry(context, plan, true, what, parts.last, started);
}

int RunManyPut(FtpCommandContext& context) {
    const Clock::time_point started = Clock::now();
    const std::string local = AbsoluteLocal(context.args[0]);
    const std::string& remote = context.args[1];
    const std::string what = CommandText(context, "put");
    const PathParts parts = SplitLastPart(local, false);
    Plan plan;
    PutPlanner planner(context, plan);
    if (!HasWildcard(parts.last)) {
        // -r of one folder: REMOTE becomes its copy.
        if (KindOf(local, true) != LocalKind::kFolder) {
            context.console.Error("no such local folder: " + local);
            return kExitFailure;
        }
        if (!planner.Folder(local, remote, 0)) {
            context.console.Error(what + ": " + TreeSummary(plan.tally, 0, true));
            return kExitFailure;
        }
        return Carry(context, plan, false, what, parts.last, started);
    }
    // A pattern: its matches go into REMOTE, a folder that is there.
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(parts.folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (MatchesPattern(parts.last, name)) names.push_back(name);
    }
    if (error) {
        context.console.Error("cannot read the folder " + parts.folder + ": " + error.message());
        return kExitFailure;
    }
    if (names.empty()) {
        context.console.Error("no match for " + context.args[0]);
        return kExitFailure;
    }
    std::sort(names.begin(), names.end());
    if (TooLong(context, remote)) return kExitFailure;
    if (!context.session.Call("FTPDirExist " + Quoted(remote),
                              [&](TQVIPIFInt& s) { return s.FTPDirExist(remote.c_str(), context.retries, 0, 0); })) {
        if (context.session.HasError() && !IsNotFoundCode(context.session.ErrorCode())) {
            return Failed(context, "asking for " + remote);
        }
        context.console.Error("no such folder on the server: " + remote + " (a pattern's files go into a folder)");
        return kExitFailure;
    }
    context.session.ClearErrors();
    for (const std::string& name : names) {
        if (!planner.Entry(JoinPath(parts.folder, name), remote, name, 0, context.flags.Has('r'))) {
            context.console.Error(what + ": " + TreeSummary(plan.tally, 0, true));
            return kExitFailure;
        }
    }
    if (NothingLeft(context, plan, context.args[0])) return kExitFailure;
    return Carry(context, plan, false, what, parts.last, started);
}
