// https_nginx.h - nginx on loopback serving one folder over plain http and
// over https three times: "trusted" (a certificate of the tests' own
// authority), "stranger" (another authority's, for the right names) and
// "wrong-name" (the own authority's, for another name only).
#pragma once

#include "server_process.h"

#include <cstdint>
#include <memory>
#include <string>

namespace testsupport {

class HttpsNginx {
public:
    // Serves root; its configuration, logs and port files go to work.
    HttpsNginx(const std::string& root, const std::string& work);

    // The plain http port.
    uint16_t port() const { return m_process->port(); }
    // The https port of "trusted", "stranger" or "wrong-name".
    uint16_t HttpsPort(const std::string& name) const;

private:
    std::string m_work;
    std::unique_ptr<ServerProcess> m_process;
};

}  // namespace testsupport
