// The session's temporary folder "FTP" and its temporary files: private to
// the user, refused when someone else could have prepared it, names no one
// can foresee, and files gone however their owner ends.
#include "temp_files.h"

#include <win/winbase.h>

#include "environment_override.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// TMPDIR pointed at a fresh folder for the test, and put back afterwards.
class TempFolder : public ::testing::Test {
protected:
    std::string Ftp() const { return m_dir + "/FTP"; }
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    static size_t Entries(const std::string& folder) {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    const testsupport::TempDir m_temp{"doz-tmpdir"};
    const std::string m_dir = m_temp.path();
    const testsupport::EnvironmentOverride m_tmpdir{"TMPDIR", m_dir};
};

TEST_F(TempFolder, MadeWhenMissingAndKeptPrivate) {
    std::string folder;
    ASSERT_TRUE(SessionTempFolder(&folder)) << GetLastError();
    EXPECT_EQ(folder, Ftp());
    EXPECT_TRUE(fs::is_directory(Ftp()));
    EXPECT_EQ(Mode(Ftp()), 0700u);
    // An existing folder of the user's that others could enter is closed to them.
    ASSERT_EQ(::chmod(Ftp().c_str(), 0777), 0);
    ASSERT_TRUE(SessionTempFolder(&folder)) << GetLastError();
    EXPECT_EQ(Mode(Ftp()), 0700u);
}

TEST_F(TempFolder, RefusedWhenSomeoneElseCouldHavePreparedIt) {
    const std::string elsewhere = m_dir + "/elsewhere";
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    struct Case {
        const char* what;
        std::function<void()> prepare;
        DWORD error;
    };
    const Case cases[] = {
        {"a link to a folder", [&] { fs::create_directory_symlink(elsewhere, Ftp()); }, ERROR_ACCESS_DENIED},
        {"a dangling link", [&] { fs::create_symlink(m_dir + "/nothing", Ftp()); }, ERROR_ACCESS_DENIED},
        {"a file", [&] { std::ofstream(Ftp()) << "x"; }, ERROR_FILE_EXISTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        SetLastError(0);
        std::string folder = "untouched";
        EXPECT_FALSE(SessionTempFolder(&folder));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(folder, "untouched");
        const TempFile temp("/pub/a.txt");
        EXPECT_FALSE(temp.IsCreated());
        EXPECT_STREQ(temp.Path(), "");
        EXPECT_EQ(Mode(elsewhere), 0755u);  // nothing done through the link
        EXPECT_EQ(Entries(elsewhere), 0u);
        fs::remove(Ftp());
    }
    EXPECT_FALSE(fs::exists(m_dir + "/nothing"));
}

TEST_F(TempFolder, RefusedWhenAnotherUserOwnsIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    ASSERT_TRUE(fs::create_directory(Ftp()));
    ASSERT_EQ(::chmod(Ftp().c_str(), 0700), 0);
    ASSERT_EQ(::chown(Ftp().c_str(), 65534, 65534), 0);
    SetLastError(0);
    EXPECT_FALSE(SessionTempFolder(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(TempFile("a.txt").IsCreated());
    EXPECT_EQ(Entries(Ftp()), 0u);
}

// name is prefix, "." and sixteen lower-case hexadecimal digits.
bool NamedAfter(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + 17 || name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name[prefix.size()] != '.') return false;
    return name.find_first_not_of("0123456789abcdef", prefix.size() + 1) == std::string::npos;
}

TEST_F(TempFolder, FilesAreNewPrivateUnforeseeableAndNamedAfterTheirFile) {
    struct NameCase {
        const char* pszFor;
        const char* prefix;  // the file's name before "." and the digits
    };
    const NameCase cases[] = {
        {"/a/b/report-copy.txt", "report-copy.txt"},
        {"C:\\data\\y.bin", "y.bin"},
        {"pub\\sub/z", "z"},
        {"/pub/dir/", "dir"},
        {"", ""},
        {nullptr, ""},
    };
    std::set<std::string> paths;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.pszFor ? c.pszFor : "null");
        const TempFile temp(c.pszFor);
        ASSERT_TRUE(temp.IsCreated()) << GetLastError();
        const fs::path path(temp.Path());
        EXPECT_EQ(path.parent_path().string(), Ftp());
        EXPECT_TRUE(NamedAfter(path.filename().string(), c.prefix)) << path;
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_EQ(fs::file_size(path), 0u);
        EXPECT_EQ(Mode(path.string()), 0600u);
        paths.insert(path.string());
    }
    EXPECT_EQ(paths.size(), std::size(cases));
    // Two files for the same name are two files.
    const TempFile first("/x/same.txt");
    const TempFile second("/x/same.txt");
    ASSERT_TRUE(first.IsCreated() && second.IsCreated());
    EXPECT_STRNE(first.Path(), second.Path());
    EXPECT_EQ(Entries(Ftp()), 2u);  // the earlier ones are gone
}

TEST_F(TempFolder, FilesGoOnEveryWayOutAndTheFolderStays) {
    std::string path;
    {
        TempFile temp("/pub/data.bin");
        ASSERT_TRUE(temp.IsCreated());
        path = temp.Path();
        std::ofstream(path) << "content";
        ASSERT_TRUE(SetFileAttributesA(temp.Path(), FILE_ATTRIBUTE_READONLY));
        SetLastError(ERROR_DISK_FULL);  // a failure on its way to a report
    }
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_directory(Ftp()));

    TempFile early("/pub/early.bin");
    ASSERT_TRUE(early.IsCreated());
    path = early.Path();
    EXPECT_TRUE(early.Remove());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_STREQ(early.Path(), "");
    EXPECT_TRUE(early.Remove());  // nothing left to do

    // Someone deleted it already: still fine.
    TempFile gone("/pub/gone.bin");
    ASSERT_TRUE(gone.IsCreated());
    fs::remove(gone.Path());
    EXPECT_TRUE(gone.Remove());
    EXPECT_EQ(Entries(Ftp()), 0u);
}

TEST_F(TempFolder, LongNamesAreShortenedToFitALocalPath) {
    const std::string longName = "/pub/" + std::string(400, 'n') + ".txt";
    const TempFile temp(longName.c_str());
    ASSERT_TRUE(temp.IsCreated()) << GetLastError();
    const std::string path = temp.Path();
    EXPECT_LE(path.size(), kLocalPathSize - 1);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(path.rfind(Ftp() + "/nnn", 0), 0u);

    // A temporary folder so deep that not even the digits fit.
    const std::string deep = m_dir + "/" + std::string(230, 'd');
    fs::create_directory(deep);
    setenv("TMPDIR", deep.c_str(), 1);
    SetLastError(0);
    const TempFile none("a.txt");
    EXPECT_FALSE(none.IsCreated());
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

}  // namespace
