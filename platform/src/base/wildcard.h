// wildcard.h - file name patterns as the platform matches them: "*" any run
// of characters, "?" one character, letters without regard to case, and a
// trailing ".*" that also matches a name without an extension (so "*.*"
// matches every name).
#pragma once

#include <string_view>

namespace base {

// Whether the text holds "*" or "?", and so is a pattern.
bool HasWildcard(std::string_view text);
// Whether the name matches the pattern; linear in practice, never recursive.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace base
