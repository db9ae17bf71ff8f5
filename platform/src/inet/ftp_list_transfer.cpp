// ftp_list_transfer.cpp - reading listings over the data connection, line by
// line and within bounds, so a listing that never ends cannot exhaust memory.
#include "ftp_list_transfer.h"

#include "ftp_data.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <sstream>

namespace inet {

namespace {

constexpr size_t kListingChunk = 64 * 1024;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool MeansNotFound(const FtpReply& reply) {
    // 550/450: not found or not accessible; 501 is what some servers say to
    // MLSD of something that is no folder.
    return reply.code == 550 || reply.code == 450 || reply.code == 501;
}

std::optional<std::vector<ListEntry>> FetchListing(FtpCore& core, const std::string& path) {
    const bool mlsd = core.Features().mlsd;
    core.EnsureType('I');  // listings travel as bytes; lines are split here
    DataTransfer transfer(core, Direction::Download);
    FtpReply refusal;
    if (!transfer.Start(mlsd ? "MLSD" : "LIST", path, &refusal)) {
        if (MeansNotFound(refusal)) return std::nullopt;
        core.Refused(refusal);
    }
    ListingCollector lines(mlsd, std::time(nullptr), path);
    std::vector<char> buffer(kListingChunk);
    try {
        while (const size_t got = transfer.Read(buffer.data(), buffer.size())) lines.Add(buffer.data(), got);
    } catch (const NetError& error) {
        transfer.Abort();
        if (error.code() == ERROR_INTERNET_EXTENDED_ERROR) core.SetLastResponse(error.what());
        throw;
    }
    transfer.Finish();
    return lines.Finish();
}

std::optional<ListEntry> FetchPathFacts(FtpCore& core, const std::string& path) {
    const FtpReply reply = core.Command("MLST", path);
    if (reply.Negative()) {
        if (MeansNotFound(reply)) return std::nullopt;
        core.Refused(reply);
    }
    // "250-Listing path", " facts; path", "250 End": the facts line starts
    // with a blank.
    std::istringstream lines(reply.text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() <= 1 || line[0] != ' ') continue;
        std::optional<ListEntry> entry = ParseMlsdLine(std::string_view(line).substr(1), true);
        if (!entry) continue;
        // The facts must be those of the path asked for, whether the server
        // shows it as given or made absolute; letters may differ in case on
        // servers whose file names do not tell case apart.
        const std::string_view asked = BaseName(path);
        if (asked != "." && asked != ".." && !EqualsNoCase(entry->name, asked)) {
            const std::string text = "the MLST reply names another path: " + reply.text.substr(0, 200);
            core.SetLastResponse(text);
            throw NetError(ERROR_INTERNET_EXTENDED_ERROR, text);
        }
        CheckNameLength(entry->name);
        return entry;
    }
    throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "no facts in the MLST reply: " + reply.text.substr(0, 200));
}

}  // namespace inet
