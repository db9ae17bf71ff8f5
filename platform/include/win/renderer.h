// renderer.h - how a modal window of the window model reaches the user.
//
// The window model (win/winuser.h, win/commctrl.h) keeps every window's
// class, identifier, text, rectangle, visibility, style, font and items, and
// runs the dialogs' logic on messages. It draws nothing. A renderer shows one
// modal window tree (a file dialog, the folder browser, a message box) and
// turns what the user does back into the model's messages.
//
// THE CONTRACT
//
// 1. Threads. The model calls Renderer::RunModal(session) on the thread that
//    owns the modal window tree (the thread that called DoModal, the folder
//    browser or MessageBoxA); RunModal returns on that thread. Every call
//    into the session is made on that thread, from inside RunModal. Any
//    thread of the host may show a modal (a worker's message box), and two
//    threads may each run one at the same time; a toolkit bound to one
//    thread of its own must carry its work there and the session calls back.
//
// 2. Nesting. Any input call may open another modal (OK with a bad folder
//    shows a message box), so RunModal is entered again from inside an
//    input call. The inner run shows its own window above the outer one,
//    runs its own loop and returns before the input call returns. Input to
//    the outer window is not delivered while an inner modal runs.
//
// 3. What to show. session.Snapshot() lists the top window first, then
//    every descendant, parents before children, siblings in tab order. The
//    top window's rect is in screen coordinates; every other rect is
//    relative to the top window's client area (the model has no frames: the
//    client area is the whole top window; put the title into the window
//    manager's title bar). Place each control at its rect (a fixed layout:
//    the dialogs rearrange controls and the user must see that). Show only
//    windows whose `visible` is true; windows of kind Dialog other than the
//    top one and of kind Other are containers and draw nothing.
//      Button    - a push button; text is the caption ("&" marks a mnemonic);
//                  BS_DEFPUSHBUTTON in style: the default button.
//      Static    - a label; style SS_ICON: an icon named by the text
//                  ("error", "question", "warning", "information").
//      Edit      - one line of text the user may change.
//      ComboBox  - a drop-down list: items and selection.
//      ListView  - a list of items (text, image LVIMAGE_FILE / _FOLDER /
//                  _DRIVE, selected); multiSelect says whether the user may
//                  select more than one.
//    Fonts: a face and a pixel height (0: the renderer's default size).
//
// 4. Keeping up. session.Generation() changes whenever any window of the
//    model changes. After every input call, and at least every 50 ms, compare
//    it with the generation last shown; when it differs, read Snapshot()
//    again and bring the screen up to date (windows may have come, gone,
//    moved, been hidden or renamed; list items may have been deleted). The
//    renderer's own updates of its widgets must never be reported back as
//    input (setting an entry's text is not the user typing).
//
// 5. Serving the thread. While RunModal runs, call session.DispatchPending()
//    at least every 50 ms: it runs the thread's posted messages and timers,
//    as the platform's own modal loops do. Never block the thread longer.
//
// 6. Input. Each input call is one user action, made into the model's
//    message: Click (a button released over itself, or its mnemonic),
//    SetEditText (the text after each change the user made), SelectListItems
//    (the full new selection of a list, in item indexes), ActivateListItem
//    (double click or Enter on an item), SelectComboItem, PressDefault
//    (Enter outside a list), Close (Escape, or the window manager's close).
//    Enabled state and visibility are the model's: input to a hidden or
//    disabled window is ignored by the model anyway.
//
// 7. Ending. After every input call and every DispatchPending, check
//    session.Ended(); once it is true, take the window off the screen and
//    return true. The model decides everything else: Close may leave the
//    window open (a message box with Yes and No only). RunModal answers false
//    only when it could not show the window at all; the model then treats the
//    modal as cancelled.
//
// CHOOSING THE RENDERER (renderer_choice.cpp)
//
// The first time a dialog or message box is about to be shown:
//   - a renderer a test installed with OverrideRenderer (the headless one,
//     win/headless.h) is used for everything while it is installed;
//   - otherwise, when DISPLAY or WAYLAND_DISPLAY is set and not empty, the
//     module kRendererModule is loaded with dlopen from the folder of the
//     library that holds the window model (beside libDOZ_ARIV32.so), and its
//     entry point kRendererEntryPoint is asked for a renderer. The module stays
//     loaded and the renderer lives to the end of the process. A module that
//     is missing, lacks the entry point or answers null is not tried again,
//     and the host is told once why in a box (MessageBoxA: its sink, else
//     standard error) naming the module file;
//   - otherwise there is none: a dialog ends at once as cancelled (the
//     exports answer as a failed dialog) and MessageBoxA falls back to the
//     host's sink or standard error.
// Until a dialog or box is shown, nothing is loaded: a host that never shows
// one never maps the module (nor what the module links to).
// A host's message-box sink (DozSetMessageBoxSink) takes every box first.
//
// THE MODULE
//
// A renderer module is a shared object exporting
//     extern "C" win::ui::Renderer* DozCreateRenderer(unsigned version);
// It answers null when version is not kRendererInterfaceVersion or when it
// cannot show windows (no display could be opened). It links only to its
// toolkit: everything of the model it needs comes through these classes.
#pragma once

#include <win/commctrl.h>
#include <win/winuser.h>

#include <cstdint>
#include <string>
#include <vector>

namespace win::ui {

constexpr unsigned kRendererInterfaceVersion = 1;
constexpr const char* kRendererModule = "libDOZ_ARIV32_gtk.so";
constexpr const char* kRendererEntryPoint = "DozCreateRenderer";

enum class WindowKind { Dialog, Button, Static, Edit, ComboBox, ListView, Other };

// A message box or any other dialog (a renderer may mark a box's window as such).
enum class ModalKind { Dialog, MessageBox };

struct FontState {
    std::string face;     // e.g. "Sans"
    int pixelHeight = 0;  // 0: the renderer's default
};

struct ItemState {
    std::string text;
    int image = LVIMAGE_FILE;  // list view items only
    bool selected = false;
};

// One window as the model holds it when Snapshot() was taken.
struct WindowState {
    HWND hwnd = nullptr;
    HWND parent = nullptr;  // null for the top window
    WindowKind kind = WindowKind::Other;
    std::string className;
    int id = 0;
    std::string text;
    RECT rect{};           // top window: screen; others: in the top window's client area
    bool visible = false;  // itself and every ancestor below the top window
    bool enabled = true;
    DWORD style = 0;
    DWORD exStyle = 0;
    FontState font;
    bool defaultButton = false;    // Button: BS_DEFPUSHBUTTON
    bool multiSelect = false;      // ListView: more than one item may be selected
    std::vector<ItemState> items;  // ListView and ComboBox
    int comboSelection = -1;       // ComboBox: the selected item or -1
};

// The model's side of one modal run. Valid only during RunModal.
class ModalSession {
public:
    virtual HWND Top() const = 0;
    virtual ModalKind Kind() const = 0;
    virtual std::vector<WindowState> Snapshot() const = 0;
    virtual uint64_t Generation() const = 0;
    virtual bool Ended() const = 0;
    virtual void DispatchPending() = 0;

    // ---- Input ----
    virtual void Click(HWND button) = 0;
    virtual void SetEditText(HWND edit, const std::string& text) = 0;
    virtual void SelectListItems(HWND list, const std::vector<int>& items) = 0;
    virtual void ActivateListItem(HWND list, int item) = 0;
    virtual void SelectComboItem(HWND combo, int index) = 0;
    virtual void PressDefault() = 0;
    virtual void Close() = 0;

protected:
    ~ModalSession() = default;
};

class Renderer {
public:
    virtual ~Renderer() = default;
    // Shows session's window tree and serves it until session.Ended().
    // False when the window could not be shown at all.
    virtual bool RunModal(ModalSession& session) = 0;
    // The usable screen area's size, for centring windows.
    virtual SIZE ScreenSize() const = 0;
    virtual const char* Name() const = 0;
};

typedef Renderer* (*CreateRendererProc)(unsigned version);

// ---- Choice (see above) ----
// The renderer for the next modal, chosen (and the module loaded) on first
// need; null when there is none.
Renderer* AcquireRenderer();
// For tests: renderer is used for every modal until OverrideRenderer(null).
void OverrideRenderer(Renderer* renderer);
// For tests: load the module from this path instead of beside the library.
void SetRendererModulePath(const std::string& path);
// Whether the renderer module has been loaded into the process.
bool RendererModuleLoaded();

}  // namespace win::ui
