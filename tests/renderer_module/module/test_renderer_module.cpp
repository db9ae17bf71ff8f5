// A renderer module for the tests of the renderer choice: no screen; it
// answers every modal by pressing the button captioned "&No" when there is
// one, else the default button. It counts the modals it ran.
#include <win/renderer.h>

namespace {

class PressingRenderer final : public win::ui::Renderer {
public:
    bool RunModal(win::ui::ModalSession& session) override {
        ++runs;
        for (int tries = 0; tries < 3 && !session.Ended(); ++tries) {
            session.DispatchPending();
            HWND no = nullptr;
            for (const win::ui::WindowState& window : session.Snapshot())
                if (window.kind == win::ui::WindowKind::Button && window.visible && window.text == "&No")
                    no = window.hwnd;
            if (no)
                session.Click(no);
            else
                session.PressDefault();
        }
        if (!session.Ended()) session.Close();
        return true;
    }
    SIZE ScreenSize() const override { return SIZE{1024, 768}; }
    const char* Name() const override { return "test"; }

    int runs = 0;
};

PressingRenderer* g_renderer = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) win::ui::Renderer* DozCreateRenderer(unsigned version) {
    if (version != win::ui::kRendererInterfaceVersion) return nullptr;
    if (!g_renderer) g_renderer = new PressingRenderer;
    return g_renderer;
}

extern "C" __attribute__((visibility("default"))) int DozTestRendererRuns() {
    return g_renderer ? g_renderer->runs : 0;
}
