// thread_state.cpp - the per-thread state: created lazily for threads the host
// started, up front for threads the layer starts; torn down at thread end.
#include "kernel.h"
#include "queue.h"

#include <unordered_map>

namespace base {
namespace {

std::unordered_map<DWORD, std::shared_ptr<ThreadState>>& Registry(const Lock&) {
    static auto* registry = new std::unordered_map<DWORD, std::shared_ptr<ThreadState>>;
    return *registry;
}

// Thread ids count up and are never reused, so a message posted to an ended
// thread fails instead of reaching a newer one.
std::atomic<DWORD> g_nextThreadId{1};

// Holds the thread's state; for host threads its end tears the queue down.
struct CurrentHolder {
    std::shared_ptr<ThreadState> state;
    ~CurrentHolder() {
        if (state) EndCurrentThread();
    }
};

thread_local CurrentHolder t_current;

void Register(std::shared_ptr<ThreadState> state) {
    Lock lock(KernelLock());
    Registry(lock)[state->id] = std::move(state);
}

}  // namespace

std::shared_ptr<ThreadState> NewThreadState(int stopFd) {
    return std::make_shared<ThreadState>(g_nextThreadId.fetch_add(1), stopFd);
}

void RegisterThreadState(std::shared_ptr<ThreadState> state) { Register(std::move(state)); }

void UnregisterThreadState(const ThreadState& state) {
    Lock lock(KernelLock());
    Registry(lock).erase(state.id);
}

void BindCurrentThread(std::shared_ptr<ThreadState> state) { t_current.state = std::move(state); }

namespace {
ThreadState& AdoptNewState() {
    auto state = NewThreadState(-1);
    Register(state);
    t_current.state = std::move(state);
    return *t_current.state;
}
}  // namespace

std::shared_ptr<ThreadState> CurrentThreadShared() {
    if (!t_current.state) AdoptNewState();
    return t_current.state;
}

ThreadState& CurrentThread() { return t_current.state ? *t_current.state : AdoptNewState(); }

ThreadState* CurrentThreadIfAny() { return t_current.state.get(); }

std::shared_ptr<ThreadState> FindThread(const Lock& lock, DWORD id) {
    auto& registry = Registry(lock);
    auto it = registry.find(id);
    return it == registry.end() ? nullptr : it->second;
}

void EndCurrentThread() {
    ThreadState* self = t_current.state.get();
    if (!self) return;
    std::deque<std::shared_ptr<SentMessage>> unanswered;
    {
        Lock lock(KernelLock());
        if (!self->alive) return;
        self->alive = false;
        Registry(lock).erase(self->id);
        DropWindowsOf(lock, *self);
        self->timers.clear();
        self->posted.clear();
        unanswered.swap(self->sent);
        // A sender blocked on this thread gets 0, as for a window whose thread ended.
        for (auto& sent : unanswered) {
            sent->done = true;
            sent->sender->wake.notify_all();
        }
    }
    DropHooksOf(self->id);
}

}  // namespace base
