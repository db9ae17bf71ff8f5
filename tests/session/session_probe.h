// session_probe.h - helpers for the session tests: a session whose event and
// connect operations record their calls, and a reader of the module count.
#pragma once

#include "vizi.h"

#include <doz_ariv32.h>

#include <string>
#include <vector>

// The module object count as it stands (one step up and back down).
inline DWORD ModuleCount() {
    DllAddRef();
    return DllRelease();
}

// A TQVIP that records which events reached it and what FTPConnect received.
class SessionProbe : public TQVIP {
public:
    explicit SessionProbe(TErrorInfo* pErrorInfo) : TQVIP(pErrorInfo, FALSE) {}

    using TQVIP::LogLine;

    void OnConnect() override { events.push_back("OnConnect"); }
    void OnDisconnect() override {
        events.push_back("OnDisconnect");
        TQVIP::OnDisconnect();
    }
    void OnSuccess() override { events.push_back("OnSuccess"); }

    BYTE FTPConnect(const char* pszServer, const char* pszUserName, const char* pszPassword, DWORD nPort, BYTE bPassive,
                    DWORD dwUnused, CInternetSession* pSession) override {
        connect = {pszServer, pszUserName, pszPassword, nPort, bPassive, dwUnused, pSession, true};
        return 0x5A;  // a value no real answer has, to see it passed back unchanged
    }

    struct ConnectCall {
        const char* server = nullptr;
        const char* user = nullptr;
        const char* password = nullptr;
        DWORD port = 0;
        BYTE passive = 0;
        DWORD unused = 0;
        CInternetSession* session = nullptr;
        bool made = false;
    };

    std::vector<std::string> events;
    ConnectCall connect;
};
