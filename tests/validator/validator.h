// The validator's case registry, per-case context and failure reporting.
//
// A case is a function that drives the plug-in through its exports and its
// table of operations and stops the process at the first broken expectation
// (Fail): the driver runs each case in a process of its own, so a failure or
// a crash ends that case only.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "rng.h"

struct CaseContext {
    const char *name = "";
    uint64_t seed = 0;
    bool longPass = false; // --minutes: every combination, full-length tails
    Rng rng{0};
};

using CaseFn = void (*)(CaseContext &);

struct CaseInfo {
    const char *name;
    const char *summary;
    CaseFn run;
    bool hidden; // not part of a full run (the driver's own self-check)
};

const std::vector<CaseInfo> &AllCases();
const CaseInfo *FindCase(const std::string &name);

struct CaseRegistrar {
    CaseRegistrar(const char *name, const char *summary, CaseFn run, bool hidden = false);
};

#define VALIDATOR_CASE(fn, name, summary)                                                                              \
    static void fn(CaseContext &);                                                                                     \
    static const CaseRegistrar fn##Registrar{name, summary, fn};                                                       \
    static void fn(CaseContext &ctx)

// printf-style; the build names the format family (gnu_printf where the C
// library's own printf would not know %zu).
std::string Format(const char *fmt, ...) __attribute__((format(TV_PRINTF_FORMAT, 1, 2)));

// What the case is doing now; printed with a failure. Thread-safe.
void SetStep(const std::string &step);
// Prints the failure with the case name, seed and step, and ends the process
// (exit status 1; in the fuzzer, abort so the input is kept).
[[noreturn]] void Fail(const std::string &what);
#define REQUIRE(cond, ...)                                                                                             \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            Fail(std::string(#cond) + ": " + Format(__VA_ARGS__));                                                     \
    } while (0)

// Set by the driver before a case runs.
void SetFailureContext(const char *caseName, uint64_t seed);
// The fuzzer aborts instead of exiting.
void SetAbortOnFailure(bool abortOnFailure);
