// Placeholder until the panel lands: an effect without a panel.
#include "editor/editor_panel.h"

#include <cmath>

EditorPanel *CreateEditorPanel(PlugIn *, void *) { return nullptr; }
void DestroyEditorPanel(EditorPanel *) {}
void ShowPitch(EditorPanel *, double) {}
void ShowPitchRange(EditorPanel *, double, double) {}
void ShowBypass(EditorPanel *, int32_t) {}
void *PanelWindow(EditorPanel *) { return nullptr; }
int32_t PitchToPosition(double pitch) { return static_cast<int32_t>(std::floor(pitch * 100.0 + 0.5)); }
