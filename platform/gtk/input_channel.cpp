// input_channel.cpp - the queue of user actions and their delivery to the model.
#include "input_channel.h"

namespace gtkui {

// Each action type maps to exactly one session call, and fields that the type does not use are not
// read.
void Deliver(win::ui::ModalSession& session, const UserInput& input) {
    using Type = UserInput::Type;
    switch (input.type) {
        case Type::Click:
            session.Click(input.hwnd);
            break;
        case Type::EditText:
            session.SetEditText(input.hwnd, input.text);
            break;
        case Type::SelectItems:
            session.SelectListItems(input.hwnd, input.items);
            break;
        case Type::ActivateItem:
            session.ActivateListItem(input.hwnd, input.index);
            break;
        case Type::SelectCombo:
            session.SelectComboItem(input.hwnd, input.index);
            break;
        case Type::PressDefault:
            session.PressDefault();
            break;
        case Type::Close:
            session.Close();
            break;
    }
}

uint64_t InputChannel::Push(UserInput input) {
    uint64_t sequence;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Numbers are given under the lock, so they rise in queue order. The first is 1, which
        // leaves 0 to mean no action.
        sequence = input.sequence = ++m_lastSequence;
        m_inputs.push_back(std::move(input));
    }
    m_arrived.notify_one();
    return sequence;
}

void InputChannel::ReportShown(bool shown) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_showing = shown ? Showing::Shown : Showing::Failed;
        // Setting this flag makes a waiting WaitAndTake return at once, even with no action
        // queued.
        m_showingTold = true;
    }
    m_arrived.notify_one();
}

InputChannel::Showing InputChannel::State() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_showing;
}

std::deque<UserInput> InputChannel::WaitAndTake(Clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(m_lock);
    // Returns when an action is queued, when the show news has arrived, or when the deadline has
    // passed; in the last case the deque may be empty.
    m_arrived.wait_until(guard, deadline, [this] { return !m_inputs.empty() || m_showingTold; });
    // Cleared so the next wait sleeps again; the showing state itself stays readable through
    // State.
    m_showingTold = false;
    std::deque<UserInput> taken;
    taken.swap(m_inputs);
    return taken;
}

}  // namespace gtkui
