// http_test_client.h - what the HTTP client tests share: a session that
// records its status notifications, a request helper, and a count of the
// process's open descriptors to show that no socket is left behind.
#pragma once

#include "open_descriptors.h"

#include <win/afxinet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httptest {

class RecordingSession : public CInternetSession {
public:
    RecordingSession() { EnableStatusCallback(TRUE); }

    void OnStatusCallback(DWORD_PTR, DWORD status, void* info, DWORD) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_statuses.push_back(status);
        if (status == INTERNET_STATUS_CONNECTION_SECURITY && info != nullptr) {
            m_security.emplace_back(static_cast<const char*>(info));
        }
    }

    // The texts of INTERNET_STATUS_CONNECTION_SECURITY so far.
    std::vector<std::string> SecurityTexts() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_security;
    }

    std::vector<DWORD> Statuses() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_statuses;
    }

    size_t Count(DWORD status) {
        const std::vector<DWORD> all = Statuses();
        return static_cast<size_t>(std::count(all.begin(), all.end(), status));
    }

private:
    std::mutex m_mutex;
    std::vector<DWORD> m_statuses;
    std::vector<std::string> m_security;
};

// One GET as the download makes it: connection, request, the two headers in
// add-if-new mode, sent. Throws CInternetException.
struct Exchange {
    std::unique_ptr<CHttpConnection> connection;
    std::unique_ptr<CHttpFile> file;

    DWORD Status() const {
        DWORD status = 0;
        EXPECT_TRUE(file->QueryInfoStatusCode(status));
        return status;
    }
    std::string RawHeaders() const {
        std::string raw;
        EXPECT_TRUE(file->QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF, raw));
        return raw;
    }
    // The whole body, read in chunks of 4096 bytes.
    std::string Body() {
        std::string body;
        char chunk[4096];
        for (UINT got; (got = file->Read(chunk, sizeof chunk)) > 0;) body.append(chunk, got);
        return body;
    }
};

inline Exchange Get(CInternetSession& session, const char* host, INTERNET_PORT port, const char* object,
                    int verb = CHttpConnection::HTTP_VERB_GET, DWORD extraFlags = 0) {
    Exchange x;
    x.connection.reset(session.GetHttpConnection(host, port));
    x.file.reset(x.connection->OpenRequest(verb, object, nullptr, 1, nullptr, nullptr,
                                           INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_CACHE_WRITE | extraFlags));
    x.file->AddRequestHeaders("Accept: text/plain, text/html\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    x.file->AddRequestHeaders("User-Agent: test client/1.0\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    EXPECT_TRUE(x.file->SendRequest());
    return x;
}

// The redirect target cut out of raw headers as the download cuts it: the
// text after "Location: " up to the line feed, its carriage return still on
// it. Empty when there is no such header.
inline std::string LocationOf(const std::string& raw) {
    const size_t at = raw.find("Location: ");
    if (at == std::string::npos) return {};
    const std::string target = raw.substr(at + 10);
    return target.substr(0, target.find('\n'));
}

// Parses a redirect target with AfxParseURL and gets it.
inline Exchange Follow(CInternetSession& session, const std::string& target) {
    DWORD service = 0;
    std::string server;
    std::string object;
    INTERNET_PORT port = 0;
    if (!AfxParseURL(target.c_str(), service, server, object, port)) {
        ADD_FAILURE() << "AfxParseURL refused " << target;
        throw CInternetException(ERROR_INTERNET_INVALID_URL);
    }
    return Get(session, server.c_str(), port, object.c_str());
}

// The internet error number an action throws, 0 when it throws none.
inline DWORD InternetErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CInternetException& e) {
        return e.m_dwError;
    }
    return 0;
}

// Fails the test when it ends with more descriptors open than it began with.
class NoDescriptorLeak : public testing::Test {
protected:
    void SetUp() override { m_before = testsupport::CountOpenDescriptors(); }
    void TearDown() override {
        EXPECT_EQ(testsupport::CountOpenDescriptors(), m_before) << "a socket or file was left open";
    }

private:
    size_t m_before = 0;
};

}  // namespace httptest
