// toolkit_thread.h - the one thread that ever calls GTK.
//
// GTK belongs to the thread that started it, while any thread of the host
// may show a modal. So GTK gets a thread of its own, started with the
// renderer and running GTK's main loop to the end of the process; every GTK
// call is a task posted to it. Tasks run in the order they were posted. The
// toolkit's thread never waits for another thread, so a thread waiting for a
// task (with a time limit) cannot deadlock it.
#pragma once

#include <win/winuser.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace gtkui {

class ToolkitThread {
public:
    using Task = std::function<void()>;

    // Starts the thread and GTK on it, leaving the process's locale alone.
    // Null when GTK could not open its display within the limit.
    static std::unique_ptr<ToolkitThread> Start(std::chrono::milliseconds limit);

    ~ToolkitThread();
    ToolkitThread(const ToolkitThread&) = delete;
    ToolkitThread& operator=(const ToolkitThread&) = delete;

    // Runs task on the toolkit's thread, after the tasks posted before it.
    void Post(Task task);
    // Posts task and waits until it has run; false when it did not run
    // within the limit (it may still run later, so it must own what it uses).
    bool Call(Task task, std::chrono::milliseconds limit);

    // The usable area of the primary monitor, kept up to date by the thread.
    SIZE ScreenSize() const { return SIZE{m_screenWidth.load(), m_screenHeight.load()}; }

private:
    struct Startup;

    ToolkitThread() = default;
    static int DrainTasks(void* self);
    void RunTasks();
    void TrackScreenSize();
    void ReadScreenSize();

    std::thread m_thread;
    GMainLoop* m_loop = nullptr;
    std::mutex m_tasksLock;
    std::deque<Task> m_tasks;
    std::atomic<LONG> m_screenWidth{0};
    std::atomic<LONG> m_screenHeight{0};
};

}  // namespace gtkui
