// runner_ftp_fixture.h - a real FTP server for the session's tests (the
// threaded test server: a thread per connection, optionally answering its
// listing commands only after a delay), a session handle that releases
// itself, a fixture holding a new session, a port that refuses connections
// and a window for messages.
#pragma once

#include "ftp_test_server.h"

#include <doz_ariv32.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sessiontest {

using testsupport::kPassword;
using testsupport::kUser;

// The threaded test server, started on construction.
class FtpTestServer : public testsupport::FtpServer {
public:
    // delaySeconds: how long MLST, MLSD, LIST and NLST wait before their answer.
    explicit FtpTestServer(double delaySeconds = 0.0) : FtpServer(Kind::Threaded, Options::Delayed(delaySeconds)) {}
};

struct ReleaseSession {
    void operator()(TQVIPIFInt* p) const {
        if (p != nullptr) p->Release();
    }
};
using SessionPtr = std::unique_ptr<TQVIPIFInt, ReleaseSession>;

// A new session from the exported factory for each test, reporting into record.
class NewSessionTest : public testing::Test {
protected:
    void SetUp() override {
        session.reset(CreateQVIPIFInstance(&record));
        ASSERT_NE(session, nullptr);
    }

    TErrorInfo record{};
    SessionPtr session;
};

// A loopback port that refuses connections: bound, never listening, for
// as long as the object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A window of the calling thread whose messages from WM_USER on go to a
// handler; destroyed with the object.
class MessageWindow {
public:
    using Handler = std::function<void(UINT message, WPARAM wParam)>;
    explicit MessageWindow(Handler handler);
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    HWND hwnd() const { return m_hwnd; }

private:
    static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    Handler m_handler;
    HWND m_hwnd = nullptr;
};

}  // namespace sessiontest
