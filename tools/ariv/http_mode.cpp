// http_mode.cpp - ariv [OPTIONS] http://HOST[:PORT]/OBJECT (-o FILE | --length):
// one GET through the session's HTTP download.
#include "address.h"
#include "modes.h"
#include "replacement_file.h"
#include "session.h"
#include "terminal.h"
#include "tls_options.h"
#include "transfer_counters.h"

#include <doz_ariv32.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

// The download shows internet errors in a message box: here they are
// collected and shown as ariv's own messages.
class MessageBoxes {
public:
    // Installs the sink with this object as its context for the object's whole life, and the
    // destructor removes it. Copying is deleted so the context pointer never refers to a copy.
    MessageBoxes() { DozSetMessageBoxSink(&MessageBoxes::Receive, this); }
    ~MessageBoxes() { DozSetMessageBoxSink(nullptr, nullptr); }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    // Returns a copy taken under the lock, so the caller gets a snapshot while Receive may still
    // append.
    std::vector<std::string> Texts() {
        const std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    // The sink callback ignores the window, caption and flags and keeps only the text, storing a
    // null text as an empty string. It returns IDOK as the box's answer.
    static int Receive(HWND, const char* text, const char*, UINT, void* context) {
        auto* self = static_cast<MessageBoxes*>(context);
        const std::lock_guard lock(self->m_mutex);
        self->m_texts.emplace_back(text != nullptr ? text : "");
        return IDOK;
    }

    // Guards m_texts between Receive and Texts.
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// The last part of the object's path, for the bar.
std::string ObjectName(const std::string& object) {
    // Example: "/pub/a.zip?x=1" gives "/pub/a.zip", then "a.zip". For "/pub/" the name is empty,
    // so the whole object is shown instead.
    const std::string path = object.substr(0, object.find('?'));
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? object : name;
}

std::string Url(const HttpAddress& address) {
    return "http://" + HostAndPort(address.host, address.port) + address.object;
}

// Always answers kExitFailure. With no collected box text the message names the likely causes;
// otherwise each box text is appended after ": " in the order received.
int ReportFailure(Console& console, MessageBoxes& boxes, const HttpAddress& address) {
    std::string text = "the download of " + Url(address) + " failed";
    const std::vector<std::string> texts = boxes.Texts();
    if (texts.empty()) {
        text += ": no 200 answer (a missing object, another status, or a redirect that was not followed)";
    }
    for (const std::string& box : texts) text += ": " + box;
    console.Error(text);
    return kExitFailure;
}

std::optional<uint64_t> QueryLength(Session& session, const HttpAddress& address) {
    uint64_t length = 0;
    // The call gets an empty local name and a length pointer, so here it only fills length. A
    // failed call gives none.
    if (!session.Call("HTTPDownloadFile (length) " + Url(address), [&](TQVIPIFInt& s) {
            return s.HTTPDownloadFile(address.host.c_str(), address.object.c_str(), address.port, "", &length, 0, 0);
        })) {
        return std::nullopt;
    }
    return length;
}

// On success the length is printed as a decimal number. A failure goes through ReportFailure so
// that any box texts are shown.
int PrintLength(Session& session, Console& console, MessageBoxes& boxes, const HttpAddress& address) {
    const std::optional<uint64_t> length = QueryLength(session, address);
    if (!length) return ReportFailure(console, boxes, address);
    console.Result(std::to_string(*length));
    return kExitSuccess;
}

// The download goes into a new file beside FILE, which replaces FILE (with
// FILE's mode) only once the download succeeded: a failure leaves an
// existing FILE as it was, and no file that ariv made.
int Download(Session& session, Console& console, Watch& watch, MessageBoxes& boxes, const HttpAddress& address,
             const std::string& file) {
    std::string fileProblem;
    // The replacement is set up before any network work, so a local file that cannot be written is
    // reported without downloading anything.
    std::optional<ReplacementFile> replacement = ReplacementFile::Beside(file, &fileProblem);
    if (!replacement) {
        console.Error("the local file " + file + " could not be written: " + fileProblem);
        return kExitFailure;
    }
    const std::string& part = replacement->path();
    std::optional<uint64_t> total;
    // The length query is an extra request, so it is made only when a bar will show. A failed
    // query just leaves the bar without a total.
    if (watch.showsBar()) total = QueryLength(session, address);  // for the bar only
    // The part file and the optional total are handed to the bar's counter.
    watch.BeginTransfer(ObjectName(address.object), CountFileGrowth(part, total));
    bool ok = false;
    // ok stays false unless the call returns nonzero. An exception also leaves it false and
    // records a file problem instead.
    try {
        ok = session.Call("HTTPDownloadFile " + Url(address) + " '" + part + "'", [&](TQVIPIFInt& s) {
            return s.HTTPDownloadFile(address.host.c_str(), address.object.c_str(), address.port, part.c_str(), nullptr,
                                      0, 0);
        }) != FALSE;
    } catch (...) {
        // The library's local file error (CFileException): the file could not be made or written.
        fileProblem = "the local file " + part + " could not be written";
    }
    // The transfer is ended in either outcome, before any message is printed.
    watch.EndTransfer(ok);
    // Commit runs only after a good download. If it fails, it fills fileProblem and the result
    // becomes a failure.
    if (ok && !replacement->Commit(&fileProblem)) ok = false;
    // A local file problem, whether from the exception or from Commit, is reported instead of the
    // download failure text.
    if (!fileProblem.empty()) {
        console.Error(fileProblem);
        return kExitFailure;
    }
    return ok ? kExitSuccess : ReportFailure(console, boxes, address);
}

}  // namespace

int RunHttpMode(const Invocation& invocation) {
    const Options& options = invocation.options;
    // words[0] is the address; any further word is refused just below.
    const Result<HttpAddress> address = ParseHttpAddress(invocation.words[0]);
    if (!address) return UsageProblem(address.problem());
    if (invocation.words.size() > 1) return UsageProblem("an HTTP address takes no command: use -o FILE or --length");
    // Only --output, --length and --cacert are allowed here, besides the options that every mode
    // takes.
    if (const auto refused = RefuseOptions(options, {"--output", "--length", "--cacert"}, "an HTTP address")) {
        return UsageProblem(*refused);
    }
    // Equal values mean both or neither were given, and exactly one of them must be.
    if (options.output.has_value() == options.bLength) {
        return UsageProblem("an HTTP address takes either -o FILE or --length");
    }

    ApplyTlsOptions(options);
    Console console(options.bQuiet, options.bVerbose);
    // The bar needs standard error to be a terminal and is off under -q.
    const bool showBar = !options.bQuiet && IsTerminal(STDERR_FILENO);
    Watch watch(console, showBar);
    std::string file;
    if (options.output) {
        std::error_code error;
        // The output name is made absolute before the run. If that fails, the name is kept as
        // given.
        const std::filesystem::path absolute = std::filesystem::absolute(*options.output, error);
        file = error ? *options.output : absolute.string();
    }
    return watch.Run([&](Watch& w) {
        // boxes is built before session and so is destroyed after it, which keeps the sink
        // installed for every library call the session makes.
        MessageBoxes boxes;
        Session session(w, console);
        if (!session.valid()) {
            console.Error("the library could not make a session");
            // The cast makes both return statements of the lambda deduce int.
            return static_cast<int>(kExitFailure);
        }
        return options.bLength ? PrintLength(session, console, boxes, address.value())
                               : Download(session, console, w, boxes, address.value(), file);
    });
}
