#include "validator.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::vector<CaseInfo> &Registry()
{
    static std::vector<CaseInfo> cases;
    return cases;
}

std::mutex stepLock;
std::string currentStep;
const char *failingCase = "";
uint64_t failingSeed = 0;
bool abortOnFail = false;

} // namespace

const std::vector<CaseInfo> &AllCases() { return Registry(); }

const CaseInfo *FindCase(const std::string &name)
{
    for (const CaseInfo &c : Registry())
        if (name == c.name)
            return &c;
    return nullptr;
}

CaseRegistrar::CaseRegistrar(const char *name, const char *summary, CaseFn run, bool hidden)
{
    Registry().push_back({name, summary, run, hidden});
}

std::string Format(const char *fmt, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

void SetStep(const std::string &step)
{
    std::lock_guard<std::mutex> guard(stepLock);
    currentStep = step;
}

void SetFailureContext(const char *caseName, uint64_t seed)
{
    failingCase = caseName;
    failingSeed = seed;
}

void SetAbortOnFailure(bool abortOnFailure) { abortOnFail = abortOnFailure; }

void Fail(const std::string &what)
{
    std::string step;
    {
        std::lock_guard<std::mutex> guard(stepLock);
        step = currentStep;
    }
    std::fprintf(stderr, "FAIL %s (seed %llu): %s\n  while: %s\n", failingCase,
                 static_cast<unsigned long long>(failingSeed), what.c_str(), step.empty() ? "-" : step.c_str());
    std::fflush(stderr);
    std::fflush(stdout);
    if (abortOnFail)
        std::abort();
    std::_Exit(1);
}
