// texts.h - the model's texts as GTK shows them.
#pragma once

#include <string>

namespace gtkui {

// Valid UTF-8 for GTK: a byte that does not fit is shown as a replacement
// character (the model's texts are bytes, file names included).
std::string Displayable(const std::string& text);

// A caption whose "&" marks a mnemonic, with GTK's "_" instead: "&Open"
// becomes "_Open", "&&" a plain "&", and a plain "_" is doubled.
std::string MnemonicCaption(const std::string& text);

// The caption without its mnemonic mark: "File &name:" is "File name:".
std::string PlainCaption(const std::string& text);

// The themed icon of a static icon control ("error", "question", ...) or of a list item's image.
const char* DialogIconName(const std::string& name);
const char* ItemIconName(int image);

}  // namespace gtkui
