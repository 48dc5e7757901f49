// The frame's fused passes, textually included by frame_kernels.cpp (SSE2,
// kLanes 2) and frame_kernels_avx.cpp (AVX, kLanes 4) inside a namespace
// of their own. Each lane does, element by element, the arithmetic of the
// frame's steps in their order (see frame_engine.cpp), so every copy gives
// the same bits. A last partial vector of a pass goes through zero-padded
// copies of its inputs, so every element takes the vector path.
#include "dsp/math_lanes.inl"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 1.0 / kTwoPi;
constexpr double kMagnitudeDoubling = 2.0; // bins 1..K-1 stand for their mirror images too
constexpr double kWrapLimit = 2147483647.0; // x / pi must fit a 32-bit integer

// x / pi truncated toward zero, an odd count moved one step further from
// zero, x - count pi: the result lies in [-pi, pi]. A difference too large
// to count (or not finite) wraps to 0.
//
// The count is 2c with c = |x / pi| / 2 rounded half away from zero (an
// even truncation stays, an odd one goes one further out): the nearest
// integer to a, plus 1 where a lay exactly halfway and rounding went down;
// a - round(a) is exact. Adding c 2pi or its negative instead of
// subtracting count pi gives the same bits, and keeps -0 where count is 0.
TV_LANE_FN Vd Wrap(Vd x)
{
    const Vd turns = x / kPi;
    const Vd a = Abs(turns) * 0.5;
    const Vd nearest = RoundNearest(a);
    const Vd c = nearest + Keep(Mask(a - nearest == 0.5), Splat(1.0));
    const Vd step = FlipSign(c * kTwoPi, ~Mask(turns < 0.0) & SignBits());
    return Keep(Mask(Abs(turns) < kWrapLimit), x + step);
}

// Steps 6 to 9 for one vector of bins: the phase advance since the last
// frame less that of a bin-centred sinusoid, wrapped, as a true frequency.
TV_LANE_FN Vd TrueFrequency(Vd phase, Vd bin, Vd last, const BinConstants &c)
{
    Vd d = phase - last;
    d = bin * c.negativeAdvance + d;
    Vd deviation = Wrap(d) * c.toDeviation;
    deviation = deviation * c.binHz;
    return bin * c.binHz + deviation;
}

// A pass takes kGroup vectors at a time (math_lanes.inl) and runs each of
// its steps over all of them before the next step starts, so the long
// chains of dependent operations (arc tangent, wrap, sine and cosine) of
// neighbouring vectors overlap, while their data stays in registers and
// the first cache level.

// Vectors the analysis pass takes together: with eight vector registers
// one fewer than the other passes, whose spills would cost more than the
// overlap gains (measured on the 32-bit build: the pass about 1.5 % faster
// with 3 than with 4 under Wine; 4 is best with sixteen registers).
constexpr int32_t kAnalysisGroup = kFewRegisters ? 3 : kGroup;

// Steps 4 and 5 and the above for `count` vectors of bins from `bin` on
// (pairs at spectrum index 2 bin - 1).
typedef int32_t Vi __attribute__((vector_size(4 * kLanes)));

// floor(bin factor + 0.5) of each lane, as integers: the conversion
// truncates, which is the floor of these positive values (below 2^31).
TV_LANE_FN Vi TargetsOf(Vd bin, double factor) { return __builtin_convertvector(bin * factor + 0.5, Vi); }

template <int32_t count>
TV_LANE_FN void AnalyseBins(const double *pairs, Vd bin, const BinConstants &c, double *magnitude, double *frequency,
                            double *lastPhase, int32_t *targets)
{
    Vd re[count], im[count], phase[count];
    for (int32_t v = 0; v < count; ++v) {
        LoadPairs(pairs + 2 * kLanes * v, re[v], im[v]);
        Store(magnitude + kLanes * v, Sqrt(re[v] * re[v] + im[v] * im[v]) * kMagnitudeDoubling);
    }
    Atan2Group<count>(im, re, phase);
    for (int32_t v = 0; v < count; ++v)
        phase[v] = PhaseRule(re[v], im[v], phase[v]);
    for (int32_t v = 0; v < count; ++v) {
        const Vd b = bin + static_cast<double>(kLanes * v);
        Store(frequency + kLanes * v, TrueFrequency(phase[v], b, Load(lastPhase + kLanes * v), c));
        Store(lastPhase + kLanes * v, phase[v]);
        const Vi t = TargetsOf(b, c.factor);
        __builtin_memcpy(targets + kLanes * v, &t, sizeof t);
    }
}

void Analyse(const double *spectrum, int32_t n, const BinConstants &c, double *magnitude, double *frequency,
             double *lastPhase, int32_t *targets)
{
    const int32_t k = n / 2;
    int32_t i = 1;
    Vd bin = Ramp() + 1.0;
    for (; i + kAnalysisGroup * kLanes <= k;
         i += kAnalysisGroup * kLanes, bin += static_cast<double>(kAnalysisGroup * kLanes))
        AnalyseBins<kAnalysisGroup>(spectrum + 2 * i - 1, bin, c, magnitude + i, frequency + i, lastPhase + i, targets + i);
    for (; i + kLanes <= k; i += kLanes, bin += static_cast<double>(kLanes))
        AnalyseBins<1>(spectrum + 2 * i - 1, bin, c, magnitude + i, frequency + i, lastPhase + i, targets + i);
    if (i < k) {
        double pairs[2 * kLanes] = {}, magn[kLanes], freq[kLanes], last[kLanes] = {};
        int32_t target[kLanes];
        const int32_t rest = k - i;
        for (int32_t j = 0; j < rest; ++j) {
            pairs[2 * j] = spectrum[2 * (i + j) - 1];
            pairs[2 * j + 1] = spectrum[2 * (i + j)];
            last[j] = lastPhase[i + j];
        }
        AnalyseBins<1>(pairs, bin, c, magn, freq, last, target);
        for (int32_t j = 0; j < rest; ++j) {
            magnitude[i + j] = magn[j];
            frequency[i + j] = freq[j];
            lastPhase[i + j] = last[j];
            targets[i + j] = target[j];
        }
    }
    // DC and Nyquist (lanes 0 and 1): real, so not doubled, and their phase
    // is 0 or -pi by the sign.
    double real[kLanes] = {spectrum[0], spectrum[n - 1]}, bins[kLanes] = {0.0, static_cast<double>(k)};
    double last[kLanes] = {lastPhase[0], lastPhase[k]}, magn[kLanes], freq[kLanes], phases[kLanes];
    const Vd r = Load(real);
    const Vd phase = Keep(~Mask(r >= 0.0), Splat(-kPi));
    Store(magn, Abs(r));
    Store(phases, phase);
    Store(freq, TrueFrequency(phase, Load(bins), Load(last), c));
    magnitude[0] = magn[0], magnitude[k] = magn[1];
    frequency[0] = freq[0], frequency[k] = freq[1];
    lastPhase[0] = phases[0], lastPhase[k] = phases[1];
    const Vi t = TargetsOf(Load(bins), c.factor);
    targets[0] = t[0], targets[k] = t[1];
}

void WrapArray(const double *x, double *out, int32_t len)
{
    int32_t i = 0;
    for (; i + kLanes <= len; i += kLanes)
        Store(out + i, Wrap(Load(x + i)));
    if (i < len) {
        double in[kLanes] = {}, w[kLanes];
        for (int32_t j = 0; i + j < len; ++j)
            in[j] = x[i + j];
        Store(w, Wrap(Load(in)));
        for (int32_t j = 0; i + j < len; ++j)
            out[i + j] = w[j];
    }
}

// Steps 12 and 13 for one vector of bins: the phase increment over this
// hop and the running phase, reduced into [-pi, pi] as it is kept (the
// output changes only by rounding, and sine and cosine stay in their range
// however long the effect runs).
TV_LANE_FN Vd RunningPhase(Vd frequency, Vd bin, const BinConstants &c, const double *sumPhase)
{
    Vd increment = bin * -c.binHz + frequency;
    increment = increment * c.toIncrement;
    increment = bin * c.advance + increment;
    const Vd phase = increment + Load(sumPhase);
    // Less the nearest whole number of turns (|phase| stays far below 2^51
    // turns: it is reduced every frame and grows by one hop's advance).
    return phase - RoundNearest(phase * kInvTwoPi) * kTwoPi;
}

// Steps 12 to 14 for `count` vectors of bins from `bin` on: running phases,
// then magnitude times cosine and sine into the packed spectrum; magnitude
// and frequency cleared once read.
template <int32_t count>
TV_LANE_FN void SynthesiseBins(double *magnitude, double *frequency, Vd bin, const BinConstants &c, double *sumPhase,
                               double *pairs)
{
    Vd phase[count];
    for (int32_t v = 0; v < count; ++v) {
        phase[v] = RunningPhase(Load(frequency + kLanes * v), bin + static_cast<double>(kLanes * v), c,
                                sumPhase + kLanes * v);
        Store(sumPhase + kLanes * v, phase[v]);
        Store(frequency + kLanes * v, Splat(0.0));
    }
    Vd cosine[count], sine[count];
    SinCosGroup<count>(phase, sine, cosine);
    for (int32_t v = 0; v < count; ++v) {
        const Vd m = Load(magnitude + kLanes * v);
        Store(magnitude + kLanes * v, Splat(0.0));
        StorePairs(pairs + 2 * kLanes * v, m * cosine[v], m * sine[v]);
    }
}

void Synthesise(double *magnitude, double *frequency, int32_t n, const BinConstants &c, double *sumPhase,
                double *spectrum)
{
    const int32_t k = n / 2;
    int32_t i = 1;
    Vd bin = Ramp() + 1.0;
    for (; i + kGroup * kLanes <= k; i += kGroup * kLanes, bin += static_cast<double>(kGroup * kLanes))
        SynthesiseBins<kGroup>(magnitude + i, frequency + i, bin, c, sumPhase + i, spectrum + 2 * i - 1);
    for (; i + kLanes <= k; i += kLanes, bin += static_cast<double>(kLanes))
        SynthesiseBins<1>(magnitude + i, frequency + i, bin, c, sumPhase + i, spectrum + 2 * i - 1);
    if (i < k) {
        double magn[kLanes] = {}, freq[kLanes] = {}, sum[kLanes] = {}, pairs[2 * kLanes];
        const int32_t rest = k - i;
        for (int32_t j = 0; j < rest; ++j) {
            magn[j] = magnitude[i + j];
            freq[j] = frequency[i + j];
            sum[j] = sumPhase[i + j];
        }
        SynthesiseBins<1>(magn, freq, bin, c, sum, pairs);
        for (int32_t j = 0; j < rest; ++j) {
            spectrum[2 * (i + j) - 1] = pairs[2 * j];
            spectrum[2 * (i + j)] = pairs[2 * j + 1];
            sumPhase[i + j] = sum[j];
            magnitude[i + j] = 0.0;
            frequency[i + j] = 0.0;
        }
    }
    // DC and Nyquist keep only their cosine part: the packed layout has no
    // place for their sine part.
    double magn[kLanes] = {magnitude[0], magnitude[k]}, freq[kLanes] = {frequency[0], frequency[k]};
    double bins[kLanes] = {0.0, static_cast<double>(k)}, sum[kLanes] = {sumPhase[0], sumPhase[k]}, real[kLanes];
    const Vd phase = RunningPhase(Load(freq), Load(bins), c, sum);
    Store(sum, phase);
    Vd cosine, sine;
    SinCos(phase, sine, cosine);
    Store(real, Load(magn) * cosine);
    spectrum[0] = real[0];
    spectrum[n - 1] = real[1];
    sumPhase[0] = sum[0];
    sumPhase[k] = sum[1];
    magnitude[0] = magnitude[k] = 0.0;
    frequency[0] = frequency[k] = 0.0;
}

// Steps 16 and 17 for one vector of samples: windowed, scaled, added.
TV_LANE_FN Vd Accumulated(const double *frame, const double *window, Vd scale, Vm scaled, const double *accum)
{
    const Vd v = Keep(scaled, scale * (Load(window) * Load(frame)));
    return v + Load(accum);
}

// Steps 16 and 17 for [begin, end), the sums stored at to[i].
void AccumulateRange(const double *frame, const double *window, Vd scale, Vm scaled, const double *accum, double *to,
                     int32_t begin, int32_t end)
{
    int32_t i = begin;
    for (; i + kLanes <= end; i += kLanes)
        Store(to + i, Accumulated(frame + i, window + i, scale, scaled, accum + i));
    if (i < end) {
        double f[kLanes] = {}, w[kLanes] = {}, a[kLanes] = {}, out[kLanes];
        for (int32_t j = 0; i + j < end; ++j)
            f[j] = frame[i + j], w[j] = window[i + j], a[j] = accum[i + j];
        Store(out, Accumulated(f, w, scale, scaled, a));
        for (int32_t j = 0; i + j < end; ++j)
            to[i + j] = out[j];
    }
}

void OverlapAdd(const double *frame, const double *window, double scale, int32_t n, int32_t hop, double *accum,
                double *outHop)
{
    const Vd s = Splat(scale);
    const Vm scaled = Mask(s != 0.0); // a zero scale gives +0, whatever the frame holds
    // [0, hop) leaves as the finished hop; [hop, n) moves down by hop
    // (reading ahead of the writes, so the overlap is safe).
    AccumulateRange(frame, window, s, scaled, accum, outHop, 0, hop);
    AccumulateRange(frame, window, s, scaled, accum, accum - hop, hop, n);
    int32_t i = n - hop;
    for (; i + kLanes <= n; i += kLanes)
        Store(accum + i, Splat(0.0));
    for (; i < n; ++i)
        accum[i] = 0.0;
}

// Step 19: (wet + mix dry) / (mix + 1).
TV_LANE_FN Vd Mixed(const double *dry, Vd mix, Vd rescale, const double *wet)
{
    return (Load(dry) * mix + Load(wet)) * rescale;
}

void MixDry(const double *dry, double mix, double rescale, int32_t hop, double *outHop)
{
    const Vd m = Splat(mix), r = Splat(rescale);
    int32_t i = 0;
    for (; i + kLanes <= hop; i += kLanes)
        Store(outHop + i, Mixed(dry + i, m, r, outHop + i));
    if (i < hop) {
        double d[kLanes] = {}, w[kLanes] = {}, out[kLanes];
        for (int32_t j = 0; i + j < hop; ++j)
            d[j] = dry[i + j], w[j] = outHop[i + j];
        Store(out, Mixed(d, m, r, w));
        for (int32_t j = 0; i + j < hop; ++j)
            outHop[i + j] = out[j];
    }
}

} // namespace
