// exceptions.cpp - the framework's exception base and local file exceptions.
#include <win/afx.h>

#include <cstring>

// Copies ErrorText cut to nMaxError - 1 characters, always terminated; a 40-character text with
// nMaxError 16 yields 15 characters. Returns FALSE when the text is empty, even though the buffer
// then holds an empty string. The help context is always reported as 0.
BOOL CException::GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext) *pnHelpContext = 0;
    // Without room for at least the terminator nothing can be written.
    if (!lpszError || nMaxError == 0) return FALSE;
    const std::string text = ErrorText();
    const size_t length = std::min<size_t>(text.size(), nMaxError - 1);
    std::memcpy(lpszError, text.data(), length);
    lpszError[length] = '\0';
    return text.empty() ? FALSE : TRUE;
}

namespace {

// Each pattern holds exactly one "%s", which ErrorText relies on when it finds and replaces it.
// Causes without a case of their own fall back to the generic text.
const char* CauseText(int cause) {
    switch (cause) {
        case CFileException::none:
            return "No error occurred with '%s'.";
        case CFileException::fileNotFound:
            return "The file '%s' does not exist.";
        case CFileException::badPath:
            return "The path '%s' is not valid, or a folder on it is missing.";
        case CFileException::tooManyOpenFiles:
            return "'%s' could not be opened: too many files are open.";
        case CFileException::accessDenied:
            return "Access to '%s' was refused.";
        case CFileException::invalidFile:
            return "'%s' is not open, or its handle is not valid.";
        case CFileException::removeCurrentDir:
            return "'%s' is the current folder and cannot be removed.";
        case CFileException::directoryFull:
            return "The folder cannot take '%s': it is full.";
        case CFileException::badSeek:
            return "The position within '%s' could not be set.";
        case CFileException::hardIO:
            return "The device failed while reading or writing '%s'.";
        case CFileException::sharingViolation:
            return "'%s' is in use by another process.";
        case CFileException::lockViolation:
            return "A locked part of '%s' was in the way.";
        case CFileException::diskFull:
            return "The disk became full while writing '%s'.";
        case CFileException::endOfFile:
            return "The end of '%s' came before the data expected.";
        case CFileException::genericException:
        default:
            return "An error occurred while accessing '%s'.";
    }
}

}  // namespace

// The name may be empty; ErrorText substitutes a placeholder for it.
CFileException::CFileException(int cause, LONG osError, std::string fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {}

// The name is put in with a string replace rather than a printf-style format, so a '%' inside the
// file name is copied as it stands. Only the first "%s" of the pattern is replaced.
std::string CFileException::ErrorText() const {
    const std::string pattern = CauseText(m_cause);
    const std::string name = m_strFileName.empty() ? "(unnamed file)" : m_strFileName;
    std::string text = pattern;
    text.replace(pattern.find("%s"), 2, name);
    return text;
}
