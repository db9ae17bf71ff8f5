// modal.h - running a top-level window of the dialog class as a modal
// through a renderer.
#pragma once

#include <win/renderer.h>

#include <optional>

namespace ui {

// Shows top and serves it through renderer until it ends. Answers the result
// given to EndDialog, IDCANCEL when it ended any other way (destroyed, or the
// renderer returned while it was still open), or nothing when the renderer
// could not show it. The caller destroys the window afterwards.
std::optional<INT_PTR> RunModal(win::ui::Renderer& renderer, HWND top, win::ui::ModalKind kind);

}  // namespace ui
