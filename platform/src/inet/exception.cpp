// exception.cpp - the internet client's exception: an error number, its
// system text, and what the server or the layer said about it.
#include <win/afxinet.h>

#include <string>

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
    if (!m_text.empty()) message += " (" + m_text + ")";
    return message;
}
