// temp_tree.h - a private folder tree for a test, removed afterwards; and the
// process's current folder given back at the end of a test.
#pragma once

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "doz-dialogs-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_root = pattern;
    }
    ~TempTree() {
        std::error_code ignored;
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }
    // The drive form of a path in the tree ("Z:\tmp\doz-dialogs-...\a").
    std::string Drive(const std::string& relative = "") const {
        std::string path = "Z:" + (relative.empty() ? m_root : Path(relative));
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    void Folder(const std::string& relative) const { std::filesystem::create_directories(Path(relative)); }
    void File(const std::string& relative, const std::string& content = "x") const {
        std::ofstream(Path(relative)) << content;
    }

private:
    std::string m_root;
};

class CurrentFolderGuard {
public:
    CurrentFolderGuard() : m_folder(std::filesystem::current_path()) {}
    ~CurrentFolderGuard() {
        std::error_code ignored;
        std::filesystem::current_path(m_folder, ignored);
    }

private:
    std::filesystem::path m_folder;
};
