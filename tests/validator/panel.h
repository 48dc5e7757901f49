// The host's side of the editor panel: the parent window LoadEffect gets,
// the message pump of the thread that owns the panels, and real messages to
// an instance's panel. Where there is no window system (the native build)
// there is no parent window and no panel: Present() is false.
#pragma once

#include <cstdint>

class HostedEffect;

// The host's own hidden window, made on first use on the calling thread;
// null without a window system.
void *HostParentWindow();
// Handles every message waiting for the calling thread.
void PumpHostMessages();

class PanelDriver {
public:
    explicit PanelDriver(HostedEffect &fx);
    bool Present() const { return dialog != nullptr; }
    // Sets the slider to `position` and sends the panel the scroll message
    // naming the slider, as a drag would; answers the position the slider
    // took (the trackbar keeps positions inside its range).
    int32_t MoveSlider(int32_t position);
    // Sets the check box to `checked` and sends the click notification.
    void ClickBypass(int32_t checked);
    // A command naming no control of the panel (a close request).
    void SendStrayCommand();
    int32_t SliderPosition() const;
    int32_t SliderMin() const;
    int32_t SliderMax() const;
    int32_t BypassChecked() const;

private:
    void *dialog = nullptr;
    [[maybe_unused]] void *slider = nullptr;
    [[maybe_unused]] void *bypassBox = nullptr;
};
