// long_listing.h - the figures of "ls -l": sizes readable by a person and
// the date column.
#pragma once

#include <doz_ariv32.h>

#include <cstdint>
#include <optional>
#include <string>

// Sizes as a person reads them, in powers of 1024, rounded up: "0", "1023",
// "1.0K", "1.5K", "10K", "23M", "4.0G" (one decimal below ten).
std::string HumanSize(uint64_t nBytes);

// A listed time as the session gives it (the server's wall clock: local
// time, no zone) in seconds since 1970 read as if it were UTC; none for a
// time before 1970 or none at all.
std::optional<int64_t> WallSeconds(const FILETIME& time);
// The machine's local wall clock now, in the same form.
int64_t NowWallSeconds();

// The date column: "Dec 14 01:47" for a time within the half year before
// now, "Dec 14  2025" for an older one or one in the future; 12 characters.
// Month names are the same in every locale.
std::string ListingDate(std::optional<int64_t> wallSeconds, int64_t nowWallSeconds);
