// Inside the real FFT: table layouts and the transform kernels behind
// FftForward and FftInverse. Not part of the public interface.
//
// N = 2^order real samples are M = N/2 complex points z[m] = x[2m] + j x[2m+1].
//
// Orders 0..2: straight-line code, no tables.
// Orders 3..20 (the fast path, fft_fast.inl): the complex transform runs on
// a copy of z in a scratch array of N doubles, on the stack up to order 12
// and in the work area beyond, split by blocks of four points (the four
// real parts, then the four imaginary parts):
//   forward: first pass (gathers z in digit-reversed order, does the
//            4- or 8-point transforms and splits their results) -> radix-4
//            passes -> split step, which writes the packed spectrum
//            (interleaved) straight back into the data;
//   inverse: the adjoint of each step in reverse order.
// Orders 21..27 (the long path): in place, radix-2 passes whose factors
// come from the quarter-wave table (so the tables stay at N/4 doubles); the
// two halves of a transform are done depth first, so blocks of 1024 points
// are finished in cache before being combined.
//
// Tables (all inside the set-up block, built once by BuildTables):
//   quarterSine   q[i] = sin(2 pi i / N), i = 0 .. N/4 (orders >= 2)
//   stageFactors  fast path: for each radix-4 pass of span L (L = first
//                 radix, 4 L, ... up to M/4) and each block of four j < L
//                 the factors W^2j, W^j and W^3j, W = exp(-2 pi i / 4L), of
//                 the 2nd, 3rd and 4th quarter of each group, each as a
//                 split block: wr of the four j, then wi of the four j
//   splitFactors  fast path: for k = 0 .. M/2 - 1, f = cos(2 pi k / N) / 2
//                 and g = (1 - sin(2 pi k / N)) / 2, per block of four k:
//                 the four f, then the four g (whole blocks: at least 8)
//   reversal      fast path: for the first pass, the bit reversal of
//                 r = 0 .. M/R - 1 over log2(M/R) bits (R = first radix)
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/fft.h"

namespace dsp::fft_internal {

constexpr int32_t kFastMinOrder = 3;
constexpr int32_t kStackMaxOrder = 12; // scratch on the stack up to here, in the work area beyond
constexpr int32_t kFastMaxOrder = 20;  // longer transforms take the long path (its tables stay small)
constexpr size_t kStackScratchDoubles = size_t(1) << kStackMaxOrder;

struct TableSizes {
    size_t quarter = 0;  // doubles
    size_t stage = 0;    // doubles
    size_t split = 0;    // doubles
    size_t reversal = 0; // entries
    int32_t firstRadix = 0;
};

TableSizes SizesFor(int32_t order);

// Fills the tables whose pointers the set-up carries (their sizes are
// SizesFor(setup.order)).
void BuildTables(FftSpec &setup, double *quarter, double *stage, double *split, uint32_t *reversal);

void ForwardSmall(double *data, int32_t order, double scale);
void InverseSmall(double *data, int32_t order, double scale);

} // namespace dsp::fft_internal

namespace dsp {

// The two transforms of the fast path, compiled once for every x86
// processor with SSE2 and once for processors with AVX; the same source, so
// both give the same bits. FftInit picks one per set-up. scratch: N
// doubles, 64-byte aligned.
struct FftKernels {
    void (*forward)(double *data, const FftSpec &setup, double scale, double *scratch);
    // The forward transform of window[i] source[i] into data (source may
    // be data): the same bits as the product and then forward.
    void (*forwardWindowed)(const double *window, const double *source, double *data, const FftSpec &setup,
                            double scale, double *scratch);
    void (*inverse)(double *data, const FftSpec &setup, double scale, double *scratch);
};

} // namespace dsp

namespace dsp::fft_internal {

const FftKernels &BaselineKernels();
// Null when the processor (or its operating system) does not run AVX.
const FftKernels *AvxKernels();

void ForwardLong(double *data, const FftSpec &setup, double scale);
void InverseLong(double *data, const FftSpec &setup, double scale);

} // namespace dsp::fft_internal
