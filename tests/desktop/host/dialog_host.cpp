// dialog_host.cpp - a host that knows only the public headers and the shared
// library. It shows one dialog or box through the exports and prints what
// came back, one "key=value" line each, for the desktop tests to check:
//
//   dialog_host dirdialog FOLDER MODE FLAGS   DoOpenDirFileDialog, files shown
//   dialog_host filedialog FOLDER FLAGS       DoOpenFileDialog in FOLDER
//   dialog_host browse FOLDER                 ZIDidavoDazazi from FOLDER
//   dialog_host box STYLE                     MessageBoxA
//   dialog_host twoboxes                      two threads, a box each, at once
//   dialog_host session                       session work, no dialog
//
// Each prints whether GTK was mapped into the process before and after
// ("gtk_before", "gtk_after") and the process's locale after ("locale").
#include <doz_ariv32.h>
#include <doz_ariv32_platform.h>

#include <unistd.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr UINT kOkCancel = 0x1;  // MB_OKCANCEL

bool GtkMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libgtk-3") != std::string::npos || line.find("libDOZ_ARIV32_gtk") != std::string::npos)
            return true;
    return false;
}

void Print(const char* key, const std::string& value) { std::printf("%s=%s\n", key, value.c_str()); }
void Print(const char* key, unsigned long value) { std::printf("%s=%lu\n", key, value); }

DWORD Number(const char* text) { return static_cast<DWORD>(std::strtoul(text, nullptr, 0)); }

void PrintEntries(const char* block, DWORD count) {
    for (DWORD i = 0; block && i < count; ++i) Print("name", block + i * DOZ_NAME_ENTRY_SIZE);
}

int DirDialog(const char* folder, DWORD mode, DWORD flags) {
    char buffer[256] = "";
    std::snprintf(buffer, sizeof buffer, "%s", folder);
    char* names = nullptr;
    DWORD count = 0;
    CFileDialog* dialog = nullptr;
    BYTE cancelled = 0;
    const int spare = 0;
    const BYTE result = DoOpenDirFileDialog("Pick files", "Take", &spare, buffer, TRUE, TRUE, mode, flags, &names,
                                            &count, &dialog, &cancelled);
    Print("result", result);
    Print("cancelled", cancelled);
    Print("folder", buffer);
    Print("count", count);
    PrintEntries(names, count);
    DoFreeDirFileDialog(dialog);  // frees the names too
    return 0;
}

int FileDialog(const char* folder, DWORD flags) {
    if (chdir(folder) != 0) return 2;
    char buffer[256] = "";
    char* entries = nullptr;
    DWORD count = 0;
    CFileDialog* dialog = nullptr;
    BYTE cancelled = 0;
    const int unused = 0;
    const BYTE result =
        DoOpenFileDialog(&unused, &unused, &unused, buffer, 0, flags, &entries, &count, &dialog, &cancelled);
    Print("result", result);
    Print("cancelled", cancelled);
    Print("folder", buffer);
    Print("count", count);
    PrintEntries(entries, count);
    std::free(entries);
    DoFreeDirFileDialog(dialog);
    return 0;
}

int Browse(const char* folder) {
    char buffer[260] = "";
    std::snprintf(buffer, sizeof buffer, "%s", folder);
    Print("result", ZIDidavoDazazi(buffer));
    Print("folder", buffer);
    return 0;
}

int Box(UINT style) {
    Print("answer", static_cast<unsigned long>(MessageBoxA(nullptr, "Replace the file?", "Question", style)));
    return 0;
}

int TwoBoxes() {
    int first = 0;
    int second = 0;
    std::thread one([&] { first = MessageBoxA(nullptr, "The first thread asks.", "First", MB_OK); });
    std::thread two([&] { second = MessageBoxA(nullptr, "The second thread asks.", "Second", kOkCancel); });
    one.join();
    two.join();
    Print("first", static_cast<unsigned long>(first));
    Print("second", static_cast<unsigned long>(second));
    return 0;
}

int SinkAnswer(HWND, const char*, const char*, UINT, void* calls) {
    ++*static_cast<int*>(calls);
    return 6;
}

int Session() {
    TErrorInfo errors{};
    TQVIPIFInt* session = CreateQVIPIFInstance(&errors);
    if (!session) return 2;
    // Port 1 on loopback: refused at once, a failure report follows.
    Print("connected", session->FTPConnect("127.0.0.1", "anna", "secret", 1, TRUE, 0, nullptr));
    Print("reported", errors.bError);
    session->FTPDisconnect();
    FreeQVIPIFInstance(session);
    int sinkCalls = 0;
    DozSetMessageBoxSink(&SinkAnswer, &sinkCalls);
    Print("box", static_cast<unsigned long>(MessageBoxA(nullptr, "to the sink", "Note", MB_OK)));
    Print("sink_calls", static_cast<unsigned long>(sinkCalls));
    DozSetMessageBoxSink(nullptr, nullptr);
    DWORD count = 0;
    BYTE cancelled = 0;
    Print("refused", DoOpenDirFileDialog(nullptr, "OK", "", nullptr, 1, 1, 1, 0, nullptr, &count, nullptr,
                                         &cancelled));  // a missing argument: nothing shown
    return 0;
}

int Dispatch(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "dirdialog" && argc == 5) return DirDialog(argv[2], Number(argv[3]), Number(argv[4]));
    if (command == "filedialog" && argc == 4) return FileDialog(argv[2], Number(argv[3]));
    if (command == "browse" && argc == 3) return Browse(argv[2]);
    if (command == "box" && argc == 3) return Box(Number(argv[2]));
    if (command == "twoboxes" && argc == 2) return TwoBoxes();
    if (command == "session" && argc == 2) return Session();
    std::fprintf(stderr, "usage: see dialog_host.cpp\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Print("gtk_before", GtkMapped());
    const int status = Dispatch(argc, argv);
    Print("gtk_after", GtkMapped());
    Print("locale", std::setlocale(LC_ALL, nullptr));
    return status;
}
