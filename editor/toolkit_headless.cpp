// The panel's toolkit where there is no window system: each window is a
// record in memory, laid out as dialog template 101 describes (panel.rc);
// nothing is drawn. The controls behave as a trackbar and an automatic check
// box do: positions stay inside the range, tick marks outside it are refused,
// setting a state notifies nobody, and the user's actions (headless_toolkit.h)
// notify the dialog the way the real controls would.
//
// One lock guards all windows; the procedure is always called without it, on
// the caller's thread, so every update is synchronous.
#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "editor/headless_toolkit.h"
#include "editor/panel_resource.h"

namespace {

constexpr uintptr_t kCancelCommand = 2;  // what a dialog makes of a click on its close box
constexpr uintptr_t kClickedCode = 0;    // notification code of a click

enum class Kind { Dialog, Slider, Label, CheckBox };

struct Window {
    Window(Kind kind_, int32_t id_, const char *text_, bool visible_) : kind(kind_), id(id_), text(text_), visible(visible_) {}

    Kind kind;
    int32_t id;
    std::string text;
    bool visible;
    Window *owner = nullptr;  // the dialog's owner, or a control's dialog
    void *attached = nullptr;
    headless::SliderState slider;
    int32_t check = 0;
    std::vector<Window *> controls;
};

// The controls of template 101 that the logic can observe.
struct ControlSpec {
    int32_t id;
    Kind kind;
    const char *text;
    bool visible;
};
constexpr ControlSpec kControls[] = {
    {PANEL_SLIDER, Kind::Slider, "", true},   {PANEL_MIN_LABEL, Kind::Label, "min", true},
    {PANEL_ZERO_LABEL, Kind::Label, "0", false}, {PANEL_MAX_LABEL, Kind::Label, "max", true},
    {PANEL_BYPASS, Kind::CheckBox, "Bypass", true},
};
constexpr int32_t kNewSliderMaximum = 100; // a trackbar's range before anyone sets it

std::mutex windowsLock;
std::set<Window *> windows;

// Null unless `handle` is a live window (of `kind`, when given).
Window *Find(ToolkitWindow handle)
{
    auto *w = static_cast<Window *>(handle);
    return windows.count(w) ? w : nullptr;
}
Window *Find(ToolkitWindow handle, Kind kind)
{
    Window *w = Find(handle);
    return w && w->kind == kind ? w : nullptr;
}

void ClampPosition(headless::SliderState &s) { s.position = std::clamp(s.position, s.minimum, std::max(s.minimum, s.maximum)); }

void Forget(Window *w)
{
    for (Window *control : w->controls)
        Forget(control);
    windows.erase(w);
    delete w;
}

// The dialog a control belongs to, or null.
ToolkitWindow DialogOf(ToolkitWindow control)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    Window *w = Find(control);
    return w && w->kind != Kind::Dialog ? w->owner : nullptr;
}

} // namespace

ToolkitWindow CreatePanelDialog(ToolkitWindow owner, void *creationValue)
{
    // Everything is made before anything is registered, so running out of
    // memory half-way leaves no window behind.
    std::vector<std::unique_ptr<Window>> made;
    made.push_back(std::make_unique<Window>(Kind::Dialog, PANEL_DIALOG, "Dialog", false));
    for (const ControlSpec &layout : kControls)
        made.push_back(std::make_unique<Window>(layout.kind, layout.id, layout.text, layout.visible));
    Window *dialog = made.front().get();
    dialog->owner = static_cast<Window *>(owner);
    dialog->controls.reserve(std::size(kControls));
    for (size_t i = 1; i < made.size(); ++i) {
        made[i]->owner = dialog;
        if (made[i]->kind == Kind::Slider)
            made[i]->slider.maximum = kNewSliderMaximum;
        dialog->controls.push_back(made[i].get());
    }
    {
        std::lock_guard<std::mutex> guard(windowsLock);
        try {
            for (const auto &w : made)
                windows.insert(w.get());
        } catch (...) {
            for (const auto &w : made)
                windows.erase(w.get());
            return nullptr;
        }
        for (auto &w : made)
            w.release();
    }
    PanelProc(dialog, PanelMessage::Init, 0, reinterpret_cast<intptr_t>(creationValue));
    return dialog;
}

ToolkitWindow FindControl(ToolkitWindow dialog, int32_t id)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    if (Window *d = Find(dialog, Kind::Dialog))
        for (Window *control : d->controls)
            if (control->id == id)
                return control;
    return nullptr;
}

void DestroyToolkitWindow(ToolkitWindow window)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    Window *w = Find(window);
    if (!w)
        return;
    if (Window *dialog = w->kind == Kind::Dialog ? nullptr : Find(w->owner))
        std::erase(dialog->controls, w);
    Forget(w);
}

void AttachValue(ToolkitWindow window, void *value)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    if (Window *w = Find(window))
        w->attached = value;
}

void *AttachedValue(ToolkitWindow window)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    Window *w = Find(window);
    return w ? w->attached : nullptr;
}

void SetSliderMaximum(ToolkitWindow slider, int32_t maximum)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    if (Window *w = Find(slider, Kind::Slider)) {
        w->slider.maximum = maximum;
        ClampPosition(w->slider);
    }
}

void SetSliderMinimum(ToolkitWindow slider, int32_t minimum)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    if (Window *w = Find(slider, Kind::Slider)) {
        w->slider.minimum = minimum;
        ClampPosition(w->slider);
    }
}

void SetSliderPosition(ToolkitWindow slider, int32_t position)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    if (Window *w = Find(slider, Kind::Slider)) {
        w->slider.position = position;
        ClampPosition(w->slider);
    }
}

int32_t GetSliderPosition(ToolkitWindow slider)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    Window *w = Find(slider, Kind::Slider);
    return w ? w->slider.position : 0;
}

void AddSliderTick(ToolkitWindow slider, int32_t position)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    Window *w = Find(slider, Kind::Slider);
    if (w && position >= w->slider.minimum && position <= w->slider.maximum)
        w->slider.ticks.push_back(position);
}

void ClearSliderTicks(ToolkitWindow slider)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    if (Window *w = Find(slider, Kind::Slider))
        w->slider.ticks.clear();
}

void SetCheckState(ToolkitWindow box, int32_t state)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    if (Window *w = Find(box, Kind::CheckBox))
        w->check = state != 0 ? 1 : 0; // a two-state box: any mark is a mark
}

int32_t GetCheckState(ToolkitWindow box)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    Window *w = Find(box, Kind::CheckBox);
    return w ? w->check : 0;
}

intptr_t DefaultCommand(ToolkitWindow, uintptr_t, intptr_t) { return 0; }

namespace headless {

bool Exists(ToolkitWindow window)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    return Find(window) != nullptr;
}

bool IsVisible(ToolkitWindow window)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    Window *w = Find(window);
    return w && w->visible;
}

ToolkitWindow Owner(ToolkitWindow window)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    Window *w = Find(window);
    return w ? w->owner : nullptr;
}

std::string Text(ToolkitWindow window)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    Window *w = Find(window);
    return w ? w->text : std::string();
}

SliderState Slider(ToolkitWindow slider)
{
    std::lock_guard<std::mutex> guard(windowsLock);
    Window *w = Find(slider, Kind::Slider);
    return w ? w->slider : SliderState{};
}

intptr_t Deliver(ToolkitWindow dialog, PanelMessage message, uintptr_t first, intptr_t second)
{
    {
        std::lock_guard<std::mutex> guard(windowsLock);
        if (!Find(dialog, Kind::Dialog))
            return 0;
    }
    return PanelProc(dialog, message, first, second);
}

void MoveSlider(ToolkitWindow slider, int32_t position)
{
    SetSliderPosition(slider, position);
    Deliver(DialogOf(slider), PanelMessage::Scroll, 0, reinterpret_cast<intptr_t>(slider));
}

void ClickBox(ToolkitWindow box)
{
    SetCheckState(box, GetCheckState(box) ^ 1);
    Deliver(DialogOf(box), PanelMessage::Command, kClickedCode << 16 | PANEL_BYPASS, reinterpret_cast<intptr_t>(box));
}

void RequestClose(ToolkitWindow dialog) { Deliver(dialog, PanelMessage::Command, kCancelCommand, 0); }

int32_t WindowCount()
{
    std::lock_guard<std::mutex> guard(windowsLock);
    return static_cast<int32_t>(windows.size());
}

} // namespace headless
