// input_channel.h - what the user did, carried from the toolkit's thread to
// the thread that runs the modal (the only thread that may call the model).
#pragma once

#include <win/renderer.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace gtkui {

// One user action, as the model's input call it becomes.
struct UserInput {
    enum class Type { Click, EditText, SelectItems, ActivateItem, SelectCombo, PressDefault, Close };

    explicit UserInput(Type action, HWND control = nullptr) : type(action), hwnd(control) {}

    Type type;
    HWND hwnd = nullptr;
    std::string text;        // EditText
    std::vector<int> items;  // SelectItems
    int index = -1;          // ActivateItem, SelectCombo
    uint64_t sequence = 0;   // given by the channel, in the order of the actions
};

// Makes the model's input call for one action.
void Deliver(win::ui::ModalSession& session, const UserInput& input);

class InputChannel {
public:
    using Clock = std::chrono::steady_clock;

    // Queues an action and wakes the modal's thread; answers its sequence number.
    uint64_t Push(UserInput input);

    // Tells the modal's thread whether its window could be shown, and wakes it.
    void ReportShown(bool shown);
    enum class Showing { Pending, Shown, Failed };
    Showing State();

    // Everything queued, waiting until the deadline for the first action (or
    // the news whether the window showed).
    std::deque<UserInput> WaitAndTake(Clock::time_point deadline);

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<UserInput> m_inputs;
    uint64_t m_lastSequence = 0;
    Showing m_showing = Showing::Pending;
    bool m_showingTold = false;  // the modal's thread has not yet woken for the news
};

}  // namespace gtkui
