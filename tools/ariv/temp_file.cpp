// temp_file.cpp - the empty temporary file.
#include "temp_file.h"

#include <unistd.h>
#include <cstdlib>
#include <vector>

std::optional<EmptyTempFile> EmptyTempFile::Make() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; for example, TMPDIR="" gives "/tmp/ariv-XXXXXX".
    std::string pattern = std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/ariv-XXXXXX";
    // mkstemp rewrites the X's in place, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    // The descriptor is closed at once, so the file stays empty and only its name is kept.
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return EmptyTempFile(std::string(name.data()));
}

EmptyTempFile::~EmptyTempFile() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

// Clearing the source leaves one owner to unlink the file.
EmptyTempFile::EmptyTempFile(EmptyTempFile&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
