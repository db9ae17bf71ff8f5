// invocation.cpp - reading the options and the words of the command line.
#include "invocation.h"

#include "address.h"

#include <algorithm>
#include <string_view>

namespace {

// The largest value --retries accepts, the uint32_t maximum.
constexpr uint32_t kMaxRetries = 0xFFFFFFFFu;

// At most ten digits are allowed, so value stays below 10^10 and cannot overflow uint64_t before
// the range check. Example: "4294967296" passes the length and digit checks, then fails as larger
// than kMaxRetries. "00000000001" fails for having eleven characters, and signs or spaces fail as
// non-digits.
Result<uint32_t> ParseCount(std::string_view text) {
    if (text.empty() || text.size() > 10)
        return Result<uint32_t>::Fail("--retries takes a number from 0 to 4294967295");
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return Result<uint32_t>::Fail("--retries takes a number from 0 to 4294967295");
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > kMaxRetries) return Result<uint32_t>::Fail("--retries takes a number from 0 to 4294967295");
    return Result<uint32_t>::Ok(static_cast<uint32_t>(value));
}

// The options without a value, by every name they go by.
struct Flag {
    // Null when the flag goes only by its long name.
    const char* shortName;  // may be null
    const char* longName;
    // --active and --passive write the same field, so the later one on the line wins.
    void (*set)(Options&);
};
constexpr Flag kFlags[] = {
    {"-h", "--help", [](Options& o) { o.bHelp = true; }},
    {"-V", "--version", [](Options& o) { o.bVersion = true; }},
    {nullptr, "--passive", [](Options& o) { o.bPassive = true; }},
    {nullptr, "--active", [](Options& o) { o.bPassive = false; }},
    {"-q", "--quiet", [](Options& o) { o.bQuiet = true; }},
    {"-v", "--verbose", [](Options& o) { o.bVerbose = true; }},
    {nullptr, "--length", [](Options& o) { o.bLength = true; }},
    {nullptr, "--append", [](Options& o) { o.bAppend = true; }},
    {nullptr, "--files", [](Options& o) { o.pick = PickKind::kFiles; }},
    {nullptr, "--folders", [](Options& o) { o.pick = PickKind::kFolders; }},
    {nullptr, "--keep-going", [](Options& o) { o.bKeepGoing = true; }},
};

// After an FTP command's word: a short option that is no flag of ariv's own
// but "-h" (help only before the command), and not "-o".
bool IsCommandOption(std::string_view word) {
    // Example: in "ls -lh", "-lh" belongs to the command, while "-q" or "-v" after the command are
    // still ariv's, and "-ofile" is ariv's -o.
    if (word == "-h") return true;
    for (const Flag& flag : kFlags) {
        if (flag.shortName != nullptr && word == flag.shortName) return false;
    }
    return !word.starts_with("-o");
}

// Matches the whole word by long or short name. A combined "-qv" matches nothing and is later
// refused as unknown.
const Flag* FindFlag(std::string_view word) {
    for (const Flag& flag : kFlags) {
        if (word == flag.longName || (flag.shortName != nullptr && word == flag.shortName)) return &flag;
    }
    return nullptr;
}

// Records each long name once, so given holds every option at most once, in the order first seen.
void Note(Options& options, const char* longName) {
    if (std::find(options.given.begin(), options.given.end(), longName) == options.given.end()) {
        options.given.emplace_back(longName);
    }
}

}  // namespace

Result<Invocation> ParseInvocation(int argc, const char* const* argv) {
    using R = Result<Invocation>;
    Invocation invocation;
    Options& options = invocation.options;
    // After "--" every further argument is a word, never an option.
    bool optionsEnded = false;
    // A "--" before the command word still ends the options of the command after it.
    bool endCommandOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // After an FTP command's word, "-h" and the short options ariv does not
        // take itself are the command's ("ls -lh"); a "--" there is the command's too.
        const bool afterCommand = invocation.words.size() >= 2 && SchemeOf(invocation.words[0]) == Scheme::kFtp;
        // A lone "-" and anything not starting with '-' is a word.
        if (optionsEnded || word.size() < 2 || word[0] != '-' ||
            (afterCommand && !word.starts_with("--") && IsCommandOption(word))) {
            invocation.words.emplace_back(word);
            if (endCommandOptions && invocation.words.size() == 2) {
                invocation.words.emplace_back("--");
                endCommandOptions = false;
            }
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            // After the command, the "--" is passed to it as a word. Before the command, it is
            // held back until the command word arrives.
            if (afterCommand) {
                invocation.words.emplace_back(word);
            } else {
                endCommandOptions = true;
            }
            continue;
        }
        // Flags take no value, so repeating one changes nothing.
        if (const Flag* flag = FindFlag(word)) {
            flag->set(options);
            Note(options, flag->longName);
            continue;
        }
        // The options with a value: "-o FILE", "-oFILE", "--output FILE", "--output=FILE", "--retries N",
        // "--retries=N"; -c and -f likewise.
        std::optional<std::string_view> value;
        std::string_view name = word;
        // Only a long option is split at '=', at the first one: "--output=a=b" gives the value
        // "a=b".
        if (const size_t equals = word.find('='); word.starts_with("--") && equals != std::string_view::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
        } else if (!word.starts_with("--") && word.size() > 2 &&
                   std::string_view("ocf").find(word[1]) != std::string_view::npos) {
            name = word.substr(0, 2);
            value = word.substr(2);
        }
        const bool isOutput = name == "-o" || name == "--output";
        const bool isRetries = name == "--retries";
        const bool isTls = name == "--tls";
        const bool isCaFile = name == "--cacert";
        const bool isCommands = name == "-c" || name == "--commands";
        const bool isCommandFile = name == "-f" || name == "--file";
        // Any other argument beginning with '-' is refused here.
        if (!isOutput && !isRetries && !isTls && !isCaFile && !isCommands && !isCommandFile)
            return R::Fail("unknown option '" + std::string(word) + "'");
        if (!value) {
            // The next argument is taken as the value whatever it looks like, so "-o -v" writes to
            // a file named "-v".
            if (i + 1 >= argc) return R::Fail("option '" + std::string(name) + "' needs a value");
            value = argv[++i];
        }
        if (isCommands || isCommandFile) {
            // One source of commands: a second would leave it unclear which runs first.
            if (options.commands || options.commandFile) return R::Fail("-c and -f go once, and not together");
            // An empty -c text is accepted, but an empty -f name is not.
            if (isCommandFile && value->empty()) return R::Fail("-f needs a file name (- for standard input)");
            (isCommands ? options.commands : options.commandFile) = std::string(*value);
            Note(options, isCommands ? "--commands" : "--file");
        } else if (isTls) {
            // --tls accepts only these three words. A repeated --tls, --cacert or -o replaces the
            // earlier value.
            if (*value != "off" && *value != "auto" && *value != "require")
                return R::Fail("--tls takes off, auto or require");
            options.tls = std::string(*value);
            Note(options, "--tls");
        } else if (isCaFile) {
            if (value->empty()) return R::Fail("--cacert needs a file name");
            options.caFile = std::string(*value);
            Note(options, "--cacert");
        } else if (isOutput) {
            if (value->empty()) return R::Fail("-o needs a file name");
            options.output = std::string(*value);
            Note(options, "--output");
        } else {
            // The only option left at this point is --retries.
            const Result<uint32_t> count = ParseCount(*value);
            if (!count) return R::Fail(count.problem());
            options.retries = count.value();
            Note(options, "--retries");
        }
    }
    // These checks run after every argument has been read, so the order of the options on the line
    // does not matter.
    if (options.bQuiet && options.bVerbose) return R::Fail("-q and -v exclude each other");
    // given holds each name at most once, so a sum above one means both were given.
    if (std::count(options.given.begin(), options.given.end(), "--files") +
            std::count(options.given.begin(), options.given.end(), "--folders") >
        1) {
        return R::Fail("--files and --folders exclude each other");
    }
    return R::Ok(std::move(invocation));
}

// Returns a message naming the first option in given that is neither allowed nor in kEverywhere.
std::optional<std::string> RefuseOptions(const Options& options, const std::vector<std::string>& allowed,
                                         const std::string& where) {
    // The options that every mode accepts.
    static const std::vector<std::string> kEverywhere = {"--help", "--version", "--quiet", "--verbose"};
    for (const std::string& name : options.given) {
        const bool ok = std::find(allowed.begin(), allowed.end(), name) != allowed.end() ||
                        std::find(kEverywhere.begin(), kEverywhere.end(), name) != kEverywhere.end();
        if (!ok) return "option " + name + " does not go with " + where;
    }
    return std::nullopt;
}
