// gtk_renderer.h - the desktop renderer: the model's modals as GTK windows.
//
// Threads. GTK runs on a thread of its own (toolkit_thread.h) and only there.
// RunModal runs on the thread that shows the modal and is the only one that
// calls the model's session: it hands snapshots to the toolkit's thread as
// tasks, and waits on the modal's input channel for what the user did there,
// at most a short tick at a time, serving the thread's messages and timers
// between. Any number of threads may each run a modal at the same time; each
// waits only on its own channel (until its window shows, too, serving its
// thread meanwhile) and, briefly, for its window to be taken down.
//
// Nesting. A modal opened from inside an input call (a box over its dialog)
// runs its own RunModal on the same thread. Its window is transient for and
// modal over the dialog's, in the dialog's window group, and the dialog's
// window takes no input until the box is gone.
#pragma once

#include "toolkit_thread.h"

#include <win/renderer.h>

#include <atomic>
#include <memory>

namespace gtkui {

class ViewRegistry;

class GtkRenderer final : public win::ui::Renderer {
public:
    explicit GtkRenderer(std::unique_ptr<ToolkitThread> toolkit);
    ~GtkRenderer() override;

    bool RunModal(win::ui::ModalSession& session) override;
    SIZE ScreenSize() const override { return m_toolkit->ScreenSize(); }
    const char* Name() const override { return "gtk"; }

private:
    class Run;

    std::unique_ptr<ToolkitThread> m_toolkit;
    std::shared_ptr<ViewRegistry> m_views;  // used on the toolkit's thread only
    std::atomic<uint64_t> m_lastViewId{0};
};

}  // namespace gtkui
