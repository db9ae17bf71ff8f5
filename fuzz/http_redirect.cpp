// The redirect of the HTTP download: the target taken from a response's
// raw headers is the "Location: " value up to its line end; a path alone
// keeps the first request's server and port (and plain http) and loses its
// fragment, as a URL's object does; anything else is an http or https URL
// whose parts AfxParseURL gives, secure exactly for https; server and object
// are names a request line can carry; a path alone that can be sent is
// always followed; the target written back as a Location gives the same.
//
// Input: one byte for the first request's port, then the raw headers.
#include "http_redirect.h"
#include "fuzz_support.h"

#include <string>

namespace {

constexpr std::string_view kLocation = "Location: ";
const std::string kServer = "first.example";

bool Sendable(const std::string& name) {
    if (name.size() >= 256) return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

// The value the download reads: after the first "Location: ", up to a line
// feed after its first character, without a CR before it.
std::optional<std::string> LocationValue(const std::string& headers) {
    const size_t at = headers.find(kLocation);
    if (at == std::string::npos) return std::nullopt;
    std::string value = headers.substr(at + kLocation.size());
    const size_t lf = value.find('\n');
    if (lf != std::string::npos && lf > 0) value.resize(lf);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return value;
}

bool IsPathAlone(const std::string& value) { return value.starts_with("/") && !value.starts_with("//"); }

bool SameTarget(const RedirectTarget& a, const RedirectTarget& b) {
    return a.server == b.server && a.object == b.object && a.port == b.port && a.secure == b.secure;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    const INTERNET_PORT port = static_cast<INTERNET_PORT>(1 + data[0] * 256);
    const std::string headers(reinterpret_cast<const char*>(data) + 1, size - 1);
    RedirectTarget target;
    const bool found = FindRedirectTarget(headers, kServer, port, &target);
    const std::optional<std::string> value = LocationValue(headers);

    if (value && IsPathAlone(*value) && Sendable(*value)) FUZZ_CHECK(found, *value);
    if (!found) return 0;
    FUZZ_CHECK(value.has_value(), headers);
    FUZZ_CHECK(Sendable(target.server) && Sendable(target.object), *value);
    FUZZ_CHECK(!target.server.empty() && target.object.starts_with("/"), *value);
    if (IsPathAlone(*value)) {
        FUZZ_CHECK(
            target.server == kServer && target.port == port && target.object == value->substr(0, value->find('#')),
            *value);
        FUZZ_CHECK(!target.secure, *value);
    } else {
        const std::string url = value->starts_with("//") ? "http:" + *value : *value;
        DWORD service = 0;
        std::string server, object;
        INTERNET_PORT urlPort = 0;
        FUZZ_CHECK(AfxParseURL(url.c_str(), service, server, object, urlPort), url);
        FUZZ_CHECK(service == AFX_INET_SERVICE_HTTP || service == AFX_INET_SERVICE_HTTPS, url);
        FUZZ_CHECK(target.secure == (service == AFX_INET_SERVICE_HTTPS), url);
        FUZZ_CHECK(server == target.server && object == target.object && urlPort == target.port, url);
        FUZZ_CHECK(target.server.find('@') == std::string::npos, url);
    }

    // Written back as a URL (which holds no blank), and as a path alone
    // for the same server.
    if (target.object.find(' ') == std::string::npos) {
        const bool v6 = target.server.find(':') != std::string::npos;
        const std::string again = std::string("HTTP/1.1 302 Found\r\nLocation: ") + (target.secure ? "https" : "http") +
                                  "://" + (v6 ? "[" + target.server + "]" : target.server) + ":" +
                                  std::to_string(target.port) + target.object + "\r\n\r\n";
        RedirectTarget reread;
        FUZZ_CHECK(FindRedirectTarget(again, "other.example", 1, &reread) && SameTarget(reread, target), again);
    }
    if (!target.secure && !target.object.starts_with("//")) {
        const std::string again = "HTTP/1.1 301 Moved\r\nLocation: " + target.object + "\r\n\r\n";
        RedirectTarget reread;
        FUZZ_CHECK(FindRedirectTarget(again, target.server, target.port, &reread) && SameTarget(reread, target), again);
    }
    return 0;
}
