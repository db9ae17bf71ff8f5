// dialog_fixture.h - what the dialog export tests share: a folder tree, the
// headless renderer, the current folder given back, and reading name blocks.
#pragma once

#include <doz_ariv32.h>
#include <win/afxdlgs.h>
#include <win/dlgs.h>
#include <win/headless.h>

#include <gtest/gtest.h>

#include "temp_tree.h"

#include <string>
#include <vector>

using win::headless::Screen;
using Names = std::vector<std::string>;

// The identifier of the folder field the file-or-folder dialog adds.
constexpr int kFolderField = 102;

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tree.Root().empty());
        tree.Folder("alpha");
        tree.Folder("beta");
        tree.File("one.txt");
        tree.File("two.txt");
    }

    // The first count entries of a name block.
    static Names Entries(const char* block, DWORD count) {
        Names entries;
        for (DWORD i = 0; i < count; ++i) entries.emplace_back(block + i * DOZ_NAME_ENTRY_SIZE);
        return entries;
    }

    // Whether the entry after the last one is all zeros, as the block's end is.
    static bool LastEntryUnfilled(const char* block, DWORD count) {
        const char* last = block + count * DOZ_NAME_ENTRY_SIZE;
        for (size_t i = 0; i < DOZ_NAME_ENTRY_SIZE; ++i)
            if (last[i] != '\0') return false;
        return true;
    }

    CurrentFolderGuard cwd;
    TempTree tree;
    win::headless::Session ui;
};
