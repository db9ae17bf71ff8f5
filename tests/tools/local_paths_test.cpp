// Paths of the copy and the move, and the file that replaces -o FILE only
// when whole.
#include "command_support.h"
#include "replacement_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Every path on the server stays one for the session's copy and move, which
// take a path of one character, a drive or a share for a local one.
TEST(RemoteForCopy, EveryRemotePathStaysRemote) {
    const struct {
        const char* given;
        const char* forSession;
    } cases[] = {
        {"a", "./a"},
        {"b", "./b"},
        {".", "./."},
        {"/", "/"},
        {"\\", "/"},
        {"c:x.txt", "./c:x.txt"},
        {"a:", "./a:"},
        {"\\\\srv\\x", "/srv\\x"},
        {"/x.txt", "/x.txt"},
        {"ab", "ab"},
        {"pub/a.txt", "pub/a.txt"},
        {"\\pub\\a.txt", "\\pub\\a.txt"},
        {"//x", "//x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(RemoteForCopy(c.given), c.forSession) << c.given;
}

class ReplacementFileTest : public testing::Test {
protected:
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

    const testsupport::TempDir temp{"ariv-replace"};
    const fs::path dir = temp.path();
};

TEST_F(ReplacementFileTest, ReplacesOnlyWhenCommittedKeepingTheMode) {
    const fs::path target = dir / "file";
    std::ofstream(target) << "precious";
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    std::string problem;
    {
        // Not committed (a failed download): the target is as it was, the new file gone.
        std::optional<ReplacementFile> part = ReplacementFile::Beside(target, &problem);
        ASSERT_TRUE(part) << problem;
        EXPECT_EQ(fs::path(part->path()).parent_path().parent_path(), dir);
        EXPECT_EQ(fs::path(part->path()).filename(), "file");
        std::ofstream(part->path()) << "half";
    }
    EXPECT_EQ(Read(target), "precious");
    EXPECT_EQ(Entries(), 1u);
    std::optional<ReplacementFile> part = ReplacementFile::Beside(target, &problem);
    ASSERT_TRUE(part) << problem;
    std::ofstream(part->path()) << "new and whole";
    ASSERT_TRUE(part->Commit(&problem)) << problem;
    EXPECT_EQ(Read(target), "new and whole");
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    part.reset();
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplacementFileTest, ALinkStaysALinkAndItsFileIsReplaced) {
    std::ofstream(dir / "real") << "old";
    fs::create_symlink(dir / "real", dir / "link");
    std::string problem;
    std::optional<ReplacementFile> part = ReplacementFile::Beside(dir / "link", &problem);
    ASSERT_TRUE(part) << problem;
    std::ofstream(part->path()) << "new";
    ASSERT_TRUE(part->Commit(&problem)) << problem;
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(Read(dir / "real"), "new");
}

TEST_F(ReplacementFileTest, AFolderIsRefused) {
    fs::create_directory(dir / "folder");
    std::string problem;
    EXPECT_FALSE(ReplacementFile::Beside(dir / "folder", &problem));
    EXPECT_NE(problem.find("no regular file"), std::string::npos) << problem;
}

}  // namespace
