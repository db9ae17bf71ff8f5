// The status line of an HTTP response: taken only in the form
// "HTTP/d.d ddd[ reason]" without control bytes, refused with 12152
// otherwise; what is taken is what the line shows, and a line written from
// it is taken the same way.
#include "fuzz_support.h"
#include "inet/http_message.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    inet::http::ResponseHead head;
    try {
        inet::http::ParseStatusLine(line, head);
    } catch (const inet::NetError& e) {
        FUZZ_CHECK(e.code() == ERROR_HTTP_INVALID_SERVER_RESPONSE, e.what());
        return 0;
    }
    FUZZ_CHECK(!inet::http::HasControlChars(line), line);
    FUZZ_CHECK(head.status >= 100 && head.status <= 999, line);
    FUZZ_CHECK(head.version.size() == 8 && line.starts_with(head.version) && head.version.starts_with("HTTP/"), line);
    FUZZ_CHECK(line.substr(8, 4) == " " + std::to_string(head.status), line);
    FUZZ_CHECK(line.size() == 12 || line[12] == ' ', line);

    const std::string again = head.version + " " + std::to_string(head.status) + " Reason";
    inet::http::ResponseHead reparsed;
    inet::http::ParseStatusLine(again, reparsed);
    FUZZ_CHECK(reparsed.version == head.version && reparsed.status == head.status, again);
    return 0;
}
