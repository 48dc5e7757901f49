// Inside the loudness meter: the K-weighting of two stereo signals at once,
// the input and the output of a run, in the four lanes of one vector
// (left and right of the first, left and right of the second). Compiled
// once for every x86 processor with SSE2 (loudness_kernels.cpp, two
// registers of two lanes) and once for processors with AVX
// (loudness_kernels_avx.cpp, one register of four), from one source
// (loudness_kernels.inl); both give the bits each meter gets alone.
#pragma once

#include <cstdint>

namespace loudness_internal {

// The K-weighting's coefficients, as LoudnessMeter::Weighting orders them.
struct Coefficients {
    double b0, b1, b2, a1, a2, c1, c2;
};

// Two stereo sources: arrays per channel, sample x taken as (x * scale) *
// gain, scale a power of two.
struct StereoPair {
    const double *first[2];
    const double *second[2];
    double scaleFirst, gainFirst, scaleSecond, gainSecond;
};

// Frames a block of `bounds` (TruePeakMeter::kBlockFrames).
constexpr int64_t kBoundsBlock = 64;

// `frames` frames of both through the weighting from frame `at` on, the
// squares summed into `energy` (four lanes); `memory` holds, four lanes
// each, the last two inputs, pre-filter outputs and high-pass outputs.
// Alongside, for the true-peak meters, of each block of kBoundsBlock frames
// from frame 0: four largest |x| and four largest |x - x before| (the
// frame before frame 0 is memory's last input), merged into bounds[8 b ..
// 8 b + 7] (the caller zeros them first).
using WeighTwoStereoFn = void (*)(const StereoPair &signals, int64_t at, int64_t frames, const Coefficients &k, double *memory,
                                  double *energy, double *bounds);

// The copy the processor runs (dsp::UseAvxKernels()).
WeighTwoStereoFn ActiveWeighTwoStereo();

} // namespace loudness_internal
