// entry_point.cpp - the module's one exported function: the desktop renderer,
// when GTK can open a display.
#include "gtk_renderer.h"

#include <exception>

namespace {

// Opening a display that does not answer must not hold the first dialog forever.
constexpr auto kStartLimit = std::chrono::seconds(20);

}  // namespace

extern "C" __attribute__((visibility("default"))) win::ui::Renderer* DozCreateRenderer(unsigned version) {
    if (version != win::ui::kRendererInterfaceVersion) return nullptr;
    try {
        std::unique_ptr<gtkui::ToolkitThread> toolkit = gtkui::ToolkitThread::Start(kStartLimit);
        if (!toolkit) return nullptr;
        return new gtkui::GtkRenderer(std::move(toolkit));
    } catch (const std::exception&) {
        return nullptr;
    }
}
