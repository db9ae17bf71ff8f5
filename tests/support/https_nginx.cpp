// https_nginx.cpp - nginx with the test certificates.
#include "https_nginx.h"

#include "test_ca.h"

#include <fstream>

namespace testsupport {

// Runs the nginx fixture under the system Python with the root, the work folder and the port file,
// then three "--https" groups of name, certificate and key. ServerProcess gets the same port file,
// and port() answers the plain http port from it.
HttpsNginx::HttpsNginx(const std::string& root, const std::string& work) : m_work(work) {
    const TestCertificates& certificates = Certificates();
    const std::string script = FixtureScript("nginx_server.py");
    const std::string portFile = m_work + "/port";
    m_process = std::make_unique<ServerProcess>(
        std::vector<std::string>{kSystemPython, script, root, m_work, portFile, "--https", "trusted",
                                 certificates.serverCert, certificates.serverKey, "--https", "stranger",
                                 certificates.strangerCert, certificates.strangerKey, "--https", "wrong-name",
                                 certificates.wrongNameCert, certificates.wrongNameKey},
        portFile);
}

// Reads the number from "port.<name>" in the work folder. A missing or unreadable file leaves port
// at 0, so 0 is returned.
uint16_t HttpsNginx::HttpsPort(const std::string& name) const {
    // The fixture writes these before the main port file.
    std::ifstream in(m_work + "/port." + name);
    unsigned port = 0;
    in >> port;
    return static_cast<uint16_t>(port);
}

}  // namespace testsupport
