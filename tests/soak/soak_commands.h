// soak_commands.h - the commands of the soak run, each checked against the
// server's own disk right after it answered.
#pragma once

#include <doz_ariv32.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace soak {

enum class Kind {
    Listing,
    FileExists,
    DirExist,
    IsDirectory,
    FileSize,
    CountItems,
    HasSubDir,
    Upload,
    Download,
    CopyRemote,
    CopyToLocal,
    CopyFromLocal,
    Move,
    MoveOntoItself,  // a move between two spellings of one path
    Rename,
    Delete,
    MakeFolder,
    RemoveFolder,
    Read,
    Write,
    Count  // the number of kinds
};

const char* KindName(Kind kind);

// How an answer compares with the disk.
enum class Verdict {
    Right,   // the answer is what the disk says
    Failed,  // the command failed, and the disk holds one of its two outcomes: a drop may explain it
    Wrong,   // an answer or a disk state no outcome of the command allows
};

struct Result {
    Kind kind = Kind::Listing;
    Verdict verdict = Verdict::Right;
    std::string what;  // the command with its arguments
    std::string why;   // for Failed and Wrong: what was seen
};

// What every command works with: the session, the server's root for the
// commands (remote "/soak" is serverRoot + "/soak") and a local folder.
struct Workspace {
    TQVIPIFInt* session = nullptr;
    std::string serverRoot;  // the server's root folder on this disk
    std::string localDir;    // the local side of transfers
    DWORD retries = 2;
};

// The folders of the working tree that stay (relative to the server's root),
// parents first; files and the other folders come and go with the commands.
const std::vector<std::string>& FixedFolders();

// Runs one command of the kind chosen by rng and checks it.
Result RunRandomCommand(Workspace& space, std::mt19937_64& rng);

}  // namespace soak
