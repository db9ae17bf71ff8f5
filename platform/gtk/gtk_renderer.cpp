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
// How long a modal waits for its window to be shown or taken down.
constexpr auto kShowLimit = std::chrono::seconds(10);
constexpr auto kCloseLimit = std::chrono::seconds(5);

// The views open on this thread, innermost last: a new modal opens over the last.
thread_local std::vector<uint64_t> t_openViews;

}  // namespace

// Every open view by its number; touched only by tasks on the toolkit's thread.
class ViewRegistry {
public:
    bool Open(uint64_t id, uint64_t ownerId, win::ui::ModalKind kind, std::shared_ptr<InputChannel> input,
              const std::vector<WindowState>& windows) {
        const auto owner = m_views.find(ownerId);
        auto view =
            std::make_unique<ModalView>(kind, std::move(input), owner == m_views.end() ? nullptr : owner->second.get());
        if (!view->Show(windows)) return false;
        m_views.emplace(id, std::move(view));
        return true;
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

    bool Show() {
        m_shownGeneration = m_session.Generation();
        std::vector<WindowState> windows = m_session.Snapshot();
        if (windows.empty()) return false;
        const uint64_t id = ++m_renderer.m_lastViewId;
        const uint64_t owner = t_openViews.empty() ? 0 : t_openViews.back();
        auto shown = std::make_shared<std::atomic<bool>>(false);
        const bool ran = m_renderer.m_toolkit->Call(
            [views = m_renderer.m_views, id, owner, kind = m_session.Kind(), input = m_input,
             windows = std::move(windows), shown] { *shown = views->Open(id, owner, kind, input, windows); },
            kShowLimit);
        if (!ran || !*shown) {
            // Shown too late to be served: take it down once it is.
            m_renderer.m_toolkit->Post([views = m_renderer.m_views, id] { views->Close(id); });
            return false;
        }
        m_id = id;
        t_openViews.push_back(id);
        return true;
    }

    // Serves the session until the model ends the modal.
    void Serve() {
        auto nextServe = Clock::now() + kServeInterval;
        while (!m_session.Ended()) {
            for (const UserInput& input : m_input->WaitAndTake(nextServe)) {
                if (m_session.Ended()) return;
                Deliver(m_session, input);
                m_acknowledged = input.sequence;
                if (m_session.Ended()) return;
                Refresh();
            }
            if (Clock::now() < nextServe) continue;
            m_session.DispatchPending();
            nextServe = Clock::now() + kServeInterval;
            if (m_session.Ended()) return;
            Refresh();
        }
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
    if (!run.Show()) return false;
    run.Serve();
    return true;
}

}  // namespace gtkui
