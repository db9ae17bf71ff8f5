// Table tests of the FTP text layer: replies, commands, data-connection
// replies, listing lines and the replies of MLST and SIZE.
#include "inet/ftp_control.h"
#include "inet/ftp_data.h"
#include "inet/ftp_list_transfer.h"
#include "inet/ftp_listing.h"
#include "inet/ftp_reply.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <cstdio>
#include <thread>

namespace {

using namespace inet;
using namespace std::literals;

// Builds the expected epoch seconds for a UTC calendar time. timegm reads the fields as UTC and
// normalises any that are out of range, so a seconds value of 60 rolls into the next minute:
// Utc(2024, 12, 31, 23, 59, 60) equals Utc(2025, 1, 1).
std::time_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return ::timegm(&tm);
}

// A connected pair of sockets: the test writes into one end and the reader
// reads from the other.
struct SocketPair {
    // Throws std::runtime_error when the pair cannot be made, so a test never runs against
    // unopened sockets.
    SocketPair() {
        int fds[2];
        // Both ends are non-blocking, so reads and writes rely on the explicit timeouts the tests
        // pass instead of blocking forever.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
            throw std::runtime_error("socketpair");
        ours = Socket(fds[0]);
        theirs = Socket(fds[1]);
    }
    // Writes the whole text into the peer end, giving up after 1000 ms. A write larger than the
    // socket buffer can only finish while the other end is being read, which is why some tests
    // call this from a second thread.
    void Say(const std::string& text) { theirs.WriteAll(text.data(), text.size(), Millis(1000)); }
    // ours is handed to the BufferedReader under test and theirs plays the server side.
    Socket ours, theirs;
};

// ---- Features ----

// APPE is a command of the base protocol, which few servers list: only a
// feature line naming it exactly counts.
TEST(FtpFeaturesTest, FindsAppeOnlyAsAFeatureOfItsOwn) {
    // Only the lines between the opening line and the closing "211" line are features. The test
    // expects a line to count when it is APPE in any letter case with surrounding blanks trimmed,
    // and not when APPE is merely a prefix or a later word.
    const struct {
        const char* reply;
        bool appe;
    } cases[] = {
        {"211-Features:\r\n APPE\r\n SIZE\r\n211 End", true},
        {"211-Features:\r\n SIZE\r\n  appe\r\n211 End", true},
        {"211-Features:\r\n APPE \r\n211 End", true},
        // vsftpd, pure-ftpd and pyftpdlib list no APPE, though all take it.
        {"211-Features:\r\n EPRT\r\n EPSV\r\n MDTM\r\n PASV\r\n REST STREAM\r\n SIZE\r\n TVFS\r\n211 End", false},
        {"211-Features:\r\n APPEND\r\n REST APPE\r\n211 End", false},
        {"211-Features:\r\n SIZE\r\n211 APPE is not here", false},
        {"211 No features", false},
    };
    // SCOPED_TRACE tags any failure inside the loop with the reply being parsed, since the table
    // has no case names.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ParseFeatures(c.reply).appe, c.appe);
    }
}

// A transfer is restarted only where FEAT offers REST in stream mode; MDTM
// where it is listed.
TEST(FtpFeaturesTest, FindsRestStreamAndMdtm) {
    // Both flags are expected only from an inner feature line. A bare REST, REST BLOCK, or a name
    // that merely starts with MDTM leaves them false, and so does text on the closing line.
    const struct {
        const char* reply;
        bool restStream;
        bool mdtm;
    } cases[] = {
        {"211-Features:\r\n EPRT\r\n MDTM\r\n REST STREAM\r\n SIZE\r\n211 End", true, true},
        {"211-Features:\r\n rest stream\r\n mdtm\r\n211 End", true, true},
        {"211-Features:\r\n REST\r\n211 End", false, false},  // no mode named: not known to be stream
        {"211-Features:\r\n REST BLOCK\r\n MDTMX\r\n211 End", false, false},
        {"211-Features:\r\n SIZE\r\n211 REST STREAM MDTM", false, false},
        {"211 No features", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Parsed once per reply so both flags are checked against the same result.
        const FtpFeatures features = ParseFeatures(c.reply);
        EXPECT_EQ(c.restStream, features.restStream);
        EXPECT_EQ(c.mdtm, features.mdtm);
    }
}

// ---- Replies ----

TEST(FtpReplyTest, ReadsSingleAndMultiLineReplies) {
    // The four replies are written in one burst, so each ReadReply must stop exactly at the end of
    // its own reply and leave the rest buffered for the next call.
    SocketPair pair;
    BufferedReader reader(pair.ours);
    pair.Say(
        "220 ready\r\n"
        "211-Features:\r\n MLST type*;size*;\r\n 211 inside is not the end\r\n211 End\r\n"
        "257\r\n"
        "150-First\n123 other code, still inside\n150 Done\n");
    // A single-line reply yields its code and its line without the line end.
    FtpReply r = ReadReply(reader, Millis(1000));
    EXPECT_EQ(220, r.code);
    EXPECT_EQ("220 ready", r.text);
    // A multi-line reply ends only at a line that starts with the same code followed by a space.
    // The line " 211 inside is not the end" starts with a blank, so it stays inside. The inner
    // CRLFs are kept in the text and only the final line end is dropped.
    r = ReadReply(reader, Millis(1000));
    EXPECT_EQ(211, r.code);
    EXPECT_EQ("211-Features:\r\n MLST type*;size*;\r\n 211 inside is not the end\r\n211 End", r.text);
    // A bare code with nothing after it is taken as a whole reply, unlike "220ready" in the next
    // test, where a non-blank follows the digits.
    r = ReadReply(reader, Millis(1000));
    EXPECT_EQ(257, r.code);
    // Lines ending in a lone LF are accepted too. An inner line starting with a different code
    // ("123 ") does not end a reply that opened with 150.
    r = ReadReply(reader, Millis(1000));
    EXPECT_EQ(150, r.code);
    EXPECT_TRUE(r.Preliminary());
    EXPECT_NE(std::string::npos, r.text.find("123 other code"));
}

// Each malformed reply must fail with ERROR_INTERNET_EXTENDED_ERROR. A reply that was accepted is
// reported by name through ADD_FAILURE.
TEST(FtpReplyTest, RefusesMalformedAndOversizedReplies) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not a code", "hello there\r\n"},
        {"code out of range", "700 what\r\n"},
        {"no separator", "220ready\r\n"},
        {"line over the cap", "220 " + std::string(kMaxReplyLine + 10, 'x') + "\r\n"},
    };
    for (const auto& c : cases) {
        SocketPair pair;
        BufferedReader reader(pair.ours);
        // The oversized line may not fit the socket buffer, so it is written from a thread while
        // the reader consumes it. If the reader fails first, the write fails and that NetError is
        // swallowed.
        std::thread writer([&] {
            try {
                pair.Say(c.text);
            } catch (const NetError&) {
                // the reader gave up first
            }
        });
        try {
            ReadReply(reader, Millis(2000));
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const NetError& e) {
            EXPECT_EQ(ERROR_INTERNET_EXTENDED_ERROR, e.code()) << c.name;
        }
        // Shutting down the reader's end before the join makes a writer still blocked in Say fail
        // at once. Joining first could wait out the whole write timeout.
        pair.ours.ShutdownBoth();
        writer.join();
    }
}

// A multi-line reply that never sends its closing line must fail once it passes kMaxReplyLines
// lines, rather than reading without end.
TEST(FtpReplyTest, BoundsTheLinesOfOneReply) {
    SocketPair pair;
    BufferedReader reader(pair.ours);
    std::thread writer([&] {
        try {
            pair.Say("211-start\r\n");
            // Ten lines past the bound are enough to cross it. The thread is needed because the
            // reader has to drain the socket while this is still writing.
            for (size_t i = 0; i < kMaxReplyLines + 10; ++i) pair.Say(" line\r\n");
        } catch (const NetError&) {}
    });
    try {
        ReadReply(reader, Millis(2000));
        ADD_FAILURE() << "an endless reply was accepted";
    } catch (const NetError& e) {
        EXPECT_EQ(ERROR_INTERNET_EXTENDED_ERROR, e.code());
    }
    pair.ours.ShutdownBoth();
    writer.join();
}

// The inner block closes and destroys the first pair before the second is made, so the two cases
// share nothing.
TEST(FtpReplyTest, EndOfStreamAndSilenceAreConnectionErrors) {
    {
        SocketPair pair;
        BufferedReader reader(pair.ours);
        // The text has no line end and the peer then closes, so the reader hits end of stream
        // mid-line. That must read as an aborted connection, not as a finished reply.
        pair.Say("220 cut");
        pair.theirs.Close();
        try {
            ReadReply(reader, Millis(1000));
            ADD_FAILURE();
        } catch (const NetError& e) {
            EXPECT_EQ(ERROR_INTERNET_CONNECTION_ABORTED, e.code());
        }
    }
    // Nothing is ever written here, so the 100 ms wait expires with ERROR_INTERNET_TIMEOUT.
    SocketPair pair;
    BufferedReader reader(pair.ours);
    try {
        ReadReply(reader, Millis(100));
        ADD_FAILURE();
    } catch (const NetError& e) {
        EXPECT_EQ(ERROR_INTERNET_TIMEOUT, e.code());
    }
}

// DependsOnCurrentFolder tells whether a command's meaning changes with the server's current
// folder.
TEST(FtpReplyTest, WhichCommandsDependOnTheCurrentFolder) {
    struct Case {
        const char* verb;
        const char* argument;
        bool depends;
    };
    // The test expects these rules. Commands without a path never depend. An absolute path does
    // not depend; a relative path, "..", "./" and "~/" do. For LIST and NLST, leading option words
    // are skipped, so "-a /src" is absolute while "-a" alone and "-a src" depend. PWD, CDUP, STOU
    // and SITE count as dependent even with an absolute argument, and for RNFR a leading dash is
    // part of the name.
    const Case cases[] = {
        {"TYPE", "I", false},        {"EPSV", "", false},         {"QUIT", "", false},
        {"ABOR", "", false},         {"REST", "100", false},      {"CWD", "/a/b", false},
        {"MLST", "/a", false},       {"RETR", "/a/f", false},     {"LIST", "-a /src", false},
        {"NLST", "-a -l /src", false}, {"CWD", "a", true},        {"CWD", "..", true},
        {"PWD", "", true},           {"CDUP", "", true},          {"LIST", "", true},
        {"LIST", "-a", true},        {"LIST", "-a src", true},    {"MLSD", "", true},
        {"RETR", "f.txt", true},     {"STOR", "./f", true},       {"DELE", "~/f", true},
        {"SITE", "CHMOD 644 /f", true}, {"STOU", "", true},       {"RNFR", "-dash", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.depends, DependsOnCurrentFolder(c.verb, c.argument)) << c.verb << " " << c.argument;
    }
}

TEST(FtpReplyTest, CommandsRefuseControlBytes) {
    // The argument is joined to the verb with one space and the command ends in CRLF. An argument
    // containing spaces is sent as it is.
    EXPECT_EQ("DELE a b.txt\r\n", FormatCommand("DELE", "a b.txt"));
    // An empty argument gives the verb alone, with no trailing space.
    EXPECT_EQ("PWD\r\n", FormatCommand("PWD", ""));
    // Bytes above 127 are passed through unchanged.
    EXPECT_EQ("RETR \xe4\xf6.txt\r\n", FormatCommand("RETR", "\xe4\xf6.txt"));  // 8-bit names pass unchanged
    // Each of these holds a byte below 32: CR and LF (which would smuggle in a second command),
    // NUL, tab and ESC. Each must be refused with ERROR_INVALID_NAME rather than sent.
    const std::string bads[] = {"a\r\nDELE b", std::string("a\0b", 3), "a\nb", "tab\there", "\x1b"};
    for (const std::string& bad : bads) {
        try {
            FormatCommand("DELE", bad);
            ADD_FAILURE() << "accepted a control byte";
        } catch (const NetError& e) {
            EXPECT_EQ(ERROR_INVALID_NAME, e.code());
        }
    }
}

// ---- Data connection replies ----

TEST(FtpDataReplyTest, ParsesPassivePorts) {
    // The EPSV port sits between the third and fourth delimiter after the opening parenthesis.
    EXPECT_EQ(6446, ParseEpsvPort("229 Entering Extended Passive Mode (|||6446|)"));
    // Any character may serve as the delimiter, as long as it repeats: here "!" gives port 21.
    EXPECT_EQ(21, ParseEpsvPort("229 ok (!!!21!)"));
    // 0 means refused. 70000 is above 65535, so it is no port.
    EXPECT_EQ(0, ParseEpsvPort("229 Entering Extended Passive Mode (|||70000|)"));
    // Only two delimiters come before the number, so the shape does not match and 0 is returned.
    EXPECT_EQ(0, ParseEpsvPort("229 Entering Extended Passive Mode (||6446|)"));
    EXPECT_EQ(0, ParseEpsvPort("229 no parenthesis"));

    // The PASV port is the fifth number times 256 plus the sixth: 195 * 256 + 80 = 49920 + 80 =
    // 50000.
    EXPECT_EQ(50000, ParsePasvPort("227 Entering Passive Mode (127,0,0,1,195,80)."));
    // No parenthesis is needed: the six numbers are found after the "=" as well.
    EXPECT_EQ(50000, ParsePasvPort("227 =10,1,2,3,195,80"));  // the address is never used
    // 0 * 256 + 1 = 1, the smallest port accepted.
    EXPECT_EQ(1, ParsePasvPort("227 Entering Passive Mode (1,2,3,4,0,1)"));
    // Each number must be a byte, so 256 makes the whole reply refused rather than wrapping.
    EXPECT_EQ(0, ParsePasvPort("227 Entering Passive Mode (1,2,3,4,256,1)"));
    EXPECT_EQ(0, ParsePasvPort("227 Entering Passive Mode (1,2,3,4,5)"));
    // Five numbers are too few, and a computed port of 0 is refused as well.
    EXPECT_EQ(0, ParsePasvPort("227 Entering Passive Mode (1,2,3,4,0,0)"));
}

// Resolve returns a list of endpoints and the test takes the first one.
TEST(FtpDataReplyTest, FormatsActiveAddresses) {
    Endpoint v4 = Resolve("127.0.0.1", 5000).front();
    // EPRT names the family by number, 1 for IPv4, between "|" delimiters.
    EXPECT_EQ("|1|127.0.0.1|5000|", FormatEprt(v4));
    // PORT writes the four address bytes and then the port split into high and low bytes: 5000 =
    // 19 * 256 + 136.
    EXPECT_EQ("127,0,0,1,19,136", FormatPort(v4));
    // An IPv6 endpoint gets family 2, and its address is written in text form.
    Endpoint v6 = Resolve("::1", 65535).front();
    EXPECT_EQ("|2|::1|65535|", FormatEprt(v6));
}

// ---- Listings ----

struct ListCase {
    // Kept as a string_view so that cases holding an embedded NUL (built with the sv suffix) keep
    // their full length.
    std::string_view line;
    // nullptr means the line must give no entry, and the other fields are then unused.
    const char* name;  // null: no entry
    uint64_t size;
    DWORD attributes;
    // For MLSD cases, 0 means the entry is expected to carry no time at all.
    std::time_t modified;
};

TEST(FtpListingTest, ParsesUnixAndDosLines) {
    // A fixed "now" of 15 March 2024, 12:00 UTC, decides the year for lines that show a time of
    // day instead of a year.
    const std::time_t now = Utc(2024, 3, 15, 12, 0);
    // Jan 31 12:34 is before now, so it takes 2024. Dec 24 18:00 in 2024 would be after now, so it
    // takes 2023. The month 8 line with a time of day likewise falls in 2023. Exactly one blank
    // separates the date from the name, so further blanks belong to the name. A link is named by
    // the part before " -> " and keeps its own size. A name starting with a dot gets HIDDEN alone,
    // and a file without any write bit gets READONLY. A line with only an owner and no group still
    // parses, as does a "+" after the mode and a size of 2^64 - 1. A two-digit DOS year 99 means
    // 1999 and 24 means 2024; 03:04PM is 15:04 and 12:00AM is 00:00. A full ISO time keeps only
    // its hour and minute and ignores its offset.
    const ListCase cases[] = {
        {"-rw-r--r--    1 1000     1000         1234 Jan 31 12:34 report.txt", "report.txt", 1234,
         FILE_ATTRIBUTE_NORMAL, Utc(2024, 1, 31, 12, 34)},
        // A time of day after now belongs to last year.
        {"-rw-r--r-- 1 u g 10 Dec 24 18:00 xmas.txt", "xmas.txt", 10, FILE_ATTRIBUTE_NORMAL, Utc(2023, 12, 24, 18, 0)},
        {"-rw-r--r-- 1 owner group 5 Feb  3  2019 old file.txt", "old file.txt", 5, FILE_ATTRIBUTE_NORMAL,
         Utc(2019, 2, 3)},
        {"-rw-r--r-- 1 u g 5 Feb  3  2019   leading blanks", "  leading blanks", 5, FILE_ATTRIBUTE_NORMAL,
         Utc(2019, 2, 3)},
        {"drwxr-xr-x 2 ftp ftp 4096 Mar 01 09:00 Sub Folder", "Sub Folder", 0, FILE_ATTRIBUTE_DIRECTORY,
         Utc(2024, 3, 1, 9, 0)},
        {"lrwxrwxrwx 1 u g 7 Mar 01 2020 link name -> target", "link name", 7, FILE_ATTRIBUTE_NORMAL, Utc(2020, 3, 1)},
        {"-r--r--r-- 1 u g 1 Mar 01 2020 locked", "locked", 1, FILE_ATTRIBUTE_READONLY, Utc(2020, 3, 1)},
        {"-rw-r--r-- 1 u g 3 Mar 01 2020 .profile", ".profile", 3, FILE_ATTRIBUTE_HIDDEN, Utc(2020, 3, 1)},
        {"-rw-r--r-- 1 u 6000000000 Mar 01 2020 no group", "no group", 6000000000ULL, FILE_ATTRIBUTE_NORMAL,
         Utc(2020, 3, 1)},
        {"-rw-r--r--+ 1 u g 18446744073709551615 Mar 01 2020 huge", "huge", 18446744073709551615ULL,
         FILE_ATTRIBUTE_NORMAL, Utc(2020, 3, 1)},
        {"drwxr-xr-x 2 u g 4096 Mar 01 2020 .", nullptr, 0, 0, 0},
        {"drwxr-xr-x 2 u g 4096 Mar 01 2020 ..", nullptr, 0, 0, 0},
        {"total 12", nullptr, 0, 0, 0},
        {"", nullptr, 0, 0, 0},
        {"-rw-r--r-- 1 u g 5 Foo 01 2020 bad month", nullptr, 0, 0, 0},
        {"garbage that is no listing", nullptr, 0, 0, 0},
        // Localised ls: CJK month, day and year marks.
        {"-rw-r--r--   1 user group  1234 8\xE6\x9C\x88 17\xE6\x97\xA5 20:10 notes.txt", "notes.txt", 1234,
         FILE_ATTRIBUTE_NORMAL, Utc(2023, 8, 17, 20, 10)},
        {"drwxr-xr-x   2 user group  4096 3\xE6\x9C\x88  2\xE6\x97\xA5 2003\xE5\xB9\xB4 \xE8\xB3\x87\xE6\x96\x99",
         "\xE8\xB3\x87\xE6\x96\x99", 0, FILE_ATTRIBUTE_DIRECTORY, Utc(2003, 3, 2)},
        {"-rw-r--r--   1 user group    42 6\xE6\x9C\x88  3  2003 old.txt", "old.txt", 42, FILE_ATTRIBUTE_NORMAL,
         Utc(2003, 6, 3)},
        {"-rw-r--r--   1 user group    42 13\xE6\x9C\x88  3  2003 no month 13", nullptr, 0, 0, 0},
        // Numeric ISO dates (long-iso and full-iso), links too.
        {"-rw-r--r-- 1 user group 1234 2005-04-08 11:22 iso.txt", "iso.txt", 1234, FILE_ATTRIBUTE_NORMAL,
         Utc(2005, 4, 8, 11, 22)},
        {"lrwxrwxrwx 1 user group 7 2005-04-08 11:22 iso link -> target", "iso link", 7, FILE_ATTRIBUTE_NORMAL,
         Utc(2005, 4, 8, 11, 22)},
        {"-rw-r--r-- 1 user group 9 2021-12-31 23:59:58.123456789 +0100 full iso", "full iso", 9, FILE_ATTRIBUTE_NORMAL,
         Utc(2021, 12, 31, 23, 59)},
        {"-rw-r--r-- 1 user group 9 2021-13-31 23:59 bad iso", nullptr, 0, 0, 0},
        // A group of many words.
        {"-rw-r--r-- 1 owner group with spaces in it as allowed in cygwin see bug 38634 1234 Jan  1  2005 cyg.txt",
         "cyg.txt", 1234, FILE_ATTRIBUTE_NORMAL, Utc(2005, 1, 1)},
        // DOS / IIS
        {"01-31-24  03:04PM       <DIR>          Sub Folder", "Sub Folder", 0, FILE_ATTRIBUTE_DIRECTORY,
         Utc(2024, 1, 31, 15, 4)},
        {"12-01-99  11:30AM                 1234 readme.txt", "readme.txt", 1234, FILE_ATTRIBUTE_NORMAL,
         Utc(1999, 12, 1, 11, 30)},
        {"02-29-2024  00:00     5000000000 big image.iso", "big image.iso", 5000000000ULL, FILE_ATTRIBUTE_NORMAL,
         Utc(2024, 2, 29)},
        {"06-15-23  12:00AM        0 midnight", "midnight", 0, FILE_ATTRIBUTE_NORMAL, Utc(2023, 6, 15)},
        {"06-15-23  13:00PM        0 bad hour", nullptr, 0, 0, 0},
        {"06-15-23  12:00PM       <DIR>          .", nullptr, 0, 0, 0},
        {"06-15-23  12:00PM       <DIR>          ..", nullptr, 0, 0, 0},
        // Names that could not be one name of the folder are left out.
        {"-rw-r--r-- 1 u g 5 Mar 01 2020 cr\rname", nullptr, 0, 0, 0},
        {"-rw-r--r-- 1 u g 5 Mar 01 2020 trailing cr\r\r", nullptr, 0, 0, 0},
        {"-rw-r--r-- 1 u g 5 Mar 01 2020 tab\tname", nullptr, 0, 0, 0},
        {"-rw-r--r-- 1 u g 5 Mar 01 2020 esc\x1bname", nullptr, 0, 0, 0},
        {"-rw-r--r-- 1 u g 5 Mar 01 2020 del\x7fname", nullptr, 0, 0, 0},
        {"-rw-r--r-- 1 u g 5 Mar 01 2020 nul\0name"sv, nullptr, 0, 0, 0},
        {"-rw-r--r-- 1 u g 5 Mar 01 2020 a/b", nullptr, 0, 0, 0},
        {"-rw-r--r-- 1 u g 5 Mar 01 2020 ../../up", nullptr, 0, 0, 0},
        {"-rw-r--r-- 1 u g 5 Mar 01 2020 x\\..\\..\\evil", nullptr, 0, 0, 0},
        {"lrwxrwxrwx 1 u g 7 Mar 01 2020 sub/link -> target", nullptr, 0, 0, 0},
        {"01-31-24  03:04PM       <DIR>          a\\b", nullptr, 0, 0, 0},
        {"01-31-24  03:04PM                   12 a/b.txt", nullptr, 0, 0, 0},
        {"01-31-24  03:04PM                   12 nul\0.txt"sv, nullptr, 0, 0, 0},
        // Dates no calendar has, and fields that are no numbers, are not
        // moved to a neighbouring day: the line gives nothing.
        {"-rw-r--r-- 1 u g 5 Feb 29 2023 no leap day", nullptr, 0, 0, 0},
        {"-rw-r--r-- 1 u g 5 Apr 31 2020 april has thirty", nullptr, 0, 0, 0},
        {"-rw-r--r-- 1 u g 5 2024-02-30 11:22 iso thirtieth", nullptr, 0, 0, 0},
        {"02-29-2025  00:00     5000000000 big image.iso", nullptr, 0, 0, 0},
        {"-rw-r--r-- 1 u g 5 Jan 31 -1:30 negative hour", nullptr, 0, 0, 0},
        {"-rw-r--r-- 1 u g 5 Jan 31 12:-5 negative minute", nullptr, 0, 0, 0},
        {"01-31-24  -1:30                  5 negative hour", nullptr, 0, 0, 0},
        {"01-31--1  01:30                  5 negative year", nullptr, 0, 0, 0},
        // What stays: 8-bit names, and a link's target that is a path.
        {"-rw-r--r-- 1 u g 5 Mar 01 2020 \xe4\xf6.txt", "\xe4\xf6.txt", 5, FILE_ATTRIBUTE_NORMAL, Utc(2020, 3, 1)},
        {"lrwxrwxrwx 1 u g 7 Mar 01 2020 up -> ../../x", "up", 7, FILE_ATTRIBUTE_NORMAL, Utc(2020, 3, 1)},
    };
    // Each case either expects no entry, or expects the entry's name, size, attributes and time.
    for (const ListCase& c : cases) {
        // A listing line carries only one time, so the test also expects it to be copied into the
        // created and accessed times.
        const auto entry = ParseListLine(c.line, now);
        if (c.name == nullptr) {
            EXPECT_FALSE(entry.has_value()) << c.line;
            continue;
        }
        ASSERT_TRUE(entry.has_value()) << c.line;
        EXPECT_EQ(c.name, entry->name) << c.line;
        EXPECT_EQ(c.size, entry->size) << c.line;
        EXPECT_EQ(c.attributes, entry->attributes) << c.line;
        // ASSERT stops at the first missing entry, since dereferencing it below would be invalid.
        EXPECT_TRUE(entry->hasTime) << c.line;
        EXPECT_EQ(c.modified, entry->modified) << c.line;
        EXPECT_EQ(entry->modified, entry->created) << c.line;
        EXPECT_EQ(entry->modified, entry->accessed) << c.line;
    }
}

// MLSD lines are facts separated by ";", then one blank, then the name. Fact names match in any
// letter case, and a fraction on modify is dropped.
TEST(FtpListingTest, ParsesMlsdFacts) {
    // These cases cover the rules: perm without "w" gives READONLY, but a readable unix.mode,
    // written with or without "0o", wins over perm. An unreadable mode is ignored. Only the first
    // "; " ends the facts, so the name may hold ";". Types other than file and dir, such as a
    // symlink, give a normal file. cdir and pdir, a missing or empty type, or no name give
    // nothing. A size or modify fact that is no number or no real date is left out while the entry
    // stays.
    const ListCase cases[] = {
        {"type=file;size=1024;modify=20240131235959;perm=adfrw; data file.bin", "data file.bin", 1024,
         FILE_ATTRIBUTE_NORMAL, Utc(2024, 1, 31, 23, 59, 59)},
        {"Type=DIR;Modify=20200101000000.123;Perm=flcdmpe; sub", "sub", 0, FILE_ATTRIBUTE_DIRECTORY, Utc(2020, 1, 1)},
        {"type=file;size=5;perm=r; readonly.txt", "readonly.txt", 5, FILE_ATTRIBUTE_READONLY, 0},
        // The mode bits win over the permissions.
        {"type=file;size=5;perm=r;unix.mode=0644; writable", "writable", 5, FILE_ATTRIBUTE_NORMAL, 0},
        {"type=file;unix.mode=0444;size=5; locked", "locked", 5, FILE_ATTRIBUTE_READONLY, 0},
        {"type=dir;unix.mode=0o755;perm=el; pydir", "pydir", 0, FILE_ATTRIBUTE_DIRECTORY, 0},
        {"type=file;unix.mode=0o444; pylocked", "pylocked", 0, FILE_ATTRIBUTE_READONLY, 0},
        {"type=file;unix.mode=bogus;perm=rw; bogus mode", "bogus mode", 0, FILE_ATTRIBUTE_NORMAL, 0},
        {"type=file;size=7; .hidden", ".hidden", 7, FILE_ATTRIBUTE_HIDDEN, 0},
        {"type=file;size=6000000000; semi;colon name", "semi;colon name", 6000000000ULL, FILE_ATTRIBUTE_NORMAL, 0},
        {"type=OS.unix=symlink;size=9; link", "link", 9, FILE_ATTRIBUTE_NORMAL, 0},
        {"type=cdir;modify=20200101000000; .", nullptr, 0, 0, 0},
        {"type=pdir; ..", nullptr, 0, 0, 0},
        {"size=5; no type", nullptr, 0, 0, 0},
        {"type=;size=5; empty type", nullptr, 0, 0, 0},
        {"Type=;size=5;perm=r; empty type again", nullptr, 0, 0, 0},
        {"type=file;size=5;", nullptr, 0, 0, 0},
        // Facts that are no numbers, or no date, are left out.
        {"type=file;size=12abc; partial size", "partial size", 0, FILE_ATTRIBUTE_NORMAL, 0},
        {"type=file;size=-5; negative size", "negative size", 0, FILE_ATTRIBUTE_NORMAL, 0},
        {"type=file;size=5;modify=20230229120000; no leap day", "no leap day", 5, FILE_ATTRIBUTE_NORMAL, 0},
        // Names that could not be one name of the folder are left out.
        {"type=file;size=5; a/b", nullptr, 0, 0, 0},
        {"type=file;size=5; /abs/path", nullptr, 0, 0, 0},
        {"type=file;size=5; x\\..\\..\\evil", nullptr, 0, 0, 0},
        {"type=file;size=5; cr\rname", nullptr, 0, 0, 0},
        {"type=file;size=5; tab\tname", nullptr, 0, 0, 0},
        {"type=file;size=5; esc\x1bname", nullptr, 0, 0, 0},
        {"type=file;size=5; nul\0name"sv, nullptr, 0, 0, 0},
        {"type=dir; .", nullptr, 0, 0, 0},
        {"type=dir; ..", nullptr, 0, 0, 0},
        {"type=file; ..", nullptr, 0, 0, 0},
    };
    // Unlike ParseListLine, no "now" is passed: MLSD times always carry a full date.
    for (const ListCase& c : cases) {
        const auto entry = ParseMlsdLine(c.line);
        if (c.name == nullptr) {
            EXPECT_FALSE(entry.has_value()) << c.line;
            continue;
        }
        ASSERT_TRUE(entry.has_value()) << c.line;
        EXPECT_EQ(c.name, entry->name) << c.line;
        EXPECT_EQ(c.size, entry->size) << c.line;
        EXPECT_EQ(c.attributes, entry->attributes) << c.line;
        // hasTime must be false exactly when the case expects no time, such as for a date that
        // does not exist.
        EXPECT_EQ(c.modified != 0, entry->hasTime) << c.line;
        if (c.modified) {
            EXPECT_EQ(c.modified, entry->modified) << c.line;
        }
    }
    // MLST of a path: its folder is a folder even when shown as "cdir".
    const auto self = ParseMlsdLine("type=cdir;modify=20200101000000; /pub/incoming", true);
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ("incoming", self->name);
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, self->attributes);
    // Its last part is still checked.
    EXPECT_FALSE(ParseMlsdLine("type=file; /pub/a\tb", true).has_value());
    EXPECT_FALSE(ParseMlsdLine("type=file; /pub/a\\..\\b", true).has_value());
}

// With no year shown, the parser tries this year and then last year, and takes the first year that
// has the date and is not after now.
TEST(FtpListingTest, ALeapDayWithATimeOfDayIsInTheLastLeapYear) {
    // ls shows 29 February of the year before with its time of day in the
    // first months of a year that has no such day.
    const std::string line = "-rw-r--r-- 1 u g 5 Feb 29 12:00 leap.txt";
    // A 0 in expected means the line must give no entry.
    const struct {
        std::time_t now;
        std::time_t expected;  // 0: no entry
    } cases[] = {
        {Utc(2025, 1, 15), Utc(2024, 2, 29, 12, 0)},
        {Utc(2024, 3, 15), Utc(2024, 2, 29, 12, 0)},
        {Utc(2024, 2, 1), 0},  // neither this year's (ahead) nor last year's (none)
    };
    // On 15 January 2025: 2025 has no 29 February, and 2024 does, so 2024 is taken. On 15 March
    // 2024, 29 February 2024 is already past, so 2024 is taken. On 1 February 2024, this year's
    // day is still ahead and 2023 has none, so the line gives nothing.
    for (const auto& c : cases) {
        const auto entry = ParseListLine(line, c.now);
        if (c.expected == 0) {
            EXPECT_FALSE(entry.has_value()) << c.now;
            continue;
        }
        ASSERT_TRUE(entry.has_value()) << c.now;
        EXPECT_EQ(c.expected, entry->modified) << c.now;
    }
}

// A listed name is accepted when it equals the asked path, equals its last part, or is an absolute
// path ending in "/" followed by the asked path. The entry is always named by the last part.
TEST(FtpListingTest, ALookUpTakesTheAskedPathAsItsName) {
    // Servers answer LIST of a file's path with that path, or one made
    // absolute, as the name; the entry is taken under its last part.
    const std::time_t now = Utc(2024, 3, 15);
    // The parser is also expected to refuse these: an empty asked path; a different file;
    // "afile.txt" for "file.txt", because the suffix must start at a slash; a deeper entry under
    // an asked folder; a backslash; and "..".
    const struct {
        std::string_view line;
        const char* asked;
        const char* name;  // null: no entry
    } cases[] = {
        {"-rw-r--r-- 1 u g 8 Jan 01 2020 /dir/file.txt", "/dir/file.txt", "file.txt"},
        {"-rw-r--r-- 1 u g 8 Jan 01 2020 /home/u/dir/file.txt", "dir/file.txt", "file.txt"},
        {"-rw-r--r-- 1 u g 8 Jan 01 2020 file.txt", "/dir/file.txt", "file.txt"},
        {"01-31-24  03:04PM        8 /dir/file.txt", "/dir/file.txt", "file.txt"},
        {"-rw-r--r-- 1 u g 8 Jan 01 2020 /dir/file.txt", "", nullptr},
        {"-rw-r--r-- 1 u g 8 Jan 01 2020 /dir/other.txt", "/dir/file.txt", nullptr},
        {"-rw-r--r-- 1 u g 8 Jan 01 2020 /dir/afile.txt", "file.txt", nullptr},
        {"-rw-r--r-- 1 u g 8 Jan 01 2020 /dir/sub/x", "/dir/sub", nullptr},
        {"-rw-r--r-- 1 u g 8 Jan 01 2020 x\\..\\file.txt", "/dir/file.txt", nullptr},
        {"-rw-r--r-- 1 u g 8 Jan 01 2020 /dir/..", "/dir/..", nullptr},
    };
    for (const auto& c : cases) {
        // The third argument switches ParseListLine from reading a folder listing to checking the
        // answer for one looked-up path.
        const auto entry = ParseListLine(c.line, now, c.asked);
        if (c.name == nullptr) {
            EXPECT_FALSE(entry.has_value()) << c.line << " for " << c.asked;
            continue;
        }
        ASSERT_TRUE(entry.has_value()) << c.line << " for " << c.asked;
        EXPECT_EQ(c.name, entry->name) << c.line;
        EXPECT_EQ(8u, entry->size) << c.line;
    }
}

// Listed times are reckoned by calendar arithmetic: the same seconds as the
// C library's UTC conversion over the whole range taken, month ends, leap
// days of the century rules and a leap second included.
TEST(FtpListingTest, ListedTimesAreTheCalendarsSeconds) {
    // The years cover the epoch, the 2038 rollover of 32-bit seconds, century years with and
    // without a leap day (2100, 2400), and the largest four-digit year.
    for (const int year : {1970, 1999, 2000, 2023, 2024, 2038, 2100, 2400, 9999}) {
        for (int month = 1; month <= 12; ++month) {
            // The Gregorian rule: 2024 and 2000 are leap years, while 2100 and 2023 are not.
            const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            const int last =
                month == 2 ? (leap ? 29 : 28) : (month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31);
            for (const int day : {1, last}) {
                char line[64];
                // Each stamp ends in second 60, so the parser has to roll it into the next minute
                // the same way timegm does. On a last day this also crosses into the next month or
                // year.
                std::snprintf(line, sizeof(line), "type=file;modify=%04d%02d%02d235960; t", year, month, day);
                const auto entry = ParseMlsdLine(line);
                ASSERT_TRUE(entry.has_value()) << line;
                // A mismatch shows whether the parser's own day count, or its month and year
                // carry, drifts from the C library.
                EXPECT_EQ(Utc(year, month, day, 23, 59, 60), entry->modified) << line;
            }
        }
    }
}

// ---- Whole listings ----

// The error a listing fed to a collector ends in, or 0 when it is taken.
// With withSink, the entries go to a sink that takes each.
DWORD CollectError(bool mlsd, const std::string& data, size_t chunk, size_t repeat = 1, bool withSink = false) {
    // A default ListingSink is used unless withSink is set, and then every entry is accepted. This
    // runs the same limits both with entries gathered and with entries handed off.
    ListingSink sink;
    if (withSink) sink = [](ListEntry&) { return true; };
    // The fixed now matches the listing tests. {} stands for the third constructor argument, which
    // is left at its default here.
    ListingCollector collector(mlsd, Utc(2024, 3, 15), {}, sink);
    try {
        for (size_t r = 0; r < repeat; ++r) {
            // The data is fed in pieces of chunk bytes, with a shorter final piece, repeat times
            // over. This lets one short listing add up past a count limit.
            for (size_t at = 0; at < data.size(); at += chunk) {
                collector.Add(data.data() + at, std::min(chunk, data.size() - at));
            }
        }
        // Finish is where a final line without a line end is parsed, so an error may come from it
        // too. Any NetError becomes its code.
        collector.Finish();
        return 0;
    } catch (const NetError& e) {
        return e.code();
    }
}

// A well-formed Unix listing line of size 5 with the given name and a CRLF ending.
std::string UnixLine(const std::string& name) { return "-rw-r--r-- 1 u g 5 Jan 01 2020 " + name + "\r\n"; }

TEST(FtpListingTest, CollectorSplitsLinesAcrossChunksAndKeepsOrder) {
    // "total 3" and "../x" give no entries. The final line has no line end and must still be
    // taken.
    const std::string data = UnixLine("a") + "total 3\r\n" + UnixLine("b c") + UnixLine("../x") +
                             "-rw-r--r-- 1 u g 5 Jan 01 2020 last";  // no line end
    // A chunk of 1 splits every line across Add calls, and 7 splits lines at odd places. The whole
    // buffer passes in one call. All three must give the same entries in the same order.
    for (const size_t chunk : {size_t(1), size_t(7), data.size()}) {
        ListingCollector collector(false, Utc(2024, 3, 15));
        for (size_t at = 0; at < data.size(); at += chunk) {
            collector.Add(data.data() + at, std::min(chunk, data.size() - at));
        }
        // Without a sink, Finish returns every entry gathered, including the unended last line.
        const std::vector<ListEntry> entries = collector.Finish();
        ASSERT_EQ(3u, entries.size()) << chunk;
        EXPECT_EQ("a", entries[0].name);
        EXPECT_EQ("b c", entries[1].name);
        EXPECT_EQ("last", entries[2].name);
    }
}

// With a sink each entry goes to it as its line is parsed, in order, the
// last line too without its line end, and none is gathered; a sink that
// answers false ends the listing there: what follows is not looked at, not
// even a line over its bound.
TEST(FtpListingTest, CollectorHandsEntriesToItsSinkUntilItStops) {
    // The line longer than kMaxListingLine comes after "d". It would make the collector fail if it
    // were ever read.
    const std::string data = UnixLine("a") + UnixLine("b") + "total 1\r\n" + UnixLine("c") + UnixLine("d") +
                             std::string(kMaxListingLine + 1, 'j') + "\n" + UnixLine("e");
    const std::vector<std::string> all{"a", "b", "c", "d"};
    // With stopAt 2, the sink answers false on "b". With stopAt 4, it answers false on "d", right
    // before the over-long line, and that line must then go unread.
    for (const size_t stopAt : {size_t(2), size_t(4)}) {
        for (const size_t chunk : {size_t(1), size_t(9), data.size()}) {
            SCOPED_TRACE(testing::Message() << "stop at " << stopAt << ", chunk " << chunk);
            std::vector<std::string> names;
            ListingCollector collector(false, Utc(2024, 3, 15), {}, [&](ListEntry& entry) {
                names.push_back(std::move(entry.name));
                // Answers true until the stopAt-th name is taken, then false, which stops the
                // listing.
                return names.size() < stopAt;
            });
            bool more = true;
            // Feeding stops as soon as Add returns false, so later chunks are never offered.
            for (size_t at = 0; more && at < data.size(); at += chunk) {
                more = collector.Add(data.data() + at, std::min(chunk, data.size() - at));
            }
            // Add must have reported the stop, because both stop points come before the data ends.
            EXPECT_FALSE(more);
            EXPECT_TRUE(collector.Stopped());
            // After a stop, Add refuses all further input, even a fresh copy of the whole listing.
            EXPECT_FALSE(collector.Add(data.data(), data.size()));
            // With a sink, nothing is gathered, so Finish returns an empty list even when the
            // listing stopped early.
            EXPECT_TRUE(collector.Finish().empty());
            EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(stopAt)), names);
        }
    }
    // An always-accepting sink: the unended last line reaches the sink only through Finish.
    const std::string unended = UnixLine("a") + "-rw-r--r-- 1 u g 5 Jan 01 2020 last";
    std::vector<std::string> names;
    ListingCollector collector(false, Utc(2024, 3, 15), {}, [&](ListEntry& entry) {
        names.push_back(entry.name);
        return true;
    });
    // Add returns true while the sink keeps accepting. "last" is held back here, since its line
    // has not ended.
    EXPECT_TRUE(collector.Add(unended.data(), unended.size()));
    // Finish passes "last" to the sink and returns no entries, because each one went to the sink.
    EXPECT_TRUE(collector.Finish().empty());
    EXPECT_FALSE(collector.Stopped());
    EXPECT_EQ(std::vector<std::string>({"a", "last"}), names);
}

TEST(FtpListingTest, CollectorFailsAtTheFirstExcess) {
    // A name of exactly kMaxEntryName bytes is the longest accepted.
    const std::string longest(kMaxEntryName, 'n');
    EXPECT_EQ(0u, CollectError(false, UnixLine(longest), 4096));
    EXPECT_EQ(0u, CollectError(true, "type=file;size=1; " + longest + "\r\n", 4096));
    // One byte more does not fit a find record: the listing fails with it.
    EXPECT_EQ(DWORD(ERROR_FILENAME_EXCED_RANGE), CollectError(false, UnixLine(longest + "n"), 4096));
    EXPECT_EQ(DWORD(ERROR_FILENAME_EXCED_RANGE), CollectError(true, "type=file; " + longest + "n\r\n", 4096));
    // A line over its bound, even one that would give no entry.
    EXPECT_EQ(0u, CollectError(false, std::string(kMaxListingLine, 'j') + "\n", 4096));
    // One byte more fails, here as a line that never ends, so it is caught without waiting for a
    // line end.
    EXPECT_EQ(DWORD(ERROR_INTERNET_EXTENDED_ERROR), CollectError(false, std::string(kMaxListingLine + 1, 'j'), 4096));
    // The same bound for a line that arrives whole, and for one that
    // arrives in two parts with its line end in the second.
    for (const size_t chunk : {size_t{1} << 20, kMaxListingLine / 2 + 1}) {
        EXPECT_EQ(0u, CollectError(false, std::string(kMaxListingLine, 'j') + "\n" + UnixLine("a"), chunk));
        EXPECT_EQ(DWORD(ERROR_INTERNET_EXTENDED_ERROR),
                  CollectError(false, std::string(kMaxListingLine + 1, 'j') + "\n", chunk));
    }
    // Too many entries, and too many bytes of lines that give none.
    for (const bool withSink : {false, true}) {
        EXPECT_EQ(0u, CollectError(false, UnixLine("f"), 1 << 20, kMaxListingEntries, withSink));
        EXPECT_EQ(DWORD(ERROR_INTERNET_EXTENDED_ERROR),
                  CollectError(false, UnixLine("f"), 1 << 20, kMaxListingEntries + 1, withSink));
    }
    // Each junk line is 1001 bytes and gives no entry, so only the byte budget can stop it.
    const std::string junk = std::string(1000, 'j') + "\n";
    // junkLines * 1001 is at most kMaxListingBytes and (junkLines + 1) * 1001 is above it, so the
    // two calls land on each side of the budget.
    const size_t junkLines = kMaxListingBytes / junk.size();
    EXPECT_EQ(0u, CollectError(false, junk, junk.size(), junkLines));
    EXPECT_EQ(DWORD(ERROR_INTERNET_EXTENDED_ERROR), CollectError(false, junk, junk.size(), junkLines + 1));
}

// ---- Patterns ----

TEST(FtpPathReplyTest, MlstReplyGivesTheFactsOfThePathAsked) {
    // ParseMlstReply reads the facts line inside a multi-line MLST reply. It must describe the
    // asked path, or the call throws NetError.
    const struct {
        const char* text;
        const char* path;
        const char* name;  // nullptr: refused
        bool folder;
        uint64_t size;
    } cases[] = {
        {"250-Listing /d/a.txt\r\n type=file;size=5;modify=20200101000000; /d/a.txt\r\n250 End", "/d/a.txt", "a.txt",
         false, 5},
        // Shown as stored by a server whose names do not tell case apart.
        {"250-Listing /d/readme.txt\r\n type=file;size=7; /d/README.TXT\r\n250 End", "/d/readme.txt", "README.TXT",
         false, 7},
        {"250-Listing Data\r\n type=dir;modify=20200101000000; /home/anna/Data\r\n250 End", "Data", "Data", true, 0},
        {"250-Listing /d/.hidden\r\n type=file;size=6; /d/.hidden\r\n250 End", "/d/.hidden", ".hidden", false, 6},
        {"250-Listing /d/big.iso\r\n type=file;size=5368709243; /d/big.iso\r\n250 End", "/d/big.iso", "big.iso", false,
         5368709243u},
        // The facts of another path, or none at all, are no answer.
        {"250-Listing /d/a.txt\r\n type=file;size=3; /elsewhere/other.txt\r\n250 End", "/d/a.txt", nullptr, false, 0},
        {"250-Listing /d/a.txt\r\n size=3; /d/a.txt\r\n250 End", "/d/a.txt", nullptr, false, 0},
        {"250 /d/a.txt", "/d/a.txt", nullptr, false, 0},
    };
    // In the accepted cases, the listed path may differ from the asked one in letter case, and a
    // relative asked path may match an absolute listed one that ends in it. The name is always
    // taken from the listed form.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.name == nullptr) {
            // The refused cases are another path's facts, facts without a type, and a single-line
            // reply that carries no facts.
            EXPECT_THROW(ParseMlstReply(c.text, c.path), NetError);
            continue;
        }
        const ListEntry entry = ParseMlstReply(c.text, c.path);
        EXPECT_EQ(c.name, entry.name);
        EXPECT_EQ(c.folder, (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        EXPECT_EQ(c.size, entry.size);
    }
}

// The expected results show the rules: one space after 213, then only decimal digits that fit in
// 64 bits, with trailing blanks allowed. A sign, letters, a second number, a hyphen after the
// code, or no text at all give nullopt.
TEST(FtpPathReplyTest, SizeReplyGivesAPlainDecimalLength) {
    const struct {
        const char* text;
        std::optional<uint64_t> size;
    } cases[] = {
        {"213 0", 0u},
        {"213 5", 5u},
        {"213 5368709243", 5368709243u},
        {"213 18446744073709551615", 18446744073709551615u},
        {"213 1234  ", 1234u},
        {"213 18446744073709551616", std::nullopt},  // past 64 bits
        {"213 ", std::nullopt},
        {"213 -5", std::nullopt},
        {"213 12ab", std::nullopt},
        {"213 1 2", std::nullopt},
        {"213-5", std::nullopt},
        {"213", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // std::optional compares equal only when both are empty or both hold the same value, so
        // one check covers the accepted and the refused cases.
        EXPECT_EQ(c.size, ParseSizeReply(c.text));
    }
}

// The expected results show the rules: after "213 " come exactly 14 digits, then optionally a dot
// and one to nine fraction digits, and then only trailing blanks or a line end. The stamp is
// returned as text, without the trailing blanks.
TEST(FtpPathReplyTest, MdtmReplyGivesFourteenDigitsAndAtMostAFraction) {
    const struct {
        const char* text;
        std::optional<std::string> stamp;
    } cases[] = {
        {"213 20260131235959", "20260131235959"},
        {"213 20260131235959.123", "20260131235959.123"},
        {"213 20260131235959.123456789", "20260131235959.123456789"},
        {"213 20260131235959  \r\n", "20260131235959"},
        {"213 20260131235959.1234567890", std::nullopt},  // past nanoseconds
        {"213 20260131235959.", std::nullopt},
        {"213 2026013123595", std::nullopt},
        {"213 202601312359590", std::nullopt},
        {"213 2026013123595x", std::nullopt},
        {"213 20260131235959 extra", std::nullopt},
        {"213-20260131235959", std::nullopt},
        {"550 20260131235959", std::nullopt},
        {"213 ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Any other reply code, such as 550, a hyphen after the code, a dot with no digits, or a
        // ten-digit fraction gives nullopt.
        EXPECT_EQ(c.stamp, ParseMdtmReply(c.text));
    }
}

}  // namespace
