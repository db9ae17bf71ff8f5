// font.h - what a font handle stands for: a face and a pixel height a
// renderer draws texts with.
#pragma once

#include <win/winuser.h>

struct DozFont {
    const char* face;
    int pixelHeight;
};

namespace base {

// The dialogs' font (DEFAULT_GUI_FONT).
HFONT DialogFont();

}  // namespace base
