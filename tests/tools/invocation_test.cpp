// ariv's command line: options anywhere, values in every spelling, "--",
// and the combinations that are refused.
#include "invocation.h"
#include "tls_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Prepends the program name as argv[0] so ParseInvocation sees what main would; the literals
// outlive the vector, so the pointers stay valid.
Result<Invocation> Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "ariv");
    return ParseInvocation(static_cast<int>(args.size()), args.data());
}

TEST(Invocation, OptionsAnywhere) {
    // Options come before, between and after the words; they are removed, and the remaining words
    // keep their order. --active clears bPassive.
    const Result<Invocation> parsed = Parse({"-v", "ftp://h", "--active", "write", "/x", "--append", "--retries", "7"});
    ASSERT_TRUE(parsed) << parsed.problem();
    const Options& o = parsed.value().options;
    EXPECT_TRUE(o.bVerbose);
    EXPECT_FALSE(o.bPassive);
    EXPECT_TRUE(o.bAppend);
    EXPECT_EQ(o.retries, 7u);
    EXPECT_EQ(parsed.value().words, (std::vector<std::string>{"ftp://h", "write", "/x"}));
}

TEST(Invocation, ValueSpellings) {
    for (const std::vector<const char*>& args : {std::vector<const char*>{"-o", "f.txt", "http://h/"},
                                                 {"-of.txt", "http://h/"},
                                                 {"--output", "f.txt", "http://h/"},
                                                 {"--output=f.txt", "http://h/"}}) {
        const Result<Invocation> parsed = Parse(args);
        ASSERT_TRUE(parsed) << parsed.problem();
        EXPECT_EQ(parsed.value().options.output, "f.txt");
    }
    // 4294967295 is 2^32 - 1 and is accepted, while 4294967296 is among the refused cases, so
    // retries spans exactly that range.
    const Result<Invocation> retries = Parse({"--retries=4294967295", "ftp://h", "ls"});
    ASSERT_TRUE(retries);
    EXPECT_EQ(retries.value().options.retries, 4294967295u);
}

TEST(Invocation, DoubleDashEndsTheOptions) {
    const Result<Invocation> parsed = Parse({"ftp://h", "rm", "--", "-v", "--append"});
    ASSERT_TRUE(parsed);
    // The -v after the "--" is a word, so it does not set verbose.
    EXPECT_FALSE(parsed.value().options.bVerbose);
    // The "--" stays with the command's words, whose own options it ends too.
    EXPECT_EQ(parsed.value().words, (std::vector<std::string>{"ftp://h", "rm", "--", "-v", "--append"}));
    // A lone "-" is a word.
    EXPECT_EQ(Parse({"ftp://h", "rm", "-"}).value().words.back(), "-");
}

TEST(Invocation, Refused) {
    // Each of these fails on its own, without an address: unknown options, a value that is missing
    // or empty after '=', a negative, overflowing or non-decimal count, the pairs -q with -v and
    // --files with --folders, and a --tls value other than off, auto or require.
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},
        {"-x"},
        {"-o"},
        {"--output="},
        {"--retries"},
        {"--retries", "-1"},
        {"--retries", "4294967296"},
        {"--retries=1e3"},
        {"-q", "-v"},
        {"--files", "--folders"},
        {"--tls"},
        {"--tls=maybe"},
        {"--tls", "on"},
        {"--cacert="},
    };
    for (const auto& args : cases) EXPECT_FALSE(Parse(args)) << args[0];
}

TEST(Invocation, TlsPolicyAndAuthority) {
    // --cacert after the command's words is still taken as ariv's option.
    const auto parsed = Parse({"--tls=require", "ftp://h", "ls", "--cacert", "/etc/ca.pem"});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.value().options.tls, "require");
    EXPECT_EQ(parsed.value().options.caFile, "/etc/ca.pem");
    for (const char* mode : {"off", "auto", "require"}) {
        const auto spaced = Parse({"--tls", mode, "ftp://h", "ls"});
        ASSERT_TRUE(spaced) << mode;
        EXPECT_EQ(spaced.value().options.tls, mode);
    }
}

// SecurityLine yields a line only for a trace that states encryption. An encrypted trace gets a
// prefix, which with utf8 is a multi-byte sequence and without it is [lock]. An unencrypted one is
// shown unchanged, and any other text, the empty one too, gives nothing.
TEST(SecurityLine, ALockForEncryptedConnectionsOnly) {
    const struct {
        const char* trace;
        bool utf8;
        const char* shown;  // null: no line
    } cases[] = {
        {"encrypted and verified: TLSv1.3", true, "\xF0\x9F\x94\x92 encrypted and verified: TLSv1.3"},
        {"encrypted and verified: TLSv1.3", false, "[lock] encrypted and verified: TLSv1.3"},
        {"encrypted but NOT verified: x", false, "[lock] encrypted but NOT verified: x"},
        {"not encrypted: the server offers no TLS", true, "not encrypted: the server offers no TLS"},
        {"TQVIP::FTPConnect 'h' failed!", true, nullptr},
        {"", true, nullptr},
    };
    for (const auto& c : cases) {
        const auto line = SecurityLine(c.trace, c.utf8);
        if (c.shown == nullptr) {
            EXPECT_FALSE(line) << c.trace;
        } else {
            ASSERT_TRUE(line) << c.trace;
            EXPECT_EQ(*line, c.shown);
        }
    }
}

TEST(Invocation, OptionsOfAnotherMode) {
    const Options options = Parse({"--append", "-v", "--retries", "1"}).value().options;
    // RefuseOptions returns nothing when every option set is allowed for the mode, and otherwise a
    // message naming the one that is not; -v is set too, yet neither call refuses it.
    EXPECT_FALSE(RefuseOptions(options, {"--append", "--retries"}, "write"));
    const std::optional<std::string> refused = RefuseOptions(options, {"--retries"}, "the command ls");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("--append"), std::string::npos);
}

}  // namespace
