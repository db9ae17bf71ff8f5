// runner_ftp_fixture.cpp - the session tests' refusing port and message window.
#include "runner_ftp_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdexcept>

namespace sessiontest {

// Binds a stream socket to loopback with port zero, taken from the value-initialised address, so
// the system picks a free port, which getsockname then reads back into the same address. The
// socket never listens, so a connect to that port is refused.
RefusingPort::RefusingPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Failure of any of socket, bind or getsockname throws, and the descriptor is closed first if
    // it was opened, so a constructed object always holds a bound socket.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (m_fd >= 0) ::close(m_fd);
        throw std::runtime_error("no loopback port");
    }
    // sin_port is in network byte order; m_port keeps the host-order value that port() returns.
    m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { ::close(m_fd); }

// The window class is registered once per process by the static local's initialiser. A failed
// registration stays failed, so every later construction throws too.
MessageWindow::MessageWindow(Handler handler) : m_handler(std::move(handler)) {
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &MessageWindow::Procedure;
        wc.lpszClassName = "DozSessionTestWindow";
        return RegisterClassA(&wc) != 0;
    }();
    if (!registered) throw std::runtime_error("cannot register the test window class");
    m_hwnd = CreateWindowExA(0, "DozSessionTestWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (m_hwnd == nullptr) throw std::runtime_error("cannot make the test window");
    // Stores this object in the window so Procedure can find its handler. Messages sent during
    // creation arrive before this and find no object, so they get default handling.
    SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageWindow::~MessageWindow() { DestroyWindow(m_hwnd); }

// Messages from WM_USER up go to the handler with only their wParam, and return 0. All others, and
// any message before the object is stored, go to DefWindowProcA.
LRESULT MessageWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self != nullptr && message >= WM_USER) {
        self->m_handler(message, wParam);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace sessiontest
