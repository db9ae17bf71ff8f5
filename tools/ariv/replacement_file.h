// replacement_file.h - a new file beside a target that takes the target's
// place only once it is whole: a download that fails leaves an existing
// target as it was.
#pragma once

#include <optional>
#include <string>

class ReplacementFile {
public:
    // A path for the new content beside target (or beside the file a link
    // at target points to): the target's name in a new folder of its own
    // (mkdtemp: made exclusively, mode 0700, under an unforeseeable name), so
    // that the downloader creates it as a new file. None, with *problem,
    // when the folder cannot be made.
    static std::optional<ReplacementFile> Beside(const std::string& target, std::string* problem);
    // Removes the new file (when made) and its folder unless it took the target's place.
    ~ReplacementFile();
    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&&) = delete;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Where the new content goes.
    const std::string& path() const { return m_path; }
    // The new file, given the target's mode when the target existed, is
    // renamed over the target and its folder removed. False, with *problem, when that failed (the
    // target is then as it was).
    bool Commit(std::string* problem);

private:
    ReplacementFile(std::string folder, std::string path, std::string target, std::optional<unsigned> targetMode)
        : m_folder(std::move(folder)), m_path(std::move(path)), m_target(std::move(target)), m_targetMode(targetMode) {}

    std::string m_folder;  // empty once moved from or committed
    std::string m_path;
    std::string m_target;
    std::optional<unsigned> m_targetMode;  // permission bits of an existing target
};
