// list_metrics.h - where the rows of a list view are on the screen, for the
// renderer and for whoever points at them (the desktop tests).
#pragma once

namespace gtkui {

// Each row of a list view is this many pixels high; the first starts at the
// list's top edge, inside a frame of kListFrame pixels.
constexpr int kListRowHeight = 22;
constexpr int kListFrame = 1;

}  // namespace gtkui
