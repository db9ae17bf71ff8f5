// tls_options.h - --tls and --cacert, and how -v shows a connection's security.
#pragma once

#include "invocation.h"

#include <optional>
#include <string>
#include <string_view>

// The library reads its TLS policy and trusted authorities from the
// environment, once per process: the options set them before the first
// connection.
void ApplyTlsOptions(const Options& options);

// For the library's account of a connection's security ("encrypted and
// verified: ...", "not encrypted: ..."), the line -v shows: a lock in front
// of an encrypted one. None for a text of another kind.
std::optional<std::string> SecurityLine(std::string_view state, bool bUtf8);

// Whether the locale the environment names (LC_ALL, LC_CTYPE, LANG, the first
// one set) uses UTF-8; ariv leaves the process's own locale alone.
bool EnvironmentSaysUtf8();
