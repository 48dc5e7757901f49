// The panel's toolkit on Win32: a dialog made from template 101 of this
// library, a trackbar and an automatic check box, driven by their messages.
// Every message is sent with SendMessageA, so a call from another thread
// waits until the panel's thread has handled it.
#include <windows.h>
#include <commctrl.h>

#include "editor/panel_resource.h"
#include "editor/panel_toolkit.h"
#include "host/module_handle.h"

namespace {

constexpr WPARAM kRedraw = TRUE;
constexpr WPARAM kNoRedraw = FALSE;

HWND AsHwnd(ToolkitWindow window) { return static_cast<HWND>(window); }

LRESULT Send(ToolkitWindow window, UINT message, WPARAM first, LPARAM second)
{
    return window ? SendMessageA(AsHwnd(window), message, first, second) : 0;
}

PanelMessage Translate(UINT message)
{
    switch (message) {
    case WM_INITDIALOG: return PanelMessage::Init;
    case WM_COMMAND: return PanelMessage::Command;
    case WM_HSCROLL: return PanelMessage::Scroll;
    default: return PanelMessage::Other;
    }
}

INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM first, LPARAM second)
{
    return PanelProc(window, Translate(message), first, second);
}

} // namespace

ToolkitWindow CreatePanelDialog(ToolkitWindow owner, void *creationValue)
{
    return CreateDialogParamA(static_cast<HINSTANCE>(moduleHandle), MAKEINTRESOURCEA(PANEL_DIALOG), AsHwnd(owner),
                              DialogProcedure, reinterpret_cast<LPARAM>(creationValue));
}

ToolkitWindow FindControl(ToolkitWindow dialog, int32_t id) { return dialog ? GetDlgItem(AsHwnd(dialog), id) : nullptr; }

void DestroyToolkitWindow(ToolkitWindow window)
{
    if (window)
        DestroyWindow(AsHwnd(window));
}

// GWL_USERDATA holds a LONG: a pointer fits on this 32-bit interface.
static_assert(sizeof(void *) == sizeof(LONG), "the panel record travels in a window's 32-bit user data");

void AttachValue(ToolkitWindow window, void *value)
{
    if (window)
        SetWindowLongA(AsHwnd(window), GWL_USERDATA, reinterpret_cast<LONG>(value));
}

void *AttachedValue(ToolkitWindow window)
{
    return window ? reinterpret_cast<void *>(GetWindowLongA(AsHwnd(window), GWL_USERDATA)) : nullptr;
}

void SetSliderMaximum(ToolkitWindow slider, int32_t maximum) { Send(slider, TBM_SETRANGEMAX, kRedraw, maximum); }
void SetSliderMinimum(ToolkitWindow slider, int32_t minimum) { Send(slider, TBM_SETRANGEMIN, kRedraw, minimum); }
void SetSliderPosition(ToolkitWindow slider, int32_t position) { Send(slider, TBM_SETPOS, kRedraw, position); }
int32_t GetSliderPosition(ToolkitWindow slider) { return static_cast<int32_t>(Send(slider, TBM_GETPOS, 0, 0)); }
void AddSliderTick(ToolkitWindow slider, int32_t position) { Send(slider, TBM_SETTIC, 0, position); }
void ClearSliderTicks(ToolkitWindow slider) { Send(slider, TBM_CLEARTICS, kNoRedraw, 0); }

void SetCheckState(ToolkitWindow box, int32_t state) { Send(box, BM_SETCHECK, static_cast<WPARAM>(state), 0); }
int32_t GetCheckState(ToolkitWindow box) { return static_cast<int32_t>(Send(box, BM_GETCHECK, 0, 0)); }

intptr_t DefaultCommand(ToolkitWindow window, uintptr_t first, intptr_t second)
{
    return DefWindowProcA(AsHwnd(window), WM_COMMAND, first, second);
}
