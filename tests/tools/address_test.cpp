// The addresses ariv takes: what each part becomes, and what is refused.
#include "address.h"

#include <gtest/gtest.h>

namespace {

struct FtpCase {
    const char* text;
    const char* user;
    const char* host;
    uint16_t port;
};

TEST(FtpAddress, PartsOfValidAddresses) {
    const FtpCase cases[] = {
        {"ftp://ftp.example.org", "", "ftp.example.org", 21},
        {"ftp://anna@127.0.0.1:2121", "anna", "127.0.0.1", 2121},
        {"FTP://anna@host/", "anna", "host", 21},
        {"ftp://a%40b@host:21", "a@b", "host", 21},
        {"ftp://me@[::1]:2100", "me", "::1", 2100},
        {"ftp://[fe80::1]", "", "fe80::1", 21},
        {"ftp://x@y@host", "x@y", "host", 21},  // the last "@" ends the user
    };
    for (const FtpCase& c : cases) {
        const Result<FtpAddress> parsed = ParseFtpAddress(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.problem();
        EXPECT_EQ(parsed.value().user, c.user) << c.text;
        EXPECT_EQ(parsed.value().host, c.host) << c.text;
        EXPECT_EQ(parsed.value().port, c.port) << c.text;
    }
}

TEST(FtpAddress, RefusedAddresses) {
    const char* const cases[] = {
        "ftp://anna:secret@host",  // a password on the command line
        "ftp://host/pub",          // a path belongs to the command
        "ftp://",                  // no host
        "ftp://@host",             // an empty user
        "ftp://host:0",
        "ftp://host:65536",
        "ftp://host:21x",
        "ftp://host:",
        "ftp://ho st",
        "ftp://host;rm",
        "ftp://[::1",
        "ftp://[::1]x",
        "ftp://a%4@host",   // a broken escape
        "ftp://a%0d@host",  // a control character in the user
        "http://host",
    };
    for (const char* text : cases) {
        const Result<FtpAddress> parsed = ParseFtpAddress(text);
        EXPECT_FALSE(parsed) << text;
        EXPECT_FALSE(parsed.problem().empty()) << text;
    }
}

TEST(FtpAddress, APasswordIsRefusedWithoutBeingRepeated) {
    const Result<FtpAddress> parsed = ParseFtpAddress("ftp://anna:hunter22@host");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.problem().find("hunter22"), std::string::npos);
}

TEST(HttpAddress, PartsOfValidAddresses) {
    struct Case {
        const char* text;
        const char* host;
        uint16_t port;
        const char* object;
    };
    const Case cases[] = {
        {"http://example.org", "example.org", 80, "/"},
        {"http://127.0.0.1:8080/small.txt", "127.0.0.1", 8080, "/small.txt"},
        {"HTTP://host/a/b?x=1&y=2", "host", 80, "/a/b?x=1&y=2"},
        {"http://host/page#part", "host", 80, "/page"},
        {"http://[::1]:81/x", "::1", 81, "/x"},
    };
    for (const Case& c : cases) {
        const Result<HttpAddress> parsed = ParseHttpAddress(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.problem();
        EXPECT_EQ(parsed.value().host, c.host) << c.text;
        EXPECT_EQ(parsed.value().port, c.port) << c.text;
        EXPECT_EQ(parsed.value().object, c.object) << c.text;
    }
}

TEST(HttpAddress, RefusedAddresses) {
    const std::string longObject = "http://host/" + std::string(255, 'a');
    const char* const cases[] = {
        "http://user:pw@host/x",  // no credentials are sent
        "http://user@host/x",    "http:///x",     "http://host/a b",  "http://host/a\r\nX-Injected: 1",
        "http://host:99999/",    "https://host/", longObject.c_str(),
    };
    for (const char* text : cases) EXPECT_FALSE(ParseHttpAddress(text)) << text;
    EXPECT_TRUE(ParseHttpAddress("http://host/" + std::string(254, 'a')));
}

TEST(Address, SchemeAndDisplay) {
    EXPECT_EQ(SchemeOf("ftp://x"), Scheme::kFtp);
    EXPECT_EQ(SchemeOf("Http://x"), Scheme::kHttp);
    EXPECT_EQ(SchemeOf("pick"), Scheme::kNone);
    EXPECT_EQ(SchemeOf("ftp:/x"), Scheme::kNone);
    EXPECT_EQ(HostAndPort("host", 21), "host:21");
    EXPECT_EQ(HostAndPort("::1", 21), "[::1]:21");
}

}  // namespace
