// threads.cpp - threads started by the layer, their handles, and their stop.
//
// Why TerminateThread does not kill: a thread killed from outside dies
// wherever it stands, perhaps holding a lock of the C library's heap or of this
// layer, with sockets and files open and objects half built. Nothing frees
// them, and the next thread to take such a lock hangs for ever. So here
// TerminateThread only asks: it sets the thread's stop flag, makes its stop
// descriptor (an eventfd each layer-started thread owns) readable and wakes
// it. Every blocking wait of the layer on that thread (the message queue,
// events, Sleep, and the internet client's socket waits, which poll the stop
// descriptor beside their sockets) then ends with ERROR_OPERATION_ABORTED,
// so the thread unwinds through its own error paths, releases what it holds
// and ends soon. Its exit code is then the one TerminateThread gave.
#include "kernel.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <cerrno>
#include <climits>
#include <algorithm>
#include <optional>
#include <vector>

namespace base {
namespace {

class ThreadObject : public Waitable {
public:
    explicit ThreadObject(std::shared_ptr<ThreadState> state) : m_state(std::move(state)) {}

    bool IsSignalled(const Lock&) const override { return m_finished; }

    const std::shared_ptr<ThreadState>& State() const { return m_state; }
    DWORD ExitCode(const Lock&) const { return m_finished ? m_exitCode : STILL_ACTIVE; }
    void RequestTermination(const Lock& lock, DWORD exitCode) {
        if (m_finished) return;
        if (!m_requestedExitCode) m_requestedExitCode = exitCode;
        RequestStop(lock, *m_state);
    }
    void Finish(const Lock& lock, DWORD exitCode) {
        m_exitCode = m_requestedExitCode.value_or(exitCode);
        m_finished = true;
        // A thread that saw the handle signalled finds the ended thread's
        // descriptor closed (its state itself lives on until the thread's
        // last reference goes, after this).
        m_state->stopFd.Close();
        WakeWaiters(lock);
    }

private:
    std::shared_ptr<ThreadState> m_state;
    std::optional<DWORD> m_requestedExitCode;
    DWORD m_exitCode = STILL_ACTIVE;
    bool m_finished = false;
};

// Thrown by ExitThread and caught by the trampoline, so the thread's stack
// unwinds and its destructors run.
struct ThreadExit {
    DWORD code;
};

thread_local bool t_startedByLayer = false;

struct StartBlock {
    std::shared_ptr<ThreadObject> thread;
    LPTHREAD_START_ROUTINE routine;
    void* parameter;
};

DWORD RunRoutine(const StartBlock& start) {
    try {
        return start.routine(start.parameter);
    } catch (const ThreadExit& exit) {
        return exit.code;
    }
}

// Hooks of AtThreadEnd; registered, never removed.
std::vector<void (*)()>& ThreadEndHooks(const Lock&) {
    static auto* hooks = new std::vector<void (*)()>;
    return *hooks;
}

void RunThreadEndHooks() {
    std::vector<void (*)()> hooks;
    {
        Lock lock(KernelLock());
        hooks = ThreadEndHooks(lock);
    }
    for (auto hook : hooks) hook();
}

void* Trampoline(void* arg) {
    std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(arg));
    t_startedByLayer = true;
    BindCurrentThread(start->thread->State());
    const DWORD code = RunRoutine(*start);
    RunThreadEndHooks();
    // The queue goes before the handle is signalled, so a thread that saw
    // the handle signalled finds the queue already closed.
    EndCurrentThread();
    Lock lock(KernelLock());
    start->thread->Finish(lock, code);
    return nullptr;
}

std::shared_ptr<ThreadObject> LookupThread(const Lock& lock, HANDLE handle) {
    return std::dynamic_pointer_cast<ThreadObject>(LookupHandle(lock, handle));
}

bool StartThread(StartBlock* start, size_t stackSize) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) pthread_attr_setstacksize(&attr, std::max<size_t>(stackSize, PTHREAD_STACK_MIN));
    pthread_t id;
    const int rc = pthread_create(&id, &attr, Trampoline, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(rc));
        return false;
    }
    return true;
}

}  // namespace
}  // namespace base

using namespace base;

void win::AtThreadEnd(void (*hook)()) {
    Lock lock(KernelLock());
    auto& hooks = ThreadEndHooks(lock);
    if (std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

HANDLE CreateThread(void*, size_t dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress, void* lpParameter,
                    DWORD dwCreationFlags, DWORD* lpThreadId) {
    if (!lpStartAddress || (dwCreationFlags & CREATE_SUSPENDED)) {
        SetLastError(lpStartAddress ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    auto state = NewThreadState(stopFd);
    auto thread = std::make_shared<ThreadObject>(state);
    HANDLE handle = InsertHandle(thread);
    auto* start = new StartBlock{thread, lpStartAddress, lpParameter};
    RegisterThreadState(state);
    if (!StartThread(start, dwStackSize)) {
        const DWORD error = GetLastError();
        delete start;
        UnregisterThreadState(*state);
        RemoveHandle(handle);
        SetLastError(error);
        return nullptr;
    }
    if (lpThreadId) *lpThreadId = state->id;
    return handle;
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
    Lock lock(KernelLock());
    if (!LookupThread(lock, hThread)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const bool known = (nPriority >= THREAD_PRIORITY_LOWEST && nPriority <= THREAD_PRIORITY_HIGHEST) ||
                       nPriority == THREAD_PRIORITY_IDLE || nPriority == THREAD_PRIORITY_TIME_CRITICAL;
    if (!known) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Every thread runs under the normal policy: raising a thread's priority
    // needs privileges a library must not assume, so the value is accepted only.
    return TRUE;
}

BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode) {
    Lock lock(KernelLock());
    auto thread = LookupThread(lock, hThread);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    thread->RequestTermination(lock, dwExitCode);
    return TRUE;
}

void ExitThread(DWORD dwExitCode) {
    if (t_startedByLayer) throw ThreadExit{dwExitCode};
    // A thread the host started: end it the POSIX way, which also unwinds.
    pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode) {
    Lock lock(KernelLock());
    auto thread = LookupThread(lock, hThread);
    if (!thread || !lpExitCode) {
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = thread->ExitCode(lock);
    return TRUE;
}

namespace win {

bool StopRequested() {
    const ThreadState* self = CurrentThreadIfAny();
    return self && self->stop.load();
}

int StopDescriptor() {
    const ThreadState* self = CurrentThreadIfAny();
    return self ? self->stopFd.fd() : -1;
}

}  // namespace win
