// bench_tls_download - the encrypted download: vsftpd requiring explicit TLS
// (with its session reuse demand on data connections), a certificate of an
// authority made for the run, and the file fetched by the session
// (FTPDownloadFile under DOZ_ARIV32_FTP_TLS=require) and by curl --ssl-reqd
// from the same server in the same run; and the peak memory of the session's
// download, which must not grow with the file's size.
//
// Usage: bench_tls_download [size in MiB, default 1024] [rounds, default 3]
// Needs root (vsftpd), curl and openssl. Each figure is the best of its
// rounds, the session's and curl's interleaved.
#include "bench_support.h"
#include "ftp_test_server.h"
#include "test_ca.h"

#include "inet/tls_settings.h"

#include <doz_ariv32.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace benchsupport;
using testsupport::FtpServer;

}  // namespace

int main(int argc, char** argv) {
    const uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    const uint64_t size = mib << 20;
    const uint64_t smallSize = std::min<uint64_t>(64, mib) << 20;
    if (const std::string why = testsupport::VsftpdUnavailable(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    if (!Run({"curl", "--version"}, true)) {
        std::printf("skipped: curl is missing\n");
        return 0;
    }

    const testsupport::TestCertificates& certificates = testsupport::Certificates();
    FtpServer::Options options;
    options.tlsCertificate = certificates.serverCert;
    options.tlsKey = certificates.serverKey;
    const std::unique_ptr<FtpServer> server = FtpServer::Make(FtpServer::Kind::Vsftpd, options);
    inet::TlsSettings tls;
    tls.ftp = inet::FtpTlsPolicy::Require;
    tls.caFile = certificates.ca;
    inet::SetTlsSettings(tls);

    testsupport::TempDir local("doz-bench-tls");
    const std::string url = "ftp://localhost:" + std::to_string(server->port()) + "/big.bin";
    const std::string credentials = std::string(testsupport::kUser) + ":" + testsupport::kPassword;
    const std::string source = server->Local("big.bin");
    WriteRandomFile(source, size);
    WriteRandomFile(server->Local("small.bin"), smallSize);
    ::chmod(source.c_str(), 0644);
    ::chmod(server->Local("small.bin").c_str(), 0644);

    TErrorInfo record{};
    TQVIPIFInt* session = CreateQVIPIFInstance(&record);
    if (session == nullptr ||
        !session->FTPSetServer("localhost", testsupport::kUser, testsupport::kPassword, server->port(), TRUE, 0)) {
        std::printf("cannot make a session\n");
        return 1;
    }

    const std::string ours = local / "ours.bin", theirs = local / "curl.bin";
    Figure download, curlDown;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        ::unlink(ours.c_str());
        ::unlink(theirs.c_str());
        download.Add([&] { ok &= session->FTPDownloadFile("/big.bin", ours.c_str(), 0) != FALSE; });
        curlDown.Add([&] {
            ok &= Run({"curl", "-s", "-S", "--ssl-reqd", "--cacert", certificates.ca, "--user", credentials, "-o",
                       theirs, url});
        });
    }
    ok = ok && SameContent(source, ours) && SameContent(source, theirs);

    const auto down = [&](const char* remote) {
        ::unlink(ours.c_str());
        ok &= session->FTPDownloadFile(remote, ours.c_str(), 0) != FALSE;
    };
    const long peakSmall = PeakGrowth([&] { down("/small.bin"); });
    const long peakLarge = PeakGrowth([&] { down("/big.bin"); });
    if (!ok && record.bError) std::printf("session error: %s\n", record.szText);
    session->Release();

    std::printf("file: %llu MiB, best of %d rounds, vsftpd on localhost requiring TLS, passive\n",
                static_cast<unsigned long long>(mib), rounds);
    std::printf("FTPDownloadFile (TLS) %8.1f MiB/s   curl --ssl-reqd %8.1f MiB/s   ratio %.3f\n", download.MiBps(size),
                curlDown.MiBps(size), download.MiBps(size) / curlDown.MiBps(size));
    std::printf("peak memory growth FTPDownloadFile (TLS) %llu MiB: +%ld KiB   %llu MiB: +%ld KiB\n",
                static_cast<unsigned long long>(smallSize >> 20), peakSmall, static_cast<unsigned long long>(mib),
                peakLarge);
    std::printf("content check: %s\n", ok ? "all transfers identical" : "FAILED");
    return ok ? 0 : 1;
}
