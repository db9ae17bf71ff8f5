// connection.h - the server-name routine of the connection operations.
#pragma once

#include <cstddef>

// Prepares a host's server name for storing, in place: a prefix "FTP://",
// "HTTP://" or "HTTPS://" (any letter case, compared over exactly its own
// length) is removed; a name that begins with a backslash is left as it is;
// any other name gets two leading backslashes. nSize is the size of the
// buffer; the marked name must fit it and the 33-byte work area (so a plain
// name has at most 30 characters). False, with nothing changed, for a null
// or empty name and for a plain name that would not fit.
bool NormalizeServerName(char* pszName, size_t nSize);
