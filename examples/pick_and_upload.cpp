// pick_and_upload.cpp - a desktop host that lets the user pick files with
// the library's open dialog and uploads them into a folder on the server.
//
//   FTP_PASSWORD=secret pick_and_upload [--port N] [--choose FILE]... HOST USER REMOTE_FOLDER
//
// What it shows a host developer:
//   - DoOpenFileDialog: the user picks one or more files in the folder the
//     program runs in; the answer is the folder and one 256-byte entry per
//     file, each in drive form ("Z:\home\me\a.txt"), which the interface
//     takes as a local path as it is; the entry block is the host's (free),
//     the dialog object goes back with DoFreeDirFileDialog;
//   - FTPUploadFile for each file chosen, the server name made from the
//     file's own name.
// The dialog is shown on a desktop (DISPLAY or WAYLAND_DISPLAY) when the
// library's desktop module lies beside it; without one it answers as
// cancelled. --choose FILE (given once per file) stands for the user's
// choice and skips the dialog, for runs without a desktop (scripts, tests).
//
// Exit status: 0 when every chosen file was uploaded, 1 when nothing was
// chosen or an upload failed, 2 usage.
#include <doz_ariv32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr DWORD kRetries = 2;
// The open dialog's flags: several files may be chosen; each must exist.
constexpr DWORD kAllowMultiSelect = 0x00000200;
constexpr DWORD kFileMustExist = 0x00001000;

struct Options {
    std::string host, user, remoteFolder;
    DWORD port = 21;
    std::vector<std::string> chosen;  // --choose: the files, without a dialog
};

// "Z:\home\me\a.txt" -> "/home/me/a.txt", to show the user.
std::string LinuxForm(std::string path) {
    if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path.empty() ? "/" : path;
}

// A path given on the command line in the form the dialog answers.
std::string DriveForm(const std::string& path) {
    std::string text = "Z:" + std::filesystem::absolute(path).lexically_normal().string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// The user's choice through the dialog; empty when nothing was chosen or
// no dialog could be shown.
std::vector<std::string> PickWithTheDialog() {
    char folder[DOZ_NAME_ENTRY_SIZE] = "";  // in: initial name (none); out: the folder of the files
    char* entries = nullptr;
    DWORD count = 0;
    CFileDialog* dialog = nullptr;
    BYTE cancelled = 0;
    const int unused = 0;  // three pointers the export wants given, and does not read
    const BYTE ok = DoOpenFileDialog(&unused, &unused, &unused, folder, 0, kAllowMultiSelect | kFileMustExist,
                                     &entries, &count, &dialog, &cancelled);
    std::vector<std::string> files;
    if (ok && entries != nullptr) {
        for (DWORD i = 0; i < count; ++i) files.emplace_back(entries + i * DOZ_NAME_ENTRY_SIZE);
    }
    std::free(entries);            // the entry block is the host's
    DoFreeDirFileDialog(dialog);   // also after a cancelled or failed dialog
    return files;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (i + 1 >= argc) return false;
        if (std::strcmp(argv[i], "--choose") == 0) {
            o.chosen.push_back(DriveForm(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--port") == 0) {
            const long port = std::strtol(argv[i + 1], nullptr, 10);
            if (port <= 0 || port > 65535) return false;
            o.port = static_cast<DWORD>(port);
        } else {
            return false;
        }
    }
    if (argc - i != 3) return false;
    o.host = argv[i];
    o.user = argv[i + 1];
    o.remoteFolder = argv[i + 2];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: FTP_PASSWORD=... pick_and_upload [--port N] [--choose FILE]... HOST USER "
                     "REMOTE_FOLDER\n");
        return 2;
    }
    const std::vector<std::string> files = o.chosen.empty() ? PickWithTheDialog() : o.chosen;
    if (files.empty()) {
        std::fprintf(stderr, "nothing was chosen (or no dialog could be shown: is there a desktop?)\n");
        return 1;
    }

    TErrorInfo errors{};
    TQVIPIFInt* session = CreateQVIPIFInstance(&errors);
    if (session == nullptr) return 1;
    const char* password = std::getenv("FTP_PASSWORD");
    int status = 0;
    if (!session->FTPConnect(o.host.c_str(), o.user.c_str(), password ? password : "", o.port, TRUE, 0, nullptr)) {
        std::fprintf(stderr, "cannot connect: %s\n", errors.bError ? errors.szText : "(no report)");
        status = 1;
    } else {
        for (const std::string& file : files) {
            const std::string name = file.substr(file.find_last_of('\\') + 1);
            const std::string remote = o.remoteFolder + (o.remoteFolder.ends_with('/') ? "" : "/") + name;
            if (session->FTPUploadFile(remote.c_str(), file.c_str(), kRetries)) {
                std::printf("uploaded %s to %s\n", LinuxForm(file).c_str(), remote.c_str());
            } else {
                std::fprintf(stderr, "upload of %s failed: %s\n", LinuxForm(file).c_str(),
                             errors.bError ? errors.szText : "(no report)");
                errors = TErrorInfo{};  // let the next report in
                status = 1;
            }
        }
    }
    session->FTPDisconnect();
    FreeQVIPIFInstance(session);
    return status;
}
