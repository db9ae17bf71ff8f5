// The HTTP download's redirect target, read from raw response headers.
#include "http_redirect.h"

#include <gtest/gtest.h>

namespace {

TEST(FindRedirectTarget, FormsOfTheLocation) {
    const struct {
        std::string headers;
        bool found;
        std::string server;
        std::string object;
        INTERNET_PORT port;
        bool secure;
    } cases[] = {
        {"HTTP/1.1 302 Found\r\nLocation: /a.txt\r\n\r\n", true, "first", "/a.txt", 8080, false},
        {"HTTP/1.1 302 Found\r\nLocation: /a.txt?q=1\r\n\r\n", true, "first", "/a.txt?q=1", 8080, false},
        {"HTTP/1.1 301 Moved\r\nLocation: http://other:81/b\r\n\r\n", true, "other", "/b", 81, false},
        {"HTTP/1.1 301 Moved\r\nLocation: https://other/b\r\n\r\n", true, "other", "/b", 443, true},
        {"HTTP/1.1 303 See Other\r\nLocation: //other/c\r\n\r\n", true, "other", "/c", 80, false},
        {"HTTP/1.1 302 Found\r\nLocation: http://me:secret@other/d\r\n\r\n", true, "other", "/d", 80, false},
        // The fragment stays with the client in every form.
        {"HTTP/1.1 302 Found\r\nLocation: /a.txt#part\r\n\r\n", true, "first", "/a.txt", 8080, false},
        {"HTTP/1.1 302 Found\r\nLocation: /#top\r\n\r\n", true, "first", "/", 8080, false},
        {"HTTP/1.1 302 Found\r\nLocation: http://other/e#part\r\n\r\n", true, "other", "/e", 80, false},
        // Nothing to follow.
        {"HTTP/1.1 302 Found\r\nlocation: /a.txt\r\n\r\n", false, "", "", 0, false},
        {"HTTP/1.1 302 Found\r\n\r\n", false, "", "", 0, false},
        {"HTTP/1.1 302 Found\r\nLocation: ftp://other/f\r\n\r\n", false, "", "", 0, false},
        {"HTTP/1.1 302 Found\r\nLocation: /a\tb\r\n\r\n", false, "", "", 0, false},
        {"HTTP/1.1 302 Found\r\nLocation: /" + std::string(255, 'x') + "\r\n\r\n", false, "", "", 0, false},
    };
    for (const auto& c : cases) {
        RedirectTarget target;
        ASSERT_EQ(FindRedirectTarget(c.headers, "first", 8080, &target), c.found) << c.headers;
        if (!c.found) continue;
        EXPECT_EQ(target.server, c.server) << c.headers;
        EXPECT_EQ(target.object, c.object) << c.headers;
        EXPECT_EQ(target.port, c.port) << c.headers;
        EXPECT_EQ(target.secure, c.secure) << c.headers;
    }
}

}  // namespace
