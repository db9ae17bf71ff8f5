// Local files: CFile and its exceptions, folders, attributes, deletion, and
// paths written with "\".
#include <win/afx.h>

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Checks CFile and the Win32-style file calls against the host file system. Each case works in a
// fresh TempDir and builds names with Path. Where a case tests that the calls accept '\', it
// converts the name with Backslashed. Failures are read as CFileException, either from OpenFailure
// or by catching what a method throws, and compared by m_cause and m_lOsError. Results are written
// and read back with plain std streams, so they are checked apart from CFile. TearDown runs before
// the members are destroyed, so the TempDir is removed only after the owner's rights have been
// restored.
class LocalFiles : public ::testing::Test {
protected:
    // Cases take the folder's own permissions away; it must be removable again.
    void TearDown() override {
        std::error_code ec;
        // perm_options::add only grants rights without removing any, and the error_code form keeps
        // a missing folder from throwing here.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    std::string Path(const std::string& name) const { return (fs::path(dir) / name).string(); }
    static std::string Backslashed(std::string path) {
        // Only '/' is replaced and no drive letter is added, so "/tmp/x/a" becomes "\tmp\x\a".
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next call.
    static void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path);
        // Reads the whole file; a file that cannot be opened reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // temp is declared before dir, so it already exists when dir is set from its path.
    testsupport::TempDir temp{"doz-files"};
    const std::string dir = temp.path();
};

// The exception CFile's constructor throws for path and flags.
CFileException OpenFailure(const std::string& path, UINT flags) {
    try {
        CFile file(path.c_str(), flags);
    } catch (const CFileException& e) {
        return e;
    }
    // This line is reached only if the constructor did not throw. The case is marked failed, and a
    // none exception still gives callers a value to compare.
    ADD_FAILURE() << "opened " << path;
    return CFileException(CFileException::none, 0);
}

TEST_F(LocalFiles, OpenFailuresCarryCauseWindowsErrorAndName) {
    const std::string missing = Path("missing.txt");
    CFileException e = OpenFailure(missing, CFile::modeRead);
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(e.m_lOsError, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(e.ErrorText().find(missing), std::string::npos);

    // A missing folder on the way is a bad path, not a missing file.
    for (UINT flags : {UINT(CFile::modeRead), UINT(CFile::modeCreate | CFile::modeWrite)}) {
        // In both modes the missing folder must be found after '\' is read as a separator, giving
        // badPath rather than fileNotFound.
        e = OpenFailure(Backslashed(Path("no-folder/x.txt")), flags);
        EXPECT_EQ(e.m_cause, CFileException::badPath);
        EXPECT_EQ(e.m_lOsError, static_cast<LONG>(ERROR_PATH_NOT_FOUND));
    }

    WriteText(Path("plain.txt"), "x");  // a file where a folder should be
    e = OpenFailure(Path("plain.txt/x"), CFile::modeRead);
    EXPECT_EQ(e.m_cause, CFileException::badPath);
    EXPECT_EQ(e.m_lOsError, static_cast<LONG>(ERROR_PATH_NOT_FOUND));

    e = OpenFailure(dir, CFile::modeRead);  // a folder is not a file
    EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    EXPECT_EQ(e.m_lOsError, static_cast<LONG>(ERROR_ACCESS_DENIED));

    CFile file;
    CFileException error(CFileException::none, 0);
    // The non-throwing Open reports through error instead: a null name gives badPath.
    EXPECT_FALSE(file.Open(nullptr, CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::badPath);
    EXPECT_FALSE(file.Open(missing.c_str(), CFile::modeWrite | CFile::modeReadWrite, &error));
    // Open failed for the missing file with modeWrite and modeReadWrite both set, and nothing
    // stays open.
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(LocalFiles, CreateTruncatesUnlessNoTruncateAndWriteModeNeedsAnExistingFile) {
    const std::string path = Path("data.bin");
    WriteText(path, "0123456789");
    {
        // modeNoTruncate keeps all ten bytes. SeekToEnd returns the new position, 10, so the two
        // bytes are appended.
        CFile keep(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
        EXPECT_EQ(keep.GetLength(), 10u);
        EXPECT_EQ(keep.SeekToEnd(), 10u);
        keep.Write("ab", 2);
        keep.Close();
    }
    EXPECT_EQ(ReadText(path), "0123456789ab");
    {
        CFile existing(path.c_str(), CFile::modeWrite);  // opens without truncating
        existing.Write("X", 1);
    }
    EXPECT_EQ(ReadText(path), "X123456789ab");
    {
        // modeCreate without modeNoTruncate empties the file that had twelve bytes.
        CFile fresh(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary);
        EXPECT_EQ(fresh.GetLength(), 0u);
        fresh.Write("hello", 5);
        fresh.Seek(1, CFile::begin);
        // The buffer starts zeroed, so the four bytes read stay terminated for EXPECT_STREQ.
        char buf[16] = {};
        // Five bytes are written and the seek goes to 1, so four remain: "ello".
        EXPECT_EQ(fresh.Read(buf, sizeof buf), 4u);  // a short read at the end is not an error
        EXPECT_STREQ(buf, "ello");
        // At the end of the file Read returns 0 instead of throwing.
        EXPECT_EQ(fresh.Read(buf, sizeof buf), 0u);
    }
    // modeWrite alone does not create a file, so a missing one gives fileNotFound.
    EXPECT_EQ(OpenFailure(Path("absent"), CFile::modeWrite).m_cause, CFileException::fileNotFound);
}

TEST_F(LocalFiles, ErrorsAfterOpeningThrowWithTheirCause) {
    const std::string path = Path("seek.bin");
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    try {
        // Seeking to -5 from the start must throw badSeek with ERROR_NEGATIVE_SEEK.
        file.Seek(-5, CFile::begin);
        FAIL() << "seek before the start";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::badSeek);
        EXPECT_EQ(e.m_lOsError, static_cast<LONG>(ERROR_NEGATIVE_SEEK));
    }
    char c;
    try {
        file.Read(&c, 1);  // opened for writing only
        FAIL() << "read from a write-only file";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_lOsError, static_cast<LONG>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(e.m_cause, CFileException::invalidFile);
    }
    file.Close();
    // After Close, Write throws rather than doing nothing.
    EXPECT_THROW(file.Write("x", 1), CFileException);
    file.Abort();  // harmless on a closed file
}

TEST_F(LocalFiles, GetErrorMessageCutsToTheBuffer) {
    // The file name is given so that ErrorText can carry it.
    const CFileException e(CFileException::diskFull, ERROR_DISK_FULL, "C:\\out\\big.dat");
    char text[512];
    UINT help = 99;
    ASSERT_TRUE(e.GetErrorMessage(text, sizeof text, &help));
    // GetErrorMessage overwrites the 99 with 0.
    EXPECT_EQ(help, 0u);
    EXPECT_EQ(std::string(text), e.ErrorText());
    EXPECT_NE(e.ErrorText().find("C:\\out\\big.dat"), std::string::npos);
    char small[6];
    // Six bytes hold five characters and the terminator, so the message is cut to five and the
    // call still succeeds.
    ASSERT_TRUE(e.GetErrorMessage(small, sizeof small));
    EXPECT_EQ(std::string(small), e.ErrorText().substr(0, 5));
    // A size of zero leaves no room even for the terminator, so the call fails.
    EXPECT_FALSE(e.GetErrorMessage(small, 0));
    EXPECT_EQ(CFileException::OsErrorToException(ERROR_SHARING_VIOLATION), CFileException::sharingViolation);
    // A code with no mapping falls back to genericException.
    EXPECT_EQ(CFileException::OsErrorToException(12345), CFileException::genericException);
}

TEST_F(LocalFiles, FoldersAttributesAndDeletionAcceptBackslashes) {
    const std::string folder = Backslashed(Path("FTP"));
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(Path("FTP")));
    // Creating the same folder again fails, and GetLastError says it exists.
    EXPECT_FALSE(CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Only the last part would be created, so the missing parents give ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(CreateDirectoryA(Path("a/b/c").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A folder reports exactly FILE_ATTRIBUTE_DIRECTORY, with no other bit set.
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), FILE_ATTRIBUTE_DIRECTORY);

    const std::string file = Backslashed(Path("FTP/tmp.txt"));
    WriteText(Path("FTP/tmp.txt"), "x");
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_READONLY);
    // Read-only is kept as the lack of any write right for owner, group and others.
    EXPECT_EQ(fs::status(Path("FTP/tmp.txt")).permissions() &
                  (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_ARCHIVE));  // clears read-only
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_NORMAL);

    ASSERT_TRUE(DeleteFileA(file.c_str()));
    EXPECT_FALSE(fs::exists(Path("FTP/tmp.txt")));
    // Each failing call sets GetLastError, so each check reads it right after the call it belongs
    // to.
    EXPECT_FALSE(DeleteFileA(file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A missing parent gives ERROR_PATH_NOT_FOUND, where a missing file in an existing folder gave
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetFileAttributesA(Path("nowhere/x").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(DeleteFileA(folder.c_str()));  // a folder is not deleted as a file
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(LocalFiles, TempPathFollowsTmpdirWithATrailingSeparator) {
    const char* old = std::getenv("TMPDIR");
    // The value is copied now, because old points into the environment and the setenv below may
    // overwrite it.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", dir.c_str(), 1);
    char buffer[MAX_PATH];
    const DWORD n = GetTempPathA(sizeof buffer, buffer);
    EXPECT_EQ(std::string(buffer), dir + "/");
    // The count leaves out the terminating zero: dir plus one '/'.
    EXPECT_EQ(n, dir.size() + 1);
    char tiny[2];
    EXPECT_EQ(GetTempPathA(sizeof tiny, tiny), dir.size() + 2);  // the size needed, with the zero
    unsetenv("TMPDIR");
    GetTempPathA(sizeof buffer, buffer);
    // Without TMPDIR the answer is /tmp/.
    EXPECT_STREQ(buffer, "/tmp/");
    // TMPDIR is put back only if it was set before; otherwise it stays unset, as unsetenv left it.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
}

}  // namespace
