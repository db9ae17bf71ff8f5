// tls_settings.cpp - the TLS policy and trust of the process.
#include "tls_settings.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace inet {

namespace {

constexpr const char* kPolicyVariable = "DOZ_ARIV32_FTP_TLS";
constexpr const char* kCaFileVariable = "DOZ_ARIV32_CA_FILE";

std::mutex g_mutex;
// Empty until the first CurrentTlsSettings reads the environment, unless SetTlsSettings filled it
// first; g_mutex guards every access.
std::optional<TlsSettings> g_settings;  // read on first use

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only a is lowered, so b must already be lower case, as every name PolicyName returns is;
        // "Require" matches "require", but nothing matches "Require" given as b.
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<FtpTlsPolicy> ParseFtpTlsPolicy(std::string_view value) {
    for (const FtpTlsPolicy policy : {FtpTlsPolicy::Off, FtpTlsPolicy::Auto, FtpTlsPolicy::Require}) {
        if (SameWord(value, PolicyName(policy))) return policy;
    }
    return std::nullopt;
}

TlsSettings SettingsFrom(const char* ftpTls, const char* caFile) {
    TlsSettings settings;
    // An unset or empty policy variable keeps the default, Auto.
    if (ftpTls != nullptr && *ftpTls != '\0') {
        if (const std::optional<FtpTlsPolicy> policy = ParseFtpTlsPolicy(ftpTls)) {
            settings.ftp = *policy;
        } else {
            // An unknown value such as "requir" fails towards protection, and the problem text
            // records what was read.
            settings.ftp = FtpTlsPolicy::Require;
            settings.problem = std::string(kPolicyVariable) + " is '" + ftpTls +
                               "', neither off, auto nor require, and is taken as require";
        }
    }
    // A variable set to an empty text also leaves caFile empty, which selects the system's trust
    // store.
    if (caFile != nullptr) settings.caFile = caFile;
    return settings;
}

TlsSettings CurrentTlsSettings() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The environment is read once, under the lock; later changes to either variable are not seen.
    if (!g_settings) g_settings = SettingsFrom(std::getenv(kPolicyVariable), std::getenv(kCaFileVariable));
    return *g_settings;
}

void SetTlsSettings(const TlsSettings& settings) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings = settings;
}

const char* PolicyName(FtpTlsPolicy policy) {
    switch (policy) {
        case FtpTlsPolicy::Off:
            return "off";
        case FtpTlsPolicy::Auto:
            return "auto";
        case FtpTlsPolicy::Require:
            return "require";
    }
    // Reached only for a value outside the enum's three.
    return "auto";
}

}  // namespace inet
