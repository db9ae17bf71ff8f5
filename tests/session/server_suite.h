// server_suite.h - a test fixture over the real servers of the listing and
// query tests: each kind started once for its test suite and filled on disk
// before the first test asks for it; every test gets a fresh spy session
// whose server parameters point at it.
#pragma once

#include "listing_servers.h"
#include "listing_spy.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace listingtest {

// Populate makes the suite's files under the server's root. Each suite (one
// Populate) keeps servers of its own.
template <void (*Populate)(const TestFtpServer&)>
class ServerSuite : public testing::TestWithParam<ServerKind> {
protected:
    static void TearDownTestSuite() { s_servers.clear(); }

    void SetUp() override {
        ServerSlot& slot = s_servers[GetParam()];
        if (!slot.tried) {
            slot.tried = true;
            slot.server = TestFtpServer::Start(GetParam(), &slot.why);
            if (slot.server) Populate(*slot.server);
        }
        if (!slot.server) GTEST_SKIP() << slot.why;
        m_server = slot.server.get();
        m_session.reset(new SpySession(&m_record));
        UseServer(*m_session, m_server->port());
    }

    const TestFtpServer* m_server = nullptr;
    TErrorInfo m_record{};
    SpyPtr m_session;

private:
    struct ServerSlot {
        bool tried = false;
        std::string why;
        std::unique_ptr<TestFtpServer> server;
    };

    static inline std::map<ServerKind, ServerSlot> s_servers;
};

}  // namespace listingtest
