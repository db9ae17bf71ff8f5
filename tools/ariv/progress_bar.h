// progress_bar.h - the text of a transfer's progress bar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ProgressFigures {
    uint64_t nDone = 0;
    std::optional<uint64_t> nTotal;  // none: not known
    double seconds = 0;              // since the transfer began
    bool bFinished = false;          // the last figures: total time instead of time left
};

// "1023 B", "1.50 KiB", "12.0 MiB", "512 GiB": three figures at most.
std::string FormatBytes(uint64_t nBytes);
// "0:07", "12:34", "1:02:03".
std::string FormatDuration(double seconds);

// One line of at most `columns` characters:
//   LABEL [=========>         ]  45%  4.5 MiB / 10.0 MiB  1.2 MiB/s  0:04 left
// Without a known total: LABEL  4.5 MiB  1.2 MiB/s. The bar itself is left
// out when the line would not fit with at least 6 of its cells.
std::string FormatProgressLine(std::string_view label, const ProgressFigures& figures, unsigned columns);
