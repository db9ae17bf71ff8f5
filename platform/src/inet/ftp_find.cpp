// ftp_find.cpp - CFtpFileFind: a path or a pattern, answered from one
// listing taken whole, with patterns matched here rather than by the server.
#include "ftp_control.h"
#include "ftp_list_transfer.h"
#include "wildcard.h"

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

std::vector<ListEntry> ListFolder(FtpCore& core, const std::string& folder) {
    auto listing = inet::FetchListing(core, FolderArgument(folder));
    return listing ? std::move(*listing) : std::vector<ListEntry>();
}

// A path without a pattern: a folder's entries, or a file's own entry.
std::vector<ListEntry> LookUpPath(FtpCore& core, const std::string& path) {
    if (!core.Features().mlsd) {
        // LIST answers a folder with its entries and a file with its line.
        return ListFolder(core, path);
    }
    std::optional<ListEntry> facts = inet::FetchPathFacts(core, path);
    if (!facts) return {};
    if (facts->attributes & FILE_ATTRIBUTE_DIRECTORY) return ListFolder(core, path);
    return {std::move(*facts)};
}

std::vector<ListEntry> Search(FtpCore& core, const char* given) {
    const std::string name = given && *given ? given : "*";
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string last = name.substr(slash == std::string::npos ? 0 : slash + 1);
    if (last.empty()) return ListFolder(core, folder);
    if (!inet::HasWildcard(last)) return LookUpPath(core, name);

    std::vector<ListEntry> entries = ListFolder(core, folder);
    std::erase_if(entries, [&](const ListEntry& e) { return !inet::MatchesWildcard(last, e.name); });
    return entries;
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

BOOL CFtpFileFind::FindFile(const char* pstrName, DWORD /*dwFlags*/) {
    Close();
    try {
        if (!m_impl->core) throw NetError(ERROR_INVALID_HANDLE, "the find has no connection");
        FtpCore& core = *m_impl->core;
        m_impl->entries = inet::WithCore(core, [&] { return Search(core, pstrName); });
        core.Notify(INTERNET_STATUS_REQUEST_COMPLETE);
    } catch (const NetError& error) {
        SetLastError(error.code());
        throw CInternetException(error.code(), error.what());
    }
    if (m_impl->entries.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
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

void CFtpFileFind::Close() {
    m_pCurrent = nullptr;
    m_impl->entries.clear();
    m_impl->next = 0;
}
