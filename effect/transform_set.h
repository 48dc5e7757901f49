// The transform set-up and the frame buffers, all sized by one transform
// length N (K = N/2). Built off the processing path and swapped in whole, so
// Process only ever sees a complete, matching set.
#pragma once

#include <cstdint>

#include "dsp/fft.h"

struct TransformSet {
    int32_t length = 0;           // N the buffers were made for
    dsp::FftSpec *fftSpec = nullptr;
    uint8_t *fftBuffer = nullptr; // work area of the transforms
    double *inFifo = nullptr;     // N: analysis queue, oldest sample first (a window into queueStore)
    double *queueStore = nullptr; // 2N: where the queue's window slides (AdvanceQueue)
    double *fftWork = nullptr;    // N
    double *anaMagn = nullptr;    // K+1
    double *anaFreq = nullptr;    // K+1
    double *lastPhase = nullptr;  // K+1
    double *scratch = nullptr;    // N
    double *synMagn = nullptr;    // K+1
    double *synFreq = nullptr;    // K+1
    double *sumPhase = nullptr;   // K+1
    double *outAccum = nullptr;   // N
    double *binIndex = nullptr;   // K+1: 0, 1, ..., K
    double *window = nullptr;     // N: square root of the symmetric Hann window
};

// Transform order for a length: floor(log2 N + 0.0001).
int32_t TransformOrder(int32_t length);

// Creates the set-up and every buffer for `length` (a power of two); on
// failure releases what was obtained, leaves `set` empty and answers false.
bool AllocTransform(TransformSet &set, int32_t length);
// Releases everything present and nulls each field.
void FreeTransform(TransformSet &set);
// Zeroes the state that carries from one frame to the next.
void ClearTransformState(TransformSet &set);
// Moves the analysis queue on by `hop` (0 < hop <= N) samples, as if it
// were moved down in place: inFifo[hop..N) becomes inFifo[0..N-hop) and
// inFifo[N-hop..N) keeps its values. A short hop moves the window along
// queueStore instead and copies only the last hop; the whole window is
// copied back to the store's start once it reaches the end.
void AdvanceQueue(TransformSet &set, int32_t hop);
// Zeroes lastPhase and sumPhase.
void ClearPhaseState(TransformSet &set);
// Zeroes what a frame carries to the next (the queue, the overlap-add sum,
// the phases): the frames that follow are those of a new set of buffers,
// whose other buffers every frame writes before it reads them.
void RestartFrames(TransformSet &set);

// Buffers of doubles: zero-filled, never null for a length of 0, released
// with FreeDoubles. Null only when memory runs out.
double *AllocDoubles(int32_t count);
void FreeDoubles(double *buffer);
