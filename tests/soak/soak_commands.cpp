// soak_commands.cpp - the soak's commands over a small working tree under
// "/soak", and the check of every answer against the server's disk.
//
// The disk is the only record: each command reads what it needs before it
// runs and looks again after the answer, so a command that failed half-way
// (the server dropped it) leaves nothing for the next ones to get wrong.
#include "soak_commands.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

namespace soak {
namespace {

namespace fs = std::filesystem;
using Content = std::optional<std::string>;  // none: no regular file there

// Bounds the length of each upload's random data, and the size of the files a write may pick to
// overwrite or append to.
constexpr uint32_t kLargest = 256 * 1024;  // the largest file a transfer moves
// Reads and writes through memory are paced by the library (about 200 KB a
// second), so they move small files only.
constexpr uint32_t kLargestRead = 32 * 1024;
// Reads pick only files of at most kLargestRead bytes, and writes send at most kLargestWrite
// bytes; an append can still grow a file beyond both.
constexpr uint32_t kLargestWrite = 16 * 1024;

// FoldersOnDisk lists these without checking the disk. No command here removes a folder outside
// the volatile ones.
const std::vector<std::string> kFixedFolders = {"soak", "soak/a", "soak/b", "soak/a/c"};
// Folders made and removed by the commands, under these fixed ones.
const std::vector<std::string> kVolatileParents = {"soak/a", "soak/b"};
// Two parents times two names gives four volatile folders, each one level under its parent; each
// may or may not exist at a given moment.
const std::vector<std::string> kVolatileNames = {"t0", "t1"};
// Any of these names may be joined to any listed folder, so up to eight folders times six names
// gives 48 possible file paths; one name holds a space.
const std::vector<std::string> kFileNames = {"f0", "f1", "f2", "f3", "f4", "g 5.dat"};

// How often each kind is chosen, in the order of Kind.
const std::vector<double> kWeights = {
    12,  // Listing
    7,   // FileExists
    5,   // DirExist
    3,   // IsDirectory
    7,   // FileSize
    4,   // CountItems
    3,   // HasSubDir
    10,  // Upload
    9,   // Download
    4,   // CopyRemote
    4,   // CopyToLocal
    4,   // CopyFromLocal
    4,   // Move
    2,   // MoveOntoItself
    6,   // Rename
    6,   // Delete
    4,   // MakeFolder
    4,   // RemoveFolder
    5,   // Read
    5,   // Write
};

// ---- The disk ----

std::string OnDisk(const Workspace& space, const std::string& relative) { return space.serverRoot + "/" + relative; }
// Maps a path relative to the server root to the server's absolute form, e.g. "soak/a/f1" becomes
// "/soak/a/f1", while OnDisk gives serverRoot + "/soak/a/f1".
std::string Remote(const std::string& relative) { return "/" + relative; }

std::string DrivePath(const std::string& local) {
    std::string path = "Z:" + local;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Returns none for a missing path, a folder, any other non-regular entry, or a file that cannot be
// opened; the error_code overload keeps a failing check from throwing.
Content ReadContent(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever is at path; write errors are not checked.
void WriteLocal(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A missing file is not an error; the error code is discarded.
void RemoveLocal(const std::string& path) {
    std::error_code error;
    fs::remove(path, error);
}

// False when the path is missing or the check itself fails.
bool IsFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// False when the path is missing, is a folder, or the check fails.
bool IsFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Name -> (folder?, length) of what a folder holds.
using FolderItems = std::map<std::string, std::pair<bool, uint64_t>>;

// A folder that is missing or cannot be opened yields an empty map. Folders get length 0 so a
// listing built the same way compares equal.
FolderItems ItemsOnDisk(const std::string& folder) {
    FolderItems items;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const bool bFolder = entry.is_directory(error);
        // Any entry that is not a folder, including one whose type check fails, is recorded as a
        // file with its size.
        items[entry.path().filename().string()] = {bFolder, bFolder ? 0 : entry.file_size(error)};
    }
    return items;
}

// The four fixed folders come first, then each volatile folder that exists at the moment of the
// call, so the result is never empty.
std::vector<std::string> FoldersOnDisk(const Workspace& space) {
    std::vector<std::string> folders = kFixedFolders;
    for (const std::string& parent : kVolatileParents) {
        for (const std::string& name : kVolatileNames) {
            if (IsFolder(OnDisk(space, parent + "/" + name))) folders.push_back(parent + "/" + name);
        }
    }
    return folders;
}

// Collects every non-folder entry in every listed folder whose length is at most largest, as a
// path relative to the server root.
std::vector<std::string> FilesOnDisk(const Workspace& space, uint64_t largest = UINT64_MAX) {
    std::vector<std::string> files;
    std::error_code error;
    for (const std::string& folder : FoldersOnDisk(space)) {
        for (const auto& [name, item] : ItemsOnDisk(OnDisk(space, folder))) {
            if (!item.first && item.second <= largest) files.push_back(folder + "/" + name);
        }
    }
    return files;
}

// ---- Choices ----

template <typename T>
const T& PickOne(std::mt19937_64& rng, const std::vector<T>& items) {
    // items must not be empty: with zero items the upper bound wraps. Every caller passes a list
    // known to be non-empty.
    return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(rng)];
}

// True with probability p, drawn from the shared generator so a run replays from its seed.
bool Chance(std::mt19937_64& rng, double p) { return std::bernoulli_distribution(p)(rng); }

// Lengths from empty to kLargest, most of them small as most files are.
uint32_t RandomLength(std::mt19937_64& rng, uint32_t largest) {
    const double r = std::uniform_real_distribution<double>(0, 1)(rng);
    uint32_t upper = largest;
    // About 8 percent of draws give an empty file, which exercises zero-length transfers.
    if (r < 0.08) return 0;
    if (r < 0.5) upper = std::min<uint32_t>(4096, largest);
    if (r < 0.8) upper = std::min<uint32_t>(32768, largest);
    // Non-empty lengths are uniform from 1 up to upper, so largest must be at least 1; the callers
    // pass 256 KB, 16 KB and 4096.
    return std::uniform_int_distribution<uint32_t>(1, upper)(rng);
}

// Takes one generator draw per byte, keeping its low eight bits, so the length chosen also decides
// how far the generator advances for all later commands.
std::string RandomBytes(std::mt19937_64& rng, uint32_t length) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    return bytes;
}

// A file path in an existing folder, there or not.
std::string AnyFilePath(const Workspace& space, std::mt19937_64& rng) {
    // Existing folder, random name: e.g. "soak/a/t1/f2". The file itself may or may not be there.
    return PickOne(rng, FoldersOnDisk(space)) + "/" + PickOne(rng, kFileNames);
}

// An existing file most of the time (with probability pThere), else any path.
std::string SomeFile(const Workspace& space, std::mt19937_64& rng, double pThere, uint64_t largest = UINT64_MAX) {
    // The listing is taken before the draw, so with no files at all the result is always a random
    // path, which may still name a folder's entry that is not a regular file.
    const std::vector<std::string> files = FilesOnDisk(space, largest);
    if (!files.empty() && Chance(rng, pThere)) return PickOne(rng, files);
    return AnyFilePath(space, rng);
}

// A file path in an existing folder where nothing is; empty when all are taken.
std::string FreeFilePath(const Workspace& space, std::mt19937_64& rng) {
    // Tries 20 random paths and takes the first one where nothing exists, neither a file nor a
    // folder; after 20 hits it returns empty, and callers then run a listing instead.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string path = AnyFilePath(space, rng);
        std::error_code error;
        if (!fs::exists(OnDisk(space, path), error)) return path;
    }
    return {};
}

// One of the four volatile folders, whether it exists or not.
std::string VolatileFolder(std::mt19937_64& rng) {
    return PickOne(rng, kVolatileParents) + "/" + PickOne(rng, kVolatileNames);
}

// ---- Verdicts ----

Result Make(Kind kind, std::string what) {
    // Only the kind and the text of the call are set; verdict and why come from Judge.
    Result result;
    result.kind = kind;
    result.what = std::move(what);
    return result;
}

// Returns the same Result so each command can end with return Judge(...), which copies it out.
Result& Judge(Result& result, Verdict verdict, std::string why = {}) {
    result.verdict = verdict;
    result.why = std::move(why);
    return result;
}

// Used in the texts of wrong and failed verdicts, e.g. "no file" or "12 bytes".
std::string Describe(const Content& content) {
    if (!content) return "no file";
    return std::to_string(content->size()) + " bytes";
}

// False for none; an empty file is a prefix of any data, e.g. "" and "ab" are both prefixes of
// "abc".
bool IsPrefix(const Content& part, const std::string& whole) {
    return part && part->size() <= whole.size() && whole.compare(0, part->size(), *part) == 0;
}

// A transfer onto a file that failed: the file may be as it was, or hold a
// beginning of the new content (a server writes as data arrive), or all of it.
Result& JudgeFailedStore(Result& result, const Content& before, const Content& after, const std::string& data) {
    // Counted as a plain failure when the destination is unchanged (including still missing) or
    // holds a beginning of data, which includes an empty file the server created before data
    // arrived.
    if (after == before || IsPrefix(after, data)) return Judge(result, Verdict::Failed, "reported failure");
    return Judge(
        result, Verdict::Wrong,
        "failed, and the destination holds neither its old content nor part of the new (" + Describe(after) + ")");
}

// Success must leave exactly the bytes sent; a missing destination never equals data, so it is
// wrong.
Result& JudgeStore(Result& result, BYTE bOk, const Content& before, const Content& after, const std::string& data) {
    if (!bOk) return JudgeFailedStore(result, before, after, data);
    if (after == data) return Judge(result, Verdict::Right);
    return Judge(result, Verdict::Wrong,
                 "reported success, but the destination holds " + Describe(after) + " instead of the " +
                     std::to_string(data.size()) + " bytes sent");
}

// A yes/no query: a wrong yes is never allowed; a wrong no is what a failed
// query answers.
Result& JudgeQuery(Result& result, BYTE bAnswer, bool bTruth) {
    // Any non-zero answer counts as yes. A correct answer is right; a yes against the disk is
    // wrong; a no against the disk is only a failure.
    if ((bAnswer != 0) == bTruth) return Judge(result, Verdict::Right);
    if (bAnswer) return Judge(result, Verdict::Wrong, "answered yes, the disk says no");
    return Judge(result, Verdict::Failed, "answered no, the disk says yes");
}

// Passed as the progress callback to every FTPCpyFile and FTPMovFile call; it ignores its
// arguments and returns 0.
BYTE NoProgressStop(const char*, DWORD, DWORD) { return 0; }

// ---- Listing and queries ----

Result DoListing(Workspace& space, std::mt19937_64& rng) {
    // The folder always exists in the fixed list or on disk at pick time; the listing is compared
    // with the disk read after both calls.
    const std::string folder = PickOne(rng, FoldersOnDisk(space));
    Result result = Make(Kind::Listing, "FTPGetDirectory " + Remote(folder));
    TQVIPIFInt& session = *space.session;
    DWORD count = 0;
    // First phase with a null buffer: only the number of entries comes back in count.
    if (!session.FTPGetDirectory(Remote(folder).c_str(), nullptr, &count, "*.*", space.retries)) {
        return Judge(result, Verdict::Failed, "the count failed");
    }
    // The buffer holds one entry more than the count, while the call is told it may fill count
    // entries; handed then holds how many it gave.
    std::vector<FtpDirEntry> entries(size_t{count} + 1);
    DWORD handed = count;
    if (!session.FTPGetDirectory(Remote(folder).c_str(), entries.data(), &handed, "*.*", space.retries)) {
        // The hand-over copies what the first phase kept, yet it takes a find
        // object first: without the session's own connection a private one,
        // which a server that is gone refuses.
        return Judge(result, Verdict::Failed, "the hand-over failed");
    }
    FolderItems listed;
    // Builds the same map shape as ItemsOnDisk: folders with length 0, files with the 64-bit size,
    // e.g. high 1 and low 5 give 4294967301.
    for (DWORD i = 0; i < handed; ++i) {
        const WIN32_FIND_DATAA& data = entries[i].FindData;
        const bool bFolder = entries[i].bIsFolder != 0;
        const uint64_t length = bFolder ? 0 : (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        listed[data.cFileName] = {bFolder, length};
    }
    const FolderItems disk = ItemsOnDisk(OnDisk(space, folder));
    // Map equality requires the same names with the same folder flag and length, so an entry such
    // as "." or ".." in the listing would make it differ.
    if (listed == disk) return Judge(result, Verdict::Right);
    std::ostringstream diff;
    // Reports each disk entry the listing lacks or describes differently, then each listed name
    // absent from the disk.
    for (const auto& [name, item] : disk) {
        const auto found = listed.find(name);
        if (found == listed.end()) {
            diff << " missing '" << name << "'";
        } else if (found->second != item) {
            diff << " '" << name << "' listed as " << (found->second.first ? "folder" : "file") << " of "
                 << found->second.second << " (disk: " << item.second << ")";
        }
    }
    for (const auto& [name, item] : listed) {
        if (!disk.count(name)) diff << " extra '" << name << "'";
    }
    return Judge(result, Verdict::Wrong, "the listing differs from the disk:" + diff.str());
}

Result DoFileExists(Workspace& space, std::mt19937_64& rng) {
    // One query in five asks about a folder, where the true answer is no; the rest ask about a
    // file that exists 70 percent of the time.
    const std::string path = Chance(rng, 0.2) ? PickOne(rng, FoldersOnDisk(space)) : SomeFile(space, rng, 0.7);
    Result result = Make(Kind::FileExists, "FTPFileExists " + Remote(path));
    const BYTE bAnswer = space.session->FTPFileExists(Remote(path).c_str(), space.retries, 0, 0);
    return JudgeQuery(result, bAnswer, IsFile(OnDisk(space, path)));
}

// FTPDirExist or FTPIsDirectory: folders, files and missing paths.
Result DoFolderQuery(Workspace& space, std::mt19937_64& rng, Kind kind) {
    // Half existing folders, a quarter volatile folders that may be missing, a quarter file paths,
    // where the true answer is no.
    const double r = std::uniform_real_distribution<double>(0, 1)(rng);
    const std::string path = r < 0.5    ? PickOne(rng, FoldersOnDisk(space))
                             : r < 0.75 ? VolatileFolder(rng)
                                        : SomeFile(space, rng, 0.7);
    const bool bDirExist = kind == Kind::DirExist;
    Result result = Make(kind, std::string(bDirExist ? "FTPDirExist " : "FTPIsDirectory ") + Remote(path));
    TQVIPIFInt& session = *space.session;
    const BYTE bAnswer = bDirExist ? session.FTPDirExist(Remote(path).c_str(), space.retries, 0, 0)
                                   : session.FTPIsDirectory(Remote(path).c_str(), space.retries, 0, 0);
    // The truth is read from disk after the answer, so the call itself cannot make it stale.
    return JudgeQuery(result, bAnswer, IsFolder(OnDisk(space, path)));
}

Result DoFileSize(Workspace& space, std::mt19937_64& rng) {
    const std::string path = SomeFile(space, rng, 0.85);
    Result result = Make(Kind::FileSize, "FTPFileSize " + Remote(path));
    const DWORD answer = space.session->FTPFileSize(Remote(path).c_str(), space.retries, 0, 0);
    const Content content = ReadContent(OnDisk(space, path));
    // A missing file counts as size 0, so answering 0 for it is right.
    const DWORD truth = content ? static_cast<DWORD>(content->size()) : 0;
    if (answer == truth) return Judge(result, Verdict::Right);
    const std::string why = "answered " + std::to_string(answer) + ", the disk says " + std::to_string(truth);
    // Answering 0 for an existing file is a failure; any other wrong number is wrong, e.g. 10
    // against 12 bytes.
    return Judge(result, answer == 0 ? Verdict::Failed : Verdict::Wrong, why);
}

Result DoCountItems(Workspace& space, std::mt19937_64& rng) {
    const std::string folder = PickOne(rng, FoldersOnDisk(space));
    Result result = Make(Kind::CountItems, "FTPCountFolderItems " + Remote(folder));
    DWORD files = 0, folders = 0;
    if (!space.session->FTPCountFolderItems(Remote(folder).c_str(), &files, &folders, space.retries)) {
        return Judge(result, Verdict::Failed, "failed");
    }
    DWORD diskFiles = 0, diskFolders = 0;
    // Each disk entry adds one to the folder or the file count by its flag.
    for (const auto& [name, item] : ItemsOnDisk(OnDisk(space, folder))) ++(item.first ? diskFolders : diskFiles);
    if (files == diskFiles && folders == diskFolders) return Judge(result, Verdict::Right);
    return Judge(result, Verdict::Wrong,
                 "counted " + std::to_string(files) + " files and " + std::to_string(folders) + " folders, the disk " +
                     std::to_string(diskFiles) + " and " + std::to_string(diskFolders));
}

Result DoHasSubDir(Workspace& space, std::mt19937_64& rng) {
    const std::string folder = PickOne(rng, FoldersOnDisk(space));
    Result result = Make(Kind::HasSubDir, "FTPHasSubDir " + Remote(folder));
    const BYTE bAnswer = space.session->FTPHasSubDir(Remote(folder).c_str(), space.retries);
    bool bTruth = false;
    // True as soon as any entry of the folder is a folder; a missing folder gives false.
    for (const auto& [name, item] : ItemsOnDisk(OnDisk(space, folder))) bTruth = bTruth || item.first;
    return JudgeQuery(result, bAnswer, bTruth);
}

// ---- Transfers ----

Result DoUpload(Workspace& space, std::mt19937_64& rng, bool bThroughCopy) {
    // The target may be a new path or an existing file, which is then overwritten; the local
    // source is rewritten on each call under the same name.
    const std::string path = AnyFilePath(space, rng);
    const std::string data = RandomBytes(rng, RandomLength(rng, kLargest));
    const std::string local = space.localDir + "/up.bin";
    WriteLocal(local, data);
    // Read before the call so a failure can be judged against what was there.
    const Content before = ReadContent(OnDisk(space, path));
    TQVIPIFInt& session = *space.session;
    Result result = Make(bThroughCopy ? Kind::CopyFromLocal : Kind::Upload,
                         std::string(bThroughCopy ? "FTPCpyFile local to " : "FTPUploadFile to ") + Remote(path) +
                             " (" + std::to_string(data.size()) + " bytes)");
    const BYTE bOk = bThroughCopy ? session.FTPCpyFile(DrivePath(local).c_str(), Remote(path).c_str(), NoProgressStop,
                                                       space.retries, 0, 0)
                                  : session.FTPUploadFile(Remote(path).c_str(), local.c_str(), space.retries);
    return JudgeStore(result, bOk, before, ReadContent(OnDisk(space, path)), data);
}

// FTPDownloadFile or FTPCpyFile to a local drive path: the local file is
// the remote one, or after a failure there is none. The copy replaces a
// local file that is there half of the time: a failed copy leaves it as it
// was, byte for byte.
Result DoDownload(Workspace& space, std::mt19937_64& rng, bool bThroughCopy) {
    // The local target is removed first so a file left by an earlier command cannot pass as this
    // download.
    const std::string path = SomeFile(space, rng, 0.9);
    const std::string local = space.localDir + "/down.bin";
    RemoveLocal(local);
    Content precious;
    // Only the copy gets a local file to replace, in half of the calls; its text prefix keeps it
    // from being empty.
    if (bThroughCopy && Chance(rng, 0.5)) {
        precious = "precious local content " + RandomBytes(rng, RandomLength(rng, 4096));
        WriteLocal(local, *precious);
    }
    TQVIPIFInt& session = *space.session;
    Result result = Make(bThroughCopy ? Kind::CopyToLocal : Kind::Download,
                         std::string(bThroughCopy ? "FTPCpyFile to local from " : "FTPDownloadFile from ") +
                             Remote(path) + (precious ? " over an existing local file" : ""));
    const BYTE bOk = bThroughCopy ? session.FTPCpyFile(Remote(path).c_str(), DrivePath(local).c_str(), NoProgressStop,
                                                       space.retries, 0, 0)
                                  : session.FTPDownloadFile(Remote(path).c_str(), local.c_str(), space.retries);
    const Content remote = ReadContent(OnDisk(space, path));
    const Content got = ReadContent(local);
    if (bOk) {
        // Success needs a remote file and a local copy equal to it byte for byte; success for a
        // missing remote is wrong.
        if (remote && got == remote) return Judge(result, Verdict::Right);
        return Judge(result, Verdict::Wrong,
                     "reported success: local " + Describe(got) + ", remote " + Describe(remote));
    }
    // On failure the local side must be exactly as before the call: the precious content if one
    // was written, otherwise no file at all.
    if (got != precious) {
        return Judge(result, Verdict::Wrong,
                     "failed, but left a local file of " + Describe(got) +
                         (precious ? " in place of the " + Describe(precious) + " that were there" : ""));
    }
    // Refusing to fetch a missing remote is the right answer; refusing an existing one is a
    // failure.
    if (!remote) return Judge(result, Verdict::Right);
    return Judge(result, Verdict::Failed, "failed");
}

Result DoCopyRemote(Workspace& space, std::mt19937_64& rng) {
    // The source exists nine times in ten; the destination is any path, which may already hold a
    // file.
    const std::string from = SomeFile(space, rng, 0.9);
    std::string to = AnyFilePath(space, rng);
    if (to == from) to = FreeFilePath(space, rng);
    // When no distinct destination is found the command is replaced by a listing, whose Result
    // carries the Listing kind.
    if (to.empty() || to == from) return DoListing(space, rng);
    Result result = Make(Kind::CopyRemote, "FTPCpyFile " + Remote(from) + " to " + Remote(to));
    const Content source = ReadContent(OnDisk(space, from));
    const Content before = ReadContent(OnDisk(space, to));
    const BYTE bOk =
        space.session->FTPCpyFile(Remote(from).c_str(), Remote(to).c_str(), NoProgressStop, space.retries, 0, 0);
    const Content sourceAfter = ReadContent(OnDisk(space, from));
    const Content after = ReadContent(OnDisk(space, to));
    // Checked first: any change to the source is wrong whatever the call reported.
    if (sourceAfter != source) return Judge(result, Verdict::Wrong, "the source changed");
    // A missing source must be refused and must leave the destination as it was.
    if (!source) {
        if (bOk) return Judge(result, Verdict::Wrong, "reported success for a missing source");
        if (after != before) return Judge(result, Verdict::Wrong, "failed, but changed the destination");
        return Judge(result, Verdict::Right);
    }
    // From here on the copy is judged like an upload of the source's bytes.
    return JudgeStore(result, bOk, before, after, *source);
}

// FTPMovFile or FTPRenameFile onto a free path: afterwards either all at the
// destination and the source gone, or (failed) the source as it was.
Result DoMove(Workspace& space, std::mt19937_64& rng, Kind kind) {
    // Needs at least one existing file and a free destination; otherwise a listing runs instead.
    const std::vector<std::string> files = FilesOnDisk(space);
    const std::string to = FreeFilePath(space, rng);
    if (files.empty() || to.empty()) return DoListing(space, rng);
    const std::string from = PickOne(rng, files);
    const bool bRename = kind == Kind::Rename;
    Result result =
        Make(kind, std::string(bRename ? "FTPRenameFile " : "FTPMovFile ") + Remote(from) + " to " + Remote(to));
    const Content source = ReadContent(OnDisk(space, from));
    TQVIPIFInt& session = *space.session;
    const BYTE bOk =
        bRename ? session.FTPRenameFile(Remote(from).c_str(), Remote(to).c_str(), space.retries)
                : session.FTPMovFile(Remote(from).c_str(), Remote(to).c_str(), NoProgressStop, space.retries, 0, 0);
    const Content sourceAfter = ReadContent(OnDisk(space, from));
    const Content after = ReadContent(OnDisk(space, to));
    // Moved means the source is gone and the destination holds exactly the source's old bytes; an
    // empty source moved leaves an empty destination.
    const bool bMoved = !sourceAfter && after == source;
    if (bOk) {
        if (bMoved) return Judge(result, Verdict::Right);
        return Judge(result, Verdict::Wrong,
                     "reported success: source " + Describe(sourceAfter) + ", destination " + Describe(after));
    }
    // A move copies before it removes: a failed one may leave a part behind.
    const bool bUntouched = sourceAfter == source && (!after || (!bRename && IsPrefix(after, *source)));
    // A failure that nevertheless completed the move is counted as a failure, not wrong.
    if (bMoved || bUntouched) return Judge(result, Verdict::Failed, "failed");
    return Judge(result, Verdict::Wrong,
                 "failed: source " + Describe(sourceAfter) + ", destination " + Describe(after));
}

// FTPMovFile between two spellings of one path ("/x/./f", "/x/../x/f",
// "//x/f"): refused, and the file stays as it was.
Result DoMoveOntoItself(Workspace& space, std::mt19937_64& rng) {
    // Example for "soak/a/f1": folder "soak/a", name "f1", firstFolder "soak", giving
    // "/soak/a/./f1", "/soak/a/../a/f1", "//soak/a/f1" and "/soak/./a/f1".
    const std::vector<std::string> files = FilesOnDisk(space);
    if (files.empty()) return DoListing(space, rng);
    const std::string path = PickOne(rng, files);
    const size_t slash = path.rfind('/');
    const std::string folder = path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    // For a file directly in "soak", find and rfind give npos; npos + 1 wraps to 0, so both
    // substrings are "soak", giving "/soak/../soak/f1" and "/soak/./f1".
    const std::string firstFolder = folder.substr(0, folder.find('/'));
    const std::vector<std::string> spellings = {"/" + folder + "/./" + name,
                                                "/" + folder + "/../" + folder.substr(folder.rfind('/') + 1) + "/" +
                                                    name,
                                                "//" + path, "/" + firstFolder + "/." + path.substr(firstFolder.size())};
    const std::string other = PickOne(rng, spellings);
    // Either spelling may be the source, so both directions of the move are exercised.
    const bool bOtherFirst = Chance(rng, 0.5);
    const std::string from = bOtherFirst ? other : Remote(path);
    const std::string to = bOtherFirst ? Remote(path) : other;
    Result result = Make(Kind::MoveOntoItself, "FTPMovFile " + from + " to " + to);
    const Content before = ReadContent(OnDisk(space, path));
    const BYTE bOk = space.session->FTPMovFile(from.c_str(), to.c_str(), NoProgressStop, space.retries, 0, 0);
    const Content after = ReadContent(OnDisk(space, path));
    // The file must stay byte for byte, and any success report is wrong even when the file is
    // unchanged.
    if (after != before) {
        return Judge(result, Verdict::Wrong,
                     "the file changed from " + Describe(before) + " to " + Describe(after));
    }
    if (bOk) return Judge(result, Verdict::Wrong, "reported moving a file onto itself");
    return Judge(result, Verdict::Right);
}

// ---- Changes ----

Result DoDelete(Workspace& space, std::mt19937_64& rng) {
    // The target exists 85 percent of the time; otherwise the path may be missing or name a
    // folder's entry that is not a regular file.
    const std::string path = SomeFile(space, rng, 0.85);
    Result result = Make(Kind::Delete, "FTPRmvFile " + Remote(path));
    const Content before = ReadContent(OnDisk(space, path));
    const BYTE bOk = space.session->FTPRmvFile(Remote(path).c_str(), 0, space.retries, 0, 0);
    const Content after = ReadContent(OnDisk(space, path));
    // Removing nothing must be refused.
    if (!before) {
        if (bOk) return Judge(result, Verdict::Wrong, "reported removing a file that was not there");
        return Judge(result, Verdict::Right);
    }
    if (bOk) {
        if (!after) return Judge(result, Verdict::Right);
        return Judge(result, Verdict::Wrong, "reported success, but the file is still there");
    }
    // A failure may leave the file as it was or gone, but never with other bytes.
    if (after && after != before) return Judge(result, Verdict::Wrong, "failed, and the file changed");
    return Judge(result, Verdict::Failed, after ? "failed" : "failed, though the file is gone");
}

Result DoMakeFolder(Workspace& space, std::mt19937_64& rng) {
    // The folder may already exist; success with the folder present is right either way, and
    // failure is only a failure.
    const std::string folder = VolatileFolder(rng);
    Result result = Make(Kind::MakeFolder, "FTPCreateDir " + Remote(folder));
    const BYTE bOk = space.session->FTPCreateDir(Remote(folder).c_str(), space.retries, 0, 0);
    const bool bThere = IsFolder(OnDisk(space, folder));
    if (bOk && bThere) return Judge(result, Verdict::Right);
    if (bOk) return Judge(result, Verdict::Wrong, "reported success, but there is no folder");
    return Judge(result, Verdict::Failed, "failed");
}

// Empty folders go; a folder holding files stays, and the call says no.
Result DoRemoveFolder(Workspace& space, std::mt19937_64& rng) {
    // Volatile folders can hold files, since AnyFilePath puts uploads and copies in any listed
    // folder.
    const std::string folder = VolatileFolder(rng);
    Result result = Make(Kind::RemoveFolder, "FTPRmvDir " + Remote(folder));
    const std::string disk = OnDisk(space, folder);
    const bool bWasThere = IsFolder(disk);
    // A missing folder and an empty one both give an empty map, so both are judged by the
    // empty-folder rules below.
    const FolderItems before = bWasThere ? ItemsOnDisk(disk) : FolderItems{};
    const BYTE bOk = space.session->FTPRmvDir(Remote(folder).c_str(), space.retries, 0, 0);
    const bool bThere = IsFolder(disk);
    // A non-empty folder must remain with exactly the same entries and lengths, and the call must
    // report failure.
    if (!before.empty()) {
        if (bThere && ItemsOnDisk(disk) == before) {
            return bOk ? Judge(result, Verdict::Wrong, "reported removing a folder that holds files")
                       : Judge(result, Verdict::Right);
        }
        return Judge(result, Verdict::Wrong, "a folder holding files lost them");
    }
    // For an empty or missing folder, success must leave no folder; a failure is only a failure.
    if (bOk && !bThere) return Judge(result, Verdict::Right);
    if (bOk) return Judge(result, Verdict::Wrong, "reported success, but the folder is still there");
    return Judge(result, Verdict::Failed, bWasThere ? "failed" : "failed for a folder that was not there");
}

// ---- Memory ----

Result DoRead(Workspace& space, std::mt19937_64& rng) {
    // Only files of at most 32 KB are picked; the fallback path may still be missing.
    const std::string path = SomeFile(space, rng, 0.9, kLargestRead);
    Result result = Make(Kind::Read, "FTPReadFile " + Remote(path));
    void* pBuffer = nullptr;
    DWORD size = 0;
    TQVIPIFInt& session = *space.session;
    const BYTE bOk = session.FTPReadFile(Remote(path).c_str(), &pBuffer, &size, 0, space.retries, 0, 0);
    // The buffer is copied out only when the call succeeded and gave one.
    const std::string got = bOk && pBuffer != nullptr ? std::string(static_cast<const char*>(pBuffer), size) : "";
    // Any buffer the library handed back is released through it, even after a failed call.
    if (pBuffer != nullptr) session.FTPFreeFileAPI(pBuffer);
    const Content content = ReadContent(OnDisk(space, path));
    // A missing file reads as an empty one.
    if (!content) {
        // Success is right for a missing file only with zero bytes returned.
        if (bOk && size == 0) return Judge(result, Verdict::Right);
        return Judge(result, bOk ? Verdict::Wrong : Verdict::Failed,
                     bOk ? "read " + std::to_string(size) + " bytes of a missing file" : "failed");
    }
    if (!bOk) return Judge(result, Verdict::Failed, "failed");
    if (got == *content) return Judge(result, Verdict::Right);
    return Judge(result, Verdict::Wrong,
                 "read " + std::to_string(got.size()) + " bytes that differ from the " + Describe(content));
}

Result DoWrite(Workspace& space, std::mt19937_64& rng) {
    // Half the time an existing file of at most 256 KB, so a write may overwrite it or append to
    // it; otherwise any path.
    const std::string path = SomeFile(space, rng, 0.5, kLargest);
    const std::string data = RandomBytes(rng, RandomLength(rng, kLargestWrite));
    // About three writes in ten append; the flag 1 asks for an append, 0 for a replace.
    const bool bAppend = Chance(rng, 0.3);
    Result result = Make(Kind::Write, std::string("FTPWriteFile ") + (bAppend ? "appending to " : "") + Remote(path) +
                                          " (" + std::to_string(data.size()) + " bytes)");
    const Content before = ReadContent(OnDisk(space, path));
    const BYTE bOk = space.session->FTPWriteFile(Remote(path).c_str(), data.data(), static_cast<DWORD>(data.size()),
                                                 bAppend ? 1 : 0, 0, space.retries, 0, 0);
    const Content after = ReadContent(OnDisk(space, path));
    // Nothing to write, or nothing to append to, is refused.
    if (data.empty() || (bAppend && !before)) {
        // The refusal must leave the file as it was, including still missing.
        if (!bOk && after == before) return Judge(result, Verdict::Right);
        return Judge(result, Verdict::Wrong,
                     std::string(bOk ? "reported success" : "failed") + " and left " + Describe(after));
    }
    // Dereferencing before is valid here: an append without a file returned above.
    const std::string expected = bAppend ? *before + data : data;
    // A failed append may cut what it added, never what was there.
    if (bAppend && !bOk && !(after && after->size() >= before->size() && IsPrefix(after, expected))) {
        return Judge(result, Verdict::Wrong,
                     "a failed append left " + Describe(after) + " of the " + Describe(before) + " that were there");
    }
    // A replace that failed may leave the old file or a beginning of the new data; a success must
    // leave exactly expected.
    return JudgeStore(result, bOk, before, after, expected);
}

}  // namespace

// Names are indexed by Kind's order; kind must be a real kind, as Kind::Count has no entry.
const char* KindName(Kind kind) {
    static const char* const kNames[] = {"listing",       "file-exists", "dir-exist",   "is-directory", "file-size",
                                         "count-items",   "has-subdir",  "upload",      "download",     "copy-remote",
                                         "copy-to-local", "copy-local",  "move",        "move-self",    "rename",
                                         "delete",        "mkdir",       "rmdir",       "read-memory",  "write-memory"};
    static_assert(std::size(kNames) == static_cast<size_t>(Kind::Count));
    return kNames[static_cast<size_t>(kind)];
}

// The static list, valid for the whole run.
const std::vector<std::string>& FixedFolders() { return kFixedFolders; }

Result RunRandomCommand(Workspace& space, std::mt19937_64& rng) {
    // kWeights must have an entry per kind in the same order, since the drawn index becomes the
    // Kind.
    static_assert(static_cast<size_t>(Kind::Count) == 20, "a weight for every kind");
    // Weights are relative: they sum to 108, so a listing is drawn with probability 12/108, about
    // 11 percent, and a move onto itself 2/108, about 2 percent.
    std::discrete_distribution<int> pick(kWeights.begin(), kWeights.end());
    const Kind kind = static_cast<Kind>(pick(rng));
    switch (kind) {
        case Kind::Listing:
            return DoListing(space, rng);
        case Kind::FileExists:
            return DoFileExists(space, rng);
        case Kind::DirExist:
        case Kind::IsDirectory:
            return DoFolderQuery(space, rng, kind);
        case Kind::FileSize:
            return DoFileSize(space, rng);
        case Kind::CountItems:
            return DoCountItems(space, rng);
        case Kind::HasSubDir:
            return DoHasSubDir(space, rng);
        case Kind::Upload:
            return DoUpload(space, rng, false);
        case Kind::CopyFromLocal:
            return DoUpload(space, rng, true);
        case Kind::Download:
            return DoDownload(space, rng, false);
        case Kind::CopyToLocal:
            return DoDownload(space, rng, true);
        case Kind::CopyRemote:
            return DoCopyRemote(space, rng);
        case Kind::Move:
        case Kind::Rename:
            return DoMove(space, rng, kind);
        case Kind::MoveOntoItself:
            return DoMoveOntoItself(space, rng);
        case Kind::Delete:
            return DoDelete(space, rng);
        case Kind::MakeFolder:
            return DoMakeFolder(space, rng);
        case Kind::RemoveFolder:
            return DoRemoveFolder(space, rng);
        case Kind::Read:
            return DoRead(space, rng);
        case Kind::Write:
            return DoWrite(space, rng);
        // The distribution only yields indices 0 to 19, so Count is never drawn; the listing after
        // the switch covers it.
        case Kind::Count:
            break;
    }
    return DoListing(space, rng);
}

}  // namespace soak
