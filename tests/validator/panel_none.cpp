// No window system: no parent window, no panel to drive.
#include "panel.h"

void *HostParentWindow() { return nullptr; }
void PumpHostMessages() {}

PanelDriver::PanelDriver(HostedEffect &) {}
int32_t PanelDriver::MoveSlider(int32_t position) { return position; }
void PanelDriver::ClickBypass(int32_t) {}
void PanelDriver::SendStrayCommand() {}
int32_t PanelDriver::SliderPosition() const { return 0; }
int32_t PanelDriver::SliderMin() const { return 0; }
int32_t PanelDriver::SliderMax() const { return 0; }
int32_t PanelDriver::BypassChecked() const { return 0; }
