// The driver's own check, not part of a run: a case that crashes, to show
// that a crash fails its case and the run goes on.
#include "validator.h"

namespace {

void Crash(CaseContext &)
{
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

const CaseRegistrar crashRegistrar{"self-check-crash", "crashes on purpose", Crash, true};

} // namespace
