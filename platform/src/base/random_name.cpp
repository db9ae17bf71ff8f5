// random_name.cpp - hexadecimal digits from the system's random source.
#include "random_name.h"

#include <sys/random.h>
#include <cerrno>
#include <cstdint>

namespace base {

// getrandom may give fewer bytes than asked, so the loop asks again for the rest. EINTR is
// retried; an error or zero bytes gives false, and digits is left as it was. Each of the 8 bytes
// becomes two lowercase digits, high half first, so 0x3a gives "3a".
bool RandomDigits(std::string* digits) {
    uint8_t bytes[kRandomDigits / 2];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    digits->clear();
    for (const uint8_t b : bytes) {
        digits->push_back(kHex[b >> 4]);
        digits->push_back(kHex[b & 0xF]);
    }
    return true;
}

}  // namespace base
