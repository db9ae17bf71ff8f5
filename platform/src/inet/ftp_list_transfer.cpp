// ftp_list_transfer.cpp - reading listings over the data connection, line by
// line and within bounds, so a listing that never ends cannot exhaust memory.
#include "ftp_list_transfer.h"

#include "ftp_data.h"

#include <ctime>
#include <sstream>

namespace inet {

namespace {

constexpr size_t kListingChunk = 64 * 1024;

// Splits the data stream into lines and hands each to the parser.
class LineCollector {
public:
    LineCollector(bool mlsd, std::time_t now) : m_mlsd(mlsd), m_now(now) {}

    void Add(const char* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (data[i] == '\n') {
                Line();
            } else if (m_line.size() >= kMaxReplyLine) {
                throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "a listing line exceeds the size limit");
            } else {
                m_line.push_back(data[i]);
            }
        }
    }

    std::vector<ListEntry> Finish() {
        if (!m_line.empty()) Line();
        return std::move(m_entries);
    }

private:
    void Line() {
        if (++m_lines > kMaxListingLines) throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "the listing is too long");
        if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
        std::optional<ListEntry> entry = m_mlsd ? ParseMlsdLine(m_line) : ParseListLine(m_line, m_now);
        m_line.clear();
        if (!entry) return;
        if (m_entries.size() >= kMaxListingEntries) {
            throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "the listing has too many entries");
        }
        m_entries.push_back(std::move(*entry));
    }

    bool m_mlsd;
    std::time_t m_now;
    std::string m_line;
    size_t m_lines = 0;
    std::vector<ListEntry> m_entries;
};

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
    LineCollector lines(mlsd, std::time(nullptr));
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
        if (line.size() > 1 && line[0] == ' ') {
            if (auto entry = ParseMlsdLine(std::string_view(line).substr(1), true)) return entry;
        }
    }
    throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "no facts in the MLST reply: " + reply.text.substr(0, 200));
}

}  // namespace inet
