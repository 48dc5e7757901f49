#include "host_window.h"

#ifdef _WIN32
#include <windows.h>

HostWindow::HostWindow()
{
    handle = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
}

HostWindow::~HostWindow()
{
    if (handle)
        DestroyWindow(static_cast<HWND>(handle));
}

bool HostWindow::IsHiddenPanelOf(void *window, void *owner)
{
    HWND w = static_cast<HWND>(window);
    return w && IsWindow(w) && GetWindow(w, GW_OWNER) == static_cast<HWND>(owner) && !IsWindowVisible(w);
}

bool HostWindow::Exists(void *window) { return window && IsWindow(static_cast<HWND>(window)); }

#else

namespace {
char marker;
}

HostWindow::HostWindow() : handle(&marker) {}
HostWindow::~HostWindow() = default;
bool HostWindow::IsHiddenPanelOf(void *, void *) { return false; }
bool HostWindow::Exists(void *) { return false; }

#endif
