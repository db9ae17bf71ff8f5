// text.h - protocol texts (commands, reply facts, header names, month names,
// name patterns) compared without regard to letter case, in one place.
//
// Protocol texts are ASCII: only A-Z and a-z fold, whatever the process's
// locale, and every other byte (a NUL included) must match exactly.
#pragma once

#include <string_view>

namespace base {

// Whether a and b are one letter in either case, or the same byte.
bool SameLetterNoCase(char a, char b);

// Whether a and b are equally long and SameLetterNoCase byte by byte.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace base
