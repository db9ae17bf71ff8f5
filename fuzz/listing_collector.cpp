// A whole listing (MLSD or LIST, chosen by the first byte; a LIST perhaps of
// an asked path) fed to the collector in pieces of varying size: the entries
// are those of its lines parsed one by one, in order, whatever the pieces; a
// name too long for a find record fails the listing with 206, a line over the
// bound with 12003, and nothing else fails a small listing.
#include "fuzz_support.h"
#include "inet/ftp_listing.h"

#include <string>
#include <vector>

namespace {

constexpr std::time_t kNow = 1710504000;  // 2024-03-15 12:00 UTC

struct Outcome {
    std::vector<inet::ListEntry> entries;
    DWORD error = 0;
};

// Sizes of the pieces a listing arrives in, 0 to 99 bytes, from a seed.
class PieceSizes {
public:
    explicit PieceSizes(uint32_t seed) : m_state(seed * 2654435761u + 1) {}
    size_t Next() {
        m_state = m_state * 1103515245u + 12345u;
        return (m_state >> 16) % 100;
    }

private:
    uint32_t m_state;
};

// Feeds the listing to a collector in pieces, or whole without pieces.
Outcome Collect(bool mlsd, std::string_view asked, std::string_view listing, PieceSizes* pieces) {
    Outcome outcome;
    inet::ListingCollector collector(mlsd, kNow, std::string(asked));
    try {
        while (!listing.empty()) {
            const size_t n = pieces ? std::min(listing.size(), pieces->Next()) : listing.size();
            collector.Add(listing.data(), n);
            listing.remove_prefix(n);
        }
        outcome.entries = collector.Finish();
    } catch (const inet::NetError& e) {
        outcome.error = e.code();
    }
    return outcome;
}

// The same listing line by line, by the rules the collector states.
Outcome LineByLine(bool mlsd, std::string_view asked, std::string_view listing) {
    Outcome outcome;
    while (!listing.empty()) {
        const size_t lf = std::min(listing.find('\n'), listing.size());
        std::string_view line = listing.substr(0, lf);
        listing.remove_prefix(std::min(lf + 1, listing.size()));
        if (line.size() > inet::kMaxListingLine) {
            outcome.error = ERROR_INTERNET_EXTENDED_ERROR;
            break;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::optional<inet::ListEntry> entry =
            mlsd ? inet::ParseMlsdLine(line) : inet::ParseListLine(line, kNow, asked);
        if (!entry) continue;
        if (entry->name.size() > inet::kMaxEntryName) {
            outcome.error = ERROR_FILENAME_EXCED_RANGE;
            break;
        }
        outcome.entries.push_back(std::move(*entry));
    }
    return outcome;
}

bool SameEntries(const std::vector<inet::ListEntry>& a, const std::vector<inet::ListEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].size != b[i].size || a[i].attributes != b[i].attributes ||
            a[i].hasTime != b[i].hasTime || a[i].modified != b[i].modified) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return -1;
    const bool mlsd = (data[0] & 1) != 0;
    std::string_view listing(reinterpret_cast<const char*>(data) + 2, size - 2);
    // With bit 1, the LIST was for a path: the listing follows it and a NUL.
    std::string_view asked;
    if (data[0] & 2) {
        const size_t nul = listing.find('\0');
        if (nul == std::string_view::npos) return -1;
        asked = listing.substr(0, nul);
        listing.remove_prefix(nul + 1);
    }
    // The second byte seeds the piece sizes, so the listing stays what the
    // server sent; it is taken once in pieces and once whole.
    PieceSizes pieces(data[1]);
    const Outcome collected = Collect(mlsd, asked, listing, &pieces);
    const Outcome whole = Collect(mlsd, asked, listing, nullptr);
    const Outcome expected = LineByLine(mlsd, asked, listing);
    FUZZ_CHECK(collected.error == expected.error, "error " + std::to_string(collected.error) + " where " +
                                                      std::to_string(expected.error) + " was expected");
    FUZZ_CHECK(whole.error == expected.error, "whole: error " + std::to_string(whole.error));
    if (collected.error == 0) {
        FUZZ_CHECK(SameEntries(collected.entries, expected.entries), listing.substr(0, 400));
        FUZZ_CHECK(SameEntries(whole.entries, expected.entries), listing.substr(0, 400));
    }
    for (const inet::ListEntry& entry : collected.entries) FUZZ_CHECK(inet::IsPlainName(entry.name), entry.name);
    return 0;
}
