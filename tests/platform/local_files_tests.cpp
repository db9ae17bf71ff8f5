// Files written without harm to what is on the disk: a replacement that
// takes its target's place only when committed, and a file under a name
// that must be new; neither ever writes through a symbolic link.
#include <win/local_files.h>

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// Tests win::ReplacementFile and win::NewFile against real files in a fresh temporary folder,
// checking content, mode bits and the folder listing after each step. A ReplacementFile is driven
// as Create, Write, an optional Close, then Commit or Abandon, and its destructor abandons too. A
// NewFile is driven as Create, Write and Remove. The fixture sets the umask to 022 for each test
// and restores the caller's afterwards, so expected modes such as 0644 can be predicted. kPrecious
// is the content that every refused or abandoned write must leave in place.
constexpr char kPrecious[] = "precious local content";

class SafeLocalFiles : public ::testing::Test {
protected:
    // umask returns the previous mask, which is kept so TearDown can put it back; the tests that
    // change the umask again depend on that restore.
    void SetUp() override { oldMask = ::umask(022); }
    void TearDown() override { ::umask(oldMask); }
    std::string Path(const std::string& name) const { return (fs::path(dir) / name).string(); }
    // The stream is a temporary, so it is flushed and closed before chmod runs; chmod then sets
    // the exact mode, whatever the umask let the create give. An ASSERT here ends only this
    // helper, not the calling test.
    static void WriteText(const std::string& path, const std::string& text, mode_t mode) {
        std::ofstream(path, std::ios::binary) << text;
        ASSERT_EQ(0, ::chmod(path.c_str(), mode));
    }
    // Answers nullopt when the file can't be opened, so a comparison with kPrecious tells a
    // missing file apart from an empty one.
    static std::optional<std::string> ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // lstat reports a link's own mode, not its target's; masking with 07777 keeps the permission,
    // setuid, setgid and sticky bits and drops the file type. A path that doesn't exist answers 0.
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // lstat does not follow the link, so a dangling link still counts as a link.
    static bool IsLink(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    // The names in the folder.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        // Lists only the top level, and dot files are included, so a hidden temporary left beside
        // a target shows up in the count.
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        return names;
    }

    // Declared before dir because members are initialised in declaration order and dir reads
    // temp.path().
    testsupport::TempDir temp{"doz-local-files"};
    const std::string dir = temp.path();
    mode_t oldMask = 0;
};

TEST_F(SafeLocalFiles, ReplacementTakesTheTargetsPlaceOnlyOnCommitAndKeepsItsMode) {
    const std::string target = Path("report.txt");
    WriteText(target, kPrecious, 0640);
    {
        win::ReplacementFile file;
        ASSERT_TRUE(file.Create(target.c_str()));
        EXPECT_TRUE(file.TargetExisted());
        file.Write("new", 3);
        // Written beside the target, hidden and for the user alone, the target untouched.
        ASSERT_EQ(2u, Names().size());
        const fs::path made = file.Path();
        EXPECT_EQ(fs::path(dir), made.parent_path());
        // rfind from position 0 answers 0 only when the file name begins with ".report.txt.";
        // whatever follows that prefix is not checked.
        EXPECT_EQ(0u, made.filename().string().rfind(".report.txt.", 0)) << made;
        // The temporary is 0600 while it is written, then takes the target's 0640 at Close, before
        // anything is committed.
        EXPECT_EQ(0600u, Mode(made));
        EXPECT_EQ(kPrecious, ReadText(target));
        file.Close();  // flushed, its final mode; still not in place
        EXPECT_EQ(kPrecious, ReadText(target));
        EXPECT_EQ(0640u, Mode(made));
        // Commit moves the temporary into the target's place; afterwards nothing is pending and
        // report.txt is the only name left.
        file.Commit();
        EXPECT_FALSE(file.IsPending());
    }
    EXPECT_EQ("new", ReadText(target));
    EXPECT_EQ(0640u, Mode(target));
    EXPECT_EQ(std::set<std::string>{"report.txt"}, Names());

    // A new name gets what a plain create would: 0666 less the umask.
    const std::string fresh = Path("fresh.txt");
    ::umask(027);
    {
        win::ReplacementFile file;
        // "Z:" is read as a drive standing for the root, so "Z:" plus an absolute POSIX path names
        // that same path.
        ASSERT_TRUE(file.Create(("Z:" + fresh).c_str()));  // drive form, as callers give it
        EXPECT_FALSE(file.TargetExisted());
        file.Write("abc", 3);
        EXPECT_FALSE(fs::exists(fresh));
        file.Commit();  // closes by itself
    }
    EXPECT_EQ("abc", ReadText(fresh));
    // With umask 027, 0666 & ~027 = 0640.
    EXPECT_EQ(0640u, Mode(fresh));
}

TEST_F(SafeLocalFiles, AbandonedReplacementLeavesEverythingAsItWas) {
    const std::string target = Path("keep.txt");
    WriteText(target, kPrecious, 0604);
    const std::string fresh = Path("never.txt");
    // Runs for a name that exists and for one that doesn't: first the destructor abandons, then an
    // explicit Abandon after Close.
    for (const std::string& name : {target, fresh}) {
        SCOPED_TRACE(name);
        {
            win::ReplacementFile file;  // the destructor abandons
            ASSERT_TRUE(file.Create(name.c_str()));
            file.Write("partial", 7);
        }
        {
            win::ReplacementFile file;
            ASSERT_TRUE(file.Create(name.c_str()));
            file.Write("partial", 7);
            file.Close();
            // Abandon must not overwrite the thread's last error, so a caller can clean up after a
            // failure and still report that failure's code.
            SetLastError(12345);
            file.Abandon();
            EXPECT_EQ(12345u, GetLastError()) << "the failure being reported keeps its code";
            // Commit after Abandon throws CFileException instead of returning.
            EXPECT_THROW(file.Commit(), CFileException) << "nothing is pending any more";
        }
    }
    EXPECT_EQ(kPrecious, ReadText(target));
    EXPECT_EQ(0604u, Mode(target));
    // Only keep.txt remains, so neither the temporaries nor never.txt were left behind.
    EXPECT_EQ(std::set<std::string>{"keep.txt"}, Names());
}

TEST_F(SafeLocalFiles, LinksAndOtherNonFilesAreRefusedAndNeverWrittenThrough) {
    const std::string elsewhere = Path("elsewhere.txt");
    WriteText(elsewhere, kPrecious, 0644);
    ASSERT_EQ(0, ::symlink(elsewhere.c_str(), Path("link").c_str()));
    ASSERT_EQ(0, ::symlink(Path("missing-target").c_str(), Path("dangling").c_str()));
    ASSERT_EQ(0, ::mkdir(Path("folder").c_str(), 0755));
    ASSERT_EQ(0, ::mkfifo(Path("fifo").c_str(), 0644));
    const std::set<std::string> before = Names();
    // A link to a file, a dangling link, a folder and a FIFO are each refused with
    // ERROR_ACCESS_DENIED; the error names the path as given, and nothing is left pending.
    for (const char* name : {"link", "dangling", "folder", "fifo"}) {
        SCOPED_TRACE(name);
        win::ReplacementFile file;
        // Starts with cause none and no OS error, so the checks below see only what Create stored.
        CFileException error(CFileException::none, 0);
        EXPECT_FALSE(file.Create(Path(name).c_str(), &error));
        EXPECT_EQ(static_cast<LONG>(ERROR_ACCESS_DENIED), error.m_lOsError);
        EXPECT_EQ(Path(name), error.m_strFileName);
        EXPECT_FALSE(file.IsPending());
    }
    EXPECT_EQ(before, Names());
    EXPECT_TRUE(IsLink(Path("link")));
    EXPECT_TRUE(IsLink(Path("dangling")));
    // Following the dangling link would have created its target; it must still be absent.
    EXPECT_FALSE(fs::exists(Path("missing-target")));
    EXPECT_EQ(kPrecious, ReadText(elsewhere));

    // A target that became a link while the file was written is not replaced.
    const std::string target = Path("swapped.txt");
    win::ReplacementFile file;
    ASSERT_TRUE(file.Create(target.c_str()));
    file.Write("new", 3);
    // A dangling link takes the target's name between Write and Commit; Commit must notice it and
    // throw rather than replace it.
    ASSERT_EQ(0, ::symlink(Path("missing-too").c_str(), target.c_str()));
    EXPECT_THROW(file.Commit(), CFileException);
    // A failed Commit leaves the temporary pending, so Abandon is still needed to remove it.
    EXPECT_TRUE(file.IsPending()) << "left for the caller to abandon";
    file.Abandon();
    EXPECT_TRUE(IsLink(target));
    EXPECT_FALSE(fs::exists(Path("missing-too")));
}

TEST_F(SafeLocalFiles, ReplacementFailuresNameTheTargetAndMakeNothing) {
    win::ReplacementFile file;
    CFileException error(CFileException::none, 0);
    const std::string missingFolder = Path("no-folder/x.txt");
    EXPECT_FALSE(file.Create(missingFolder.c_str(), &error));
    EXPECT_EQ(CFileException::badPath, error.m_cause);
    EXPECT_EQ(static_cast<LONG>(ERROR_PATH_NOT_FOUND), error.m_lOsError);
    EXPECT_EQ(missingFolder, error.m_strFileName);
    // An empty name fails as well; its error is not checked.
    EXPECT_FALSE(file.Create("", &error));
    // Open with mode flags is refused with ERROR_NOT_SUPPORTED, which leaves Create as the only
    // way to start a replacement.
    EXPECT_FALSE(file.Open(Path("x").c_str(), CFile::modeCreate | CFile::modeWrite, &error));
    EXPECT_EQ(static_cast<LONG>(ERROR_NOT_SUPPORTED), error.m_lOsError);
    // None of the failed attempts left a temporary behind.
    EXPECT_TRUE(Names().empty());

    // The longest name a folder takes still gets a replacement beside it.
    const std::string longest = Path(std::string(255, 'n'));
    // 255 characters is the usual limit for one name component; the temporary, whose name is
    // longer than the target's because of its leading dot and suffix, must still be made.
    ASSERT_TRUE(file.Create(longest.c_str())) << GetLastError();
    file.Write("x", 1);
    file.Commit();
    EXPECT_EQ("x", ReadText(longest));
    // After Commit only the long name remains and no temporary is left.
    EXPECT_EQ(1u, Names().size());
}

TEST_F(SafeLocalFiles, NewFileTakesOnlyAFreeNameAndRemovesOnlyItsOwn) {
    const std::string elsewhere = Path("elsewhere.txt");
    WriteText(elsewhere, kPrecious, 0644);
    ASSERT_EQ(0, ::symlink(elsewhere.c_str(), Path("link").c_str()));
    ASSERT_EQ(0, ::symlink(Path("missing-target").c_str(), Path("dangling").c_str()));
    ASSERT_EQ(0, ::mkdir(Path("folder").c_str(), 0755));
    // An existing file, a link to it, a dangling link and a folder all count as taken: Create
    // fails with ERROR_FILE_EXISTS, the NewFile stays closed, and it has nothing to Remove.
    for (const char* name : {"elsewhere.txt", "link", "dangling", "folder"}) {
        SCOPED_TRACE(name);
        win::NewFile file;
        CFileException error(CFileException::none, 0);
        EXPECT_FALSE(file.Create(Path(name).c_str(), &error));
        EXPECT_EQ(static_cast<LONG>(ERROR_FILE_EXISTS), error.m_lOsError);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_FALSE(file.Remove()) << "nothing of its own to remove";
    }
    EXPECT_TRUE(IsLink(Path("dangling")));
    EXPECT_FALSE(fs::exists(Path("missing-target")));
    EXPECT_EQ(kPrecious, ReadText(elsewhere));

    ::umask(022);
    const std::string fresh = Path("fresh.bin");
    win::NewFile file;
    ASSERT_TRUE(file.Create(fresh.c_str()));
    // umask 022 gives 0666 & ~022 = 0644.
    EXPECT_EQ(0644u, Mode(fresh));
    file.Write("abc", 3);
    // Remove deletes the file this NewFile created and answers true, and the same object can then
    // Create again.
    EXPECT_TRUE(file.Remove());
    EXPECT_FALSE(fs::exists(fresh));

    // A file that took the name since is somebody else's.
    ASSERT_TRUE(file.Create(fresh.c_str()));
    WriteText(Path("theirs"), "theirs", 0644);
    // rename puts a different file under the same name; Remove must see that it isn't the file it
    // made, answer false and leave it alone.
    ASSERT_EQ(0, ::rename(Path("theirs").c_str(), fresh.c_str()));
    EXPECT_FALSE(file.Remove());
    EXPECT_EQ("theirs", ReadText(fresh));
}

}  // namespace
