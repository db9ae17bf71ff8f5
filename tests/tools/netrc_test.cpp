// ~/.netrc: the entries read from its text, the entry chosen for a host, and
// the files that are not trusted.
#include "netrc.h"

#include "environment_override.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(Netrc, EntriesOfAText) {
    // ParseNetrc reads whitespace-separated tokens: machine and default open entries, login,
    // password and account fill them, and quotes group words with backslash escapes. A macdef body
    // up to the blank line is skipped, so the machine evil inside it is no entry.
    const std::vector<NetrcMachine> machines = ParseNetrc(
        "machine ftp.example.org login anna password s3cret\n"
        "machine other\n  login bob\n  password \"two words\"\n"
        "macdef init\ncd /pub\nmachine evil login x password y\n\n"
        "machine quoted login \"q\\\"uote\" account acct password pw\n"
        "default login anonymous password me@example.org\n");
    ASSERT_EQ(machines.size(), 4u);
    EXPECT_EQ(machines[0].name, "ftp.example.org");
    EXPECT_EQ(machines[0].login, "anna");
    EXPECT_EQ(machines[0].password, "s3cret");
    EXPECT_EQ(machines[1].password, "two words");
    // The macro body is no entry.
    EXPECT_EQ(machines[2].name, "quoted");
    EXPECT_EQ(machines[2].login, "q\"uote");
    EXPECT_EQ(machines[2].password, "pw");
    // The default line becomes an entry of its own, marked by bDefault.
    EXPECT_TRUE(machines[3].bDefault);
    EXPECT_EQ(machines[3].login, "anonymous");
}

TEST(Netrc, BrokenTextsEndWhereTheyBreak) {
    EXPECT_TRUE(ParseNetrc("").empty());
    // A machine keyword without a name gives no entry.
    EXPECT_TRUE(ParseNetrc("machine").empty());
    EXPECT_TRUE(ParseNetrc("login x password y").empty());  // outside any entry: not used
    const std::vector<NetrcMachine> cut = ParseNetrc("machine h login");
    ASSERT_EQ(cut.size(), 1u);
    // The entry survives with no login, as login is optional.
    EXPECT_FALSE(cut[0].login);
    const std::vector<NetrcMachine> open = ParseNetrc("machine h password \"never closed");
    ASSERT_EQ(open.size(), 1u);
    // An unclosed quote runs to the end of the text.
    EXPECT_EQ(open[0].password, "never closed");
    // A macro that runs to the end hides what follows it.
    EXPECT_EQ(ParseNetrc("machine a password p\nmacdef m\nmachine b password q\n").size(), 1u);
}

TEST(Netrc, TheEntryForAHost) {
    const std::vector<NetrcMachine> machines = ParseNetrc(
        "machine h login anna password pa\n"
        "machine h login bob password pb\n"
        "machine open password po\n"
        "default login guest password pd\n");
    struct Case {
        const char* host;
        std::optional<std::string> user;
        const char* password;  // null: no entry
    };
    const Case cases[] = {
        {"h", std::nullopt, "pa"},  // the first one
        {"h", "bob", "pb"},
        {"h", "carl", nullptr},    // the default's login is not carl
        {"open", "anyone", "po"},  // an entry without a login fits any user
        {"elsewhere", std::nullopt, "pd"},
        {"elsewhere", "guest", "pd"},
        {"H", std::nullopt, "pd"},  // names are compared exactly
    };
    for (const Case& c : cases) {
        // FindNetrcMachine takes the first entry whose name equals the host and whose login equals
        // the user or is absent; with no user, the first entry for the host fits. When no named
        // entry fits, the default answers if its login fits.
        const std::optional<NetrcMachine> found = FindNetrcMachine(machines, c.host, c.user);
        if (c.password == nullptr) {
            EXPECT_FALSE(found) << c.host;
        } else {
            ASSERT_TRUE(found) << c.host;
            EXPECT_EQ(found->password, c.password) << c.host;
        }
    }
}

// HOME pointed at a fresh folder for the test, and put back afterwards.
class NetrcFileTest : public testing::Test {
protected:
    std::filesystem::path Netrc() const { return m_home / ".netrc"; }
    void Write(mode_t mode) {
        // Writes a single entry, then sets the mode the test is checking.
        std::ofstream(Netrc()) << "machine h login anna password pa\n";
        ASSERT_EQ(::chmod(Netrc().c_str(), mode), 0);
    }

    // Members are built in declaration order, so the folder exists before HOME points at it, and
    // destroyed in reverse, so HOME is restored before the folder goes.
    const testsupport::TempDir m_temp{"ariv-netrc"};
    const std::filesystem::path m_home = m_temp.path();
    const testsupport::EnvironmentOverride m_homeOverride{"HOME", m_temp.path()};
};

TEST_F(NetrcFileTest, OnlyAPrivateFileIsTrusted) {
    // Before any Write, the fresh home has no .netrc.
    EXPECT_EQ(LoadNetrc().state, NetrcState::kMissing);
    const struct {
        mode_t mode;
        NetrcState state;
    } cases[] = {
        {0600, NetrcState::kLoaded}, {0400, NetrcState::kLoaded}, {0644, NetrcState::kUnsafe},
        {0640, NetrcState::kUnsafe}, {0604, NetrcState::kUnsafe}, {0620, NetrcState::kUnsafe},
    };
    // Only modes without any group or other bit load; 0644 through 0620 each give kUnsafe and,
    // like the other unloaded states, no machines.
    for (const auto& c : cases) {
        Write(c.mode);
        const NetrcFile file = LoadNetrc();
        EXPECT_EQ(file.state, c.state) << std::oct << c.mode;
        EXPECT_EQ(file.machines.empty(), c.state != NetrcState::kLoaded) << std::oct << c.mode;
        // Removing the file lets the next case start with no file again.
        std::filesystem::remove(Netrc());
    }
}

TEST_F(NetrcFileTest, AFolderIsNoNetrc) {
    // The path exists but is no file, so LoadNetrc cannot read it as one.
    std::filesystem::create_directory(Netrc());
    const NetrcFile file = LoadNetrc();
    EXPECT_EQ(file.state, NetrcState::kBroken);
    EXPECT_FALSE(file.why.empty());
}

}  // namespace
