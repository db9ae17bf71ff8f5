// paths.h - path and name routines shared by the session's operations.
//
// Local paths use "\", server paths "/". Each routine that changes a text
// works in place on one caller-owned, NUL-terminated string.
#pragma once

#include <doz_ariv32.h>

#include <cstddef>
#include <string>
#include <string_view>

// Removes a single leading backslash (not a leading "\\"), turns a lone "\"
// into "", then drops one trailing separator: a final "\" or else a final "/"
// (a lone "/" stays "/"). TRUE when the text is not null and not empty.
BOOL NormalizePath(char* pszPath);

// Puts a server name into server form: every "\" becomes "/", a doubled
// leading separator becomes one, no trailing separator; a lone separator
// becomes "/". Always TRUE. Works on a text of any length.
BOOL MakeFtpPath(char* pszPath);

// Splits a path into its folder (drive and folder joined), its file name (name
// and extension joined) and its extension. The first two are normalised with
// NormalizePath. Any output may be null; each is cut to its size. FALSE only
// for a null path (the outputs are then left as they were).
BOOL SplitPath(const char* pszPath, char* pszFolder, size_t nFolderSize, char* pszName, size_t nNameSize, char* pszExt,
               size_t nExtSize);

// A remote path is handled in 256 bytes: at most 255 characters.
constexpr size_t kServerPathSize = 256;

// Copies a remote path into szArea and puts it into server form. False,
// with the reason as the last error, when there is no path (87), it is
// longer than a server path can be (206), or nothing is left of it (123).
bool ToServerPath(const char* pszPath, char (&szArea)[kServerPathSize]);

// How a command method accepts its path argument.
struct PathRules {
    bool bEmptyAllowed = false;  // an empty path is accepted (and fails in the worker)
};

// A command's acceptance of a path: present, not empty unless allowed, and
// no longer than a server path can be. False, with the reason as the last
// error (87 or 206), otherwise; a refused path reaches no server.
bool AcceptPath(const char* pszPath, const PathRules& rules = {});

// The last part (name and extension) and the folder part of a path, each in
// server form.
std::string ServerNamePart(const char* pszPath);
std::string ServerFolderPart(const char* pszPath);

// The one absolute server path a name stands for on a connection whose
// current folder is base (its PWD): a relative name is taken under base, then
// empty parts ("//"), "." and ".." are resolved (".." at the root stays at
// the root). "/" and "\" both separate parts, as in every server path here.
// The result begins with "/" and has no trailing separator; "/" is the root.
// A base that is not absolute is taken under the root. Two names that give
// the same result name one file on any server that does not fold case.
std::string ResolveServerPath(std::string_view base, std::string_view path);

// TRUE when the text has more than one character, its second character is
// not ":" and it does not begin with "\\"; also TRUE for exactly "/". So a
// drive path such as D:\data\a.txt and a UNC path are local; /pub/a.txt,
// pub/a.txt and \pub\a.txt are remote. FALSE for null.
BOOL IsRemotePath(const char* pszPath);

// The work area of a server name: 32 characters and the zero.
constexpr size_t kServerNameArea = 33;

// Prepares a host's server name for storing, in place: a prefix "FTP://",
// "HTTP://" or "HTTPS://" (any letter case, compared over exactly its own
// length) is removed; a name that begins with a backslash is left as it is;
// any other name gets two leading backslashes. nSize is the size of the
// buffer; the marked name must fit it and the work area (so a plain name has
// at most 30 characters). False, with nothing changed, for a null or empty
// name and for a plain name that would not fit.
bool NormalizeServerName(char* pszName, size_t nSize);
