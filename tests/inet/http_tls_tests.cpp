// https requests (INTERNET_FLAG_SECURE) against nginx with certificates from
// a private authority made for the run: verified and read whole; refused
// with ERROR_INTERNET_SEC_CERT_ERRORS for another authority's certificate or
// one for another name; a request without the flag stays plain HTTP.
#include "http_test_client.h"
#include "https_nginx.h"
#include "scoped_tls.h"
#include "server_process.h"
#include "test_ca.h"

#include "inet/tls_settings.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <random>

namespace {

using namespace httptest;
using testsupport::Certificates;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

constexpr auto kCallBound = std::chrono::seconds(30);
constexpr size_t kLargeSize = 3 * 1024 * 1024 + 11;

class HttpTls : public NoDescriptorLeak {
protected:
    static void SetUpTestSuite() {
        s_root = new TempDir("http-tls-root");
        s_work = new TempDir("http-tls-work");
        std::mt19937 random(443);
        s_large = new std::string(kLargeSize, '\0');
        for (char& c : *s_large) c = static_cast<char>(random());
        std::ofstream(*s_root / "small.txt", std::ios::binary) << "hello from the web server\n";
        std::ofstream(*s_root / "large.bin", std::ios::binary) << *s_large;
        s_server = new testsupport::HttpsNginx(s_root->path(), s_work->path());
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_large;
        delete s_work;
        delete s_root;
    }
    void SetUp() override {
        NoDescriptorLeak::SetUp();
        m_tls.emplace(testsupport::ScopedTlsSettings::TrustingOnly(Certificates().ca));
    }
    void TearDown() override {
        m_tls.reset();
        NoDescriptorLeak::TearDown();
    }

    static uint16_t Port(const std::string& name) { return s_server->HttpsPort(name); }
    Exchange Secure(const char* host, const std::string& name, const char* object) {
        return Get(session, host, Port(name), object, CHttpConnection::HTTP_VERB_GET, INTERNET_FLAG_SECURE);
    }
    // The error number and text a secure request throws.
    DWORD SecureError(const char* host, const std::string& name, std::string* text) {
        const auto start = Clock::now();
        try {
            Secure(host, name, "/small.txt");
        } catch (const CInternetException& e) {
            *text = e.ErrorText();
            EXPECT_LT(Clock::now() - start, kCallBound);
            return e.m_dwError;
        }
        return 0;
    }

    static std::string* s_large;
    RecordingSession session;

private:
    static TempDir* s_root;
    static TempDir* s_work;
    static testsupport::HttpsNginx* s_server;
    std::optional<testsupport::ScopedTlsSettings> m_tls;
};

TempDir* HttpTls::s_root = nullptr;
TempDir* HttpTls::s_work = nullptr;
testsupport::HttpsNginx* HttpTls::s_server = nullptr;
std::string* HttpTls::s_large = nullptr;

TEST_F(HttpTls, VerifiedByNameAndByAddress) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        Exchange x = Secure(host, "trusted", "/small.txt");
        EXPECT_EQ(x.Status(), 200u);
        EXPECT_EQ(x.Body(), "hello from the web server\n");
    }
    const std::vector<std::string> security = session.SecurityTexts();
    ASSERT_EQ(security.size(), 2u);
    for (const std::string& text : security) {
        EXPECT_EQ(text.rfind("encrypted and verified: TLSv1.", 0), 0u) << text;
    }
}

TEST_F(HttpTls, LargeBodyStreamsIntact) {
    Exchange x = Secure("localhost", "trusted", "/large.bin");
    EXPECT_EQ(x.file->GetLength(), kLargeSize);
    EXPECT_TRUE(x.Body() == *s_large);
}

TEST_F(HttpTls, CertificatesThatDoNotVerifyAreRefused) {
    struct Case {
        const char* host;
        const char* server;
        const char* says;
    };
    for (const Case& c : {Case{"localhost", "stranger", "unable to get local issuer certificate"},
                          Case{"localhost", "wrong-name", "hostname mismatch"},
                          Case{"127.0.0.1", "wrong-name", "IP address mismatch"}}) {
        SCOPED_TRACE(std::string(c.server) + " as " + c.host);
        std::string text;
        EXPECT_EQ(SecureError(c.host, c.server, &text), ERROR_INTERNET_SEC_CERT_ERRORS);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
    EXPECT_TRUE(session.SecurityTexts().empty());
}

// Without DOZ_ARIV32_CA_FILE the system's trust store decides, and it does
// not know the private authority.
TEST_F(HttpTls, TheSystemStoreDoesNotKnowThePrivateAuthority) {
    inet::TlsSettings settings = inet::CurrentTlsSettings();
    settings.caFile.clear();
    inet::SetTlsSettings(settings);
    std::string text;
    EXPECT_EQ(SecureError("localhost", "trusted", &text), ERROR_INTERNET_SEC_CERT_ERRORS);
    EXPECT_NE(text.find("unable to get local issuer certificate"), std::string::npos) << text;
}

// A CA file that cannot be read makes every certificate fail, and says why.
TEST_F(HttpTls, AnUnreadableCaFileIsNamedInTheFailure) {
    inet::TlsSettings settings = inet::CurrentTlsSettings();
    settings.caFile = "/nonexistent/ca.pem";
    inet::SetTlsSettings(settings);
    std::string text;
    EXPECT_EQ(SecureError("localhost", "trusted", &text), ERROR_INTERNET_SEC_CERT_ERRORS);
    EXPECT_NE(text.find("the CA file '/nonexistent/ca.pem' could not be read"), std::string::npos) << text;
}

// Without the secure flag a request to a TLS port is plain HTTP, which nginx
// answers with its own 400.
TEST_F(HttpTls, WithoutTheFlagTheRequestStaysPlain) {
    Exchange x = Get(session, "localhost", Port("trusted"), "/small.txt");
    EXPECT_EQ(x.Status(), 400u);
    EXPECT_TRUE(session.SecurityTexts().empty());
}

}  // namespace
