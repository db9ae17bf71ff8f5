// The per-thread message queue: posting, reading with filters, dispatching,
// timers, sending across threads, windows and subclassing.
#include <win/winbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Tests the per-thread message queue: posting, peeking with range and window filters, GetMessage
// and WM_QUIT, timers, SendMessage across threads, window creation and destruction, and
// subclassing. Each MessageQueue test gets a DozTestRecording window. Its RecordingProc appends
// every message at or above WM_USER to the test's seen vector through the thread-local t_seen, and
// answers WM_USER+50 with twice its wParam. SetUp and TearDown drain this thread's queue so
// nothing carries from one test to the next. ElapsedMs gives the whole milliseconds since a
// steady-clock time point.
long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// What a test window's procedure saw, in order.
struct Seen {
    UINT message;
    WPARAM wParam;
};
// Thread-local, so a procedure running on another thread sees its own null pointer and records
// nothing; seen holds only what this thread's windows handled.
thread_local std::vector<Seen>* t_seen = nullptr;

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages below WM_USER, such as those that window creation sends, are left out, so seen
    // holds only the messages the tests post or send.
    if (t_seen && msg >= WM_USER) t_seen->push_back({msg, wParam});
    // 21 answers 42; the subclassing and cross-thread tests depend on this doubling.
    if (msg == WM_USER + 50) return static_cast<LRESULT>(wParam * 2);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The tests register the same class names again and again, so a failure with
// ERROR_CLASS_ALREADY_EXISTS is accepted.
void RegisterOnce(const char* name, WNDPROC proc) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    if (!RegisterClassA(&wc)) {
        ASSERT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    }
}

// The window belongs to the calling thread, so messages posted to it arrive in that thread's
// queue.
HWND MakeWindow(const char* cls = "DozTestRecording") {
    RegisterOnce(cls, RecordingProc);
    return CreateWindowExA(0, cls, "test", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// Removes whatever an earlier test left in this thread's queue.
void DrainQueue() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {}
}

class MessageQueue : public ::testing::Test {
protected:
    // Drained before the window is made, so nothing an earlier test left on this thread shows up
    // here.
    void SetUp() override {
        DrainQueue();
        t_seen = &seen;
        window = MakeWindow();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // IsWindow keeps DestroyWindow from being called on a handle that is no longer a window.
        if (IsWindow(window)) DestroyWindow(window);
        t_seen = nullptr;
        DrainQueue();
    }

    std::vector<Seen> seen;
    HWND window = nullptr;
};

TEST_F(MessageQueue, PostedMessagesAreDispatchedInOrder) {
    for (WPARAM i = 0; i < 5; ++i) ASSERT_TRUE(PostMessageA(window, WM_USER + 1, i, 0));
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Only the five posted messages reach RecordingProc's record, in wParam order 0 to 4.
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    ASSERT_EQ(seen.size(), 5u);
    for (WPARAM i = 0; i < 5; ++i) EXPECT_EQ(seen[i].wParam, i);
}

TEST_F(MessageQueue, PeekWithoutRemovingLeavesTheMessage) {
    ASSERT_TRUE(PostMessageA(window, WM_USER + 2, 7, 8));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    EXPECT_EQ(msg.hwnd, window);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(msg.lParam, 8);
    // The second peek with PM_REMOVE took the only message, so the queue is now empty.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueue, RangeAndWindowFiltersSkipButKeepOtherMessages) {
    HWND other = MakeWindow();
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessageA(other, WM_USER + 2, 2, 0));
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 3, 3, 0));
    MSG msg{};

    // The range skips WM_USER+1 at the head of the queue but leaves it queued for the
    // window-filtered peek below.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 2, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);  // first in the range, not first in the queue
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    // When nothing falls in the range, the peek answers FALSE and removes nothing.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));
    // (HWND)-1 takes only messages posted to the thread itself.
    ASSERT_TRUE(PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(other);
}

TEST_F(MessageQueue, GetMessageAnswersZeroForQuitAfterPendingMessages) {
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 1, 0));
    PostQuitMessage(42);
    MSG msg{};
    // The posted message comes out before WM_QUIT; GetMessage then answers FALSE for WM_QUIT, and
    // the exit code 42 is in wParam.
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 1);
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 42u);
}

TEST_F(MessageQueue, PostingToAMissingThreadOrWindowFails) {
    // Posting to a thread id that has no queue fails with ERROR_INVALID_THREAD_ID.
    EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    HWND gone = MakeWindow();
    ASSERT_TRUE(DestroyWindow(gone));
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_FALSE(PostMessageA(gone, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // Sending to a destroyed window answers 0 and does not reach RecordingProc.
    EXPECT_EQ(SendMessageA(gone, WM_USER + 50, 1, 0), 0);
}

TEST_F(MessageQueue, PostedMessageWakesAThreadBlockedInGetMessage) {
    DWORD receiverId = 0;
    std::atomic<bool> ready{false};
    MSG received{};
    std::thread receiver([&] {
        receiverId = GetCurrentThreadId();
        // ready is set only after receiverId is stored, so the post can't use an id that isn't
        // recorded yet; the 50 ms sleep makes it likely that the receiver is already waiting
        // inside GetMessage.
        ready = true;
        GetMessageA(&received, nullptr, 0, 0);
    });
    while (!ready) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it block
    // Posted to the thread rather than to a window, so GetMessage returns it with a null hwnd.
    ASSERT_TRUE(PostThreadMessageA(receiverId, WM_APP + 5, 11, 12));
    receiver.join();
    EXPECT_EQ(received.message, WM_APP + 5);
    EXPECT_EQ(received.wParam, 11u);
}

// ---- Timers ----

std::atomic<int> g_timerProcCalls{0};
// Reset at the start of the test that uses it; only WM_TIMER calls are counted.
void CountingTimerProc(HWND, UINT msg, UINT_PTR, DWORD) {
    if (msg == WM_TIMER) ++g_timerProcCalls;
}

TEST_F(MessageQueue, TimerFiresWhileBlockedInGetMessage) {
    // For a window timer SetTimer answers the id it was given, 7; about 60 ms later GetMessage
    // wakes with WM_TIMER for that window, and the lower bound of 55 allows a little clock slack.
    const UINT_PTR id = SetTimer(window, 7, 60, nullptr);
    ASSERT_EQ(id, 7u);
    const auto start = Clock::now();
    MSG msg{};
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    const long waited = ElapsedMs(start);
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_GE(waited, 55);
    EXPECT_LT(waited, 2000);
    EXPECT_TRUE(KillTimer(window, 7));
    // A second KillTimer finds no timer and answers FALSE.
    EXPECT_FALSE(KillTimer(window, 7));
}

TEST_F(MessageQueue, TimerWakesMsgWaitAndItsProcRunsOnDispatch) {
    g_timerProcCalls = 0;
    // With no window, SetTimer picks the id itself, so the test checks only that it is nonzero.
    const UINT_PTR id = SetTimer(nullptr, 0, 40, CountingTimerProc);
    ASSERT_NE(id, 0u);
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const auto start = Clock::now();
    // The event is never set, so the only way out before 5000 ms is input; WAIT_OBJECT_0 + nCount,
    // here 1, means the queue woke the wait.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    EXPECT_GE(ElapsedMs(start), 35);
    EXPECT_LT(ElapsedMs(start), 2000);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    // The timer was given a procedure, so dispatching calls CountingTimerProc instead of a window
    // procedure.
    DispatchMessageA(&msg);
    EXPECT_EQ(g_timerProcCalls.load(), 1);
    // Taken once: the next one is a whole period away.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_TRUE(KillTimer(nullptr, id));
    CloseHandle(never);
}

TEST_F(MessageQueue, ElapsedPeriodsCoalesceAndPostedMessagesComeFirst) {
    ASSERT_NE(SetTimer(window, 1, 10, nullptr), 0u);
    // 80 ms at a 10 ms period covers about eight periods, but they add up to a single WM_TIMER.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));  // several periods
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 0, 0));
    MSG msg{};
    // The posted message comes out first even though the timer was due before it was posted.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // no-remove left it due
    EXPECT_EQ(msg.message, WM_TIMER);
    // After the single WM_TIMER nothing is left, so the other elapsed periods were merged into it.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    KillTimer(window, 1);
}

TEST_F(MessageQueue, DestroyingAWindowKillsItsTimers) {
    HWND doomed = MakeWindow();
    ASSERT_NE(SetTimer(doomed, 3, 10, nullptr), 0u);
    ASSERT_TRUE(DestroyWindow(doomed));
    // 30 ms is three periods, so a surviving timer would have a WM_TIMER due by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

// ---- Sending across threads ----

// A thread that owns a window and serves its queue until WM_QUIT.
class WindowThread {
public:
    // The constructor waits until the thread has made its window, so window() and id() are valid
    // on return; m_id is stored before m_window, so a caller that sees the window also sees the
    // id.
    WindowThread() {
        m_thread = std::thread([this] {
            HWND hwnd = MakeWindow();
            m_id = GetCurrentThreadId();
            m_window = hwnd;
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
            DestroyWindow(hwnd);
        });
        while (!m_window.load()) std::this_thread::yield();
    }
    ~WindowThread() { Stop(); }
    // WM_QUIT ends the loop, and the thread then destroys its own window, since only the owning
    // thread may do so.
    void Stop() {
        if (m_thread.joinable()) {
            PostThreadMessageA(m_id, WM_QUIT, 0, 0);
            m_thread.join();
        }
    }
    HWND window() const { return m_window.load(); }
    DWORD id() const { return m_id; }

private:
    std::thread m_thread;
    std::atomic<HWND> m_window{nullptr};
    std::atomic<DWORD> m_id{0};
};

TEST_F(MessageQueue, SendToAnotherThreadRunsThereAndAnswers) {
    WindowThread other;
    // The doubling happens in RecordingProc on the other thread, whose t_seen is null, so this
    // test's seen stays empty.
    EXPECT_EQ(SendMessageA(other.window(), WM_USER + 50, 21, 0), 42);
}

// A procedure that, asked with WM_USER+60, sends WM_USER+50 to the window in
// lParam and answers that window's result plus one.
LRESULT RelayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // With wParam 5 the message sent back answers 10, and one is added to give 11.
    if (msg == WM_USER + 60) return SendMessageA(reinterpret_cast<HWND>(lParam), WM_USER + 50, wParam, 0) + 1;
    return RecordingProc(hwnd, msg, wParam, lParam);
}

TEST_F(MessageQueue, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    RegisterOnce("DozTestRelay", RelayProc);
    std::atomic<HWND> relay{nullptr};
    std::atomic<DWORD> relayThread{0};
    std::thread other([&] {
        relayThread = GetCurrentThreadId();
        relay = CreateWindowExA(0, "DozTestRelay", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        DestroyWindow(relay);
    });
    while (!relay.load()) std::this_thread::yield();
    // This thread blocks in SendMessageA while the other sends back to our window.
    EXPECT_EQ(SendMessageA(relay, WM_USER + 60, 5, reinterpret_cast<LPARAM>(window)), 11);
    // The window on this thread handled the nested WM_USER+50 while this thread was waiting in
    // SendMessageA.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_USER + 50u);
    PostThreadMessageA(relayThread, WM_QUIT, 0, 0);
    other.join();
}

TEST_F(MessageQueue, SendToAThreadThatEndsAnswersZero) {
    std::atomic<HWND> target{nullptr};
    std::atomic<bool> release{false};
    // This thread never reads its queue and ends once released, about 50 ms later; the pending
    // send must then answer 0, and the window does not outlive its thread.
    std::thread other([&] {
        target = MakeWindow();
        while (!release)  // never reads its queue
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!target.load()) std::this_thread::yield();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    // This thread is blocked here until the target thread ends, which is why a separate releaser
    // thread sets release.
    EXPECT_EQ(SendMessageA(target, WM_USER + 50, 21, 0), 0);
    other.join();
    releaser.join();
    EXPECT_FALSE(IsWindow(target));
}

// ---- Windows ----

struct CreateRecord {
    void* params = nullptr;
    bool destroyed = false;
};

LRESULT LifecycleProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* record = static_cast<CreateRecord*>(create->lpCreateParams);
        // params is set to the lpCreateParams pointer given to CreateWindowExA, which shows that
        // WM_CREATE carried it through.
        record->params = record;
        // Stored in GWLP_USERDATA so the WM_DESTROY branch can find the record.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
        return 0;
    }
    if (msg == WM_DESTROY) {
        reinterpret_cast<CreateRecord*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA))->destroyed = true;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(MessageQueue, CreateSendsWmCreateAndCloseDestroysThroughDefWindowProc) {
    RegisterOnce("DozTestLifecycle", LifecycleProc);
    CreateRecord record;
    // The lower-case name still finds the class registered as DozTestLifecycle.
    HWND hwnd = CreateWindowExA(0, "doztestlifecycle", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &record);
    ASSERT_NE(hwnd, nullptr);  // class names ignore case
    EXPECT_EQ(record.params, &record);
    char name[8];
    // An 8-byte buffer holds seven characters and the null, so the 16-character name is cut to
    // "DozTest" and 7 is answered.
    EXPECT_EQ(GetClassNameA(hwnd, name, sizeof name), 7);
    EXPECT_STREQ(name, "DozTest");  // cut to the buffer
    // WM_CLOSE is left to DefWindowProcA, which destroys the window and so sends WM_DESTROY.
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(record.destroyed);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

WNDPROC g_previousProc = nullptr;
LRESULT SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 50)  // doubles what the original answers, after a shift of the argument
        return CallWindowProcA(g_previousProc, hwnd, msg, wParam + 1, lParam) * 10;
    return CallWindowProcA(g_previousProc, hwnd, msg, wParam, lParam);
}

TEST_F(MessageQueue, SubclassingWrapsTheOriginalProcedure) {
    g_previousProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
    // SetWindowLongPtrA answers the procedure it replaced, and SubclassProc passes calls on to it.
    ASSERT_EQ(g_previousProc, RecordingProc);
    // wParam 2 becomes 3 before RecordingProc, which answers 6; multiplied by ten that gives 60.
    EXPECT_EQ(SendMessageA(window, WM_USER + 50, 2, 0), 60);
    // Posted messages reach the new procedure too.
    ASSERT_TRUE(PostMessageA(window, WM_USER + 50, 4, 0));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // The posted 4 becomes 5, RecordingProc answers 10, and multiplied by ten DispatchMessageA
    // returns 100.
    EXPECT_EQ(DispatchMessageA(&msg), 100);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].wParam, 3u);
    EXPECT_EQ(seen[1].wParam, 5u);
    // 12345 is not a valid index, so the answer is 0 and the last error is ERROR_INVALID_INDEX.
    EXPECT_EQ(GetWindowLongPtrA(window, 12345), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
}

TEST_F(MessageQueue, OnlyTheOwningThreadDestroysAWindow) {
    BOOL destroyed = TRUE;
    DWORD error = 0;
    // GetLastError is read on the same thread as the failed DestroyWindow because the last error
    // is kept per thread; a thread that doesn't own the window can't destroy it.
    std::thread([&] {
        destroyed = DestroyWindow(window);
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(window));
}

}  // namespace
