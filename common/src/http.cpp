// http.cpp - the one-shot HTTP download: one GET of one object into a local
// file (or a query of its length), following at most one redirect.
//
// It shares nothing with the FTP side but OnProgress and the message pump: a
// private internet session per call, no trace, no error report. Internet
// errors go to the user in a message box; a local file error leaves the call.
#include "message_pump.h"
#include "paths.h"
#include "vizi.h"

#include <win/afx.h>
#include <win/afxinet.h>
#include <win/winbase.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr char kAcceptHeader[] =
    "Accept: audio/x-aiff, audio/basic, audio/midi, audio/mpeg, audio/wav, image/jpeg, image/gif, image/jpg, "
    "image/png, image/mng, image/bmp, text/plain, text/html, text/htm, image/imk, image/img\r\n";
constexpr char kUserAgentHeader[] = "User-Agent: zevovu WEB/1.0\r\n";
constexpr char kLocation[] = "Location: ";

constexpr DWORD kRequestFlags = INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_CACHE_WRITE;
constexpr DWORD kConnectTimeout = 30 * 1000;
constexpr DWORD kConnectBackoff = 1000;
constexpr DWORD kConnectRetries = 1;
constexpr UINT kChunkSize = 4096;
constexpr UINT kLocalFileMode = CFile::modeCreate | CFile::modeWrite | CFile::typeBinary;
constexpr size_t kErrorTextSize = 1024;

constexpr DWORD kStatusOk = 200;
constexpr DWORD kStatusMoved = 301;
constexpr DWORD kStatusFound = 302;
constexpr DWORD kStatusSeeOther = 303;

// A name goes into a request line: it must fit its 256-byte buffer and hold
// nothing that could end the line or smuggle a header in.
bool IsPlainName(const std::string& name) {
    if (name.size() >= kServerPathSize) return false;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

struct RedirectTarget {
    std::string server;
    std::string object;
    INTERNET_PORT port = 0;
    bool secure = false;  // https: followed over TLS, the certificate verified
};

// The target of the "Location: " line, resolved against the first request:
// a path alone keeps its server and port, "//server/..." keeps its scheme.
// http and https are followed (the move of a site to https is the everyday
// redirect); any user name and password are dropped.
bool FindRedirectTarget(const std::string& headers, const std::string& server, INTERNET_PORT port,
                        RedirectTarget* pTarget) {
    const size_t at = headers.find(kLocation);
    if (at == std::string::npos) return false;
    std::string target = headers.substr(at + sizeof(kLocation) - 1);
    const size_t lineEnd = target.find('\n');
    if (lineEnd != std::string::npos && lineEnd > 0) target.resize(lineEnd);
    if (!target.empty() && target.back() == '\r') target.pop_back();

    if (target.size() >= 1 && target[0] == '/' && (target.size() < 2 || target[1] != '/')) {
        pTarget->server = server;
        pTarget->port = port;
        pTarget->object = target;
    } else {
        if (target.compare(0, 2, "//") == 0) target = "http:" + target;
        DWORD dwService = 0;
        if (!AfxParseURL(target.c_str(), dwService, pTarget->server, pTarget->object, pTarget->port)) return false;
        if (dwService != AFX_INET_SERVICE_HTTP && dwService != AFX_INET_SERVICE_HTTPS) return false;
        pTarget->secure = dwService == AFX_INET_SERVICE_HTTPS;
    }
    return IsPlainName(pTarget->server) && IsPlainName(pTarget->object);
}

}  // namespace

BOOL TQVIP::HTTPDownloadFile(const char* pszHost, const char* pszObject, uint16_t nPort, const char* pszLocalFile,
                             uint64_t* pnLength, DWORD dwValue1, DWORD dwValue2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    const std::string host = pszHost != nullptr ? pszHost : "";
    const std::string object = pszObject != nullptr ? pszObject : "";
    DWORD dwStatus = kStatusOk;
    bool bAbandoned = false;
    // Refused before anything is sent: these names would go into the request as they are.
    if (!IsPlainName(host) || !IsPlainName(object)) return FALSE;

    CInternetSession session(nullptr, 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, kConnectTimeout);
    session.SetOption(INTERNET_OPTION_CONNECT_BACKOFF, kConnectBackoff);
    session.SetOption(INTERNET_OPTION_CONNECT_RETRIES, kConnectRetries);
    session.EnableStatusCallback(TRUE);

    bool bSent = false;
    try {
        std::unique_ptr<CHttpConnection> pConnection(session.GetHttpConnection(host.c_str(), nPort));
        std::unique_ptr<CHttpFile> pFile;
        if (pConnection)
            pFile.reset(pConnection->OpenRequest(CHttpConnection::HTTP_VERB_GET, object.c_str(), nullptr, 1, nullptr,
                                                 nullptr, kRequestFlags));
        if (pFile) {
            pFile->AddRequestHeaders(kAcceptHeader, HTTP_ADDREQ_FLAG_ADD_IF_NEW);
            pFile->AddRequestHeaders(kUserAgentHeader, HTTP_ADDREQ_FLAG_ADD_IF_NEW);
            bSent = pFile->SendRequest();
        }
        if (bSent) {
            pFile->QueryInfoStatusCode(dwStatus);
            if (dwStatus == kStatusMoved || dwStatus == kStatusFound || dwStatus == kStatusSeeOther) {
                std::string headers;
                pFile->QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF, headers);
                RedirectTarget target;
                const bool bFound = FindRedirectTarget(headers, host, nPort, &target);
                pFile->Close();
                pFile.reset();
                pConnection->Close();
                pConnection.reset();
                if (bFound) {
                    pConnection.reset(session.GetHttpConnection(target.server.c_str(), target.port));
                    const char* acceptTypes[] = {kAcceptHeader, nullptr};
                    if (pConnection)
                        pFile.reset(pConnection->OpenRequest(
                            "GET", target.object.c_str(), nullptr, 1, acceptTypes, nullptr,
                            target.secure ? kRequestFlags | INTERNET_FLAG_SECURE : kRequestFlags));
                }
                if (pFile) {
                    pFile->AddRequestHeaders(kAcceptHeader, HTTP_ADDREQ_FLAG_ADD_IF_NEW);
                    pFile->SendRequest();
                    pFile->QueryInfoStatusCode(dwStatus);
                } else {
                    bSent = false;
                }
            }
        }
        if (bSent && dwStatus == kStatusOk) {
            const uint64_t nLength = pFile->GetLength();
            if (pnLength != nullptr) {
                *pnLength = nLength;
            } else {
                CFile local(pszLocalFile, kLocalFileMode);
                char chunk[kChunkSize];
                for (;;) {
                    const UINT nRead = pFile->Read(chunk, kChunkSize);
                    if (nRead < 1) break;
                    local.Write(chunk, nRead);
                    bAbandoned = OnProgress(dwValue1, dwValue2, nullptr, nullptr) != FALSE;
                    if (bAbandoned) break;
                    PumpMessages(nullptr, 0, 0);
                }
                local.Close();
            }
        }
        if (pFile) pFile->Close();
        if (pConnection) pConnection->Close();
    } catch (CInternetException& e) {
        char szText[kErrorTextSize] = "";
        if (!e.GetErrorMessage(szText, kErrorTextSize)) szText[0] = '\0';
        MessageBoxA(nullptr, szText, "ERROR", MB_TOPMOST);
        bSent = false;
    }
    session.Close();

    if (bAbandoned) {
        SetFileAttributesA(pszLocalFile, FILE_ATTRIBUTE_ARCHIVE);
        DeleteFileA(pszLocalFile);
        return FALSE;
    }
    return bSent && dwStatus == kStatusOk ? TRUE : FALSE;
}
