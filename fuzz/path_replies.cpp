// The replies about one path: MDTM's time is fourteen digits and at most a
// fraction of up to kMaxMdtmFraction digits, shown right after "213 "; SIZE's
// length is the decimal number shown there; and FEAT's reply of any text
// parses without harm.
#include "fuzz_support.h"
#include "inet/ftp_control.h"
#include "inet/ftp_list_transfer.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    if (const std::optional<std::string> stamp = inet::ParseMdtmReply(reply)) {
        FUZZ_CHECK(reply.compare(0, 4, "213 ") == 0 && reply.compare(4, stamp->size(), *stamp) == 0, reply);
        FUZZ_CHECK(stamp->size() == 14 || (stamp->size() >= 16 && stamp->size() <= 15 + inet::kMaxMdtmFraction &&
                                           (*stamp)[14] == '.'),
                   reply);
        for (size_t i = 0; i < stamp->size(); ++i) {
            FUZZ_CHECK(i == 14 || ((*stamp)[i] >= '0' && (*stamp)[i] <= '9'), reply);
        }
    }
    if (const std::optional<uint64_t> length = inet::ParseSizeReply(reply)) {
        FUZZ_CHECK(reply.compare(4, std::to_string(*length).size(), std::to_string(*length)) == 0 ||
                       reply.compare(4, 1, "0") == 0,  // leading zeros
                   reply);
    }
    (void)inet::ParseFeatures(reply);
    return 0;
}
