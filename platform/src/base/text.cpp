// text.cpp - comparing protocol texts without regard to letter case.
#include "text.h"

#include <algorithm>

namespace base {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool SameLetterNoCase(char a, char b) { return AsciiLower(a) == AsciiLower(b); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameLetterNoCase);
}

}  // namespace base
