// Denormal policy of the signal path: while a ScopedFlushDenormals lives,
// results that would be subnormal are flushed to zero (FTZ) and subnormal
// inputs read as zero (DAZ), so a decaying signal never falls onto the slow
// subnormal paths of the processor. The caller's control word comes back on
// every exit. On x86 this is the SSE control register (the 32-bit build uses
// SSE2 arithmetic for exactly this reason); elsewhere the guard does nothing.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define TV_HAVE_SSE_CONTROL 1
#else
#define TV_HAVE_SSE_CONTROL 0
#endif

namespace dsp {

constexpr uint32_t kFlushToZeroBit = 0x8000;      // MXCSR.FTZ
constexpr uint32_t kDenormalsAreZeroBit = 0x0040; // MXCSR.DAZ

inline uint32_t FloatControlWord()
{
#if TV_HAVE_SSE_CONTROL
    return _mm_getcsr();
#else
    return 0;
#endif
}

inline void SetFloatControlWord(uint32_t word)
{
#if TV_HAVE_SSE_CONTROL
    _mm_setcsr(word);
#else
    (void)word;
#endif
}

class ScopedFlushDenormals {
public:
    ScopedFlushDenormals() : saved(FloatControlWord()) { SetFloatControlWord(saved | kFlushToZeroBit | kDenormalsAreZeroBit); }
    ~ScopedFlushDenormals() { SetFloatControlWord(saved); }
    ScopedFlushDenormals(const ScopedFlushDenormals &) = delete;
    ScopedFlushDenormals &operator=(const ScopedFlushDenormals &) = delete;

private:
    uint32_t saved;
};

} // namespace dsp
