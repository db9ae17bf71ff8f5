// com.cpp - apartments per thread and the task allocator, which knows every
// block it gave out, so freeing a block twice or a foreign one does no harm.
#include <win/objbase.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace {

// How many CoInitializeEx calls on this thread are not yet undone, and the model the first of them
// chose.
struct Apartment {
    int count = 0;
    DWORD model = 0;
};
thread_local Apartment t_apartment;

class TaskAllocator final : public IMalloc {
public:
    HRESULT QueryInterface(const IID& riid, void** ppvObject) override {
        if (!ppvObject) return E_INVALIDARG;
        if (riid == IID_IUnknown || riid == IID_IMalloc) {
            *ppvObject = static_cast<IMalloc*>(this);
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    // References are counted; the one allocator of the process stays when they reach 0.
    ULONG AddRef() override { return ++m_references; }
    // The compare-and-swap loop lowers the count without ever going below zero; the allocator is
    // never deleted, whatever the count.
    ULONG Release() override {
        ULONG count = m_references.load();
        while (count > 0 && !m_references.compare_exchange_weak(count, count - 1)) {}
        return count > 0 ? count - 1 : 0;
    }

    void* Alloc(size_t cb) override {
        // A zero-byte request still gets a distinct one-byte block, so every returned pointer is
        // non-null and can be tracked; its recorded size stays 0.
        void* block = std::malloc(cb ? cb : 1);
        if (!block) return nullptr;
        std::lock_guard<std::mutex> guard(m_lock);
        m_blocks[block] = cb;
        return block;
    }

    void* Realloc(void* pv, size_t cb) override {
        if (!pv) return Alloc(cb);
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_blocks.find(pv);
        // A block this allocator did not hand out is refused and left untouched.
        if (it == m_blocks.end()) return nullptr;
        if (cb == 0) {
            m_blocks.erase(it);
            std::free(pv);
            return nullptr;
        }
        // The map changes only after realloc succeeds, and the lock is held throughout, so no
        // other thread sees the old pointer as freed while it is still tracked.
        void* moved = std::realloc(pv, cb);
        if (!moved) return nullptr;  // the old block stays valid
        m_blocks.erase(it);
        m_blocks[moved] = cb;
        return moved;
    }

    void Free(void* pv) override {
        if (!pv) return;
        std::lock_guard<std::mutex> guard(m_lock);
        // Only tracked blocks reach free, which makes a second free or a foreign pointer a no-op.
        if (m_blocks.erase(pv)) std::free(pv);
    }

    size_t GetSize(void* pv) override {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_blocks.find(pv);
        // An unknown block reports SIZE_MAX.
        return it == m_blocks.end() ? static_cast<size_t>(-1) : it->second;
    }

    int DidAlloc(void* pv) override {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_blocks.count(pv) ? 1 : 0;
    }

    void HeapMinimize() override {}

private:
    std::atomic<ULONG> m_references{0};
    std::mutex m_lock;
    std::unordered_map<void*, size_t> m_blocks;
};

TaskAllocator& TheAllocator() {
    static auto* allocator = new TaskAllocator;  // used until the process ends
    return *allocator;
}

}  // namespace

HRESULT CoInitializeEx(void*, DWORD dwCoInit) {
    // Only the apartment-threaded bit is compared: after an apartment-threaded call, a
    // multithreaded one gets RPC_E_CHANGED_MODE until the count is back to 0.
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_apartment.count > 0 && t_apartment.model != model) return RPC_E_CHANGED_MODE;
    t_apartment.model = model;
    // The first call returns S_OK and each nested one S_FALSE; each success needs its own
    // CoUninitialize.
    return t_apartment.count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    // Extra calls are ignored; once the count reaches 0, the next CoInitializeEx may choose
    // another model.
    if (t_apartment.count > 0) --t_apartment.count;
}

HRESULT CoGetMalloc(DWORD dwMemContext, IMalloc** ppMalloc) {
    if (!ppMalloc) return E_INVALIDARG;
    if (dwMemContext != MEMCTX_TASK) {
        *ppMalloc = nullptr;
        return E_INVALIDARG;
    }
    *ppMalloc = &TheAllocator();
    (*ppMalloc)->AddRef();
    return S_OK;
}

// The same allocator as CoGetMalloc's, so a block from either path can be freed through the other.
void* CoTaskMemAlloc(size_t cb) { return TheAllocator().Alloc(cb); }

void CoTaskMemFree(void* pv) { TheAllocator().Free(pv); }
