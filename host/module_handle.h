// The library's instance handle: the module's only global. The loader's
// entry routine stores it (32-bit Windows); the editor panel finds its dialog
// template through it. It stays null on builds without a loader entry.
#pragma once

extern void *moduleHandle;
