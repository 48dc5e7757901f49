// A child process by CreateProcess of this program's own image.
#include <windows.h>

#include <cstdio>

#include "isolation.h"

namespace {

std::string Quoted(const std::string &s)
{
    std::string q(1, '"');
    q += s;
    q += '"';
    return q;
}

} // namespace

ChildOutcome RunChild(const std::vector<std::string> &arguments, int timeoutSeconds)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string commandLine = Quoted(self);
    for (const std::string &a : arguments) {
        commandLine += ' ';
        commandLine += Quoted(a);
    }
    std::fflush(stdout);
    std::fflush(stderr);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
        char text[64];
        std::snprintf(text, sizeof text, "cannot start a child: error %lu", static_cast<unsigned long>(GetLastError()));
        return {false, text};
    }
    ChildOutcome outcome;
    if (WaitForSingleObject(child.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000u) == WAIT_TIMEOUT) {
        TerminateProcess(child.hProcess, 9);
        WaitForSingleObject(child.hProcess, INFINITE);
        outcome = {false, "timed out"};
    } else {
        DWORD code = 1;
        GetExitCodeProcess(child.hProcess, &code);
        char text[64];
        std::snprintf(text, sizeof text, code >= 0xC0000000u ? "crashed: exception %#lx" : "exit %lu",
                      static_cast<unsigned long>(code));
        outcome = {code == 0, text};
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return outcome;
}
