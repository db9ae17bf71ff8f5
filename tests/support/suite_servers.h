// suite_servers.h - the FTP servers a parameterised test suite shares, one for each key.
#pragma once

#include "ftp_test_server.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace testsupport {

// Starting a server costs far more than most tests, so each is started once,
// by the first test that asks for it, and stopped when the suite ends (Clear
// from TearDownTestSuite). A server that cannot run here (vsftpd without
// root, say) is tried once only, and every test asking for it skips with the
// same reason.
template <class Key>
class SuiteServers {
public:
    using Start = std::function<std::unique_ptr<FtpServer>(std::string* why)>;

    // The server for key, made by start on the first call (the caller fills
    // it there); null, with *why (unless why is null), when it could not be
    // started.
    FtpServer* Get(const Key& key, const Start& start, std::string* why) {
        Slot& slot = m_slots[key];
        if (!slot.tried) {
            // A start that throws leaves the slot untried: the next test tries
            // again and fails the same way instead of skipping without a reason.
            slot.server = start(&slot.why);
            slot.tried = true;
        }
        if (slot.server == nullptr && why != nullptr) *why = slot.why;
        return slot.server.get();
    }

    // As Get, for the kind FtpServer::Start starts, filled by populate (when
    // given) once started.
    FtpServer* GetFilled(const Key& key, FtpServer::Kind kind, void (*populate)(const FtpServer&), std::string* why) {
        return Get(
            key,
            [kind, populate](std::string* startWhy) {
                std::unique_ptr<FtpServer> server = FtpServer::Start(kind, startWhy);
                if (server && populate) populate(*server);
                return server;
            },
            why);
    }
    FtpServer* GetStarted(const Key& key, FtpServer::Kind kind, std::string* why) {
        return GetFilled(key, kind, nullptr, why);
    }

    void Clear() { m_slots.clear(); }

private:
    struct Slot {
        bool tried = false;
        std::string why;
        std::unique_ptr<FtpServer> server;
    };
    std::map<Key, Slot> m_slots;
};

}  // namespace testsupport
