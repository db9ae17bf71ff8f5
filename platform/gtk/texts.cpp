// texts.cpp - captions, mnemonics and icon names for GTK.
#include "texts.h"

#include <win/commctrl.h>

#include <glib.h>

#include <cstring>

namespace gtkui {

// g_utf8_make_valid returns a GLib-allocated copy, so it is copied into a std::string and freed
// before returning.
std::string Displayable(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    std::string shown(valid);
    g_free(valid);
    return shown;
}

// Each "&" adds only "_"; the letter after it is copied on the next pass. For example, "a_&b"
// becomes "a__" then "_b", giving "a___b". A trailing "&" has nothing after it, so it is kept as a
// plain "&".
std::string MnemonicCaption(const std::string& text) {
    std::string caption;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            caption += "__";
        } else if (text[i] == '&' && i + 1 < text.size()) {
            caption += text[i + 1] == '&' ? "&" : "_";
            if (text[i + 1] == '&') ++i;
        } else {
            caption += text[i];
        }
    }
    return Displayable(caption);
}

std::string PlainCaption(const std::string& text) {
    std::string caption;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skipping the "&" keeps the character after it, so "&&" gives "&" and "a&b" gives "ab". A
        // trailing "&" stays.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        caption += text[i];
    }
    return Displayable(caption);
}

const char* DialogIconName(const std::string& name) {
    static const std::pair<const char*, const char*> icons[] = {{"error", "dialog-error"},
                                                                {"question", "dialog-question"},
                                                                {"warning", "dialog-warning"},
                                                                {"information", "dialog-information"}};
    // Any name not in the table, the empty name included, falls back to the information icon.
    for (const auto& [model, themed] : icons)
        if (name == model) return themed;
    return "dialog-information";
}

const char* ItemIconName(int image) {
    switch (image) {
        case LVIMAGE_FOLDER:
            return "folder";
        case LVIMAGE_DRIVE:
            return "drive-harddisk";
        // Any image other than a folder or a drive shows as a generic file.
        default:
            return "text-x-generic";
    }
}

}  // namespace gtkui
