// temp_tree.h - a private folder tree for a test, removed afterwards; and the
// process's current folder given back at the end of a test.
#pragma once

#include "temp_dir.h"

#include <filesystem>
#include <fstream>
#include <string>

class TempTree {
public:
    const std::string& Root() const { return m_dir.path(); }
    std::string Path(const std::string& relative) const { return Root() + "/" + relative; }
    // The drive form of a path in the tree ("Z:\tmp\doz-dialogs-...\a").
    std::string Drive(const std::string& relative = "") const {
        std::string path = "Z:" + (relative.empty() ? Root() : Path(relative));
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    void Folder(const std::string& relative) const { std::filesystem::create_directories(Path(relative)); }
    void File(const std::string& relative, const std::string& content = "x") const {
        std::ofstream(Path(relative)) << content;
    }

private:
    testsupport::TempDir m_dir{"doz-dialogs"};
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
