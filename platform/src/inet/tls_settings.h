// tls_settings.h - how this process wants FTP protected and whom it trusts,
// read once from the environment (the hosts' interface has no place for it):
//
//   DOZ_ARIV32_FTP_TLS = off | auto | require   (auto when unset)
//     off      plain FTP, as servers without TLS are spoken to
//     auto     AUTH TLS whenever the server's FEAT offers it; a certificate
//              that does not verify still encrypts, and the status says so
//     require  no TLS, or no verified certificate, fails the connect
//              (ERROR_FTP_TLS_REQUIRED); so does any other value, since a
//              misspelt wish for protection must not quietly go without it
//   DOZ_ARIV32_CA_FILE = PEM file of the authorities to trust, instead of the
//              system's trust store (for a private CA)
//
// https (a download redirected there) is always verified, whatever the policy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace inet {

enum class FtpTlsPolicy { Off, Auto, Require };

struct TlsSettings {
    FtpTlsPolicy ftp = FtpTlsPolicy::Auto;
    std::string caFile;   // empty: the system's trust store
    std::string problem;  // what was wrong with the environment, for failure texts
};

// The policy a value names (case does not matter); nothing for another value.
std::optional<FtpTlsPolicy> ParseFtpTlsPolicy(std::string_view value);

// What the two variables say; null pointers stand for unset variables.
TlsSettings SettingsFrom(const char* ftpTls, const char* caFile);

// The process's settings: from the environment on first use, or what
// SetTlsSettings put in place. Thread-safe.
TlsSettings CurrentTlsSettings();
// Replaces the settings for connections opened from now on (tests, and
// programs that take the policy from their own command line).
void SetTlsSettings(const TlsSettings& settings);

// "off", "auto" or "require".
const char* PolicyName(FtpTlsPolicy policy);

}  // namespace inet
