// temp_dir.h - a fresh folder for a test, removed with its contents
// afterwards. Header only, so that every test area can take it.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder (TMPDIR, else /tmp) or
// under base when given, named prefix and six random characters; removed with
// its contents when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "doz", const std::string& base = {}) {
        const char* tmp = std::getenv("TMPDIR");
        const std::string parent = !base.empty() ? base : tmp && *tmp ? tmp : "/tmp";
        std::string pattern = parent + "/" + prefix + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
        }
        m_path = buffer.data();
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace testsupport
