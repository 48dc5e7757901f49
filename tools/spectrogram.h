// Spectrogram pictures of a mono signal: time left to right, frequency on a
// logarithmic axis bottom to top (so a pitch shift moves every partial by
// the same distance), level in dB as colour. Computed with the project's
// own real FFT.
#pragma once

#include <string>
#include <vector>

// Throws a FileError when the picture cannot be written.
void WriteSpectrogram(const std::vector<double> &signal, int sampleRate, const std::string &path);
