// shown_text.h - texts from a server (replies, names) as ariv may put them
// on a terminal: no control character reaches it.
#pragma once

#include <string>
#include <string_view>

// The text with every control character shown escaped: C0 controls but tab
// and line feed, DEL and so every escape sequence's ESC as \xHH; C1 controls
// as \u0080 to \u009F where they are UTF-8, and as \xHH where a byte 0x80 to
// 0x9F is not part of valid UTF-8 (an 8-bit terminal takes it as C1). Valid
// UTF-8 otherwise, and other bytes, pass unchanged.
std::string ShownSafely(std::string_view text);
