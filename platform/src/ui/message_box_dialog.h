// message_box_dialog.h - a message box made of the model's controls.
#pragma once

#include <win/renderer.h>

#include <string>

namespace ui {

// Shows the box through renderer and answers the button pressed (IDOK,
// IDCANCEL, IDYES...), or 0 when the renderer could not show it.
int ShowMessageBox(win::ui::Renderer& renderer, HWND owner, const std::string& text, const std::string& caption,
                   UINT style);

}  // namespace ui
