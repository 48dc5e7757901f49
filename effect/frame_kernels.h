// The frame's passes over its bins and samples, each step of a pass fused
// with its neighbours so that every array is walked as few times as the
// data path allows. Compiled once for every x86 processor with SSE2
// (frame_kernels.cpp) and once for processors with AVX
// (frame_kernels_avx.cpp) from one source (frame_kernels.inl); the two give
// the same bits. frame_engine.cpp says which steps each pass carries.
#pragma once

#include <cstdint>

// The per-frame constants the bin passes read.
struct BinConstants {
    double negativeAdvance; // -expectedAdvance = -H 2 pi / N
    double advance;         // expectedAdvance
    double toDeviation;     // O / (2 pi): wrapped phase difference -> bins
    double binHz;           // fs / N
    double toIncrement;     // 2 pi / (O binHz): Hz -> phase over a hop
    double factor;          // 2^pitch
};

struct FrameKernels {
    // Bins 0..K of the packed spectrum (n values) -> magnitude and true
    // frequency in Hz per bin; lastPhase takes this frame's phases; and
    // each bin's target, targets[i] = floor(i factor + 0.5) (below 2^31
    // for a factor up to 2).
    void (*analyse)(const double *spectrum, int32_t n, const BinConstants &c, double *magnitude, double *frequency,
                    double *lastPhase, int32_t *targets);
    // Frequencies in Hz -> phase increments, accumulated into sumPhase
    // (which stays reduced into [-pi, pi]); the packed spectrum (n values)
    // from magnitude and phase. Bins 0..K of magnitude and frequency are
    // left +0.0 once read: the next frame's remap writes only the bins it
    // reaches, and this is cheaper than a pass of its own to clear them.
    void (*synthesise)(double *magnitude, double *frequency, int32_t n, const BinConstants &c, double *sumPhase,
                       double *spectrum);
    // frame[i] window[i] scale (+0 when scale is 0) added to accum[i]; the
    // first hop of the sum goes to outHop, the rest moves down by hop and
    // the top hop of accum is cleared.
    void (*overlapAdd)(const double *frame, const double *window, double scale, int32_t n, int32_t hop,
                       double *accum, double *outHop);
    // outHop[j] = (mix dry[j] + outHop[j]) rescale, j < hop.
    void (*mixDry)(const double *dry, double mix, double rescale, int32_t hop, double *outHop);
    // The analysis pass's wrap of phase differences into [-pi, pi], on its
    // own (for tests).
    void (*wrap)(const double *x, double *out, int32_t len);
};

// The copy dsp::UseAvxKernels() chooses.
const FrameKernels &ActiveFrameKernels();
