// The headless realisation of the panel's toolkit (toolkit_headless.cpp):
// windows are records in memory, nothing is drawn. Besides the toolkit
// interface it lets a test look at the controls and act as the user would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/panel_toolkit.h"

namespace headless {

struct SliderState {
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t position = 0;
    std::vector<int32_t> ticks; // the ones set, in the order they were set
};

bool Exists(ToolkitWindow window);
bool IsVisible(ToolkitWindow window);
ToolkitWindow Owner(ToolkitWindow window);
std::string Text(ToolkitWindow window);
SliderState Slider(ToolkitWindow slider);

// The user drags the slider to `position` (kept inside its range): the
// slider moves, then its dialog receives the scroll notification.
void MoveSlider(ToolkitWindow slider, int32_t position);
// The user clicks the check box: it toggles, then its dialog receives the
// click notification (code 0, the box's id, the box).
void ClickBox(ToolkitWindow box);
// The user clicks the close box: the dialog receives what a dialog manager
// makes of it, the cancel command from no control.
void RequestClose(ToolkitWindow dialog);
// Delivers any message to the dialog's procedure and answers its result.
intptr_t Deliver(ToolkitWindow dialog, PanelMessage message, uintptr_t first, intptr_t second);

// The number of windows alive, to see that a panel leaves none behind.
int32_t WindowCount();

} // namespace headless
