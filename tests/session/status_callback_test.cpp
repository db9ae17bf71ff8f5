// The internet session's status notifications reaching the session's events.
#include "session_probe.h"

#include "internet_session.h"

#include <doz_ariv32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One status code and the events it must call on the probe, in order; an empty list means no
// event.
struct StatusCase {
    DWORD status;
    std::vector<std::string> events;
};

class StatusCallbackCases : public testing::TestWithParam<StatusCase> {};

// A fresh probe with an error record for each code. The notification carries context 1 and no
// data, and Release frees the probe after the check.
TEST_P(StatusCallbackCases, StatusCodeCallsItsEvent) {
    TErrorInfo record{};
    auto* session = new SessionProbe(&record);
    session->m_pInternetSession->OnStatusCallback(1, GetParam().status, nullptr, 0);
    EXPECT_EQ(session->events, GetParam().events) << GetParam().status;
    session->Release();
}

// Codes 11 and 100 call OnSuccess, 20 calls OnConnect, and 50 and 51 call OnDisconnect. The
// neighbours 10 and 21, the other listed codes and the unknown 999 call nothing.
INSTANTIATE_TEST_SUITE_P(Table, StatusCallbackCases,
                         testing::Values(StatusCase{11, {"OnSuccess"}}, StatusCase{20, {"OnConnect"}},
                                         StatusCase{50, {"OnDisconnect"}}, StatusCase{51, {"OnDisconnect"}},
                                         StatusCase{100, {"OnSuccess"}}, StatusCase{10, {}}, StatusCase{21, {}},
                                         StatusCase{40, {}}, StatusCase{60, {}}, StatusCase{70, {}},
                                         StatusCase{110, {}}, StatusCase{999, {}}));

// How a connection is protected reaches the session's status text (and so
// its trace) through the session's own OnStatusCallback; no event is called.
TEST(StatusCallback, ConnectionSecurityReachesTheStatusText) {
    // Captures each status text instead of passing it on, so the test can compare the exact
    // strings.
    class Recorder : public SessionProbe {
    public:
        using SessionProbe::SessionProbe;
        void OnStatusText(const char* text) override { texts.emplace_back(text); }
        std::vector<std::string> texts;
    };
    TErrorInfo record{};
    auto* session = new Recorder(&record);
    char data[] = "not encrypted: TLS is switched off (DOZ_ARIV32_FTP_TLS=off)";
    // The length passed includes the terminating null. The expected text is the data with
    // "Connection " put in front.
    session->m_pInternetSession->OnStatusCallback(1, INTERNET_STATUS_CONNECTION_SECURITY, data, sizeof data);
    EXPECT_EQ(session->texts,
              std::vector<std::string>{"Connection not encrypted: TLS is switched off (DOZ_ARIV32_FTP_TLS=off)"});
    EXPECT_TRUE(session->events.empty());
    EXPECT_EQ(record.bError, 0);
    session->Release();

    // Without an error record the callback acts on nothing, this code included.
    auto* quiet = new Recorder(nullptr);
    // With a null record the same notification leaves no text at all.
    quiet->m_pInternetSession->OnStatusCallback(1, INTERNET_STATUS_CONNECTION_SECURITY, data, sizeof data);
    EXPECT_TRUE(quiet->texts.empty());
    quiet->Release();
}

TEST(StatusCallback, ClosingMarksTheSessionNotConnected) {
    TErrorInfo record{};
    TQVIPIFInt* session = CreateQVIPIFInstance(&record);
    ASSERT_NE(session, nullptr);
    // The flag is set by hand, as if connected, so the test can see code 51 clear it.
    session->m_bConnected = TRUE;
    session->m_pInternetSession->OnStatusCallback(1, 51, nullptr, 0);
    EXPECT_EQ(session->m_bConnected, 0);
    session->m_pInternetSession->OnStatusCallback(1, 50, nullptr, 0);  // already clear: stays clear
    EXPECT_EQ(session->m_bConnected, 0);
    EXPECT_EQ(record.bError, 0);
    session->Release();
}

// With a null record none of the five event codes calls an event, and 50 and 51 leave the
// connected flag set.
TEST(StatusCallback, SessionWithoutRecordGetsNoEvents) {
    auto* session = new SessionProbe(nullptr);
    session->m_bConnected = TRUE;
    for (DWORD status : {11u, 20u, 50u, 51u, 100u}) {
        session->m_pInternetSession->OnStatusCallback(1, status, nullptr, 0);
    }
    EXPECT_TRUE(session->events.empty());
    EXPECT_EQ(session->m_bConnected, TRUE);
    session->Release();
}

// The free callback is handed a null block, then a block whose first member is null; neither may
// reach the probe.
TEST(StatusCallback, IncompleteBlocksAreIgnored) {
    TErrorInfo record{};
    auto* session = new SessionProbe(&record);
    SessionStatusCallback(nullptr, 1, 51, nullptr, 0);

    StatusCallbackBlock noOwner{nullptr, &record, SessionStatusCallback, &record};
    SessionStatusCallback(&noOwner, 1, 51, nullptr, 0);

    // The session's own block without its callback: the notification goes nowhere.
    session->m_pInternetSession->m_Block.pfnCallback = nullptr;
    session->m_pInternetSession->OnStatusCallback(1, 51, nullptr, 0);
    EXPECT_TRUE(session->events.empty());

    // Only a block that names the probe reaches it. The single OnDisconnect shows that all three
    // earlier calls added nothing.
    StatusCallbackBlock complete{session, &record, SessionStatusCallback, &record};
    SessionStatusCallback(&complete, 1, 51, nullptr, 0);
    EXPECT_EQ(session->events, std::vector<std::string>{"OnDisconnect"});
    session->Release();
}

}  // namespace
