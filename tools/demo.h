// The built-in example's signal: a few seconds of a harmonic tone sequence
// (an arpeggio of rich tones) over a click track, mono at 44.1 kHz. Tones
// show the shift of every partial, clicks show what the phase vocoder does
// to transients.
#pragma once

#include <vector>

constexpr int kDemoSampleRate = 44100;

std::vector<double> DemoSignal();
