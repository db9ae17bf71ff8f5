// ftp_list_transfer.cpp - reading listings over the data connection, line by
// line and within bounds, so a listing that never ends cannot exhaust memory.
#include "ftp_list_transfer.h"

#include "base/text.h"
#include "ftp_data.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <sstream>

namespace inet {

using base::EqualsNoCase;

namespace {

constexpr size_t kListingChunk = 64 * 1024;

// 500, 502, 504: the server does not know the command (or that use of it).
bool MeansNotKnown(const FtpReply& reply) { return reply.code == 500 || reply.code == 502 || reply.code == 504; }

// One listing over a data connection, its entries handed to sink; nothing,
// with the server's reply in *refusal, when the server refused the command.
std::optional<ListingEnd> TransferListing(FtpCore& core, bool mlsd, const std::string& argument,
                                          const std::string& path, const ListingSink& sink, FtpReply* refusal) {
    DataTransfer transfer(core, Direction::Download);
    if (!transfer.Start(mlsd ? "MLSD" : "LIST", argument, refusal)) return std::nullopt;
    ListingCollector lines(mlsd, std::time(nullptr), path, sink);
    std::vector<char> buffer(kListingChunk);
    try {
        bool more = true;
        while (more) {
            const size_t got = transfer.Read(buffer.data(), buffer.size());
            more = got > 0 && lines.Add(buffer.data(), got);
        }
    } catch (const NetError& error) {
        transfer.Abort();
        if (error.code() == ERROR_INTERNET_EXTENDED_ERROR) core.SetLastResponse(error.what());
        throw;
    }
    if (lines.Stopped()) {
        transfer.Abort();
        return ListingEnd::Stopped;
    }
    transfer.Finish();
    lines.Finish();
    return lines.Stopped() ? ListingEnd::Stopped : ListingEnd::Listed;
}

// Asks the server about one path with verb (MLST, SIZE, MDTM): the reply,
// or nothing when the path is not there. A server that does not know the
// verb is marked in *pUnknown and throws ERROR_NOT_SUPPORTED; any other
// refusal throws as a refusal.
std::optional<FtpReply> AskAboutPath(FtpCore& core, const char* verb, const std::string& path, bool* pUnknown) {
    FtpReply reply = core.Command(verb, path);
    if (!reply.Negative()) return reply;
    if (MeansNotKnown(reply)) {
        *pUnknown = true;
        throw NetError(ERROR_NOT_SUPPORTED, std::string("the server does not know ") + verb + ": " + Shown(reply));
    }
    if (MeansNotFound(reply)) return std::nullopt;
    core.Refused(reply);
}

// What follows "213 " in a one-line reply, without the blanks and line ends
// after it.
std::string_view AfterCode(std::string_view text) {
    std::string_view rest = text.substr(4);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
    return rest;
}

}  // namespace

bool MeansNotFound(const FtpReply& reply) {
    // 550/450: not found or not accessible; 501 is what some servers say to
    // MLSD of something that is no folder.
    return reply.code == 550 || reply.code == 450 || reply.code == 501;
}

ListingEnd FetchListing(FtpCore& core, const std::string& path, bool withDotNames, const ListingSink& sink) {
    const bool mlsd = core.Features().mlsd;
    if (mlsd) core.EnsureFacts();
    core.EnsureType('I');  // listings travel as bytes; lines are split here
    FtpReply refusal;
    const bool listAll = withDotNames && !mlsd && !core.listAllRefused;
    if (listAll) {
        const auto end = TransferListing(core, false, path.empty() ? "-a" : "-a " + path, path, sink, &refusal);
        if (end) return *end;
        if (!MeansNotKnown(refusal) && !MeansNotFound(refusal)) core.Refused(refusal);
        // 501 says the option was not understood; 550 may be the option
        // taken for a name, which the plain listing below tells.
        if (MeansNotKnown(refusal) || refusal.code == 501) core.listAllRefused = true;
    }
    const auto end = TransferListing(core, mlsd, path, path, sink, &refusal);
    if (!end) {
        if (MeansNotFound(refusal)) return ListingEnd::NotFound;
        core.Refused(refusal);
    }
    if (listAll) core.listAllRefused = true;  // the option found nothing where the plain listing did
    return end.value_or(ListingEnd::NotFound);
}

bool OffersPathFacts(const FtpCore& core) { return core.Features().mlsd && !core.mlstRefused; }

std::optional<ListEntry> FetchPathFacts(FtpCore& core, const std::string& path) {
    const std::optional<FtpReply> reply = AskAboutPath(core, "MLST", path, &core.mlstRefused);
    if (!reply) return std::nullopt;
    try {
        return ParseMlstReply(reply->text, path);
    } catch (const NetError& error) {
        if (error.code() == ERROR_INTERNET_EXTENDED_ERROR) core.SetLastResponse(error.what());
        throw;
    }
}

ListEntry ParseMlstReply(const std::string& text, const std::string& path) {
    // "250-Listing path", " facts; path", "250 End": the facts line starts
    // with a blank.
    std::istringstream lines(text);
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
            throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "the MLST reply names another path: " + Shown(text));
        }
        CheckNameLength(entry->name);
        return std::move(*entry);
    }
    throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "no facts in the MLST reply: " + Shown(text));
}

std::optional<uint64_t> FetchFileSize(FtpCore& core, const std::string& path) {
    if (core.sizeRefused) throw NetError(ERROR_NOT_SUPPORTED, "the server does not know SIZE");
    // Some servers refuse SIZE in ASCII type, and there it would count
    // converted line ends.
    core.EnsureType('I');
    const std::optional<FtpReply> reply = AskAboutPath(core, "SIZE", path, &core.sizeRefused);
    if (!reply) return std::nullopt;
    std::optional<uint64_t> size = reply->code == 213 ? ParseSizeReply(reply->text) : std::nullopt;
    if (!size) {
        const std::string text = "no length in the SIZE reply: " + Shown(*reply);
        core.SetLastResponse(text);
        throw NetError(ERROR_INTERNET_EXTENDED_ERROR, text);
    }
    return size;
}

bool VisitFolder(FtpCore& core, const std::string& path, bool comeBack) {
    // The way back is taken only when a later command needs it
    // (FtpCore::ReturnIfAway): a query of an absolute path costs one CWD.
    if (comeBack) {
        core.KnownFolder();
    } else {
        core.ReturnIfAway("CWD", path);  // a relative path starts where names resolve
        core.currentFolder.reset();      // whatever the answer, it is no longer known for sure
    }
    const FtpReply there = core.Command("CWD", path);
    if (there.Negative()) {
        // A refused CWD leaves the connection where it stood.
        if (MeansNotKnown(there)) throw NetError(ERROR_NOT_SUPPORTED, "the server does not take CWD: " + Shown(there));
        if (MeansNotFound(there)) return false;
        core.Refused(there);
    }
    if (comeBack) core.awayFromCurrent = true;
    return true;
}

std::optional<uint64_t> ParseSizeReply(std::string_view text) {
    // "213 1234": the code, one blank, the digits, at most trailing blanks.
    if (text.size() < 5 || text[3] != ' ') return std::nullopt;
    const std::string_view digits = AfterCode(text);
    uint64_t size = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return size;
}

std::optional<std::string> FetchModificationTime(FtpCore& core, const std::string& path) {
    if (!core.Features().mdtm || core.mdtmRefused) throw NetError(ERROR_NOT_SUPPORTED, "the server offers no MDTM");
    const std::optional<FtpReply> reply = AskAboutPath(core, "MDTM", path, &core.mdtmRefused);
    if (!reply) return std::nullopt;
    std::optional<std::string> stamp = reply->code == 213 ? ParseMdtmReply(reply->text) : std::nullopt;
    if (!stamp) {
        const std::string text = "no time in the MDTM reply: " + Shown(*reply);
        core.SetLastResponse(text);
        throw NetError(ERROR_INTERNET_EXTENDED_ERROR, text);
    }
    return stamp;
}

std::optional<std::string> ParseMdtmReply(std::string_view text) {
    constexpr size_t kStampDigits = 14;  // YYYYMMDDHHMMSS
    if (text.size() < 4 + kStampDigits || text.substr(0, 4) != "213 ") return std::nullopt;
    const std::string_view stamp = AfterCode(text);
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (stamp.size() < kStampDigits || !digits(stamp.substr(0, kStampDigits))) return std::nullopt;
    const std::string_view fraction = stamp.substr(kStampDigits);
    if (!fraction.empty() && (fraction[0] != '.' || fraction.size() < 2 || fraction.size() > 1 + kMaxMdtmFraction ||
                              !digits(fraction.substr(1)))) {
        return std::nullopt;
    }
    return std::string(stamp);
}

}  // namespace inet
