// Threads, events and the waits: results, time-outs, and the cooperative stop.
#include "open_descriptors.h"

#include <win/winbase.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since the given moment, truncated toward zero.
long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Closes a handle at the end of a test.
struct Handle {
    explicit Handle(HANDLE h) : value(h) {}
    // Only a non-null handle is closed, so a failed create ends quietly; copying is deleted so no
    // handle is closed twice.
    ~Handle() {
        if (value) CloseHandle(value);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE value;
};

TEST(Events, AutoResetReleasesOneWaitManualResetStaysSignalled) {
    // Created signalled: the first zero-time wait takes the auto-reset event and the second times
    // out, while the manual-reset one stays signalled until ResetEvent.
    Handle autoEvent(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    Handle manualEvent(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(autoEvent.value, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent.value, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manualEvent.value, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manualEvent.value, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(manualEvent.value));
    const auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(manualEvent.value, 50), WAIT_TIMEOUT);
    // 45 rather than 50 leaves 5 ms of slack for the clock's rounding.
    EXPECT_GE(ElapsedMs(start), 45);
}

TEST(Events, SetFromAnotherThreadWakesTheWait) {
    Handle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SetEvent(event.value);
    });
    // 5000 ms only bounds the test if the wake were lost; the setter fires after about 30 ms.
    EXPECT_EQ(WaitForSingleObject(event.value, 5000), WAIT_OBJECT_0);
    setter.join();
}

TEST(Events, NamedEventsAreSharedAndBadHandlesRefused) {
    Handle first(CreateEventA(nullptr, TRUE, FALSE, "doz-test-event"));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Creating with a name already in use opens the same event and sets ERROR_ALREADY_EXISTS, so
    // setting it through the first handle is seen through the second.
    Handle second(CreateEventA(nullptr, TRUE, FALSE, "doz-test-event"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(SetEvent(first.value));
    EXPECT_EQ(WaitForSingleObject(second.value, 0), WAIT_OBJECT_0);

    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    // A closed handle is refused by a second close and by a wait, both with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(reinterpret_cast<HANDLE>(0x12345)));
}

TEST(MsgWait, AnswersTimeoutHandleOrMessage) {
    MSG msg;
    // Empties the thread's queue so a message left by earlier code cannot end the waits below.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {}
    Handle a(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Handle b(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    HANDLE both[] = {a.value, b.value};

    auto start = Clock::now();
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, 60, QS_ALLINPUT), WAIT_TIMEOUT);
    EXPECT_GE(ElapsedMs(start), 55);

    SetEvent(b.value);
    // The answer is WAIT_OBJECT_0 plus the index of the signalled handle: b is at index 1.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    ResetEvent(b.value);

    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0));
    // A queued message answers WAIT_OBJECT_0 plus the count of handles: 2 here.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0 + 2);
    // The wait does not take the message, and a zero wake mask ignores it.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, 0, 0), WAIT_TIMEOUT);
    // The message is still queued after the waits and is taken here.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    // A message posted from another thread while blocked ends the wait at once.
    const DWORD self = GetCurrentThreadId();
    std::thread poster([self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        PostThreadMessageA(self, WM_USER + 1, 0, 0);
    });
    start = Clock::now();
    // With no handles, the message answers WAIT_OBJECT_0 + 0; under 2000 ms shows the 5000 ms
    // time-out was cut short.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_LT(ElapsedMs(start), 2000);
    poster.join();
    // Takes the posted message so that nothing is left in the queue afterwards.
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
}

TEST(MsgWait, WaitAllNeedsEveryHandleAndTakesThemTogether) {
    Handle a(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    Handle b(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    HANDLE both[] = {a.value, b.value};
    // b is not set, so wait-all times out, and a, though signalled, is left as it was.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, TRUE, 20, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(a.value, 0), WAIT_OBJECT_0);  // not taken by the failed wait-all
    SetEvent(a.value);
    SetEvent(b.value);
    // With both set, wait-all takes both auto-reset events, so each then times out on its own.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, TRUE, 0, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a.value, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b.value, 0), WAIT_TIMEOUT);
}

// ---- Threads ----

DWORD ReturnParameter(void* parameter) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter)); }

// Set by the destructor of ExitEarly's local object, showing that ExitThread ran the stack's
// destructors.
std::atomic<bool> unwound{false};

DWORD ExitEarly(void*) {
    struct Marker {
        ~Marker() { unwound = true; }
    } marker;
    ExitThread(77);
}

// Flags that the routine was entered before its 60 s sleep, so a test can terminate it during that
// sleep.
DWORD SleepLong(void* reached) {
    static_cast<std::atomic<bool>*>(reached)->store(true);
    Sleep(60'000);
    return win::StopRequested() ? 1 : 0;
}

// Filled in by WaitThenRead on the worker thread and read by the test only after the thread's
// handle is signalled.
struct WaitingWorker {
    HANDLE event;
    DWORD result = 0;
    DWORD error = 0;
    BOOL getMessage = 0;
    int stopFd = -1;
    bool stopFdReadable = false;
};

// Records its stop descriptor, then blocks on an event nobody sets; after the thread is stopped
// the wait fails, GetMessageA answers -1, and the descriptor reads as ready.
DWORD WaitThenRead(void* arg) {
    auto* w = static_cast<WaitingWorker*>(arg);
    w->stopFd = win::StopDescriptor();
    w->result = WaitForSingleObject(w->event, 60'000);
    w->error = GetLastError();
    MSG msg;
    w->getMessage = GetMessageA(&msg, nullptr, 0, 0);  // fails at once on a stopped thread
    pollfd pfd{w->stopFd, POLLIN, 0};
    // A zero time-out makes poll answer 1 only if the descriptor is readable right now.
    w->stopFdReadable = ::poll(&pfd, 1, 0) == 1;
    return 5;
}

TEST(Threads, HandleSignalsAtTheEndWithTheExitCode) {
    DWORD id = 0;
    // The value 1234 passed as the parameter comes back from ReturnParameter as the exit code.
    Handle thread(CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<void*>(1234), 0, &id));
    ASSERT_NE(thread.value, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(SetThreadPriority(thread.value, THREAD_PRIORITY_NORMAL));
    ASSERT_EQ(WaitForSingleObject(thread.value, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread.value, &code));
    EXPECT_EQ(code, 1234u);
    // Its queue ended with it.
    EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0));
}

// A host that counts its descriptors once a thread's handle is signalled
// finds none of the thread's left, however soon it looks.
TEST(Threads, NothingOfTheThreadIsOpenOnceItsHandleIsSignalled) {
    // The count before any thread; after each of 200 threads ends, it must be back to this number
    // as soon as the handle signals.
    const size_t before = testsupport::CountOpenDescriptors();
    for (int i = 0; i < 200; ++i) {
        Handle thread(CreateThread(nullptr, 0, ReturnParameter, nullptr, 0, nullptr));
        ASSERT_NE(thread.value, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread.value, 5000), WAIT_OBJECT_0);
        ASSERT_EQ(testsupport::CountOpenDescriptors(), before) << "after thread " << i;
    }
}

// A module's per-thread clean-up (an end hook) is done before the handle
// says the thread ended, whether the routine returned or called ExitThread:
// a host may end the process right after.
std::atomic<int> endHooksRun{0};
// The hook stays registered for the whole process, so it does nothing unless this flag is set.
std::atomic<bool> slowEndHook{false};  // the hook stays registered for later tests
void CountThreadEnd() {
    if (!slowEndHook.load()) return;
    // The delay makes a late hook visible: had the handle signalled before the hook finished, the
    // count would not yet have risen.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow clean-up
    endHooksRun.fetch_add(1);
}

TEST(Threads, EndHooksRunBeforeTheHandleIsSignalled) {
    // Registering the same function twice still runs it once per thread end, so each thread adds
    // exactly one.
    win::AtThreadEnd(CountThreadEnd);
    win::AtThreadEnd(CountThreadEnd);  // registered once
    slowEndHook = true;
    const int before = endHooksRun.load();
    Handle returned(CreateThread(nullptr, 0, ReturnParameter, nullptr, 0, nullptr));
    ASSERT_EQ(WaitForSingleObject(returned.value, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(endHooksRun.load(), before + 1);
    // ExitThread ends the thread early, and the hook must still run before its handle signals.
    Handle exited(CreateThread(nullptr, 0, ExitEarly, nullptr, 0, nullptr));
    ASSERT_EQ(WaitForSingleObject(exited.value, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(endHooksRun.load(), before + 2);
    slowEndHook = false;
}

TEST(Threads, ExitThreadUnwindsTheStack) {
    unwound = false;
    Handle thread(CreateThread(nullptr, 0, ExitEarly, nullptr, 0, nullptr));
    ASSERT_EQ(WaitForSingleObject(thread.value, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread.value, &code);
    EXPECT_EQ(code, 77u);
    EXPECT_TRUE(unwound);
}

TEST(Threads, TerminateEndsASleepEarlyWithTheGivenExitCode) {
    std::atomic<bool> reached{false};
    Handle thread(CreateThread(nullptr, 0, SleepLong, &reached, 0, nullptr));
    while (!reached) std::this_thread::yield();
    DWORD code = 0;
    GetExitCodeThread(thread.value, &code);
    // STILL_ACTIVE is the exit code while the thread runs.
    EXPECT_EQ(code, STILL_ACTIVE);
    const auto start = Clock::now();
    ASSERT_TRUE(TerminateThread(thread.value, 9));
    ASSERT_EQ(WaitForSingleObject(thread.value, 5000), WAIT_OBJECT_0);
    // A 60 s sleep ended in under 2 s, and the exit code is the 9 given to TerminateThread.
    EXPECT_LT(ElapsedMs(start), 2000);
    GetExitCodeThread(thread.value, &code);
    EXPECT_EQ(code, 9u);
}

TEST(Threads, TerminateAbortsBlockingWaitsAndSignalsTheStopDescriptor) {
    Handle never(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    WaitingWorker worker{never.value};
    Handle thread(CreateThread(nullptr, 0, WaitThenRead, &worker, 0, nullptr));
    // Gives the worker time to reach its blocking wait before it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(TerminateThread(thread.value, 0));
    ASSERT_EQ(WaitForSingleObject(thread.value, 5000), WAIT_OBJECT_0);
    // A thread started through CreateThread has a stop descriptor, unlike this test's own thread
    // checked at the end.
    EXPECT_GE(worker.stopFd, 0);
    EXPECT_EQ(worker.result, WAIT_FAILED);
    EXPECT_EQ(worker.error, ERROR_OPERATION_ABORTED);
    EXPECT_EQ(worker.getMessage, -1);
    EXPECT_TRUE(worker.stopFdReadable);
    // Threads the layer did not start have no stop descriptor and are never stopped.
    EXPECT_EQ(win::StopDescriptor(), -1);
    EXPECT_FALSE(win::StopRequested());
}

TEST(Threads, BadArgumentsAreRefused) {
    // A null routine is refused with ERROR_INVALID_PARAMETER, and an event handle passed to
    // TerminateThread with ERROR_INVALID_HANDLE.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(TerminateThread(event, 0));  // not a thread
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
}

TEST(Threads, LastErrorBelongsToEachThread) {
    // A std::thread, not started by the layer, starts with ERROR_SUCCESS, and its own SetLastError
    // leaves this thread's ERROR_DISK_FULL untouched.
    SetLastError(ERROR_DISK_FULL);
    DWORD other = 1;
    std::thread([&] {
        other = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_EQ(other, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

}  // namespace
