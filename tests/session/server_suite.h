// server_suite.h - a test fixture over the real servers of the listing and
// query tests: each kind started once for its test suite and filled on disk
// before the first test asks for it; every test gets a fresh spy session
// whose server parameters point at it.
#pragma once

#include "listing_servers.h"
#include "listing_spy.h"
#include "suite_servers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace listingtest {

// Populate makes the suite's files under the server's root. Each suite (one
// Populate) keeps servers of its own.
template <void (*Populate)(const TestFtpServer&)>
class ServerSuite : public testing::TestWithParam<ServerKind> {
protected:
    static void TearDownTestSuite() { s_servers.Clear(); }

    void SetUp() override {
        const ServerKind kind = GetParam();
        std::string why;
        m_server = s_servers.GetFilled(kind, kind, Populate, &why);
        if (m_server == nullptr) GTEST_SKIP() << why;
        m_session.reset(new SpySession(&m_record));
        UseServer(*m_session, m_server->port());
    }

    const TestFtpServer* m_server = nullptr;
    TErrorInfo m_record{};
    SpyPtr m_session;

private:
    static inline testsupport::SuiteServers<ServerKind> s_servers;
};

}  // namespace listingtest
