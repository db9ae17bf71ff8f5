// example_host.cpp - a host that knows only the public header and the
// library: it makes a session, checks its starting state and reference
// count, and releases it. Exits non-zero when anything differs.
#include <doz_ariv32.h>

#include <cstdio>
#include <cstring>

namespace {

int g_failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) {
        ++g_failures;
    }
}

}  // namespace

int main() {
    TErrorInfo errorInfo{};  // the host owns the record; all zero means "no report"
    TQVIPIFInt* session = CreateQVIPIFInstance(&errorInfo);
    Check(session != nullptr, "CreateQVIPIFInstance gives a session");
    if (session == nullptr) {
        return 1;
    }

    Check(session->m_bReady != 0, "the session is ready");
    Check(session->m_bConnected == 0, "the session is not connected");
    Check(session->m_nPort == 21, "port 21");
    Check(session->m_bPassive == 0, "passive mode off");
    Check(session->m_RemoteSystem[0] == '\0', "no server");
    Check(session->m_UserName[0] == '\0', "no user name");
    Check(session->m_Password[0] == '\0', "no password");
    Check(session->m_pErrorInfo == &errorInfo, "the session reports into the host's record");
    Check(session->m_nRefCount == 1, "reference count 1");

    Check(session->AddRef() == 2, "AddRef counts 2");
    Check(session->Release() == 1, "Release counts 1 again");
    Check(session->FTPDisconnect() != 0, "FTPDisconnect on a ready session succeeds");
    Check(session->m_nPort == 21, "port stays 21 after disconnecting while not connected");
    Check(errorInfo.bError == 0, "no error was reported");

    Check(FreeQVIPIFInstance(session) != 0, "FreeQVIPIFInstance releases the session");
    Check(FreeQVIPIFInstance(nullptr) == 0, "FreeQVIPIFInstance refuses null");

    std::printf("%s\n", g_failures == 0 ? "all checks passed" : "some checks failed");
    return g_failures == 0 ? 0 : 1;
}
