// style.h - the look of the model's windows in GTK: compact controls that fit
// the model's rectangles, and the model's fonts.
#pragma once

#include "list_metrics.h"

#include <win/renderer.h>

#include <gtk/gtk.h>

#include <string>

namespace gtkui {

// The style class every window of the model carries.
constexpr const char* kWindowStyleClass = "doz-window";

// Installs the compact look once for the default screen.
void InstallStyle();

// Gives widget (and what it contains) the model's font.
void ApplyFont(GtkWidget* widget, const win::ui::FontState& font);

}  // namespace gtkui
