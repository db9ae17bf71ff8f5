// scoped_tls.h - the process's TLS settings for one test, put back afterwards.
#pragma once

#include "inet/tls_settings.h"

#include <string>

namespace testsupport {

class ScopedTlsSettings {
public:
    explicit ScopedTlsSettings(const inet::TlsSettings& settings) : m_before(inet::CurrentTlsSettings()) {
        inet::SetTlsSettings(settings);
    }
    // The FTP policy and the authorities trusted, the rest as by default.
    ScopedTlsSettings(inet::FtpTlsPolicy policy, const std::string& caFile)
        : ScopedTlsSettings(Policy(policy, caFile)) {}
    ~ScopedTlsSettings() { inet::SetTlsSettings(m_before); }
    ScopedTlsSettings(const ScopedTlsSettings&) = delete;
    ScopedTlsSettings& operator=(const ScopedTlsSettings&) = delete;

    // The settings in place now, with only the trusted authorities changed.
    static inet::TlsSettings TrustingOnly(const std::string& caFile) {
        inet::TlsSettings settings = inet::CurrentTlsSettings();
        settings.caFile = caFile;
        return settings;
    }

private:
    static inet::TlsSettings Policy(inet::FtpTlsPolicy policy, const std::string& caFile) {
        inet::TlsSettings settings;
        settings.ftp = policy;
        settings.caFile = caFile;
        return settings;
    }

    const inet::TlsSettings m_before;
};

}  // namespace testsupport
