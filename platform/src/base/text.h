// text.h - protocol texts (commands, reply facts, header names, month names,
// name patterns) compared without regard to letter case, in one place.
//
// Protocol texts are ASCII: only A-Z and a-z fold, whatever the process's
// locale, and every other byte (a NUL included) must match exactly.
//
// Defined here, inline: a listing compares several facts or month names in
// each of its lines, and a call per byte into another file was a good part
// of what a large listing cost.
#pragma once

#include <string_view>

namespace base {

// Whether a and b are one letter in either case, or the same byte.
inline bool SameLetterNoCase(char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

// Whether a and b are equally long and SameLetterNoCase byte by byte.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!SameLetterNoCase(a[i], b[i])) return false;
    }
    return true;
}

}  // namespace base
