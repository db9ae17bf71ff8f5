// gtk_renderer.cpp - one modal run: the window shown on the toolkit's thread,
// the session served and fed the user's actions on the modal's own thread.
#include "gtk_renderer.h"

#include "input_channel.h"
#include "modal_view.h"

#include <map>
#include <vector>

namespace gtkui {

using Clock = std::chrono::steady_clock;
using win::ui::ModalSession;
using win::ui::WindowState;

namespace {

// The thread is served (its messages and timers, and the model looked at for
// changes) at least this often; the contract asks for 50 ms at most.
constexpr auto kServeInterval = std::chrono::milliseconds(20);
// How long a modal waits for its window to show, serving its thread, and to be taken down.
constexpr auto kShowLimit = std::chrono::seconds(10);
constexpr auto kCloseLimit = std::chrono::seconds(5);

// The views open on this thread, innermost last: a new modal opens over the last.
thread_local std::vector<uint64_t> t_openViews;

}  // namespace

// Every open view by its number; touched only by tasks on the toolkit's thread.
class ViewRegistry {
public:
    // Opens the view and tells its modal's thread whether it showed.
    void Open(uint64_t id, uint64_t ownerId, win::ui::ModalKind kind, const std::shared_ptr<InputChannel>& input,
              const std::vector<WindowState>& windows) {
        const auto owner = m_views.find(ownerId);
        auto view = std::make_unique<ModalView>(kind, input, owner == m_views.end() ? nullptr : owner->second.get());
        const bool shown = view->Show(windows);
        if (shown) m_views.emplace(id, std::move(view));
        input->ReportShown(shown);
    }
    void Update(uint64_t id, const std::vector<WindowState>& windows, uint64_t acknowledged) {
        const auto found = m_views.find(id);
        if (found != m_views.end()) found->second->Update(windows, acknowledged);
    }
    void Close(uint64_t id) { m_views.erase(id); }
    void CloseAll() { m_views.clear(); }

private:
    std::map<uint64_t, std::unique_ptr<ModalView>> m_views;
};

// One RunModal: its view on the toolkit's thread, taken down when the run ends however it ends.
class GtkRenderer::Run {
public:
    Run(GtkRenderer& renderer, ModalSession& session)
        : m_renderer(renderer), m_session(session), m_input(std::make_shared<InputChannel>()) {}

    ~Run() {
        if (!m_id) return;
        t_openViews.pop_back();
        m_renderer.m_toolkit->Call([views = m_renderer.m_views, id = m_id] { views->Close(id); }, kCloseLimit);
    }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Asks the toolkit's thread for the window; Serve learns whether it showed.
    bool Open() {
        m_shownGeneration = m_session.Generation();
        std::vector<WindowState> windows = m_session.Snapshot();
        if (windows.empty()) return false;
        m_id = ++m_renderer.m_lastViewId;
        const uint64_t owner = t_openViews.empty() ? 0 : t_openViews.back();
        t_openViews.push_back(m_id);
        m_renderer.m_toolkit->Post([views = m_renderer.m_views, id = m_id, owner, kind = m_session.Kind(),
                                    input = m_input,
                                    windows = std::move(windows)] { views->Open(id, owner, kind, input, windows); });
        return true;
    }

    // Serves the session until the model ends the modal. False when the
    // window did not show; the thread is served meanwhile all the same.
    bool Serve() {
        const auto showDeadline = Clock::now() + kShowLimit;
        auto nextServe = Clock::now() + kServeInterval;
        while (!m_session.Ended()) {
            std::deque<UserInput> inputs = m_input->WaitAndTake(nextServe);
            const InputChannel::Showing showing = m_input->State();
            if (showing == InputChannel::Showing::Failed) return false;
            if (showing == InputChannel::Showing::Pending && Clock::now() >= showDeadline) return false;
            for (const UserInput& input : inputs) {
                if (m_session.Ended()) return true;
                Deliver(m_session, input);
                m_acknowledged = input.sequence;
                if (m_session.Ended()) return true;
                Refresh();
            }
            if (Clock::now() < nextServe) continue;
            m_session.DispatchPending();
            nextServe = Clock::now() + kServeInterval;
            if (m_session.Ended()) return true;
            Refresh();
        }
        return true;
    }

private:
    // Sends the model's windows to the view when anything changed since last sent.
    void Refresh() {
        const uint64_t generation = m_session.Generation();
        if (generation == m_shownGeneration) return;
        m_shownGeneration = generation;
        m_renderer.m_toolkit->Post([views = m_renderer.m_views, id = m_id, windows = m_session.Snapshot(),
                                    acknowledged = m_acknowledged] { views->Update(id, windows, acknowledged); });
    }

    GtkRenderer& m_renderer;
    ModalSession& m_session;
    std::shared_ptr<InputChannel> m_input;
    uint64_t m_id = 0;
    uint64_t m_shownGeneration = 0;
    uint64_t m_acknowledged = 0;
};

GtkRenderer::GtkRenderer(std::unique_ptr<ToolkitThread> toolkit)
    : m_toolkit(std::move(toolkit)), m_views(std::make_shared<ViewRegistry>()) {}

GtkRenderer::~GtkRenderer() {
    m_toolkit->Call([views = m_views] { views->CloseAll(); }, kCloseLimit);
}

bool GtkRenderer::RunModal(ModalSession& session) {
    if (session.Ended()) return true;
    Run run(*this, session);
    return run.Open() && run.Serve();
}

}  // namespace gtkui
