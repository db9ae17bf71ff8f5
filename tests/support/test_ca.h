// test_ca.h - certificates for the TLS tests, made once per test process by
// tests/fixtures/test_ca.py with the openssl command: a private authority, a
// server certificate it signed (for localhost, 127.0.0.1 and ::1), a
// certificate for the same names from a second authority that nobody trusts,
// and one the private authority signed for another name only.
#pragma once

#include <string>

namespace testsupport {

struct TestCertificates {
    std::string folder;
    std::string ca;  // the private authority's certificate: trust this one
    std::string serverCert, serverKey;
    std::string otherCa;  // the second authority's certificate
    std::string strangerCert, strangerKey;
    std::string wrongNameCert, wrongNameKey;  // for elsewhere.invalid only
};

// Makes them on first use; throws std::runtime_error when openssl fails.
const TestCertificates& Certificates();

}  // namespace testsupport
