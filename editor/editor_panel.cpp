// The editor panel's logic: a pitch slider in hundredths of an octave and a
// "Bypass" check box, written against the toolkit of panel_toolkit.h.
//
// The handlers go through the effect's own setters, so the host hears of a
// change from the panel exactly as of its own writes, and then gets the
// resulting value (opcode 134). The setters keep the panel in step through
// the Show operations, which may run on any thread: the toolkit delivers
// them synchronously to the panel's thread.
#include "editor/editor_panel.h"

#include <cmath>
#include <new>

#include "editor/panel_resource.h"
#include "editor/panel_toolkit.h"
#include "effect/plugin.h"
#include "host/guard.h"

namespace {

constexpr double kPositionsPerOctave = params::kPanelStepsPerOctave;

PanelDialogFactory dialogFactory = CreatePanelDialog;

ToolkitWindow AsWindow(intptr_t value) { return reinterpret_cast<ToolkitWindow>(value); }

// The notification code of a Command: the high 16 bits of its first parameter.
uint32_t NotificationCode(uintptr_t first) { return static_cast<uint32_t>(first >> 16) & 0xFFFFu; }

void OnSliderScroll(EditorPanel &panel, ToolkitWindow control)
{
    if (!control || control != panel.slider)
        return;
    const int32_t position = GetSliderPosition(panel.slider);
    PlugIn &effect = *panel.effect;
    effect.SetPitch(position / kPositionsPerOctave);
    const double reported = effect.pitch;
    effect.CallHost(QEL_OP_VALUE_REPORT, QEL_PARAM_PITCH, &reported);
}

void OnBypassClick(EditorPanel &panel, ToolkitWindow control)
{
    if (!control || control != panel.bypassBox)
        return;
    const int32_t state = GetCheckState(panel.bypassBox);
    PlugIn &effect = *panel.effect;
    effect.SetBypass(state); // does nothing when the box already shows `bypass`
    const int32_t reported = effect.bypass;
    effect.CallHost(QEL_OP_VALUE_REPORT, QEL_PARAM_BYPASS, &reported);
}

} // namespace

PanelDialogFactory ReplacePanelDialogFactory(PanelDialogFactory factory)
{
    const PanelDialogFactory previous = dialogFactory;
    dialogFactory = factory ? factory : CreatePanelDialog;
    return previous;
}

int32_t PitchToPosition(double pitch) { return static_cast<int32_t>(std::floor(pitch * kPositionsPerOctave + 0.5)); }

// Called by the window system: nothing thrown may leave it.
intptr_t PanelProc(ToolkitWindow window, PanelMessage message, uintptr_t first, intptr_t second)
{
    return Guarded(intptr_t{0}, [&]() -> intptr_t {
        auto *panel = static_cast<EditorPanel *>(AttachedValue(window));
        switch (message) {
        case PanelMessage::Init:
            AttachValue(window, reinterpret_cast<void *>(second));
            return 1;
        case PanelMessage::Command:
            if (NotificationCode(first) == 0 && panel)
                OnBypassClick(*panel, AsWindow(second));
            return DefaultCommand(window, first, second);
        case PanelMessage::Scroll:
            if (panel)
                OnSliderScroll(*panel, AsWindow(second));
            return 0;
        case PanelMessage::Other: break;
        }
        return 0;
    });
}

EditorPanel *CreateEditorPanel(PlugIn *effect, void *parentWindow)
{
    auto *panel = new (std::nothrow) EditorPanel{};
    if (!panel)
        return nullptr;
    panel->effect = effect;
    // The record is attached to the window while it is being made (Init).
    panel->dialog = Guarded(ToolkitWindow{}, [&] { return dialogFactory(parentWindow, panel); });
    if (!panel->dialog) {
        delete panel;
        return nullptr;
    }
    panel->slider = FindControl(panel->dialog, PANEL_SLIDER);
    SetSliderMaximum(panel->slider, PitchToPosition(effect->pitchMax));
    SetSliderMinimum(panel->slider, PitchToPosition(effect->pitchMin));
    SetSliderPosition(panel->slider, PitchToPosition(effect->pitch));
    AddSliderTick(panel->slider, PitchToPosition(effect->pitchMin));
    AddSliderTick(panel->slider, PitchToPosition(effect->pitchMax));
    // The box starts empty, as `bypass` does.
    panel->bypassBox = FindControl(panel->dialog, PANEL_BYPASS);
    return panel;
}

void DestroyEditorPanel(EditorPanel *panel)
{
    if (!panel)
        return;
    for (ToolkitWindow window : {panel->bypassBox, panel->slider, panel->dialog})
        if (window)
            DestroyToolkitWindow(window);
    delete panel;
}

void ShowPitch(EditorPanel *panel, double pitch)
{
    if (panel)
        SetSliderPosition(panel->slider, PitchToPosition(pitch));
}

void ShowPitchRange(EditorPanel *panel, double pitchMin, double pitchMax)
{
    if (!panel)
        return;
    const int32_t maximum = PitchToPosition(pitchMax);
    const int32_t minimum = PitchToPosition(pitchMin);
    SetSliderMaximum(panel->slider, maximum);
    SetSliderMinimum(panel->slider, minimum);
    ClearSliderTicks(panel->slider);
    AddSliderTick(panel->slider, maximum);
    AddSliderTick(panel->slider, minimum);
}

void ShowBypass(EditorPanel *panel, int32_t bypass)
{
    if (panel)
        SetCheckState(panel->bypassBox, bypass);
}

void *PanelWindow(EditorPanel *panel) { return panel ? panel->dialog : nullptr; }
