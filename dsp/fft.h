// Real FFT of N = 2^order points (order 0..27) with a packed spectrum.
//
// Packing: R0, R1, I1, R2, I2, ..., R(N/2-1), I(N/2-1), R(N/2) in N doubles
// (N = 2: R0, R1; N = 1: R0). Both transforms work in place.
// Definition: X[k] = sf * sum x[n] e^(-j 2 pi k n / N), k = 0..N/2, and
// x[n] = si * sum_k X[k] e^(+j 2 pi k n / N) with X[N-k] = conj(X[k]).
// Scaling (chosen at set-up): FftScaleForwardByN sf = 1/N; FftScaleInverseByN
// si = 1/N; FftScaleBySqrtN both 1/sqrt(N); FftScaleNone neither.
// Ownership: the set-up owns every precomputed table in one 64-byte aligned
// block; it is read-only after FftInit, so any number of threads may
// transform with one set-up at once, each with its own data and work area.
// Work area: optional, FftBufferSize bytes at any alignment, owned by the
// caller; its content between calls does not matter. 0 bytes for orders
// 0..12 (and 21..27, which work in place); a null work area is always
// accepted, and for orders 13..20 the transform then allocates one for the
// call. Nothing allocates for orders up to 12.
#pragma once

#include <cstdint>

#include "dsp/vector.h"

namespace dsp {

enum FftScaling : int32_t {
    FftScaleForwardByN = 1,
    FftScaleInverseByN = 2,
    FftScaleBySqrtN = 4,
    FftScaleNone = 8,
};

constexpr int32_t kFftSetupTag = 9;
constexpr int32_t kFftMaxOrder = 27;

struct FftKernels; // the fast-path transforms chosen at set-up (fft_kernels.h)

// The set-up record. It stands at the start of one 64-byte aligned block
// that also holds every table it points to.
struct FftSpec {
    int32_t tag;          // kFftSetupTag while valid, 0 once released
    int32_t order;        // log2 N
    int32_t scaleForward; // 1: the forward result is multiplied by scaleFactor
    int32_t scaleInverse; // 1: the inverse result is multiplied by scaleFactor
    double scaleFactor;   // 1/N (flags 1, 2), 1/sqrt(N) (flag 4), 0 (flag 8)
    int32_t hint;         // kept as given; it changes nothing
    int32_t workSize;     // bytes of work area the transforms need (0: none)
    int32_t ownsStorage;  // 1: FftFree releases storage
    void *storage;        // the block holding this record and its tables
    // Tables, inside storage (null where an order needs none). Layouts in
    // fft_kernels.h.
    const double *quarterSine;   // sin(2 pi i / N), i = 0 .. N/4
    const double *stageFactors;  // twiddle factors of the radix-4 passes
    const double *splitFactors;  // coefficients of the real/complex split
    const uint32_t *reversal;    // bit-reversed block indices of the first pass
    int32_t firstRadix;          // 4 or 8: the first pass of the complex transform
    const FftKernels *kernels;   // the fast-path code for this processor
};

Status FftInit(FftSpec **out, int32_t order, int32_t scaling, int32_t hint);
Status FftBufferSize(const FftSpec *setup, int32_t *size);
Status FftForward(double *data, const FftSpec *setup, uint8_t *work);
Status FftInverse(double *data, const FftSpec *setup, uint8_t *work);
// FftForward of window[i] * source[i] into data (source may be data): the
// same bits as Mul and then FftForward, the product made as the transform
// reads its input. Null window, source or data gives StatusNullPointer.
Status FftForwardWindowed(const double *window, const double *source, double *data, const FftSpec *setup,
                          uint8_t *work);
Status FftFree(FftSpec *setup);

} // namespace dsp
