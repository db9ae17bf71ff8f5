// ftp_find.cpp - CFtpFileFind: a path or a pattern, answered from one
// listing (taken whole for FindFile, handed over entry by entry for
// FindEach), with patterns matched here rather than by the server;
// and the questions about one path itself (MLST, SIZE, CWD) that a lookup asks
// before it lists a folder.
#include "ftp_control.h"
#include "ftp_list_transfer.h"
#include "base/wildcard.h"

#include <vector>

namespace {

using inet::FtpCore;
using inet::ListEntry;
using inet::NetError;

// "" -> "" (the current folder), "/" -> "/", "/pub/" -> "/pub".
std::string FolderArgument(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// What a search hands its entries to; false ends the search there.
using inet::ListingSink;

// A folder's entries; true unless the sink ended the listing. A folder the
// server does not find has none.
bool ListFolder(FtpCore& core, const std::string& folder, bool withDotNames, const ListingSink& sink) {
    return inet::FetchListing(core, FolderArgument(folder), withDotNames, sink) != inet::ListingEnd::Stopped;
}

// A path without a pattern: a folder's entries, or a file's own entry.
bool LookUpPath(FtpCore& core, const std::string& path, bool withDotNames, const ListingSink& sink) {
    std::optional<ListEntry> facts;
    try {
        // LIST answers a folder with its entries and a file with its line.
        if (!inet::OffersPathFacts(core)) return ListFolder(core, path, withDotNames, sink);
        core.EnsureFacts();  // the entry shows the file's mode bits as a listing would
        facts = inet::FetchPathFacts(core, path);
    } catch (const NetError& error) {
        if (error.code() != ERROR_NOT_SUPPORTED) throw;
        return ListFolder(core, path, withDotNames, sink);
    }
    if (!facts) return true;
    if (facts->attributes & FILE_ATTRIBUTE_DIRECTORY) return ListFolder(core, path, withDotNames, sink);
    return sink(*facts);
}

// The entries a path or pattern names, each handed to sink as it arrives;
// true unless the sink ended the search.
bool Search(FtpCore& core, const char* given, bool withDotNames, const ListingSink& sink) {
    const std::string name = given && *given ? given : "*";
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string last = name.substr(slash == std::string::npos ? 0 : slash + 1);
    if (last.empty()) return ListFolder(core, folder, withDotNames, sink);
    if (!base::HasWildcard(last)) return LookUpPath(core, name, withDotNames, sink);
    // The patterns that take every name need no look at each.
    if (last == "*" || last == "*.*") return ListFolder(core, folder, withDotNames, sink);
    return ListFolder(core, folder, withDotNames,
                      [&](ListEntry& e) { return !base::MatchesWildcard(last, e.name) || sink(e); });
}

bool Missing(const char* text) { return text == nullptr || *text == '\0'; }

// Asks the server one question about a path on the find's connection: true
// when it was asked; false, with ERROR_NOT_SUPPORTED, when the server does
// not take the command (question answers false before asking, or the server
// refused it as unknown). Throws CInternetException when asking failed.
template <class F>
bool Ask(const std::shared_ptr<FtpCore>& core, F&& question) {
    try {
        if (!core) throw NetError(ERROR_INVALID_HANDLE, "the find has no connection");
        if (!inet::WithCore(*core, [&] { return question(*core); })) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
        }
        core->Notify(INTERNET_STATUS_REQUEST_COMPLETE);
        return true;
    } catch (const NetError& error) {
        inet::NoteFailure(error);
        if (error.code() == ERROR_NOT_SUPPORTED) return false;
        throw CInternetException(error.code(), error.what());
    }
}

// Runs a search on the find's connection, its entries handed to sink; a
// failed one throws CInternetException.
bool RunSearch(const std::shared_ptr<FtpCore>& core, const char* pstrName, DWORD dwFlags, const ListingSink& sink) {
    try {
        if (!core) throw NetError(ERROR_INVALID_HANDLE, "the find has no connection");
        const bool withDotNames = (dwFlags & FTP_FIND_DOT_NAMES) != 0;
        const bool whole = inet::WithCore(*core, [&] { return Search(*core, pstrName, withDotNames, sink); });
        core->Notify(INTERNET_STATUS_REQUEST_COMPLETE);
        return whole;
    } catch (const NetError& error) {
        inet::NoteFailure(error);
        throw CInternetException(error.code(), error.what());
    }
}

}  // namespace

struct CFtpFileFind::Impl {
    std::shared_ptr<FtpCore> core;
    std::vector<Entry> entries;
    size_t next = 0;
};

CFtpFileFind::CFtpFileFind(CFtpConnection* pConnection, DWORD_PTR /*dwContext*/) : m_impl(std::make_unique<Impl>()) {
    if (pConnection) m_impl->core = pConnection->Core();
}

CFtpFileFind::~CFtpFileFind() = default;

BOOL CFtpFileFind::FindFile(const char* pstrName, DWORD dwFlags) {
    Close();
    std::vector<Entry>& entries = m_impl->entries;
    RunSearch(m_impl->core, pstrName, dwFlags, [&entries](ListEntry& e) {
        entries.push_back(std::move(e));
        return true;
    });
    if (entries.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL CFtpFileFind::FindEach(const char* pstrName, DWORD dwFlags, CFileFindVisitor& visitor) {
    Close();
    DWORD dwStop = ERROR_SUCCESS;
    const bool whole = RunSearch(m_impl->core, pstrName, dwFlags, [&](ListEntry& e) {
        // The entry is current for the call only: it lives no longer.
        struct Current {
            const Entry*& pCurrent;
            ~Current() { pCurrent = nullptr; }
        } current{m_pCurrent};
        m_pCurrent = &e;
        const BOOL bGoOn = visitor.OnFound(*this);
        if (!bGoOn) dwStop = GetLastError();
        return bGoOn != FALSE;
    });
    if (!whole) {
        // The visitor's reason, whatever ending the transfer left behind.
        SetLastError(dwStop);
        return FALSE;
    }
    return TRUE;
}

BOOL CFtpFileFind::FindNextFile() {
    if (m_impl->next >= m_impl->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    m_pCurrent = &m_impl->entries[m_impl->next++];
    if (m_impl->next < m_impl->entries.size()) return TRUE;
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
}

BOOL CFtpFileFind::FindPathFacts(const char* pstrPath) {
    Close();
    if (Missing(pstrPath)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    std::optional<ListEntry> facts;
    const bool asked = Ask(m_impl->core, [&](FtpCore& core) {
        if (!inet::OffersPathFacts(core)) return false;
        facts = inet::FetchPathFacts(core, pstrPath);
        return true;
    });
    if (!asked) return FALSE;
    if (!facts) return SetLastError(ERROR_FILE_NOT_FOUND), FALSE;
    m_impl->entries.push_back(std::move(*facts));
    m_impl->next = 1;
    m_pCurrent = &m_impl->entries.front();
    return TRUE;
}

BOOL CFtpFileFind::GetPathSize(const char* pstrPath, uint64_t& qwSize) {
    Close();
    if (Missing(pstrPath)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    std::optional<uint64_t> size;
    if (!Ask(m_impl->core, [&](FtpCore& core) {
            size = inet::FetchFileSize(core, pstrPath);
            return true;
        })) {
        return FALSE;
    }
    if (!size) return SetLastError(ERROR_FILE_NOT_FOUND), FALSE;
    qwSize = *size;
    return TRUE;
}

BOOL CFtpFileFind::VisitFolder(const char* pstrPath, BOOL bComeBack) {
    Close();
    if (Missing(pstrPath)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    bool entered = false;
    if (!Ask(m_impl->core, [&](FtpCore& core) {
            entered = inet::VisitFolder(core, pstrPath, bComeBack != FALSE);
            return true;
        })) {
        return FALSE;
    }
    if (!entered) return SetLastError(ERROR_FILE_NOT_FOUND), FALSE;
    return TRUE;
}

void CFtpFileFind::Close() {
    m_pCurrent = nullptr;
    // The memory goes too: a shared find object would otherwise keep the
    // room of its largest listing for the session's lifetime.
    std::vector<Entry>().swap(m_impl->entries);
    m_impl->next = 0;
}
