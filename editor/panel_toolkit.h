// What the panel's logic (editor_panel.cpp) needs from a window system, and
// the record it keeps. Two realisations implement it: toolkit_win32.cpp on
// Win32 (dialogs, trackbar and button messages) and toolkit_headless.cpp
// where no window system exists (native builds and their tests). The build
// picks one; the logic has no platform code.
//
// Contract of every realisation:
//   - a call that names a missing or destroyed window does nothing and
//     answers 0;
//   - updates are delivered synchronously: when a setter returns, the
//     control shows the new state (on Win32 the message is sent to the
//     panel's thread and the caller waits for it);
//   - the panel's procedure runs on the thread that owns the panel window.
#pragma once

#include <cstdint>

class PlugIn;

using ToolkitWindow = void *;

struct EditorPanel {
    ToolkitWindow slider = nullptr;    // the trackbar, control 1001
    ToolkitWindow bypassBox = nullptr; // the check box, control 1005
    PlugIn *effect = nullptr;          // not owned
    ToolkitWindow dialog = nullptr;    // the panel window; owns both controls
};

// The messages the panel's procedure distinguishes. The parameters keep the
// Win32 layout on every realisation:
//   Init     second = the creation value given to CreatePanelDialog
//   Command  first  = notification code << 16 | control id; second = the
//                     control's window (null when no control sent it)
//   Scroll   second = the slider that scrolled
enum class PanelMessage { Init, Command, Scroll, Other };

// The panel window's procedure (editor_panel.cpp); the realisations deliver
// the panel's messages to it.
intptr_t PanelProc(ToolkitWindow window, PanelMessage message, uintptr_t first, intptr_t second);

// Creates the panel from dialog template 101, hidden, owned by `owner`.
// Delivers Init with `creationValue` before it returns. Null on failure.
ToolkitWindow CreatePanelDialog(ToolkitWindow owner, void *creationValue);
ToolkitWindow FindControl(ToolkitWindow dialog, int32_t id);
void DestroyToolkitWindow(ToolkitWindow window);

// One pointer-sized value per window; it reads 0 until it is set.
void AttachValue(ToolkitWindow window, void *value);
void *AttachedValue(ToolkitWindow window);

// Slider: integer range, position and tick marks. Positions outside the
// range cannot be reached; setting the position sends no scroll message.
void SetSliderMaximum(ToolkitWindow slider, int32_t maximum);
void SetSliderMinimum(ToolkitWindow slider, int32_t minimum);
void SetSliderPosition(ToolkitWindow slider, int32_t position);
int32_t GetSliderPosition(ToolkitWindow slider);
void AddSliderTick(ToolkitWindow slider, int32_t position);
void ClearSliderTicks(ToolkitWindow slider);

// Check box: 0 empty, 1 marked.
void SetCheckState(ToolkitWindow box, int32_t state);
int32_t GetCheckState(ToolkitWindow box);

// The window system's default handling of a Command message.
intptr_t DefaultCommand(ToolkitWindow window, uintptr_t first, intptr_t second);

// Test seam: the function that makes the panel window (CreatePanelDialog
// unless replaced), so a test can make creation fail where the platform
// will not. Null restores CreatePanelDialog. Answers the one it replaces.
// Not for use while panels are being created on other threads.
using PanelDialogFactory = ToolkitWindow (*)(ToolkitWindow owner, void *creationValue);
PanelDialogFactory ReplacePanelDialogFactory(PanelDialogFactory factory);
