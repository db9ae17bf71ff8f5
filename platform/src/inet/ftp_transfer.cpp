// ftp_transfer.cpp - GetFile and PutFile: streaming between CFile and the
// data connection.
#include "ftp_transfer.h"

#include "ftp_data.h"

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

}  // namespace

void DownloadToFile(FtpCore& core, const std::string& remote, const char* local, bool failIfExists, DWORD attributes,
                    char type) {
    if (HasControlBytes(remote)) throw NetError(ERROR_INVALID_NAME, "control character in the remote name");
    if (failIfExists && GetFileAttributesA(local) != INVALID_FILE_ATTRIBUTES) {
        throw NetError(ERROR_FILE_EXISTS, std::string("the local file exists: ") + local);
    }
    // The local file first: no transfer starts that could not be stored.
    CFile file;
    OpenLocal(file, local, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    try {
        core.EnsureType(type);
        DataTransfer transfer(core, Direction::Download);
        FtpReply refusal;
        if (!transfer.Start("RETR", remote, &refusal)) core.Refused(refusal);
        const std::unique_ptr<char[]> buffer(new char[kTransferBuffer]);
        while (const size_t got = transfer.Read(buffer.get(), kTransferBuffer)) {
            file.Write(buffer.get(), static_cast<UINT>(got));
        }
        transfer.Finish();
        file.Close();
    } catch (const CFileException& error) {
        file.Abort();
        DeleteFileA(local);
        throw LocalError(error);
    } catch (...) {
        file.Abort();
        DeleteFileA(local);
        throw;
    }
    if (attributes != 0 && attributes != FILE_ATTRIBUTE_NORMAL) SetFileAttributesA(local, attributes);
}

void UploadFromFile(FtpCore& core, const char* local, const std::string& remote, char type) {
    if (HasControlBytes(remote)) throw NetError(ERROR_INVALID_NAME, "control character in the remote name");
    CFile file;
    OpenLocal(file, local, CFile::modeRead | CFile::typeBinary);
    try {
        core.EnsureType(type);
        DataTransfer transfer(core, Direction::Upload);
        FtpReply refusal;
        if (!transfer.Start("STOR", remote, &refusal)) core.Refused(refusal);
        const std::unique_ptr<char[]> buffer(new char[kTransferBuffer]);
        while (const UINT got = file.Read(buffer.get(), static_cast<UINT>(kTransferBuffer))) {
            transfer.Write(buffer.get(), got);
        }
        transfer.Finish();
    } catch (const CFileException& error) {
        throw LocalError(error);
    }
}

}  // namespace inet
