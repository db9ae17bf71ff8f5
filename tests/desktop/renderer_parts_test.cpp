// Parts of the desktop renderer that need no display: how the model's texts
// become GTK's, and how the user's actions reach the modal's thread.
#include "input_channel.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using gtkui::InputChannel;
using gtkui::UserInput;
using std::chrono::milliseconds;

// One row of the caption table: the model's text with its ampersand markers, and what each of the
// two conversions must return for it.
struct CaptionCase {
    const char* model;
    const char* mnemonic;  // a button's caption
    const char* plain;     // a label's text
};

class Captions : public ::testing::TestWithParam<CaptionCase> {};

// Each model text goes through both conversions: MnemonicCaption gives the form used on a button,
// and PlainCaption gives the form used on a label.
TEST_P(Captions, BecomeGtksMnemonicsAndPlainTexts) {
    EXPECT_EQ(gtkui::MnemonicCaption(GetParam().model), GetParam().mnemonic);
    EXPECT_EQ(gtkui::PlainCaption(GetParam().model), GetParam().plain);
}

// The rows pin the rules. A single & marks the mnemonic: it turns into _ on a button and
// disappears on a label. A doubled && is one literal & in both forms. A literal _ is doubled only
// in the mnemonic form, so GTK does not read it as a marker. A trailing & with nothing after it
// stays as it is, and empty text stays empty.
INSTANTIATE_TEST_SUITE_P(RendererTexts, Captions,
                         ::testing::Values(CaptionCase{"&Open", "_Open", "Open"},
                                           CaptionCase{"File &name:", "File _name:", "File name:"},
                                           CaptionCase{"Fish && Chips", "Fish & Chips", "Fish & Chips"},
                                           CaptionCase{"snake_case", "snake__case", "snake_case"},
                                           CaptionCase{"trailing&", "trailing&", "trailing&"},
                                           CaptionCase{"", "", ""}));

// Valid UTF-8 passes through unchanged. A byte that does not form valid UTF-8 with its neighbours
// becomes the three bytes of the replacement character. MnemonicCaption applies the same cleaning
// after turning & into _.
TEST(RendererTexts, BytesThatAreNoUtf8ShowAsReplacementCharacters) {
    EXPECT_EQ(gtkui::Displayable("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(gtkui::Displayable("caf\xe9.txt"), "caf\xef\xbf\xbd.txt");  // Latin-1 e-acute
    EXPECT_EQ(gtkui::MnemonicCaption("&\xff"), "_\xef\xbf\xbd");
}

// Dialog kinds map by name to theme icon names, and any unknown kind falls back to the information
// icon. List items map by their LVIMAGE kind.
TEST(RendererTexts, IconsByTheModelsNames) {
    EXPECT_STREQ(gtkui::DialogIconName("error"), "dialog-error");
    EXPECT_STREQ(gtkui::DialogIconName("question"), "dialog-question");
    EXPECT_STREQ(gtkui::DialogIconName("warning"), "dialog-warning");
    EXPECT_STREQ(gtkui::DialogIconName("anything else"), "dialog-information");
    EXPECT_STREQ(gtkui::ItemIconName(LVIMAGE_FOLDER), "folder");
    EXPECT_STREQ(gtkui::ItemIconName(LVIMAGE_DRIVE), "drive-harddisk");
    EXPECT_STREQ(gtkui::ItemIconName(LVIMAGE_FILE), "text-x-generic");
}

// The waiter is started first with a ten-second deadline. Returning in under five seconds
// therefore shows that Push woke it, not the deadline.
TEST(InputChannel, ActionsArriveInOrderNumberedAndWakeTheWaitingThread) {
    InputChannel channel;
    const auto start = InputChannel::Clock::now();
    auto taken = std::async(std::launch::async,
                            [&] { return channel.WaitAndTake(InputChannel::Clock::now() + std::chrono::seconds(10)); });
    // The pause makes it likely the waiter is already blocked when Push arrives, so the wake-up
    // path is exercised rather than a queue that was already filled.
    std::this_thread::sleep_for(milliseconds(50));
    UserInput click(UserInput::Type::Click, reinterpret_cast<HWND>(0x10));
    // Push returns the sequence number it stamped on the input, and the copy the waiter took must
    // carry the same number.
    const uint64_t first = channel.Push(click);
    const std::deque<UserInput> inputs = taken.get();
    EXPECT_LT(InputChannel::Clock::now() - start, std::chrono::seconds(5));  // woken, not timed out
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].sequence, first);

    UserInput close(UserInput::Type::Close);
    // With no waiter, these pushes stay queued, and each gets a larger sequence number than the
    // one before.
    const uint64_t second = channel.Push(click);
    const uint64_t third = channel.Push(close);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // A deadline of now does not block when input is queued. Both inputs come back in push order
    // in one batch, and the queue is emptied, so the short wait after this returns nothing.
    const std::deque<UserInput> both = channel.WaitAndTake(InputChannel::Clock::now());
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].type, UserInput::Type::Click);
    EXPECT_EQ(both[1].type, UserInput::Type::Close);
    EXPECT_TRUE(channel.WaitAndTake(InputChannel::Clock::now() + milliseconds(20)).empty());
}

// ReportShown wakes a waiter even when no input is queued. Given false, it moves State from
// Pending to Failed.
TEST(InputChannel, TheNewsOfTheWindowWakesTheWaiterOnce) {
    InputChannel channel;
    EXPECT_EQ(channel.State(), InputChannel::Showing::Pending);
    auto taken = std::async(std::launch::async, [&] {
        const auto start = InputChannel::Clock::now();
        channel.WaitAndTake(start + std::chrono::seconds(10));
        return InputChannel::Clock::now() - start;
    });
    std::this_thread::sleep_for(milliseconds(50));
    channel.ReportShown(false);
    EXPECT_LT(taken.get(), std::chrono::seconds(5));
    EXPECT_EQ(channel.State(), InputChannel::Showing::Failed);
    // Told once: the next wait lasts to its deadline.
    const auto start = InputChannel::Clock::now();
    channel.WaitAndTake(start + milliseconds(100));
    EXPECT_GE(InputChannel::Clock::now() - start, milliseconds(100));
}

// A session that records the input calls it gets.
class RecordingSession final : public win::ui::ModalSession {
public:
    // The members the renderer reads are given fixed empty answers; only the input calls are
    // recorded.
    HWND Top() const override { return nullptr; }
    win::ui::ModalKind Kind() const override { return win::ui::ModalKind::Dialog; }
    std::vector<win::ui::WindowState> Snapshot() const override { return {}; }
    uint64_t Generation() const override { return 0; }
    bool Ended() const override { return false; }
    void DispatchPending() override {}
    void Click(HWND hwnd) override { calls.push_back("Click " + Name(hwnd)); }
    void SetEditText(HWND hwnd, const std::string& text) override {
        calls.push_back("SetEditText " + Name(hwnd) + " " + text);
    }
    void SelectListItems(HWND hwnd, const std::vector<int>& items) override {
        std::string call = "SelectListItems " + Name(hwnd);
        for (int item : items) call += " " + std::to_string(item);
        calls.push_back(call);
    }
    void ActivateListItem(HWND hwnd, int item) override {
        calls.push_back("ActivateListItem " + Name(hwnd) + " " + std::to_string(item));
    }
    void SelectComboItem(HWND hwnd, int index) override {
        calls.push_back("SelectComboItem " + Name(hwnd) + " " + std::to_string(index));
    }
    void PressDefault() override { calls.push_back("PressDefault"); }
    void Close() override { calls.push_back("Close"); }

    // Each entry is the call name, the window as a number, then the arguments separated by spaces.
    // For example, SelectListItems on window 7 with items 1 and 3 records "SelectListItems 7 1 3".
    std::vector<std::string> calls;

private:
    // Prints the handle's numeric value, so reinterpret_cast<HWND>(7) appears as 7.
    static std::string Name(HWND hwnd) { return std::to_string(reinterpret_cast<uintptr_t>(hwnd)); }
};

// Each UserInput type, with the field it carries (text, items or index), must reach exactly one
// session call with those arguments, in the order the inputs were delivered.
TEST(InputChannel, EachActionIsTheModelsInputCall) {
    const HWND control = reinterpret_cast<HWND>(7);
    std::vector<UserInput> inputs;
    inputs.emplace_back(UserInput::Type::Click, control);
    inputs.emplace_back(UserInput::Type::EditText, control);
    inputs.back().text = "a.txt";
    inputs.emplace_back(UserInput::Type::SelectItems, control);
    inputs.back().items = {1, 3};
    inputs.emplace_back(UserInput::Type::ActivateItem, control);
    inputs.back().index = 2;
    inputs.emplace_back(UserInput::Type::SelectCombo, control);
    inputs.back().index = 0;
    inputs.emplace_back(UserInput::Type::PressDefault);
    inputs.emplace_back(UserInput::Type::Close);
    RecordingSession session;
    for (const UserInput& input : inputs) gtkui::Deliver(session, input);
    EXPECT_EQ(session.calls,
              (std::vector<std::string>{"Click 7", "SetEditText 7 a.txt", "SelectListItems 7 1 3",
                                        "ActivateListItem 7 2", "SelectComboItem 7 0", "PressDefault", "Close"}));
}

}  // namespace
