// mirror_tree.cpp - a host that mirrors a remote folder tree into a local
// folder: it lists each folder, makes the local folders and downloads the
// files, with a progress line per file.
//
//   FTP_PASSWORD=secret mirror_tree [--port N] [--max-depth N] HOST USER REMOTE_FOLDER LOCAL_FOLDER
//
// What it shows a host developer:
//   - a folder query (FTPDirExist) before the work starts;
//   - the two-phase listing: FTPGetDirectory with no array answers the
//     number of entries, a second call with an array of that many fills it
//     (names beginning with "." are not listed);
//   - FTPDownloadFile, which makes a new local file and never replaces one:
//     a file that is already there locally is left as it is and reported;
//   - how a host keeps a server's names from writing anywhere but where it
//     means to: only plain names are taken ("", ".", "..", and names holding
//     "/" or "\" are refused), every local folder on the way must be a real
//     folder (no symbolic link), and the tree is followed to --max-depth
//     levels below REMOTE_FOLDER (default 8), not further.
//
// Exit status: 0 when every file was mirrored, 1 when anything failed,
// 2 usage.
#include <doz_ariv32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr DWORD kRetries = 2;
constexpr long kDefaultMaxDepth = 8;
constexpr const char* kAllEntries = "*.*";

struct Options {
    std::string host, user, remote, local;
    DWORD port = 21;
    long maxDepth = kDefaultMaxDepth;
};

struct Totals {
    unsigned files = 0, folders = 0, skipped = 0, failures = 0;
    uint64_t bytes = 0;
};

class Mirror {
public:
    Mirror(TQVIPIFInt& session, TErrorInfo& errors, long maxDepth)
        : m_session(session), m_errors(errors), m_maxDepth(maxDepth) {}

    void Folder(const std::string& remote, const fs::path& local, long depth);
    const Totals& totals() const { return m_totals; }

private:
    bool List(const std::string& remote, std::vector<FtpDirEntry>& entries);
    void File(const std::string& remote, const fs::path& local, uint64_t size);
    void Failed(const std::string& what);

    TQVIPIFInt& m_session;
    TErrorInfo& m_errors;
    const long m_maxDepth;
    Totals m_totals;
};

// A name the server gave that stands for one entry of the folder listed,
// and for nothing else on the local side.
bool PlainName(const char* name) {
    return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           std::strpbrk(name, "/\\") == nullptr;
}

std::string RemoteChild(const std::string& folder, const char* name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

uint64_t SizeOf(const WIN32_FIND_DATAA& data) {
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void Mirror::Failed(const std::string& what) {
    ++m_totals.failures;
    std::fprintf(stderr, "failed: %s: %s\n", what.c_str(), m_errors.bError ? m_errors.szText : "(no report)");
    m_errors = TErrorInfo{};  // let the next report in: the session writes only into a clear record
}

bool Mirror::List(const std::string& remote, std::vector<FtpDirEntry>& entries) {
    DWORD count = 0;
    if (!m_session.FTPGetDirectory(remote.c_str(), nullptr, &count, kAllEntries, kRetries)) return false;
    entries.resize(count);
    if (count == 0) return true;
    // The second call copies out what the first one listed, at most count entries.
    if (!m_session.FTPGetDirectory(remote.c_str(), entries.data(), &count, kAllEntries, kRetries)) return false;
    entries.resize(count);
    return true;
}

void Mirror::File(const std::string& remote, const fs::path& local, uint64_t size) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(local, error))) {
        ++m_totals.skipped;
        std::printf("kept: %s (already there)\n", local.c_str());
        return;
    }
    if (!m_session.FTPDownloadFile(remote.c_str(), local.c_str(), kRetries)) {
        Failed("download " + remote);
        return;
    }
    ++m_totals.files;
    m_totals.bytes += size;
    std::printf("file %u: %s (%llu bytes)\n", m_totals.files, remote.c_str(), static_cast<unsigned long long>(size));
    std::fflush(stdout);
}

void Mirror::Folder(const std::string& remote, const fs::path& local, long depth) {
    std::vector<FtpDirEntry> entries;
    if (!List(remote, entries)) {
        Failed("list " + remote);
        return;
    }
    ++m_totals.folders;
    for (const FtpDirEntry& entry : entries) {
        const char* name = entry.FindData.cFileName;
        if (!PlainName(name)) {
            ++m_totals.skipped;
            std::fprintf(stderr, "refused: a name that is no plain name in %s\n", remote.c_str());
            continue;
        }
        const std::string remoteChild = RemoteChild(remote, name);
        const fs::path localChild = local / name;
        if (!entry.bIsFolder) {
            File(remoteChild, localChild, SizeOf(entry.FindData));
            continue;
        }
        if (depth >= m_maxDepth) {
            ++m_totals.skipped;
            std::printf("skipped: %s (deeper than %ld levels)\n", remoteChild.c_str(), m_maxDepth);
            continue;
        }
        std::error_code error;
        fs::create_directory(localChild, error);
        // A symbolic link planted where the folder goes would lead out of the target.
        if (error || !fs::is_directory(fs::symlink_status(localChild, error))) {
            ++m_totals.failures;
            std::fprintf(stderr, "failed: %s is no folder of its own\n", localChild.c_str());
            continue;
        }
        Folder(remoteChild, localChild, depth + 1);
    }
}

bool ParseOptions(int argc, char** argv, Options& o) {
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (i + 1 >= argc) return false;
        char* end = nullptr;
        const long value = std::strtol(argv[i + 1], &end, 10);
        if (*end != '\0' || value < 0) return false;
        if (std::strcmp(argv[i], "--port") == 0 && value > 0 && value < 65536) {
            o.port = static_cast<DWORD>(value);
        } else if (std::strcmp(argv[i], "--max-depth") == 0) {
            o.maxDepth = value;
        } else {
            return false;
        }
    }
    if (argc - i != 4) return false;
    o.host = argv[i];
    o.user = argv[i + 1];
    o.remote = argv[i + 2];
    o.local = argv[i + 3];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: FTP_PASSWORD=... mirror_tree [--port N] [--max-depth N] HOST USER REMOTE_FOLDER "
                     "LOCAL_FOLDER\n");
        return 2;
    }
    std::error_code error;
    fs::create_directories(o.local, error);
    if (!fs::is_directory(fs::symlink_status(o.local, error))) {
        std::fprintf(stderr, "%s is no folder\n", o.local.c_str());
        return 1;
    }

    TErrorInfo errors{};
    TQVIPIFInt* session = CreateQVIPIFInstance(&errors);
    if (session == nullptr) return 1;
    const char* password = std::getenv("FTP_PASSWORD");
    int status = 1;
    if (!session->FTPConnect(o.host.c_str(), o.user.c_str(), password ? password : "", o.port, TRUE, 0, nullptr)) {
        std::fprintf(stderr, "cannot connect: %s\n", errors.bError ? errors.szText : "(no report)");
    } else if (!session->FTPDirExist(o.remote.c_str(), kRetries, 0, 0)) {
        std::fprintf(stderr, "no such remote folder: %s\n", o.remote.c_str());
    } else {
        Mirror mirror(*session, errors, o.maxDepth);
        mirror.Folder(o.remote, fs::absolute(o.local), 0);
        const Totals& t = mirror.totals();
        std::printf("mirrored %u files (%llu bytes) in %u folders; %u skipped, %u failed\n", t.files,
                    static_cast<unsigned long long>(t.bytes), t.folders, t.skipped, t.failures);
        status = t.failures == 0 ? 0 : 1;
    }
    session->FTPDisconnect();
    FreeQVIPIFInstance(session);
    return status;
}
