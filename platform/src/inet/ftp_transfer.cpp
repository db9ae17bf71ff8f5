// ftp_transfer.cpp - GetFile and PutFile: streaming between CFile and the
// data connection.
#include "ftp_transfer.h"

#include "ftp_data.h"

#include <win/local_files.h>

#include <memory>

namespace inet {

namespace {

NetError LocalError(const CFileException& error) {
    return NetError(error.m_lOsError != 0 ? static_cast<DWORD>(error.m_lOsError) : ERROR_GEN_FAILURE,
                    error.ErrorText());
}

void OpenLocal(CFile& file, const char* path, UINT mode) {
    CFileException error(CFileException::none, 0);
    if (!file.Open(path, mode, &error)) throw LocalError(error);
}

// RETR of remote into file, which is open, from byte offset of the remote
// file on: returns once the server confirmed the end. Local failures throw
// CFileException.
void Receive(FtpCore& core, const std::string& remote, char type, CFile& file, uint64_t offset = 0) {
    core.EnsureType(type);
    DataTransfer transfer(core, Direction::Download);
    transfer.RestartAt(offset);
    FtpReply refusal;
    if (!transfer.Start("RETR", remote, &refusal)) core.Refused(refusal);
    const std::unique_ptr<char[]> buffer(new char[kTransferBuffer]);
    while (const size_t got = transfer.Read(buffer.get(), kTransferBuffer)) {
        file.Write(buffer.get(), static_cast<UINT>(got));
    }
    transfer.Finish();
}

// Under a name that must be new: whatever holds the name already (a dangling
// link too) makes the download fail before a byte moves, and a failure
// deletes only the file this call made.
void DownloadToNewFile(FtpCore& core, const std::string& remote, const char* local, char type) {
    win::NewFile file;
    CFileException error(CFileException::none, 0);
    if (!file.Create(local, &error)) {
        if (static_cast<DWORD>(error.m_lOsError) == ERROR_FILE_EXISTS) {
            throw NetError(ERROR_FILE_EXISTS, std::string("the local file exists: ") + local);
        }
        throw LocalError(error);
    }
    try {
        Receive(core, remote, type, file);
        file.Close();
    } catch (const CFileException& failure) {
        file.Remove();
        throw LocalError(failure);
    } catch (...) {
        file.Remove();
        throw;
    }
}

// Over whatever file may be there: into a replacement beside it, which takes
// its place only once the whole file arrived; any failure leaves the old
// file as it was (the replacement goes with the object).
void DownloadOverFile(FtpCore& core, const std::string& remote, const char* local, char type) {
    win::ReplacementFile file;
    CFileException error(CFileException::none, 0);
    if (!file.Create(local, &error)) throw LocalError(error);
    try {
        Receive(core, remote, type, file);
        file.Commit();
    } catch (const CFileException& failure) {
        throw LocalError(failure);
    }
}

}  // namespace

void DownloadToFile(FtpCore& core, const std::string& remote, const char* local, bool failIfExists, DWORD attributes,
                    char type) {
    if (HasControlBytes(remote)) throw NetError(ERROR_INVALID_NAME, "control character in the remote name");
    // The local file first: no transfer starts that could not be stored.
    if (failIfExists) {
        DownloadToNewFile(core, remote, local, type);
    } else {
        DownloadOverFile(core, remote, local, type);
    }
    if (attributes != 0 && attributes != FILE_ATTRIBUTE_NORMAL) SetFileAttributesA(local, attributes);
}

void UploadFromFile(FtpCore& core, const char* local, const std::string& remote, char type) {
    uint64_t sent = 0;
    UploadFrom(core, local, remote, 0, type, &sent);
}

bool OffersRestart(const FtpCore& core) { return core.Features().restStream && !core.restRefused; }

void DownloadInto(FtpCore& core, const std::string& remote, CFile& file, uint64_t offset, char type) {
    if (HasControlBytes(remote)) throw NetError(ERROR_INVALID_NAME, "control character in the remote name");
    try {
        Receive(core, remote, type, file, offset);
    } catch (const CFileException& failure) {
        throw LocalError(failure);
    }
}

void UploadFrom(FtpCore& core, const char* local, const std::string& remote, uint64_t offset, char type,
                uint64_t* sent) {
    *sent = 0;
    if (HasControlBytes(remote)) throw NetError(ERROR_INVALID_NAME, "control character in the remote name");
    CFile file;
    OpenLocal(file, local, CFile::modeRead | CFile::typeBinary);
    try {
        if (offset > 0) file.Seek(static_cast<int64_t>(offset), CFile::begin);
        core.EnsureType(type);
        DataTransfer transfer(core, Direction::Upload);
        transfer.RestartAt(offset);
        FtpReply refusal;
        if (!transfer.Start("STOR", remote, &refusal)) core.Refused(refusal);
        const std::unique_ptr<char[]> buffer(new char[kTransferBuffer]);
        while (const UINT got = file.Read(buffer.get(), static_cast<UINT>(kTransferBuffer))) {
            *sent += got;  // counted first: what the server holds is never more than this
            transfer.Write(buffer.get(), got);
        }
        transfer.Finish();
    } catch (const CFileException& error) {
        throw LocalError(error);
    }
}

}  // namespace inet
