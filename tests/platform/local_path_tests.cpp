// Local paths written the library's callers' way: a drive letter standing for
// the root and "\" as separator, in every local file call, the local side of
// FTP downloads and uploads included.
#include "base/local_path.h"
#include "ftp_test_server.h"
#include "temp_dir.h"

#include <win/afx.h>
#include <win/afxinet.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// Tests base::LocalPath and the library's Win32-style file, attribute, temp-path and FTP calls
// with paths written in drive-letter form. LocalPath is checked against a table of spellings and
// the POSIX paths they must produce. The fixture then spells one path inside a temporary folder in
// three ways and expects every call to reach the same file on disk. PathCase pairs one spelling
// with its expected POSIX result.
struct PathCase {
    const char* given;
    const char* posix;
};

TEST(LocalPath, DriveStandsForTheRootAndBackslashesSeparate) {
    // A drive is exactly one ASCII letter and a colon at the very start. What follows it is taken
    // from the root even with no separator, so "C:a.txt" maps to "/a.txt". A UNC prefix only has
    // its backslashes turned, which gives two leading slashes.
    const PathCase cases[] = {
        {"Z:\\home\\me\\a.txt", "/home/me/a.txt"},
        {"Z:/home/me/a.txt", "/home/me/a.txt"},
        {"c:\\home/me\\a.txt", "/home/me/a.txt"},  // any letter, either case, mixed separators
        {"C:", "/"},
        {"C:\\", "/"},
        {"C:a.txt", "/a.txt"},  // drive-relative: from the root
        {"/home/me/a.txt", "/home/me/a.txt"},
        {"rel\\a.txt", "rel/a.txt"},
        {"a.txt", "a.txt"},
        {"", ""},
        // Not a drive: a digit, two letters, a colon further on.
        {"1:\\x", "1:/x"},
        {"ab:\\x", "ab:/x"},
        {"/C:/x", "/C:/x"},
        {"\\\\server\\share\\a", "//server/share/a"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(base::LocalPath(c.given), c.posix) << c.given;
    }
    // A null pointer maps to an empty string rather than failing.
    EXPECT_EQ(base::LocalPath(nullptr), "");
}

// A fresh folder, and the ways a caller may write a path inside it.
class DrivePaths : public ::testing::Test {
protected:
    // dir/name written as "Q:\dir\name".
    std::string Drive(const std::string& name) const {
        // fs::path gives a POSIX path such as /tmp/x/name; adding the Q: prefix and turning every
        // slash gives Q:\tmp\x\name.
        std::string path = "Q:" + (fs::path(dir) / name).string();
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    // dir/name written as "q:/dir/name".
    std::string DriveSlashed(const std::string& name) const { return "q:" + (fs::path(dir) / name).string(); }
    // The plain path, used to check the disk directly without going through the library.
    std::string Posix(const std::string& name) const { return (fs::path(dir) / name).string(); }
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    testsupport::TempDir temp{"doz-drive"};
    const std::string dir = temp.path();
};

TEST_F(DrivePaths, EveryLocalFileCallFindsTheSameFile) {
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> spell;
    } spellings[] = {{"backslashed drive", [this](const std::string& n) { return Drive(n); }},
                     {"slashed drive", [this](const std::string& n) { return DriveSlashed(n); }},
                     {"posix", [this](const std::string& n) { return Posix(n); }}};
    // Each spelling runs the whole create, write, append, attribute and delete cycle and removes
    // the folder at the end, so the next spelling starts with no FTP folder.
    for (const auto& s : spellings) {
        SCOPED_TRACE(s.name);
        const std::string folder = s.spell("FTP");
        // The backslash inside the name is passed through as written; even the posix spelling must
        // find the file at FTP/f.txt, so the library treats it as a separator.
        const std::string file = s.spell("FTP\\f.txt");
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
        EXPECT_TRUE(fs::is_directory(Posix("FTP")));
        EXPECT_EQ(GetFileAttributesA(folder.c_str()), FILE_ATTRIBUTE_DIRECTORY);
        {
            CFile out(file.c_str(), CFile::modeCreate | CFile::modeWrite);
            out.Write("abc", 3);
            out.Close();
        }
        EXPECT_EQ(ReadText(Posix("FTP/f.txt")), "abc");
        {
            // modeWrite without modeCreate opens the existing file without truncating it, so
            // SeekToEnd answers its 3 bytes.
            CFile more(file.c_str(), CFile::modeWrite);  // existing file, no creation
            EXPECT_EQ(more.SeekToEnd(), 3u);
            more.Write("d", 1);
        }
        EXPECT_EQ(ReadText(Posix("FTP/f.txt")), "abcd");
        // READONLY clears every write bit; ARCHIVE then restores the owner's write bit and reads
        // back as NORMAL, not ARCHIVE.
        ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
        struct stat st {};
        ASSERT_EQ(::stat(Posix("FTP/f.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
        ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_ARCHIVE));  // writable again
        ASSERT_EQ(::stat(Posix("FTP/f.txt").c_str(), &st), 0);
        EXPECT_NE(st.st_mode & S_IWUSR, 0u);
        EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(DeleteFileA(file.c_str())) << GetLastError();
        EXPECT_FALSE(fs::exists(Posix("FTP/f.txt")));
        fs::remove(Posix("FTP"));
    }
}

TEST_F(DrivePaths, TempPathIsTmpdirWithASeparatorAndUsableAsGiven) {
    const char* old = std::getenv("TMPDIR");
    // The value is copied because the pointer from getenv may not survive the setenv calls below.
    const std::string saved = old ? old : "";
    // TMPDIR with and without a trailing slash must both give dir plus exactly one slash; the
    // count returned leaves out the terminating null, so it is dir.size() + 1.
    const std::string cases[] = {dir, dir + "/"};
    for (const std::string& tmpdir : cases) {
        setenv("TMPDIR", tmpdir.c_str(), 1);
        char buffer[MAX_PATH] = "";
        ASSERT_EQ(GetTempPathA(sizeof buffer, buffer), dir.size() + 1) << tmpdir;
        EXPECT_EQ(std::string(buffer), dir + "/");
        // Callers append a name straight to the result, so the separator has to be there already.
        EXPECT_TRUE(CreateDirectoryA((std::string(buffer) + "FTP").c_str(), nullptr));
        EXPECT_TRUE(fs::is_directory(Posix("FTP")));
        fs::remove(Posix("FTP"));
    }
    // With TMPDIR unset the answer falls back to /tmp/; afterwards the old value is restored only
    // if there was one.
    unsetenv("TMPDIR");
    char buffer[MAX_PATH] = "";
    GetTempPathA(sizeof buffer, buffer);
    EXPECT_STREQ(buffer, "/tmp/");
    if (old) setenv("TMPDIR", saved.c_str(), 1);
}

TEST_F(DrivePaths, FtpDownloadAndUploadTakeDrivePaths) {
    const auto start = std::chrono::steady_clock::now();
    auto server = testsupport::FtpServer::Pyftpdlib();
    server->MakeFile("in.txt", "from the server");
    std::ofstream(Posix("up.txt"), std::ios::binary) << "to the server";
    CInternetSession session;
    // Both passive and active data connections are tried on the same session and server.
    for (BOOL passive : {TRUE, FALSE}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        std::unique_ptr<CFtpConnection> connection(session.GetFtpConnection(
            server->address().c_str(), testsupport::kUser, testsupport::kPassword, server->port(), passive));
        // TRUE means fail if the file exists: the first download creates down.txt, and the second,
        // spelled differently, must see it, fail and leave the content as it was.
        ASSERT_TRUE(connection->GetFile("/in.txt", Drive("down.txt").c_str(), TRUE)) << GetLastError();
        EXPECT_EQ(ReadText(Posix("down.txt")), "from the server");
        // Fail-if-exists sees the file under its drive name too.
        EXPECT_FALSE(connection->GetFile("/in.txt", DriveSlashed("down.txt").c_str(), TRUE));
        EXPECT_EQ(ReadText(Posix("down.txt")), "from the server");
        // Removed so the next mode's first download doesn't fail on an existing file.
        fs::remove(Posix("down.txt"));
        ASSERT_TRUE(connection->PutFile(Drive("up.txt").c_str(), "/up.txt")) << GetLastError();
        EXPECT_EQ(ReadText(server->Local("up.txt")), "to the server");
        fs::remove(server->Local("up.txt"));
    }
    // Checks that both modes together took less than 60 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
