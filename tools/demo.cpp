#include "tools/demo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

constexpr double kNoteSeconds = 0.5;
constexpr double kClickSeconds = 0.25;
constexpr int kNotes = 8;
constexpr int kHarmonics = 8;
constexpr double kToneLevel = 0.3;
constexpr double kClickLevel = 0.25;
// A major arpeggio up and back: A3 C#4 E4 A4 C#5 A4 E4 C#4 (semitones above A3).
constexpr int kMelody[kNotes] = {0, 4, 7, 12, 16, 12, 7, 4};
constexpr double kBaseHz = 220.0;

void AddTone(std::vector<double> &out, int64_t start, int64_t length, double hz)
{
    const double attack = 0.01 * kDemoSampleRate;
    const double release = 0.03 * kDemoSampleRate;
    for (int64_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / kDemoSampleRate;
        const double envelope = std::min({1.0, n / attack, (length - n) / release}) * std::exp(-2.0 * t);
        double sum = 0.0;
        for (int k = 1; k <= kHarmonics; ++k)
            if (k * hz < kDemoSampleRate / 2.0)
                sum += std::sin(2.0 * std::numbers::pi * k * hz * t) / k;
        out[static_cast<size_t>(start + n)] += kToneLevel * envelope * sum;
    }
}

// A click: 3 ms of decaying noise from a fixed generator, the same every run.
void AddClick(std::vector<double> &out, int64_t start, uint32_t &noise, double level)
{
    const int64_t length = static_cast<int64_t>(0.003 * kDemoSampleRate);
    for (int64_t n = 0; n < length && start + n < static_cast<int64_t>(out.size()); ++n) {
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / (1 << 23) - 1.0;
        out[static_cast<size_t>(start + n)] += level * white * std::exp(-static_cast<double>(n) / (0.0007 * kDemoSampleRate));
    }
}

} // namespace

std::vector<double> DemoSignal()
{
    const int64_t noteLength = static_cast<int64_t>(kNoteSeconds * kDemoSampleRate);
    std::vector<double> out(static_cast<size_t>(noteLength * kNotes), 0.0);
    for (int i = 0; i < kNotes; ++i)
        AddTone(out, i * noteLength, noteLength, kBaseHz * std::exp2(kMelody[i] / 12.0));
    uint32_t noise = 12345;
    const int64_t clickStep = static_cast<int64_t>(kClickSeconds * kDemoSampleRate);
    for (int64_t at = 0, beat = 0; at < static_cast<int64_t>(out.size()); at += clickStep, ++beat)
        AddClick(out, at, noise, beat % 4 == 0 ? kClickLevel : kClickLevel * 0.5); // accent on every bar
    return out;
}
