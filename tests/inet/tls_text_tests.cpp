// Table tests of what TLS for FTP reads and says without a network: the
// features a FEAT reply offers (AUTH TLS among them), the policy read from
// the environment's values, and the wording of a connection's protection.
#include "inet/ftp_control.h"
#include "inet/tls_channel.h"
#include "inet/tls_settings.h"

#include <gtest/gtest.h>

namespace {

using namespace inet;

TEST(FtpFeaturesTest, FindsAuthTlsAndTheOtherFeatures) {
    struct Case {
        const char* reply;
        bool authTls, mlsd, utf8;
        const char* facts;
    };
    const Case cases[] = {
        // vsftpd lists each mechanism on a line of its own.
        {"211-Features:\r\n AUTH SSL\r\n AUTH TLS\r\n EPSV\r\n MLSD\r\n PBSZ\r\n PROT\r\n UTF8\r\n211 End", true, true,
         true, ""},
        // pure-ftpd, and servers that list them separated by ";".
        {"211-Extensions supported:\r\n AUTH TLS\r\n MLST type*;size*;modify*;\r\n211 End.", true, true, false,
         "type*;size*;modify*;"},
        {"211-Features:\r\n AUTH SSL;TLS-C;TLS\r\n211 End", true, false, false, ""},
        {"211-Features:\r\n  auth tls\r\n211 End", true, false, false, ""},
        // TLS-C and SSL alone are no AUTH TLS; nor is a line that only mentions it.
        {"211-Features:\r\n AUTH TLS-C;SSL\r\n211 End", false, false, false, ""},
        {"211-Features:\r\n SIZE\r\n211 AUTH TLS is not here", false, false, false, ""},
        {"211-Features:\r\n SIZE\r\n211 End", false, false, false, ""},
        {"211 No features", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const FtpFeatures features = ParseFeatures(c.reply);
        EXPECT_EQ(features.authTls, c.authTls);
        EXPECT_EQ(features.mlsd, c.mlsd);
        EXPECT_EQ(features.utf8, c.utf8);
        EXPECT_EQ(features.mlstFacts, c.facts);
    }
}

TEST(TlsSettingsTest, PolicyAndTrustFromTheEnvironmentsValues) {
    struct Case {
        const char* ftpTls;
        const char* caFile;
        FtpTlsPolicy policy;
        bool problem;
    };
    const Case cases[] = {
        {nullptr, nullptr, FtpTlsPolicy::Auto, false},
        {"", nullptr, FtpTlsPolicy::Auto, false},
        {"off", nullptr, FtpTlsPolicy::Off, false},
        {"Auto", nullptr, FtpTlsPolicy::Auto, false},
        {"REQUIRE", "/etc/ca.pem", FtpTlsPolicy::Require, false},
        // A misspelt wish for protection does not go without it.
        {"requre", nullptr, FtpTlsPolicy::Require, true},
        {"yes", nullptr, FtpTlsPolicy::Require, true},
        {"off ", nullptr, FtpTlsPolicy::Require, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ftpTls ? c.ftpTls : "(unset)");
        const TlsSettings settings = SettingsFrom(c.ftpTls, c.caFile);
        EXPECT_EQ(settings.ftp, c.policy);
        EXPECT_EQ(settings.caFile, c.caFile ? c.caFile : "");
        EXPECT_EQ(!settings.problem.empty(), c.problem) << settings.problem;
        if (c.problem) {
            EXPECT_NE(settings.problem.find(c.ftpTls), std::string::npos) << settings.problem;
        }
    }
}

TEST(TlsSettingsTest, SetSettingsReplaceTheEnvironmentsForLaterConnections) {
    const TlsSettings before = CurrentTlsSettings();
    TlsSettings changed;
    changed.ftp = FtpTlsPolicy::Off;
    changed.caFile = "/x/ca.pem";
    SetTlsSettings(changed);
    EXPECT_EQ(CurrentTlsSettings().ftp, FtpTlsPolicy::Off);
    EXPECT_EQ(CurrentTlsSettings().caFile, "/x/ca.pem");
    SetTlsSettings(before);
    EXPECT_EQ(CurrentTlsSettings().ftp, before.ftp);
}

TEST(TlsOutcomeTest, SaysWhetherTheConnectionIsVerified) {
    TlsOutcome outcome;
    outcome.host = "ftp.example.org";
    outcome.version = "TLSv1.3";
    outcome.cipher = "TLS_AES_256_GCM_SHA384";
    outcome.verified = true;
    EXPECT_EQ(outcome.Describe(),
              "encrypted and verified: TLSv1.3 (TLS_AES_256_GCM_SHA384), certificate of 'ftp.example.org' verified");
    outcome.verified = false;
    outcome.verifyProblem = "self-signed certificate";
    EXPECT_EQ(outcome.Describe(),
              "encrypted but NOT verified: TLSv1.3 (TLS_AES_256_GCM_SHA384), certificate of 'ftp.example.org' not "
              "verified (self-signed certificate)");
}

}  // namespace
