// http_file.cpp - CHttpFile: one HTTP request and the response read from it.
// Each request has a connection of its own that ends with the request
// ("Connection: close"), so no socket outlives its CHttpFile.
#include "connect_policy.h"
#include "http_request.h"
#include "tls_channel.h"

#include <cstring>

namespace {

constexpr DWORD kErrorInsufficientBuffer = 122;
constexpr DWORD kErrorHeaderNotFound = 12150;

[[noreturn]] void ThrowInternet(const inet::NetError& error) { throw CInternetException(error.code(), error.what()); }

// The length of a header text given as pointer and length (-1 or 0: up to the NUL).
std::string_view HeaderText(const char* text, long long length) {
    if (length <= 0 || length == 0xFFFFFFFFLL) return text;
    return {text, static_cast<size_t>(length)};
}

}  // namespace

// ---- Impl ----

void CHttpFile::Impl::Exchange(const inet::http::RequestHeaders& sendHeaders, std::string_view payload) {
    const inet::Options options = session->GetOptions();
    socket = inet::OpenConnection(*session, server, port);
    shutdownHandle = std::make_shared<ShutdownHandle>();
    shutdownHandle->fd = socket.fd();
    registration = session->Register([handle = shutdownHandle] {
        std::lock_guard<std::mutex> lock(handle->mutex);
        if (handle->fd >= 0) ::shutdown(handle->fd, SHUT_RDWR);
    });
    if (session->IsClosed()) {
        throw inet::NetError(ERROR_INVALID_HANDLE, "the internet session is closed");
    }
    if (secure) StartTls(options);
    reader = std::make_unique<inet::BufferedReader>(socket);

    std::string request = inet::http::BuildRequest(verb, target, version, sendHeaders);
    request.append(payload);
    session->Notify(INTERNET_STATUS_SENDING_REQUEST);
    socket.WriteAll(request.data(), request.size(), options.sendTimeout);
    DWORD sent = static_cast<DWORD>(request.size());
    session->Notify(INTERNET_STATUS_REQUEST_SENT, &sent, sizeof sent);

    session->Notify(INTERNET_STATUS_RECEIVING_RESPONSE);
    // However it trickles in, the head is whole within a bound.
    inet::http::SocketSource source(*reader, options.receiveTimeout, inet::WholeReadDeadline(options.receiveTimeout));
    response = inet::http::ReadFinalResponseHead(source);
    DWORD received = static_cast<DWORD>(response->raw.size());
    session->Notify(INTERNET_STATUS_RESPONSE_RECEIVED, &received, sizeof received);

    // The declared length is reported also where no body follows (HEAD).
    const inet::http::BodyFraming declared = inet::http::FramingOf(*response, false);
    contentLength = declared.kind == inet::http::BodyFraming::Length ? declared.length : 0;
    body.emplace(inet::http::FramingOf(*response, verb == "HEAD"));
    session->Notify(INTERNET_STATUS_REQUEST_COMPLETE);
}

void CHttpFile::Impl::StartTls(const inet::Options& options) {
    // Always verified: nothing here may take another server's word for it.
    const inet::TlsTarget target{server, true, nullptr};
    socket.AttachTls(inet::TlsChannel::Connect(socket.fd(), target, options.connectTimeout));
    session->Notify(INTERNET_STATUS_CONNECTION_SECURITY, socket.Tls()->Outcome().Describe());
}

size_t CHttpFile::Impl::ReadBody(void* buf, size_t n) {
    if (pendingFailure) {
        const inet::NetError failure = *pendingFailure;
        pendingFailure.reset();
        throw failure;
    }
    if (body->Done()) return 0;
    inet::http::BodySource source(*reader, session->GetOptions().receiveTimeout, bodyPace);
    auto* out = static_cast<char*>(buf);
    size_t filled = 0;
    try {
        while (filled < n) {
            const size_t got = body->Read(source, out + filled, n - filled);
            if (got == 0) break;
            filled += got;
        }
    } catch (const inet::NetError& error) {
        if (filled == 0) throw;
        pendingFailure = error;
        return filled;
    }
    // The whole body is in: the connection has nothing more to give.
    if (body->Done()) ReleaseConnection();
    return filled;
}

void CHttpFile::Impl::DropExchange() noexcept {
    ReleaseConnection();
    response.reset();
    body.reset();
    pendingFailure.reset();
    bodyPace = {};
    contentLength = 0;
}

void CHttpFile::Impl::ReleaseConnection() noexcept {
    if (!socket.IsOpen()) return;
    try {
        session->Notify(INTERNET_STATUS_CLOSING_CONNECTION);
    } catch (...) {  // a callback's failure must not keep the socket open
    }
    // Withdraw the descriptor from the session's shutdown (under its lock)
    // before closing it, so a Close of the session running at this moment
    // never shuts a descriptor that was reused in between.
    if (registration != 0) session->Unregister(registration);
    registration = 0;
    if (shutdownHandle) {
        std::lock_guard<std::mutex> lock(shutdownHandle->mutex);
        shutdownHandle->fd = -1;
    }
    reader.reset();
    socket.Close();
    try {
        session->Notify(INTERNET_STATUS_CONNECTION_CLOSED);
    } catch (...) {}
}

// ---- CHttpFile ----

CHttpFile::CHttpFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

CHttpFile::~CHttpFile() { m_impl->ReleaseConnection(); }

BOOL CHttpFile::AddRequestHeaders(const char* pstrHeaders, DWORD dwFlags, int dwHeadersLen) {
    if (pstrHeaders == nullptr || m_impl->closed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!m_impl->headers.Apply(HeaderText(pstrHeaders, dwHeadersLen), dwFlags)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL CHttpFile::SendRequest(const char* pstrHeaders, DWORD dwHeadersLen, void* lpOptional, DWORD dwOptionalLen) {
    if (m_impl->closed) throw CInternetException(ERROR_INVALID_HANDLE, "the request is closed");
    inet::http::RequestHeaders headers = m_impl->headers;
    if (pstrHeaders != nullptr && !headers.Apply(HeaderText(pstrHeaders, dwHeadersLen), HTTP_ADDREQ_FLAG_ADD)) {
        throw CInternetException(ERROR_INVALID_PARAMETER, "malformed request header");
    }
    std::string_view payload;
    if (lpOptional != nullptr && dwOptionalLen > 0) {
        payload = {static_cast<const char*>(lpOptional), dwOptionalLen};
        headers.Set("Content-Length", std::to_string(dwOptionalLen));
    }

    // Sending again starts a fresh exchange.
    m_impl->DropExchange();
    try {
        m_impl->Exchange(headers, payload);
    } catch (const inet::NetError& error) {
        m_impl->DropExchange();
        ThrowInternet(error);
    }
    // Nothing follows the head (HEAD, 204, 304, an empty body): free the socket now.
    if (m_impl->body->Done()) m_impl->ReleaseConnection();
    return TRUE;
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& dwStatusCode) const {
    if (!m_impl->response) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    dwStatusCode = m_impl->response->status;
    return TRUE;
}

BOOL CHttpFile::QueryInfo(DWORD dwInfoLevel, std::string& str) const {
    if (!m_impl->response) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    switch (dwInfoLevel) {
        case HTTP_QUERY_RAW_HEADERS_CRLF:
            str = m_impl->response->raw;
            return TRUE;
        case HTTP_QUERY_STATUS_CODE:
            str = std::to_string(m_impl->response->status);
            return TRUE;
        default:
            SetLastError(kErrorHeaderNotFound);
            return FALSE;
    }
}

BOOL CHttpFile::QueryInfo(DWORD dwInfoLevel, char* lpvBuffer, DWORD* lpdwBufferLength) const {
    if (lpdwBufferLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string text;
    if (!QueryInfo(dwInfoLevel, text)) return FALSE;
    // In: the buffer's size; out: the text's length, or the size needed with its NUL.
    if (lpvBuffer == nullptr || *lpdwBufferLength < text.size() + 1) {
        *lpdwBufferLength = static_cast<DWORD>(text.size() + 1);
        SetLastError(kErrorInsufficientBuffer);
        return FALSE;
    }
    std::memcpy(lpvBuffer, text.c_str(), text.size() + 1);
    *lpdwBufferLength = static_cast<DWORD>(text.size());
    return TRUE;
}

uint64_t CHttpFile::GetLength() const { return m_impl->contentLength; }

UINT CHttpFile::Read(void* lpBuf, UINT nCount) {
    if (m_impl->closed) throw CInternetException(ERROR_INVALID_HANDLE, "the request is closed");
    if (!m_impl->body) throw CInternetException(ERROR_INTERNET_INCORRECT_HANDLE_STATE, "no response to read");
    try {
        return static_cast<UINT>(m_impl->ReadBody(lpBuf, nCount));
    } catch (const inet::NetError& error) {
        m_impl->ReleaseConnection();
        m_impl->body.reset();
        ThrowInternet(error);
    }
}

void CHttpFile::Write(const void*, UINT) {
    // A request's body is given to SendRequest; the response cannot be written to.
    throw CInternetException(ERROR_INVALID_HANDLE, "an HTTP response cannot be written");
}

void CHttpFile::Close() {
    m_impl->ReleaseConnection();
    m_impl->body.reset();
    m_impl->closed = true;
}
