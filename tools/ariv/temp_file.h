// temp_file.h - an empty temporary file of ariv's own, removed with its owner.
#pragma once

#include <optional>
#include <string>

class EmptyTempFile {
public:
    // Made exclusively under an unforeseeable name in TMPDIR (else /tmp).
    static std::optional<EmptyTempFile> Make();
    ~EmptyTempFile();
    EmptyTempFile(EmptyTempFile&& other) noexcept;
    EmptyTempFile& operator=(EmptyTempFile&&) = delete;
    EmptyTempFile(const EmptyTempFile&) = delete;
    EmptyTempFile& operator=(const EmptyTempFile&) = delete;

    const std::string& path() const { return m_path; }

private:
    explicit EmptyTempFile(std::string path) : m_path(std::move(path)) {}
    std::string m_path;  // empty once moved from
};
