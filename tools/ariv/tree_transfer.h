// tree_transfer.h - get and put of many files: the matches of a pattern
// ("get '/logs/*.log' DIR", "put 'dir/*.txt' /remote/dir") and folder trees
// with -r, each with one progress bar for all its bytes and a summary.
#pragma once

#include "ftp_commands.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Folders deeper than this below the one given are not followed: a server
// may list without end (a folder that holds itself), and a local tree may
// be deeper than anyone meant to send.
constexpr int kMaxTreeDepth = 64;

// get with -r or a pattern in REMOTE's last part.
int RunManyGet(FtpCommandContext& context);
// put with -r or a pattern in LOCAL's last part.
int RunManyPut(FtpCommandContext& context);

// The summary line: "3 files, 1536 bytes in 0.4 s", with what was left
// out, and after a failure what of the planned was done.
struct TreeTally {
    size_t nFiles = 0;         // files transferred
    uint64_t nBytes = 0;       // their bytes
    size_t nPlannedFiles = 0;  // files to transfer
    uint64_t nPlannedBytes = 0;
    size_t nKept = 0;     // local files that were there already (get)
    size_t nSkipped = 0;  // names, links and other entries left out with a warning
};
std::string TreeSummary(const TreeTally& tally, double seconds, bool bFailed);
