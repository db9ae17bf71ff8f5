// netrc.cpp - reading ~/.netrc with the usual permission caution.
#include "netrc.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A .netrc is a few lines; anything larger is not one.
constexpr off_t kMaxNetrcSize = 1 << 20;

// Splits the text at blanks and line ends. A quoted token may hold blanks, and inside quotes a
// backslash takes the next character literally.
class Tokens {
public:
    explicit Tokens(std::string_view text) : m_text(text) {}

    // The next token, or none at the end.
    std::optional<std::string> Next() {
        SkipBlanks();
        if (m_at >= m_text.size()) return std::nullopt;
        std::string token;
        // An unclosed quote runs to the end of the text. A pair of quotes with nothing between
        // them still yields a token, an empty one.
        if (m_text[m_at] == '"') {
            ++m_at;
            while (m_at < m_text.size() && m_text[m_at] != '"') {
                if (m_text[m_at] == '\\' && m_at + 1 < m_text.size()) ++m_at;
                token.push_back(m_text[m_at++]);
            }
            ++m_at;  // the closing quote
            return token;
        }
        while (m_at < m_text.size() && !IsBlank(m_text[m_at])) token.push_back(m_text[m_at++]);
        // An unquoted token ends at the first blank, and any quotes inside it are kept as
        // characters.
        return token;
    }

    // A macro body runs from the next line to the first empty line.
    void SkipMacroBody() {
        // The rest of the macdef line is skipped along with the body. With no empty line after it,
        // everything to the end is skipped.
        const size_t lineEnd = m_text.find('\n', m_at);
        if (lineEnd == std::string_view::npos) {
            m_at = m_text.size();
            return;
        }
        const size_t bodyEnd = m_text.find("\n\n", lineEnd);
        m_at = bodyEnd == std::string_view::npos ? m_text.size() : bodyEnd + 2;
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void SkipBlanks() {
        while (m_at < m_text.size() && IsBlank(m_text[m_at])) ++m_at;
    }

    std::string_view m_text;
    size_t m_at = 0;
};

std::string HomeFolder() {
    // HOME is used when it is set and not empty, with the account's home folder as the fallback.
    // An empty result means no .netrc is looked for.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
    if (const passwd* account = ::getpwuid(::geteuid()); account != nullptr && account->pw_dir != nullptr) {
        return account->pw_dir;
    }
    return std::string();
}

// Keeps the path and records why the file is not used.
NetrcFile Refused(NetrcFile file, NetrcState state, std::string why) {
    file.state = state;
    file.why = std::move(why);
    return file;
}

// Closes the descriptor as it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

std::vector<NetrcMachine> ParseNetrc(std::string_view text) {
    std::vector<NetrcMachine> machines;
    Tokens tokens(text);
    // Points at the entry that login and password fill. It is reset to the new back element after
    // each push_back, since push_back may move the elements.
    NetrcMachine* current = nullptr;
    while (const std::optional<std::string> token = tokens.Next()) {
        if (*token == "machine") {
            const std::optional<std::string> name = tokens.Next();
            // A machine keyword with no name ends the reading, and the entries read so far are
            // kept.
            if (!name) break;
            NetrcMachine machine;
            machine.name = *name;
            machines.push_back(std::move(machine));
            current = &machines.back();
        } else if (*token == "default") {
            NetrcMachine machine;
            machine.bDefault = true;
            machines.push_back(std::move(machine));
            current = &machines.back();
        } else if (*token == "login" || *token == "password" || *token == "account") {
            const std::optional<std::string> value = tokens.Next();
            // A keyword without a value also ends the reading.
            if (!value) break;
            // The value is consumed even here, so it is never read as a keyword.
            if (current == nullptr) continue;  // outside any entry: not ours to use
            // An account value is read and dropped. A repeated login or password replaces the
            // earlier one.
            if (*token == "login") current->login = *value;
            if (*token == "password") current->password = *value;
        } else if (*token == "macdef") {
            tokens.Next();  // the macro's name
            tokens.SkipMacroBody();
            // A macro ends the current entry, so no later credentials attach to it until a new
            // machine or default begins.
            current = nullptr;
        }
        // Anything else is a word this reader does not know; it is passed over.
    }
    return machines;
}

std::optional<NetrcMachine> FindNetrcMachine(const std::vector<NetrcMachine>& machines, std::string_view host,
                                             const std::optional<std::string>& user) {
    // An entry fits when no user is asked for, when it has no login, or when its login equals the
    // user.
    const auto fits = [&user](const NetrcMachine& machine) {
        return !user || !machine.login || *machine.login == *user;
    };
    // Named entries are searched first, in file order, and default entries only afterwards, so a
    // matching name beats an earlier default. Example: asking for user "bob", an entry for the
    // host with login "ann" is passed over and a fitting default is used.
    for (const NetrcMachine& machine : machines) {
        if (!machine.bDefault && machine.name == host && fits(machine)) return machine;
    }
    for (const NetrcMachine& machine : machines) {
        if (machine.bDefault && fits(machine)) return machine;
    }
    return std::nullopt;
}

NetrcFile LoadNetrc() {
    NetrcFile file;
    const std::string home = HomeFolder();
    // With no home folder the result has no path and no machines.
    if (home.empty()) return file;
    file.path = home + "/.netrc";
    // O_NONBLOCK keeps open from waiting on a FIFO at the path, and O_NOCTTY keeps a terminal
    // there from becoming the controlling terminal.
    const Descriptor fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        // A missing file is no error: the result carries the path and no machines.
        if (errno == ENOENT) return file;
        return Refused(std::move(file), NetrcState::kBroken, std::strerror(errno));
    }
    // Judged on the open file itself, so what is read is what was judged.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Refused(std::move(file), NetrcState::kBroken, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Refused(std::move(file), NetrcState::kBroken, "it is not a regular file");
    // The file is refused unless the effective user owns it and group and others have no access.
    // These cases are reported as unsafe, not broken.
    if (st.st_uid != ::geteuid()) return Refused(std::move(file), NetrcState::kUnsafe, "it belongs to another user");
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return Refused(std::move(file), NetrcState::kUnsafe,
                       "other users may read or change it (make it private: chmod 600 ~/.netrc)");
    }
    // The size check also bounds the buffer allocated just below.
    if (st.st_size > kMaxNetrcSize) return Refused(std::move(file), NetrcState::kBroken, "it is too large");
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t have = 0;
    while (have < text.size()) {
        const ssize_t got = ::read(fd.get(), text.data() + have, text.size() - have);
        // Interrupted reads are retried. End of file or any other error stops the loop and keeps
        // what was read, so a file that shrank is parsed as far as it went.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    text.resize(have);
    file.machines = ParseNetrc(text);
    file.state = NetrcState::kLoaded;
    return file;
}
