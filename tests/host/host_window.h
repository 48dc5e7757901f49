// The window a host hands to LoadEffect as the owner of the effect's panel:
// a hidden top-level window on Windows, a marker address elsewhere (the
// effect only stores it and passes it to its panel).
#pragma once

class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow &) = delete;
    HostWindow &operator=(const HostWindow &) = delete;

    void *Handle() const { return handle; }

    // Windows only: `window` exists, is owned by `owner` and is not shown.
    static bool IsHiddenPanelOf(void *window, void *owner);
    static bool Exists(void *window);

private:
    void *handle = nullptr;
};
