// controls.h - what the control classes share inside the layer.
#pragma once

#include <win/commctrl.h>

namespace ui {

// The list view's procedure (list_view.cpp).
LRESULT ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// WM_COMMAND with the control's identifier and code to its parent.
void SendCommandFrom(HWND control, WORD code);

}  // namespace ui
