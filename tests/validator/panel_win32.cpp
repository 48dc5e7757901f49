// The editor panel through real window messages: the host registers the
// common controls (the trackbar class) and owns a hidden parent window; the
// panel is found through GetEditorWindow and its two controls by id.
#include <windows.h>
#include <commctrl.h>

#include "host_effect.h"
#include "panel.h"

namespace {

constexpr int kSliderId = 1001;
constexpr int kBypassId = 1005;

HWND AsWindow(void *p) { return static_cast<HWND>(p); }

} // namespace

void *HostParentWindow()
{
    // The initializer runs once, so later calls return the same handle. The window belongs to the
    // thread that made the first call.
    static HWND window = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
        InitCommonControlsEx(&controls);
        return CreateWindowExA(0, "STATIC", "validator host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    }();
    return window;
}

void PumpHostMessages()
{
    MSG msg;
    // The null window filter takes messages for any window of this thread, and PeekMessageA
    // returns at once on an empty queue, so the loop ends instead of blocking.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

PanelDriver::PanelDriver(HostedEffect &fx)
{
    HWND window = AsWindow(fx.EditorWindow());
    if (!window || !IsWindow(window))
        return;
    slider = GetDlgItem(window, kSliderId);
    bypassBox = GetDlgItem(window, kBypassId);
    // dialog is set last and only when both controls were found, so Present() also vouches for the
    // slider and the check box.
    if (slider && bypassBox)
        dialog = window;
}

int32_t PanelDriver::MoveSlider(int32_t position)
{
    SendMessageA(AsWindow(slider), TBM_SETPOS, TRUE, position);
    const int32_t taken = SliderPosition();
    // TBM_SETPOS moves the thumb without notifying the parent, so the scroll message is sent by
    // hand. It carries the position read back, not the one asked for, in the upper 16 bits of
    // WPARAM: -100 travels as 0xFF9C.
    SendMessageA(AsWindow(dialog), WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, taken), reinterpret_cast<LPARAM>(slider));
    return taken;
}

void PanelDriver::ClickBypass(int32_t checked)
{
    // BM_SETCHECK changes the mark without a BN_CLICKED, so the notification has to follow it, in
    // this order, for a handler that reads the box to find the new state.
    SendMessageA(AsWindow(bypassBox), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageA(AsWindow(dialog), WM_COMMAND, MAKEWPARAM(kBypassId, BN_CLICKED), reinterpret_cast<LPARAM>(bypassBox));
}

void PanelDriver::SendStrayCommand() { SendMessageA(AsWindow(dialog), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

int32_t PanelDriver::SliderPosition() const
{
    return static_cast<int32_t>(SendMessageA(AsWindow(slider), TBM_GETPOS, 0, 0));
}
int32_t PanelDriver::SliderMin() const
{
    return static_cast<int32_t>(SendMessageA(AsWindow(slider), TBM_GETRANGEMIN, 0, 0));
}
int32_t PanelDriver::SliderMax() const
{
    return static_cast<int32_t>(SendMessageA(AsWindow(slider), TBM_GETRANGEMAX, 0, 0));
}
int32_t PanelDriver::BypassChecked() const
{
    return SendMessageA(AsWindow(bypassBox), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}
