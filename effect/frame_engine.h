// One phase-vocoder frame: analysis of the frame in inFifo, remap of every
// bin by 2^pitch, phase accumulation, resynthesis and overlap-add, and the
// hand-off of one hop of finished output.
#pragma once

#include <cstdint>

#include "effect/transform_set.h"

// The scalar settings a frame reads, captured once per frame. The frame's
// overlap O is the one its hop implies, N / H: with a hop written on its own
// (not N divided by the overlap rate) the frequency estimate and the output
// scale still fit the hop the frame actually advances by.
struct FrameSettings {
    double pitch;      // octaves
    double gainLinear;
    double mix;        // dry share, 0..1
    int32_t sampleRate;
    int32_t fftLength; // N
    int32_t hopSize;   // H
};

// Writes the next hop (H values, normalised scale) into outHop and updates
// lastPhase, sumPhase and outAccum. Allocates nothing. With a sample rate of
// 0 or below no frequency can be measured: the hop is silent and the phase
// state is left as it was.
void ProcessFrame(const FrameSettings &settings, TransformSet &set, double *outHop);
