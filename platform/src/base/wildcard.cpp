// wildcard.cpp - matching names against patterns on the client, so that
// results never depend on a server's own globbing.
#include "wildcard.h"

#include "text.h"


namespace base {

namespace {

// Greedy matching with one back-tracking point, linear in practice and never
// recursive, whatever the pattern.
bool Match(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && SameLetterNoCase(pattern[p], name[n])))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
    if (Match(pattern, name)) return true;
    // "name.*" also takes "name": the extension may be missing altogether.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
        return Match(pattern.substr(0, pattern.size() - 2), name);
    }
    return false;
}

}  // namespace base
