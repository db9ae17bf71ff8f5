// Files beyond 4 GiB: sizes from listings, a streamed download and a
// PutFile upload, with marks on both sides of the 4 GiB boundary. The files
// are sparse, so the disk holds little of them.
#include "ftp_servers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cstring>
#include <memory>

namespace {

using ftptest::FtpServer;

constexpr uint64_t kSize = (4ull << 30) + 4097;

struct Mark {
    uint64_t offset;
    const char* text;
};
const Mark kMarks[] = {{0, "HEAD"}, {(4ull << 30) - 2, "MID!"}, {kSize - 5, "TAIL!"}};

void WriteSparse(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::ftruncate(fd, static_cast<off_t>(kSize)));
    for (const Mark& m : kMarks) {
        ASSERT_EQ(static_cast<ssize_t>(std::strlen(m.text)),
                  ::pwrite(fd, m.text, std::strlen(m.text), static_cast<off_t>(m.offset)));
    }
    ::close(fd);
}

// The bytes a position of the file should hold.
char Expected(uint64_t offset) {
    for (const Mark& m : kMarks) {
        if (offset >= m.offset && offset < m.offset + std::strlen(m.text)) return m.text[offset - m.offset];
    }
    return '\0';
}

void ExpectMarks(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ::fstat(fd, &st);
    EXPECT_EQ(kSize, static_cast<uint64_t>(st.st_size));
    for (const Mark& m : kMarks) {
        char got[8] = {};
        ::pread(fd, got, std::strlen(m.text), static_cast<off_t>(m.offset));
        EXPECT_STREQ(m.text, got) << "at " << m.offset;
    }
    ::close(fd);
}

// The server's root in memory when there is room: the uploaded copy is
// written in full, and a disk would make the test slow.
std::string RootBase() {
    struct statvfs fs {};
    if (::statvfs("/dev/shm", &fs) == 0 && static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize > 3 * kSize) {
        return "/dev/shm";
    }
    return {};
}

TEST(FtpLargeFileTest, MovesFilesBeyond4GiB) {
    std::string why;
    std::unique_ptr<FtpServer> server = FtpServer::Vsftpd(&why, RootBase());
    if (!server) server = FtpServer::Pyftpdlib("127.0.0.1", false, RootBase());  // slower, but it runs anywhere
    server->MakeFile("big.bin", "");
    WriteSparse(server->Local("big.bin"));

    CInternetSession session;
    std::unique_ptr<CFtpConnection> connection(
        session.GetFtpConnection(server->address().c_str(), ftptest::kUser, ftptest::kPassword, server->port(), TRUE));
    {
        CFtpFileFind find(connection.get());
        ASSERT_TRUE(find.FindFile("/big.bin"));
        find.FindNextFile();
        EXPECT_EQ(kSize, find.GetLength());
    }

    // Download as a stream, checking every byte.
    std::unique_ptr<CInternetFile> in(connection->OpenFile("/big.bin"));
    std::vector<char> buffer(1 << 20);
    uint64_t offset = 0;
    uint64_t wrong = 0;
    static const std::vector<char> zeros(1 << 20, '\0');
    while (const UINT n = in->Read(buffer.data(), static_cast<UINT>(buffer.size()))) {
        if (std::memcmp(buffer.data(), zeros.data(), n) != 0) {
            for (UINT i = 0; i < n; ++i) wrong += buffer[i] != Expected(offset + i);
        } else {
            for (const Mark& m : kMarks) wrong += m.offset >= offset && m.offset < offset + n;
        }
        offset += n;
    }
    in->Close();
    EXPECT_EQ(kSize, offset);
    EXPECT_EQ(0u, wrong);

    // Upload it back under another name.
    testsupport::TempDir local("doz-ftp-large");
    WriteSparse(local / "up.bin");
    ASSERT_TRUE(connection->PutFile((local / "up.bin").c_str(), "/up.bin")) << GetLastError();
    ExpectMarks(server->Local("up.bin"));
    {
        CFtpFileFind find(connection.get());
        ASSERT_TRUE(find.FindFile("/up.bin"));
        find.FindNextFile();
        EXPECT_EQ(kSize, find.GetLength());
    }
    EXPECT_TRUE(connection->Remove("/up.bin"));
}

}  // namespace
