// http.cpp - the one-shot HTTP download: one GET of one object into a local
// file (or a query of its length), following at most one redirect.
//
// It shares nothing with the FTP side but OnProgress and the message pump: a
// private internet session per call, no trace, no error report. Internet
// errors go to the user in a message box; a local file error leaves the call.
// A file that is there is replaced only by a whole body (see DownloadTarget).
// The host sees the body in 4096-byte chunks; the disk takes it in blocks.
#include "http_redirect.h"
#include "message_pump.h"
#include "paths.h"
#include "vizi.h"

#include <win/afx.h>
#include <win/afxinet.h>
#include <win/local_files.h>
#include <win/winbase.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr char kAcceptHeader[] =
    "Accept: audio/x-aiff, audio/basic, audio/midi, audio/mpeg, audio/wav, image/jpeg, image/gif, image/jpg, "
    "image/png, image/mng, image/bmp, text/plain, text/html, text/htm, image/imk, image/img\r\n";
constexpr char kUserAgentHeader[] = "User-Agent: zevovu WEB/1.0\r\n";

constexpr DWORD kRequestFlags = INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_CACHE_WRITE;
constexpr DWORD kConnectTimeout = 30 * 1000;
constexpr DWORD kConnectBackoff = 1000;
constexpr DWORD kConnectRetries = 1;
// What is read of the body between two progress calls.
constexpr UINT kBodyChunkSize = 4096;
// What is written to the local file at once: chunks are gathered into
// blocks of this size, so a large body costs one write a block rather than
// one a chunk, while memory stays flat whatever the size of the body.
constexpr size_t kDiskBlockSize = 256 * 1024;
constexpr size_t kErrorTextSize = 1024;

constexpr DWORD kStatusOk = 200;
constexpr DWORD kStatusMoved = 301;
constexpr DWORD kStatusFound = 302;
constexpr DWORD kStatusSeeOther = 303;

// The local file of one download. Under a name that held nothing the body
// is written in place, as a new file made exclusively (a dangling link is
// no free name). Over a file that is there it goes into a new file beside
// it, which takes the name only when the body is whole, so a download that
// fails or is abandoned never leaves a file that was there cut short or
// changed. Files that cannot be made or written throw CFileException, which
// leaves the call; what this download made then goes.
//
// The chunks are read straight into a block that goes to the disk when the
// next chunk might not fit, and whatever it holds goes there before the
// file is finished or kept in part: everything received is on the disk
// before the call returns. An abandoned body is never written out.
class DownloadTarget {
public:
    explicit DownloadTarget(const char* pszPath) : m_pszPath(pszPath) {}

    // Makes the file to write the body into.
    void Create() {
        CFileException error(CFileException::none, 0);
        if (m_newFile.Create(m_pszPath, &error)) {
            m_pFile = &m_newFile;
        } else {
            if (static_cast<DWORD>(error.m_lOsError) != ERROR_FILE_EXISTS) throw error;
            m_bReplacing = true;
            if (!m_replacement.Create(m_pszPath, &error)) throw error;
            m_pFile = &m_replacement;
        }
        // Without the memory for a block every chunk goes to the disk as it
        // comes, as the one chunk the stack holds.
        m_pBlock.reset(new (std::nothrow) char[kDiskBlockSize]);
        m_nBlockSize = m_pBlock ? kDiskBlockSize : sizeof(m_chunk);
    }
    // Room for the next chunk of kBodyChunkSize bytes.
    char* Room() { return (m_pBlock ? m_pBlock.get() : m_chunk) + m_nHeld; }
    // nRead bytes were read into Room().
    void Took(UINT nRead) {
        m_nHeld += nRead;
        if (m_nBlockSize - m_nHeld < kBodyChunkSize) WriteHeld();
    }
    // The body is whole: it stays under the name.
    void Finish() {
        WriteHeld();
        if (!m_bReplacing) {
            m_newFile.Close();
        } else if (m_replacement.IsPending()) {
            m_replacement.Commit();
        }
    }
    // An internet error cut the body: what arrived stays under a name that
    // held no file, as the file written in place; a file that was there
    // stays as it was.
    void KeepWhatArrived() {
        if (m_bReplacing) {
            m_replacement.Abandon();
            return;
        }
        WriteHeld();  // a write that fails leaves the call, as it would have when the chunk came
        try {
            m_newFile.Close();
        } catch (const CFileException&) {
            m_newFile.Remove();  // the call fails either way
        }
    }
    // Abandoned: what this download made goes, a file that was there stays.
    void Abandon() {
        m_nHeld = 0;
        if (m_bReplacing) {
            m_replacement.Abandon();
        } else {
            m_newFile.Remove();
        }
    }

private:
    void WriteHeld() {
        if (m_nHeld == 0 || m_pFile == nullptr) return;
        const auto nHeld = static_cast<UINT>(m_nHeld);
        m_nHeld = 0;
        m_pFile->Write(m_pBlock ? m_pBlock.get() : m_chunk, nHeld);
    }

    const char* m_pszPath;
    bool m_bReplacing = false;
    win::NewFile m_newFile;
    win::ReplacementFile m_replacement;
    CFile* m_pFile = nullptr;  // the one of the two that was made
    std::unique_ptr<char[]> m_pBlock;
    char m_chunk[kBodyChunkSize];
    size_t m_nBlockSize = 0;
    size_t m_nHeld = 0;  // bytes received and not yet written
};

// After each chunk: the progress query, then the host's messages (a quit
// request among them is held in held). A host that releases the session
// from a handler dispatched here has no use for the download any more: it
// ends as an abandoned one does, and the session is asked nothing more.
bool ChunkGoesOn(TQVIP& session, DWORD dwValue1, DWORD dwValue2, PumpedMessages& held) {
    if (session.OnProgress(dwValue1, dwValue2, nullptr, nullptr) != FALSE) return false;
    PumpMessages(nullptr, 0, 0, &held);
    return !session.IsReleased();
}

}  // namespace

BOOL TQVIP::HTTPDownloadFile(const char* pszHost, const char* pszObject, uint16_t nPort, const char* pszLocalFile,
                             uint64_t* pnLength, DWORD dwValue1, DWORD dwValue2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    // The pumps below run the host's handlers, which may release the session:
    // it then lives on until this call has returned.
    const SessionCall holdSession(*this);
    // A quit request the pumps take goes back on the queue when the call returns.
    PumpedMessages held;
    const std::string host = pszHost != nullptr ? pszHost : "";
    const std::string object = pszObject != nullptr ? pszObject : "";
    DWORD dwStatus = kStatusOk;
    bool bAbandoned = false;
    // Refused before anything is sent: these names would go into the request as they are.
    if (!IsRequestName(host) || !IsRequestName(object)) return FALSE;

    CInternetSession session(nullptr, 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, kConnectTimeout);
    session.SetOption(INTERNET_OPTION_CONNECT_BACKOFF, kConnectBackoff);
    session.SetOption(INTERNET_OPTION_CONNECT_RETRIES, kConnectRetries);
    session.EnableStatusCallback(TRUE);

    DownloadTarget target(pszLocalFile);
    bool bSent = false;
    try {
        std::unique_ptr<CHttpConnection> pConnection(session.GetHttpConnection(host.c_str(), nPort));
        std::unique_ptr<CHttpFile> pFile;
        if (pConnection)
            pFile.reset(pConnection->OpenRequest(CHttpConnection::HTTP_VERB_GET, object.c_str(), nullptr, 1, nullptr,
                                                 nullptr, kRequestFlags));
        if (pFile) {
            pFile->AddRequestHeaders(kAcceptHeader, HTTP_ADDREQ_FLAG_ADD_IF_NEW);
            pFile->AddRequestHeaders(kUserAgentHeader, HTTP_ADDREQ_FLAG_ADD_IF_NEW);
            bSent = pFile->SendRequest();
        }
        if (bSent) {
            pFile->QueryInfoStatusCode(dwStatus);
            if (dwStatus == kStatusMoved || dwStatus == kStatusFound || dwStatus == kStatusSeeOther) {
                std::string headers;
                pFile->QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF, headers);
                RedirectTarget redirect;
                const bool bFound = FindRedirectTarget(headers, host, nPort, &redirect);
                pFile->Close();
                pFile.reset();
                pConnection->Close();
                pConnection.reset();
                if (bFound) {
                    pConnection.reset(session.GetHttpConnection(redirect.server.c_str(), redirect.port));
                    const char* acceptTypes[] = {kAcceptHeader, nullptr};
                    if (pConnection)
                        pFile.reset(pConnection->OpenRequest(
                            "GET", redirect.object.c_str(), nullptr, 1, acceptTypes, nullptr,
                            redirect.secure ? kRequestFlags | INTERNET_FLAG_SECURE : kRequestFlags));
                }
                if (pFile) {
                    pFile->AddRequestHeaders(kAcceptHeader, HTTP_ADDREQ_FLAG_ADD_IF_NEW);
                    pFile->SendRequest();
                    pFile->QueryInfoStatusCode(dwStatus);
                } else {
                    bSent = false;
                }
            }
        }
        if (bSent && dwStatus == kStatusOk) {
            const uint64_t nLength = pFile->GetLength();
            if (pnLength != nullptr) {
                *pnLength = nLength;
            } else {
                target.Create();
                for (;;) {
                    const UINT nRead = pFile->Read(target.Room(), kBodyChunkSize);
                    if (nRead < 1) break;
                    target.Took(nRead);
                    bAbandoned = !ChunkGoesOn(*this, dwValue1, dwValue2, held);
                    if (bAbandoned) break;
                }
                if (!bAbandoned) target.Finish();
            }
        }
        if (pFile) pFile->Close();
        if (pConnection) pConnection->Close();
    } catch (CInternetException& e) {
        // What arrived before the error goes to the disk first: a write that
        // fails there is the file error it would have been as the chunk came.
        target.KeepWhatArrived();
        char szText[kErrorTextSize] = "";
        if (!e.GetErrorMessage(szText, kErrorTextSize)) szText[0] = '\0';
        MessageBoxA(nullptr, szText, "ERROR", MB_TOPMOST);
        bSent = false;
    }
    session.Close();

    if (bAbandoned) {
        target.Abandon();
        // No report here: the thread's last error alone says the host stopped it.
        SetLastError(ERROR_CANCELLED);
        return FALSE;
    }
    return bSent && dwStatus == kStatusOk ? TRUE : FALSE;
}
