// name_block.h - the blocks of 256-byte path entries the dialog exports hand out.
#pragma once

#include "dir_file_open.h"

#include <cstdio>
#include <cstdlib>

// (count + 1) zeroed entries, the last one never filled; null when out of memory.
inline char* NewNameBlock(size_t count) { return static_cast<char*>(std::calloc(count + 1, kNameEntrySize)); }

inline char* NameEntry(char* block, size_t index) { return block + index * kNameEntrySize; }

// Entry "folder\name" (one backslash), or the name alone for an empty folder;
// cut to 255 characters.
inline void FormNameEntry(char* entry, const char* folder, const char* name) {
    if (folder[0] != '\0')
        std::snprintf(entry, kNameEntrySize, "%s\\%s", folder, name);
    else
        std::snprintf(entry, kNameEntrySize, "%s", name);
}
