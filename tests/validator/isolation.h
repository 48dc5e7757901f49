// Runs one case of this program in a process of its own (the program again,
// with --case), so that a crash or a hang is that case's failure and the run
// goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChildOutcome {
    bool passed = false;
    std::string how; // "exit 1", "signal 11", "timed out after 600 s", ...
};

ChildOutcome RunChild(const std::vector<std::string> &arguments, int timeoutSeconds);
