#include "effect/frame_engine.h"

#include <cmath>
#include <cstring>

#include "dsp/math.h"
#include "dsp/vector.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 1.0 / kTwoPi;
constexpr double kMagnitudeDoubling = 2.0; // bins 1..K-1 stand for their mirror images too

// x / pi truncated toward zero; an odd count moves one step further from
// zero, so the result lies in [-pi, pi].
inline double Wrap(double x)
{
    const double turns = x / kPi;
    if (!(std::fabs(turns) < 2147483647.0))
        return 0.0; // not a finite phase: nothing meaningful to wrap
    auto j = static_cast<int32_t>(turns);
    if (j >= 0)
        j += j & 1;
    else
        j -= j & 1;
    return x - j * kPi;
}

void CopyDoubles(const double *src, double *dst, int32_t n) { std::memcpy(dst, src, sizeof(double) * static_cast<size_t>(n)); }

// Magnitude and phase of every bin of the packed spectrum in fftWork.
// DC and Nyquist are real: their phase is 0 or -pi by the sign.
void Analyse(TransformSet &t, int32_t n, int32_t k)
{
    const double *spectrum = t.fftWork;
    dsp::Magnitude(spectrum + 1, t.anaMagn + 1, k - 1);
    dsp::MulCInPlace(kMagnitudeDoubling, t.anaMagn + 1, k - 1);
    t.anaMagn[0] = std::fabs(spectrum[0]);
    t.anaMagn[k] = std::fabs(spectrum[n - 1]);
    dsp::Phase(spectrum + 1, t.anaFreq + 1, k - 1);
    t.anaFreq[0] = spectrum[0] >= 0.0 ? 0.0 : -kPi;
    t.anaFreq[k] = spectrum[n - 1] >= 0.0 ? 0.0 : -kPi;
}

// anaFreq: phase -> true frequency in Hz of every bin.
void MeasureFrequencies(TransformSet &t, int32_t bins, double expectedAdvance, double overlap, double binHz)
{
    double *freq = t.anaFreq;
    // Phase advance since the previous frame; this frame's phases are kept.
    CopyDoubles(freq, t.scratch, bins);
    dsp::SubInPlace(t.lastPhase, freq, bins);
    CopyDoubles(t.scratch, t.lastPhase, bins);
    // Minus the advance of a bin-centred sinusoid, wrapped into [-pi, pi].
    dsp::MulC(t.binIndex, -expectedAdvance, t.scratch, bins);
    dsp::AddInPlace(t.scratch, freq, bins);
    for (int32_t i = 0; i < bins; ++i)
        freq[i] = Wrap(freq[i]);
    // Deviation in bins, then (k + deviation) * binHz.
    dsp::MulCInPlace(overlap / kTwoPi, freq, bins);
    dsp::MulCInPlace(binHz, freq, bins);
    dsp::MulC(t.binIndex, binHz, t.scratch, bins);
    dsp::AddInPlace(t.scratch, freq, bins);
}

// Moves every source bin i to bin floor(i * factor + 0.5); magnitudes that
// land on one bin add up, the highest source's frequency stays.
void Remap(TransformSet &t, int32_t bins, double factor)
{
    dsp::Set(0.0, t.synMagn, bins);
    dsp::Set(0.0, t.synFreq, bins);
    const double top = bins - 1;
    for (int32_t i = 0; i < bins; ++i) {
        const double target = std::floor(i * factor + 0.5);
        if (target > top)
            break; // factor > 0: every later source lands higher still
        const auto bin = static_cast<int32_t>(target);
        t.synMagn[bin] += t.anaMagn[i];
        t.synFreq[bin] = t.anaFreq[i] * factor;
    }
}

// synFreq: frequency in Hz -> phase advance over this hop; then accumulate.
void AdvancePhases(TransformSet &t, int32_t bins, double expectedAdvance, double overlap, double binHz)
{
    double *freq = t.synFreq;
    dsp::MulC(t.binIndex, -binHz, t.scratch, bins);
    dsp::AddInPlace(t.scratch, freq, bins);
    dsp::MulCInPlace(kTwoPi / (overlap * binHz), freq, bins);
    dsp::MulC(t.binIndex, expectedAdvance, t.scratch, bins);
    dsp::AddInPlace(t.scratch, freq, bins);
    dsp::AddInPlace(freq, t.sumPhase, bins);
}

// Packed spectrum from synMagn and sumPhase. Each running phase is reduced
// modulo 2 pi as it is used: the output changes only by rounding, and the
// sine and cosine keep their fast argument range however long the effect runs.
void Synthesise(TransformSet &t, int32_t n, int32_t k)
{
    double *phase = t.sumPhase;
    double *spectrum = t.fftWork;
    for (int32_t i = 0; i <= k; ++i)
        phase[i] -= kTwoPi * std::floor(phase[i] * kInvTwoPi + 0.5);
    spectrum[0] = t.synMagn[0] * std::cos(phase[0]);
    for (int32_t i = 1; i < k; ++i) {
        double sine, cosine;
        dsp::SinCos(phase[i], &sine, &cosine);
        spectrum[2 * i - 1] = t.synMagn[i] * cosine;
        spectrum[2 * i] = t.synMagn[i] * sine;
    }
    spectrum[n - 1] = t.synMagn[k] * std::cos(phase[k]);
}

// Window, scale, overlap-add; hand the oldest hop to outHop and shift.
void OverlapAdd(TransformSet &t, int32_t n, int32_t hop, double scale, double *outHop)
{
    dsp::MulInPlace(t.window, t.fftWork, n);
    dsp::MulCInPlace(scale, t.fftWork, n);
    dsp::AddInPlace(t.fftWork, t.outAccum, n);
    CopyDoubles(t.outAccum, outHop, hop);
    std::memmove(t.outAccum, t.outAccum + hop, sizeof(double) * static_cast<size_t>(n - hop));
    std::memset(t.outAccum + (n - hop), 0, sizeof(double) * static_cast<size_t>(hop));
}

// (wet + mix * dry) / (mix + 1), the dry hop being the frame's oldest.
void MixDry(TransformSet &t, int32_t hop, double mix, double *outHop)
{
    if (!(mix > 0.0))
        return;
    dsp::MulC(t.inFifo, mix, t.scratch, hop);
    dsp::AddInPlace(t.scratch, outHop, hop);
    dsp::MulCInPlace(1.0 / (mix + 1.0), outHop, hop);
}

} // namespace

double WrapPhase(double x) { return Wrap(x); }

void ProcessFrame(const FrameSettings &s, TransformSet &t, double *outHop)
{
    const int32_t n = s.fftLength;
    const int32_t k = n / 2;
    const int32_t bins = k + 1;
    const int32_t hop = s.hopSize;
    if (s.sampleRate <= 0) {
        // No bin frequency can be measured without a rate; keep the phase
        // state for when a valid rate arrives.
        dsp::Set(0.0, outHop, hop);
        return;
    }
    const double overlap = static_cast<double>(n) / hop;
    const double factor = std::pow(2.0, s.pitch);
    const double binHz = static_cast<double>(s.sampleRate) / n;
    const double expectedAdvance = hop * kTwoPi / n;

    dsp::Mul(t.window, t.inFifo, t.fftWork, n);
    dsp::FftForward(t.fftWork, t.fftSpec, t.fftBuffer);
    Analyse(t, n, k);
    MeasureFrequencies(t, bins, expectedAdvance, overlap, binHz);
    Remap(t, bins, factor);
    AdvancePhases(t, bins, expectedAdvance, overlap, binHz);
    Synthesise(t, n, k);
    dsp::FftInverse(t.fftWork, t.fftSpec, t.fftBuffer);
    OverlapAdd(t, n, hop, (s.gainLinear * factor) / overlap, outHop);
    MixDry(t, hop, s.mix, outHop);
}
