// toolkit_thread.cpp - GTK started and served on a thread of its own.
#include "toolkit_thread.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>

#include <condition_variable>

namespace gtkui {

// What the starting thread and the new thread share until GTK answered. Held
// by both, so a start that gave up waiting leaves the thread nothing dangling.
struct ToolkitThread::Startup {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    bool started = false;
    bool abandoned = false;
};

namespace {

// The host's signals stay with the host's threads.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &m_previous);
    }
    ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t m_previous;
};

}  // namespace

std::unique_ptr<ToolkitThread> ToolkitThread::Start(std::chrono::milliseconds limit) {
    std::unique_ptr<ToolkitThread> toolkit(new ToolkitThread);
    toolkit->m_loop = g_main_loop_new(nullptr, FALSE);
    auto startup = std::make_shared<Startup>();
    ToolkitThread* self = toolkit.get();
    {
        AllSignalsBlocked blocked;
        toolkit->m_thread = std::thread([self, startup] {
            // GTK must not call setlocale: the host's locale is the host's.
            gtk_disable_setlocale();
            const bool started = gtk_init_check(nullptr, nullptr);
            {
                std::lock_guard<std::mutex> guard(startup->lock);
                startup->done = true;
                startup->started = started;
                if (startup->abandoned) return;  // self is gone; nobody serves this display
                // The screen's size is known before the first modal is placed.
                if (started) self->TrackScreenSize();
            }
            startup->answered.notify_all();
            if (!started) return;
            g_main_loop_run(self->m_loop);  // until the renderer goes
        });
    }
    std::unique_lock<std::mutex> guard(startup->lock);
    if (!startup->answered.wait_for(guard, limit, [&] { return startup->done; })) {
        startup->abandoned = true;
        guard.unlock();
        // GTK may still be opening a display that does not answer; once it
        // does, the thread sees it was abandoned and ends without using self.
        toolkit->m_thread.detach();
        return nullptr;
    }
    const bool started = startup->started;
    guard.unlock();
    if (!started) {
        toolkit->m_thread.join();
        return nullptr;
    }
    return toolkit;
}

ToolkitThread::~ToolkitThread() {
    if (m_thread.joinable()) {
        // Every task posted before has run once the loop is told to stop.
        if (!Call([loop = m_loop] { g_main_loop_quit(loop); }, std::chrono::seconds(5))) {
            m_thread.detach();  // still busy: the loop stays its
            return;
        }
        m_thread.join();
    }
    g_main_loop_unref(m_loop);
}

void ToolkitThread::Post(Task task) {
    bool first;
    {
        std::lock_guard<std::mutex> guard(m_tasksLock);
        first = m_tasks.empty();
        m_tasks.push_back(std::move(task));
    }
    // One idle source drains everything queued by then; g_idle_add is safe from any thread.
    if (first) g_idle_add_full(G_PRIORITY_DEFAULT, &ToolkitThread::DrainTasks, this, nullptr);
}

bool ToolkitThread::Call(Task task, std::chrono::milliseconds limit) {
    struct Completion {
        std::mutex lock;
        std::condition_variable ran;
        bool done = false;
    };
    auto completion = std::make_shared<Completion>();
    Post([task = std::move(task), completion] {
        task();
        {
            std::lock_guard<std::mutex> guard(completion->lock);
            completion->done = true;
        }
        completion->ran.notify_all();
    });
    std::unique_lock<std::mutex> guard(completion->lock);
    return completion->ran.wait_for(guard, limit, [&] { return completion->done; });
}

int ToolkitThread::DrainTasks(void* self) {
    static_cast<ToolkitThread*>(self)->RunTasks();
    return G_SOURCE_REMOVE;
}

void ToolkitThread::RunTasks() {
    std::deque<Task> tasks;
    {
        std::lock_guard<std::mutex> guard(m_tasksLock);
        tasks.swap(m_tasks);
    }
    for (Task& task : tasks) task();
}

void ToolkitThread::TrackScreenSize() {
    ReadScreenSize();
    auto changed = +[](GdkScreen*, gpointer self) { static_cast<ToolkitThread*>(self)->ReadScreenSize(); };
    GdkScreen* screen = gdk_screen_get_default();
    g_signal_connect(screen, "size-changed", G_CALLBACK(changed), this);
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(changed), this);
}

void ToolkitThread::ReadScreenSize() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    m_screenWidth = area.width;
    m_screenHeight = area.height;
}

}  // namespace gtkui
