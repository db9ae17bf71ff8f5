// ftp_file.cpp - remote files as streams.
#include "ftp_file.h"

namespace inet {

namespace {

// An APPE refused as a command the server does not know or does not have,
// rather than for the file: the caller needs another way to append.
bool AppendNotTaken(const FtpCore& core, const FtpReply& refusal) {
    return !core.Features().appe && (refusal.code == 500 || refusal.code == 502);
}

}  // namespace

FtpFile::FtpFile(std::shared_ptr<FtpCore> core, Direction direction, const std::string& name, char type, bool append,
                 uint64_t restartAt)
    : m_core(std::move(core)), m_direction(direction), m_transfer(*m_core, direction) {
    m_transfer.RestartAt(restartAt);
    std::lock_guard<std::recursive_mutex> lock(m_core->opMutex);
    m_core->CheckUsable();
    if (append && m_core->appeRefused) throw NetError(ERROR_NOT_SUPPORTED, "the server does not take APPE");
    m_core->EnsureType(type);
    FtpReply refusal;
    const char* verb = direction == Direction::Download ? "RETR" : append ? "APPE" : "STOR";
    if (!m_transfer.Start(verb, name, &refusal)) {
        if (append && AppendNotTaken(*m_core, refusal)) {
            m_core->appeRefused = true;
            throw NetError(ERROR_NOT_SUPPORTED, refusal.text);
        }
        m_core->Refused(refusal);
    }
    m_core->transferOpen = true;
    m_core->Notify(INTERNET_STATUS_HANDLE_CREATED);
}

FtpFile::~FtpFile() {
    try {
        Close();
    } catch (const CInternetException&) {
        // the owner chose not to hear about it
    }
}

void FtpFile::Release() {
    if (m_released) return;
    m_released = true;
    m_transfer.Abort();  // nothing when the transfer has ended
    m_core->transferOpen = false;
    if (m_core->Data().IsOpen()) m_core->CloseData(true);
}

void FtpFile::Fail(const NetError& error) {
    m_failure = error;
    Release();
    inet::NoteFailure(error);
    throw CInternetException(error.code(), error.what());
}

UINT FtpFile::Read(void* lpBuf, UINT nCount) {
    std::lock_guard<std::recursive_mutex> lock(m_core->opMutex);
    if (m_failure) Fail(*m_failure);
    if (m_direction != Direction::Download) Fail(NetError(ERROR_INVALID_HANDLE, "the file is open for writing"));
    if (m_released) return 0;
    char* out = static_cast<char*>(lpBuf);
    UINT got = 0;
    try {
        m_core->CheckUsable(true);
        while (got < nCount) {
            const size_t n = m_transfer.Read(out + got, nCount - got);
            if (n == 0) break;
            got += static_cast<UINT>(n);
        }
        if (m_transfer.AtEnd()) {
            m_transfer.Finish();
            Release();
            m_core->Notify(INTERNET_STATUS_REQUEST_COMPLETE);
        }
    } catch (const NetError& error) {
        if (got == 0) Fail(error);
        // What arrived before the failure is handed out (a caller that keeps
        // it can go on from there); the failure comes with the next call.
        m_failure = error;
        Release();
    }
    return got;
}

void FtpFile::Write(const void* lpBuf, UINT nCount) {
    std::lock_guard<std::recursive_mutex> lock(m_core->opMutex);
    if (m_failure) Fail(*m_failure);
    if (m_direction != Direction::Upload) Fail(NetError(ERROR_INVALID_HANDLE, "the file is open for reading"));
    if (m_released) Fail(NetError(ERROR_INVALID_HANDLE, "the file is closed"));
    try {
        m_core->CheckUsable(true);
        m_transfer.Write(lpBuf, nCount);
    } catch (const NetError& error) {
        Fail(error);
    }
}

void FtpFile::Close() {
    std::lock_guard<std::recursive_mutex> lock(m_core->opMutex);
    if (m_released) return;
    m_core->Notify(INTERNET_STATUS_HANDLE_CLOSING);
    try {
        m_core->CheckUsable(true);
        if (m_direction == Direction::Download && !m_transfer.AtEnd()) {
            // A reader that took exactly the file's length has not seen the
            // end yet: one more read tells a finished file from an abandoned one.
            char probe[4096];
            if (m_transfer.Read(probe, sizeof probe) != 0) {
                Release();
                return;
            }
        }
        m_transfer.Finish();
        Release();
        m_core->Notify(INTERNET_STATUS_REQUEST_COMPLETE);
    } catch (const NetError& error) {
        Fail(error);
    }
}

}  // namespace inet
