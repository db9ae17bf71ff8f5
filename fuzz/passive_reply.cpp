// The EPSV (229) and PASV (227) replies: a port is 1 to 65535 or 0 for a
// malformed reply, taken from numbers the reply shows in the places the
// forms give them; the port of a reply the server could have sent, written
// by the formatting routines, comes back. The same input goes to both.
#include "fuzz_support.h"
#include "inet/ftp_data.h"

#include <string>
#include <vector>

namespace {

// The decimal numbers of a text with where each ends (leading zeros allowed).
struct Number {
    long value;
    size_t end;
};

std::vector<Number> Numbers(const std::string& text) {
    std::vector<Number> numbers;
    for (size_t i = 0; i < text.size();) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        long value = 0;
        const size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 6)
            value = value * 10 + (text[i++] - '0');
        numbers.push_back({value, i});
    }
    return numbers;
}

// The reply shows the port between three delimiters and one, after "(".
void CheckEpsv(const std::string& reply, uint16_t port) {
    if (port == 0) return;
    const size_t open = reply.find('(');
    FUZZ_CHECK(open != std::string::npos && open + 4 < reply.size(), reply);
    const char d = reply[open + 1];
    FUZZ_CHECK(reply[open + 2] == d && reply[open + 3] == d, reply);
    const std::vector<Number> numbers = Numbers(reply.substr(open + 4));
    FUZZ_CHECK(!numbers.empty() && numbers[0].value == port, reply);
    FUZZ_CHECK(open + 4 + numbers[0].end < reply.size() && reply[open + 4 + numbers[0].end] == d, reply);
}

// The reply shows "p1,p2" with p1 * 256 + p2 the port, both up to 255,
// after four more such numbers.
void CheckPasv(const std::string& reply, uint16_t port) {
    if (port == 0) return;
    const std::vector<Number> numbers = Numbers(reply.substr(4));
    bool shown = false;
    for (size_t i = 5; i < numbers.size() && !shown; ++i) {
        const size_t commaAt = 4 + numbers[i - 1].end;
        shown = numbers[i - 1].value <= 255 && numbers[i].value <= 255 && reply[commaAt] == ',' &&
                numbers[i - 1].value * 256 + numbers[i].value == port;
    }
    FUZZ_CHECK(shown, reply);
}

void CheckFormatted(uint16_t port) {
    if (port == 0) return;
    inet::Endpoint endpoint = inet::Resolve("127.0.0.1", port).front();
    const std::string pasv = "227 Entering Passive Mode (" + inet::FormatPort(endpoint) + ").";
    FUZZ_CHECK(inet::ParsePasvPort(pasv) == port, pasv);
    const std::string epsv = "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
    FUZZ_CHECK(inet::ParseEpsvPort(epsv) == port, epsv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    CheckEpsv(reply, inet::ParseEpsvPort(reply));
    CheckPasv(reply, inet::ParsePasvPort(reply));
    if (size >= 2) CheckFormatted(static_cast<uint16_t>(data[0] << 8 | data[1]));
    return 0;
}
