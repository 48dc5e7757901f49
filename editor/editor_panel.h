// The effect's editor panel: a pitch slider in hundredths of an octave and a
// "Bypass" check box. The setters keep it in step through the three Show
// operations; its handlers steer the effect through the same setters as the
// host. Every operation accepts a null panel (an effect without a panel).
#pragma once

#include <cstdint>

class PlugIn;
struct EditorPanel;

// Creates the panel for `effect` inside `parentWindow`, hidden. Answers null
// when no memory or no window could be had; the effect then has no panel.
EditorPanel *CreateEditorPanel(PlugIn *effect, void *parentWindow);
void DestroyEditorPanel(EditorPanel *panel);

void ShowPitch(EditorPanel *panel, double pitch);
void ShowPitchRange(EditorPanel *panel, double pitchMin, double pitchMax);
void ShowBypass(EditorPanel *panel, int32_t bypass);

// The panel's dialog window, or null.
void *PanelWindow(EditorPanel *panel);

// Pitch to slider position: floor(pitch * 100 + 0.5) as a 32-bit integer.
int32_t PitchToPosition(double pitch);
