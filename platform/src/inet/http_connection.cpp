// http_connection.cpp - CHttpConnection: a server and port, and the requests
// opened on it. The connection itself sends nothing; each request connects
// when it is sent.
#include "http_request.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr size_t kMaxHostLength = 255;

using inet::http::IsBlankOrControl;

// The bare host to resolve: "[::1]" loses its brackets. Throws 12005 for a
// name that could change the request (blanks, CR, LF, other control bytes).
std::string CheckedHost(std::string host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || host.size() > kMaxHostLength || std::any_of(host.begin(), host.end(), IsBlankOrControl) ||
        host.find_first_of("/?#@[]") != std::string::npos) {
        throw CInternetException(ERROR_INTERNET_INVALID_URL, "invalid server name");
    }
    return host;
}

std::string CheckedVersion(const char* version) {
    if (version == nullptr || *version == '\0') return "HTTP/1.1";
    const std::string_view v = version;
    const bool shaped = v.size() == 8 && v.substr(0, 5) == "HTTP/" && std::isdigit(static_cast<unsigned char>(v[5])) &&
                        v[6] == '.' && std::isdigit(static_cast<unsigned char>(v[7]));
    if (!shaped) throw CInternetException(ERROR_INVALID_PARAMETER, "invalid HTTP version");
    return std::string(v);
}

// An accept type given as a whole header line ("Accept: a/b, c/d\r\n")
// contributes its value, so the request never says "Accept: Accept: ...".
std::string_view WithoutHeaderName(std::string_view type) {
    constexpr std::string_view kName = "accept:";
    if (type.size() < kName.size()) return type;
    for (size_t i = 0; i < kName.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(type[i])) != kName[i]) return type;
    return inet::http::TrimBlanksAndControls(type.substr(kName.size()));
}

// The accept types joined into one Accept value. Blanks and line ends around
// an entry are dropped; an entry with control bytes inside is left out, so no
// entry can end the header early.
std::string AcceptValue(const char** types) {
    std::string value;
    for (; types != nullptr && *types != nullptr; ++types) {
        const std::string_view type = WithoutHeaderName(inet::http::TrimBlanksAndControls(*types));
        if (type.empty() || inet::http::HasControlChars(type)) continue;
        if (!value.empty()) value += ", ";
        value += type;
    }
    return value;
}

const char* VerbName(int verb) {
    switch (verb) {
        case CHttpConnection::HTTP_VERB_POST:
            return "POST";
        case CHttpConnection::HTTP_VERB_GET:
            return "GET";
        case CHttpConnection::HTTP_VERB_HEAD:
            return "HEAD";
        default:
            throw CInternetException(ERROR_INVALID_PARAMETER, "unknown verb " + std::to_string(verb));
    }
}

}  // namespace

CHttpConnection::CHttpConnection(std::shared_ptr<inet::SessionCore> session, std::string server, INTERNET_PORT port)
    : CInternetConnection(std::move(server), port), m_session(std::move(session)) {}

CHttpConnection::~CHttpConnection() = default;

void CHttpConnection::Close() { m_closed = true; }

CHttpFile* CHttpConnection::OpenRequest(int nVerb, const char* pstrObjectName, const char* pstrReferer,
                                        DWORD_PTR dwContext, const char** ppstrAcceptTypes, const char* pstrVersion,
                                        DWORD dwFlags) {
    return OpenRequest(VerbName(nVerb), pstrObjectName, pstrReferer, dwContext, ppstrAcceptTypes, pstrVersion, dwFlags);
}

// Of the flags only INTERNET_FLAG_SECURE counts (https). Connection reuse and
// no caching change nothing: every request here has a connection of its own
// and nothing is cached.
CHttpFile* CHttpConnection::OpenRequest(const char* pstrVerb, const char* pstrObjectName, const char* pstrReferer,
                                        DWORD_PTR, const char** ppstrAcceptTypes, const char* pstrVersion,
                                        DWORD dwFlags) {
    if (m_closed) throw CInternetException(ERROR_INVALID_HANDLE, "the connection is closed");
    if (m_session->IsClosed()) throw CInternetException(ERROR_INVALID_HANDLE, "the internet session is closed");
    const std::string verb = pstrVerb && *pstrVerb ? pstrVerb : "GET";
    if (!inet::http::IsToken(verb)) throw CInternetException(ERROR_INVALID_PARAMETER, "invalid verb");
    std::optional<std::string> target = inet::http::RequestTarget(pstrObjectName ? pstrObjectName : "");
    if (!target) throw CInternetException(ERROR_INTERNET_INVALID_URL, "control character in the object name");
    if (pstrReferer && inet::http::HasControlChars(pstrReferer)) {
        throw CInternetException(ERROR_INTERNET_INVALID_URL, "control character in the referrer");
    }

    auto impl = std::make_unique<CHttpFile::Impl>();
    impl->session = m_session;
    impl->server = CheckedHost(GetServerName());
    impl->port = GetPort();
    impl->secure = (dwFlags & INTERNET_FLAG_SECURE) != 0;
    impl->verb = verb;
    impl->target = std::move(*target);
    impl->version = CheckedVersion(pstrVersion);
    impl->headers.Set(
        "Host", inet::http::HostFieldValue(impl->server, impl->port,
                                           impl->secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT));
    if (const std::string accept = AcceptValue(ppstrAcceptTypes); !accept.empty()) impl->headers.Set("Accept", accept);
    if (pstrReferer && *pstrReferer) impl->headers.Set("Referer", pstrReferer);
    impl->headers.Set("Connection", "close");
    return new CHttpFile(std::move(impl));
}
