// record_replies.h - the server replies a record's text holds, for the tests
// that check a reply appears in a report once: each reply code (4xx or 5xx)
// that opens a reply, with what follows it up to the system text's " (0x".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// How often piece occurs in text (overlapping occurrences counted).
inline size_t Count(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); !piece.empty() && at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

namespace replies_detail {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsLowerHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

// Where the system text's " (0x<hex>)" begins at or after from on the same
// line, or npos.
inline size_t SystemTextAt(const std::string& text, size_t from) {
    for (size_t at = text.find(" (0x", from); at != std::string::npos; at = text.find(" (0x", at + 1)) {
        if (text.find('\n', from) < at) return std::string::npos;
        size_t end = at + 4;
        while (end < text.size() && IsLowerHex(text[end])) ++end;
        if (end > at + 4 && end < text.size() && text[end] == ')') return at;
    }
    return std::string::npos;
}

}  // namespace replies_detail

// The replies in a record's text, in order.
inline std::vector<std::string> RepliesIn(const std::string& text) {
    using replies_detail::IsDigit;
    std::vector<std::string> replies;
    for (size_t i = 0; i + 4 <= text.size(); ++i) {
        const bool opens = (text[i] == '4' || text[i] == '5') && IsDigit(text[i + 1]) && IsDigit(text[i + 2]) &&
                           text[i + 3] == ' ' && (i == 0 || !IsDigit(text[i - 1]));
        if (!opens) continue;
        const size_t end = replies_detail::SystemTextAt(text, i + 4);
        if (end == std::string::npos) continue;
        replies.push_back(text.substr(i, end - i));
        i = end;
    }
    return replies;
}

}  // namespace testsupport
