// tls_options.cpp - --tls and --cacert, and how -v shows a connection's security.
#include "tls_options.h"

#include <cstdlib>

// Each option that was given overwrites any value the environment already held (the last argument,
// 1, allows that). An option left out leaves the variable as the process inherited it, so a policy
// set outside ariv still applies.
void ApplyTlsOptions(const Options& options) {
    if (options.tls) ::setenv("DOZ_ARIV32_FTP_TLS", options.tls->c_str(), 1);
    if (options.caFile) ::setenv("DOZ_ARIV32_CA_FILE", options.caFile->c_str(), 1);
}

// The lock is a UTF-8 symbol only when bUtf8 holds, otherwise the ASCII "[lock] ". For example,
// "encrypted and verified: x" becomes "[lock] encrypted and verified: x" when bUtf8 is false,
// while "not encrypted: x" comes back unchanged.
std::optional<std::string> SecurityLine(std::string_view state, bool bUtf8) {
    const std::string lock = bUtf8 ? "\xF0\x9F\x94\x92 " : "[lock] ";
    if (state.starts_with("not encrypted")) return std::string(state);
    if (state.starts_with("encrypted") || state.starts_with("partly encrypted")) return lock + std::string(state);
    return std::nullopt;
}

bool EnvironmentSaysUtf8() {
    // The first variable with a non-empty value decides alone, as the locale rules give LC_ALL
    // precedence. For example, LC_ALL=C with LANG=en_US.UTF-8 gives false, since LANG is never
    // looked at.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        const std::string_view v(value);
        return v.find("UTF-8") != std::string_view::npos || v.find("utf8") != std::string_view::npos ||
               v.find("UTF8") != std::string_view::npos || v.find("utf-8") != std::string_view::npos;
    }
    // None of the three is set, or each is empty.
    return false;
}
