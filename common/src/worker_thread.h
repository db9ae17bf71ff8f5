// worker_thread.h - a worker thread of the session, started at normal
// priority, whose handle is closed when the object goes.
#pragma once

#include <win/winbase.h>

class WorkerThread {
public:
    // Starts pfnRoutine(pParam); Started() tells whether it runs.
    WorkerThread(LPTHREAD_START_ROUTINE pfnRoutine, void* pParam);
    // Closes the handle (the thread itself is not waited for here).
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool Started() const { return m_hThread != nullptr; }
    HANDLE Handle() const { return m_hThread; }

private:
    HANDLE m_hThread = nullptr;
};
