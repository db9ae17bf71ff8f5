// AfxParseURL: schemes, default ports, credentials, IPv6 hosts, and the
// malformed forms it must refuse.
#include <win/afxinet.h>

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    const char* url;
    DWORD service;
    const char* server;
    const char* object;
    INTERNET_PORT port;
};

class ParsesUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(ParsesUrl, IntoServiceServerObjectAndPort) {
    const UrlCase& c = GetParam();
    DWORD service = 0;
    std::string server = "stale";
    std::string object = "stale";
    INTERNET_PORT port = 1;
    ASSERT_TRUE(AfxParseURL(c.url, service, server, object, port)) << c.url;
    EXPECT_EQ(service, c.service);
    EXPECT_EQ(server, c.server);
    EXPECT_EQ(object, c.object);
    EXPECT_EQ(port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParsesUrl,
    testing::Values(
        UrlCase{"http://example.com/a/b.txt", AFX_INET_SERVICE_HTTP, "example.com", "/a/b.txt", 80},
        UrlCase{"https://example.com/", AFX_INET_SERVICE_HTTPS, "example.com", "/", 443},
        UrlCase{"ftp://files.example.com/pub/x.zip", AFX_INET_SERVICE_FTP, "files.example.com", "/pub/x.zip", 21},
        UrlCase{"HTTP://Example.COM/X", AFX_INET_SERVICE_HTTP, "Example.COM", "/X", 80},
        UrlCase{"http://example.com", AFX_INET_SERVICE_HTTP, "example.com", "/", 80},
        UrlCase{"http://example.com:8080/x?y=1&z=2", AFX_INET_SERVICE_HTTP, "example.com", "/x?y=1&z=2", 8080},
        UrlCase{"http://example.com?q=1", AFX_INET_SERVICE_HTTP, "example.com", "/?q=1", 80},
        UrlCase{"http://example.com/page#part", AFX_INET_SERVICE_HTTP, "example.com", "/page", 80},
        UrlCase{"http://example.com:/x", AFX_INET_SERVICE_HTTP, "example.com", "/x", 80},
        UrlCase{"http://127.0.0.1:65535/", AFX_INET_SERVICE_HTTP, "127.0.0.1", "/", 65535},
        UrlCase{"ftp://user:secret@host/dir/", AFX_INET_SERVICE_FTP, "host", "/dir/", 21},
        UrlCase{"ftp://user@host:2121/f", AFX_INET_SERVICE_FTP, "host", "/f", 2121},
        UrlCase{"http://a@b:c@host/", AFX_INET_SERVICE_HTTP, "host", "/", 80},
        UrlCase{"http://[::1]/x", AFX_INET_SERVICE_HTTP, "::1", "/x", 80},
        UrlCase{"http://[2001:db8::7]:8081/x", AFX_INET_SERVICE_HTTP, "2001:db8::7", "/x", 8081},
        UrlCase{"http://[::ffff:127.0.0.1]/", AFX_INET_SERVICE_HTTP, "::ffff:127.0.0.1", "/", 80},
        // A redirect target taken from a header line keeps its CR.
        UrlCase{"http://127.0.0.1:8080/moved.txt\r", AFX_INET_SERVICE_HTTP, "127.0.0.1", "/moved.txt", 8080},
        UrlCase{"  http://host/x \r\n", AFX_INET_SERVICE_HTTP, "host", "/x", 80}));

struct BadUrlCase {
    const char* url;
    DWORD service;  // what the service type is left at
};

class RejectsUrl : public testing::TestWithParam<BadUrlCase> {};

TEST_P(RejectsUrl, AndClearsTheOutputs) {
    const BadUrlCase& c = GetParam();
    DWORD service = 0;
    std::string server = "stale";
    std::string object = "stale";
    INTERNET_PORT port = 1;
    EXPECT_FALSE(AfxParseURL(c.url, service, server, object, port)) << c.url;
    EXPECT_EQ(service, c.service) << c.url;
    EXPECT_EQ(server, "");
    EXPECT_EQ(object, "");
    EXPECT_EQ(port, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RejectsUrl,
    testing::Values(
        BadUrlCase{"", AFX_INET_SERVICE_UNK}, BadUrlCase{"example.com/x", AFX_INET_SERVICE_UNK},
        BadUrlCase{"/just/a/path", AFX_INET_SERVICE_UNK}, BadUrlCase{"http:/x", AFX_INET_SERVICE_UNK},
        BadUrlCase{"gopher://host/", AFX_INET_SERVICE_UNK}, BadUrlCase{"://host/", AFX_INET_SERVICE_UNK},
        BadUrlCase{"http:///x", AFX_INET_SERVICE_HTTP}, BadUrlCase{"http://", AFX_INET_SERVICE_HTTP},
        BadUrlCase{"http://user@/x", AFX_INET_SERVICE_HTTP}, BadUrlCase{"http://:80/x", AFX_INET_SERVICE_HTTP},
        BadUrlCase{"http://host:0/", AFX_INET_SERVICE_HTTP}, BadUrlCase{"http://host:65536/", AFX_INET_SERVICE_HTTP},
        BadUrlCase{"http://host:99999999999999999999/", AFX_INET_SERVICE_HTTP},
        BadUrlCase{"http://host:8o/", AFX_INET_SERVICE_HTTP}, BadUrlCase{"http://host:-1/", AFX_INET_SERVICE_HTTP},
        BadUrlCase{"http://host:80:81/", AFX_INET_SERVICE_HTTP}, BadUrlCase{"http://ho st/", AFX_INET_SERVICE_HTTP},
        BadUrlCase{"http://host/a b", AFX_INET_SERVICE_HTTP},
        BadUrlCase{"http://host/a\r\nX-Evil: 1", AFX_INET_SERVICE_HTTP},
        BadUrlCase{"http://host/a\tb", AFX_INET_SERVICE_HTTP}, BadUrlCase{"http://ho\x01st/", AFX_INET_SERVICE_HTTP},
        BadUrlCase{"ftp://host\x7f/", AFX_INET_SERVICE_FTP}, BadUrlCase{"http://[::1/x", AFX_INET_SERVICE_HTTP},
        BadUrlCase{"http://[::1]x/", AFX_INET_SERVICE_HTTP}, BadUrlCase{"http://[]/", AFX_INET_SERVICE_HTTP},
        BadUrlCase{"http://[evil.com]/", AFX_INET_SERVICE_HTTP}, BadUrlCase{"http://::1/", AFX_INET_SERVICE_HTTP},
        BadUrlCase{"http://host\\x/", AFX_INET_SERVICE_HTTP}));

TEST(ParseUrl, RefusesNull) {
    DWORD service = 0;
    std::string server;
    std::string object;
    INTERNET_PORT port = 0;
    EXPECT_FALSE(AfxParseURL(nullptr, service, server, object, port));
    EXPECT_EQ(service, AFX_INET_SERVICE_UNK);
}

}  // namespace
