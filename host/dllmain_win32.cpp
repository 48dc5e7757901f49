// Module entry routine of the Windows DLL: stores the instance handle for
// every attach and detach, does nothing else, and answers success.
#include <windows.h>

#include "host/module_handle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID)
{
    moduleHandle = instance;
    return TRUE;
}
