// _splitpath and the case-blind comparisons.
#include <win/winbase.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct SplitCase {
    const char* path;
    const char* drive;
    const char* dir;
    const char* fname;
    const char* ext;
};

TEST(SplitPath, SplitsIntoDriveFolderNameAndExtension) {
    const SplitCase cases[] = {
        {"C:\\temp\\data\\file.txt", "C:", "\\temp\\data\\", "file", ".txt"},
        {"/pub/incoming/archive.tar.gz", "", "/pub/incoming/", "archive.tar", ".gz"},
        {"mixed\\sep/name.ext", "", "mixed\\sep/", "name", ".ext"},
        {"file", "", "", "file", ""},
        {"", "", "", "", ""},
        {"C:", "C:", "", "", ""},
        {"C:name", "C:", "", "name", ""},
        {"\\\\server\\share\\doc.pdf", "", "\\\\server\\share\\", "doc", ".pdf"},
        {"dir.d\\noext", "", "dir.d\\", "noext", ""},
        {".profile", "", "", "", ".profile"},
        {"folder\\", "", "folder\\", "", ""},
        {"name.", "", "", "name", "."},
    };
    for (const SplitCase& c : cases) {
        char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
        _splitpath(c.path, drive, dir, fname, ext);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(fname, c.fname) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
}

TEST(SplitPath, NullOutputsAreSkippedAndLongPartsCut) {
    char fname[_MAX_FNAME];
    _splitpath("C:\\a\\b.c", nullptr, nullptr, fname, nullptr);
    EXPECT_STREQ(fname, "b");

    const std::string longDir = std::string(300, 'd') + "\\";
    const std::string longName = std::string(300, 'n');
    const std::string path = longDir + longName + "." + std::string(300, 'e');
    char drive[_MAX_DRIVE], dir[_MAX_DIR], ext[_MAX_EXT];
    _splitpath(path.c_str(), drive, dir, fname, ext);
    EXPECT_EQ(std::string(dir), longDir.substr(0, _MAX_DIR - 1));
    EXPECT_EQ(std::string(fname), longName.substr(0, _MAX_FNAME - 1));
    EXPECT_EQ(std::string(ext).size(), _MAX_EXT - 1);
    EXPECT_EQ(ext[0], '.');
}

TEST(CaseBlindCompare, OrdersAsLowerCase) {
    EXPECT_EQ(_stricmp("FTP://Host", "ftp://host"), 0);
    EXPECT_LT(_stricmp("abc", "ABD"), 0);
    EXPECT_GT(_stricmp("abc", "AB"), 0);
    EXPECT_LT(_stricmp("", "a"), 0);
    // '_' lies between upper and lower case letters: compared as lower case it sorts first.
    EXPECT_GT(_stricmp("a", "_"), 0);
    EXPECT_EQ(_strnicmp("HTTPS://x", "https://y", 8), 0);
    EXPECT_NE(_strnicmp("HTTPS://x", "https://y", 9), 0);
    EXPECT_EQ(_strnicmp("ab", "AB", 10), 0);
    EXPECT_EQ(_strnicmp("x", "y", 0), 0);
}

}  // namespace
