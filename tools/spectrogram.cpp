#include "tools/spectrogram.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/fft.h"
#include "tools/errors.h"
#include "tools/png_image.h"

namespace {

constexpr int32_t kOrder = 12;            // 4096-point frames: ~11 Hz bins at 44.1 kHz
constexpr int kLength = 1 << kOrder;
constexpr int kHeight = 360;
constexpr int kMaxWidth = 1600;
constexpr int kMinHop = 256;
constexpr double kLowHz = 50.0;
constexpr double kHighHz = 16000.0;
constexpr double kFloorDb = -100.0;       // black; 0 dB (a full-scale sine) is the brightest
constexpr double kGridHz = 55.0;          // grid lines on every A: 55, 110, 220, 440 Hz ...

// Dark to bright through purple, red and orange.
Rgb Colour(double level)
{
    static const double stops[][3] = {{0, 0, 4}, {87, 16, 110}, {188, 55, 84}, {249, 142, 9}, {252, 255, 164}};
    level = std::clamp(level, 0.0, 1.0) * 4.0;
    const int i = std::min(static_cast<int>(level), 3);
    const double t = level - i;
    auto mix = [&](int c) { return static_cast<uint8_t>(std::lround(stops[i][c] + t * (stops[i + 1][c] - stops[i][c]))); };
    return {mix(0), mix(1), mix(2)};
}

Rgb Lighten(Rgb pixel, double amount)
{
    auto up = [&](uint8_t c) { return static_cast<uint8_t>(std::lround(c + amount * (255 - c))); };
    return {up(pixel.r), up(pixel.g), up(pixel.b)};
}

// Magnitudes of one Hann-windowed frame centred at `centre`, scaled so a
// full-scale sine reads 1.0 at its bin.
void FrameMagnitudes(const std::vector<double> &signal, int64_t centre, const dsp::FftSpec *setup, std::vector<double> &frame,
                     std::vector<double> &magnitudes)
{
    const int64_t start = centre - kLength / 2;
    for (int n = 0; n < kLength; ++n) {
        const int64_t i = start + n;
        const double x = i >= 0 && i < static_cast<int64_t>(signal.size()) ? signal[static_cast<size_t>(i)] : 0.0;
        frame[n] = x * 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * n / kLength));
    }
    dsp::FftForward(frame.data(), setup, nullptr);
    const double scale = 4.0 / kLength; // Hann: a sine of amplitude A peaks at A * N / 4
    magnitudes[0] = std::fabs(frame[0]) * scale;
    for (int k = 1; k < kLength / 2; ++k)
        magnitudes[k] = std::hypot(frame[2 * k - 1], frame[2 * k]) * scale;
    magnitudes[kLength / 2] = std::fabs(frame[kLength - 1]) * scale;
}

double MagnitudeAt(const std::vector<double> &magnitudes, double bin)
{
    const int below = std::clamp(static_cast<int>(bin), 0, kLength / 2 - 1);
    const double t = std::clamp(bin - below, 0.0, 1.0);
    return magnitudes[below] * (1.0 - t) + magnitudes[below + 1] * t;
}

void DrawGrid(RgbImage &image, double lowHz, double highHz, int sampleRate, int hop)
{
    const double octaves = std::log2(highHz / lowHz);
    for (double hz = kGridHz; hz < highHz; hz *= 2.0) {
        if (hz < lowHz)
            continue;
        const int y = kHeight - 1 - static_cast<int>(std::lround(std::log2(hz / lowHz) / octaves * (kHeight - 1)));
        for (int x = 0; x < image.Width(); ++x)
            image.At(x, y) = Lighten(image.At(x, y), 0.25);
    }
    const int columnsPerSecond = std::max(1, sampleRate / hop);
    for (int x = 0; x < image.Width(); x += columnsPerSecond)
        for (int y = kHeight - 8; y < kHeight; ++y)
            image.At(x, y) = Rgb{255, 255, 255};
}

} // namespace

void WriteSpectrogram(const std::vector<double> &signal, int sampleRate, const std::string &path)
{
    const int hop = std::max<int>(kMinHop, static_cast<int>((signal.size() + kMaxWidth - 1) / kMaxWidth));
    const int width = std::max(1, static_cast<int>((signal.size() + hop - 1) / hop));
    const double highHz = std::min(kHighHz, sampleRate / 2.0);
    const double lowHz = std::min(kLowHz, highHz / 2.0);

    dsp::FftSpec *setup = nullptr;
    if (dsp::FftInit(&setup, kOrder, dsp::FftScaleNone, 0) != dsp::StatusOk)
        throw ProcessingError("cannot set up the transform for the spectrogram");
    RgbImage image(width, kHeight);
    std::vector<double> frame(kLength), magnitudes(kLength / 2 + 1);
    for (int x = 0; x < width; ++x) {
        FrameMagnitudes(signal, static_cast<int64_t>(x) * hop, setup, frame, magnitudes);
        for (int y = 0; y < kHeight; ++y) {
            const double hz = lowHz * std::pow(highHz / lowHz, static_cast<double>(kHeight - 1 - y) / (kHeight - 1));
            const double magnitude = MagnitudeAt(magnitudes, hz * kLength / sampleRate);
            const double db = 20.0 * std::log10(std::max(magnitude, 1e-12));
            image.At(x, y) = Colour((db - kFloorDb) / -kFloorDb);
        }
    }
    dsp::FftFree(setup);
    DrawGrid(image, lowHz, highHz, sampleRate, hop);
    WritePng(image, path);
}
