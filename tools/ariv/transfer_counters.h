// transfer_counters.h - where ariv reads how far a transfer has come.
#pragma once

#include "watch.h"

#include <doz_ariv32.h>

#include <cstdint>
#include <optional>
#include <string>

// A file the transfer writes: its length so far.
TransferCounter CountFileGrowth(std::string path, std::optional<uint64_t> nTotal);

// A file the transfer reads: how far the library's descriptor of it has
// read (from /proc/self/fdinfo); the file's length is the total.
TransferCounter CountFileReading(std::string path);

// The session's work area, which the runner commands update as they go.
// Its counts are the low 32 bits of the real ones.
TransferCounter CountWorkArea(const TWorkArea& area);

// The length of a local file; none when it cannot be learned.
std::optional<uint64_t> LocalFileLength(const std::string& path);
