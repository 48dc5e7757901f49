// What the Win32 panel tests share: the host process's side of the panel
// (the trackbar class registered, an owner window) and the message pump a
// host thread runs while other threads send to its windows.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <functional>

// The host registers the trackbar's class before it loads any effect.
inline bool RegisterBarClasses()
{
    INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    return InitCommonControlsEx(&classes) != FALSE;
}

// The host's window that owns the panel: top-level, never shown.
class OwnerWindow {
public:
    OwnerWindow()
        : handle(CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr))
    {
    }
    ~OwnerWindow() { DestroyWindow(handle); }
    OwnerWindow(const OwnerWindow &) = delete;
    OwnerWindow &operator=(const OwnerWindow &) = delete;

    HWND Handle() const { return handle; }

private:
    HWND handle;
};

// Pumps this thread's messages until `done` answers true or `limit` passes.
// Answers whether `done` came true.
inline bool PumpUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return true;
}
