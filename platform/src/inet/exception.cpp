// exception.cpp - the internet client's exception: an error number, its
// system text, and what the server or the layer said about it; and the
// thread's last response.
#include "socket.h"

#include <win/afxinet.h>

#include <string>

namespace {
thread_local std::string t_lastResponse;
}  // namespace

std::string InternetLastResponse() { return t_lastResponse; }

void InternetSetLastResponse(std::string text) { t_lastResponse = std::move(text); }

void inet::NoteFailure(const NetError& error) {
    SetLastError(error.code());
    t_lastResponse = error.code() == ERROR_INTERNET_EXTENDED_ERROR ? error.what() : std::string();
}

CInternetException::CInternetException(DWORD dwError, std::string text) : m_dwError(dwError), m_text(std::move(text)) {}

std::string CInternetException::ErrorText() const {
    char buffer[1024] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, m_dwError,
                                        0, buffer, sizeof buffer, nullptr);
    std::string message(buffer, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    if (message.empty()) message = "Internet error " + std::to_string(m_dwError);
    // A server's reply is told once, by whoever reports the failure, from
    // the thread's last response.
    if (!m_text.empty() && m_dwError != ERROR_INTERNET_EXTENDED_ERROR) message += " (" + m_text + ")";
    return message;
}
