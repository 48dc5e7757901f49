/*
 * Draws random inputs for the cases, drives an instance through a stream and judges what comes
 * back. A case usually builds an instance from random answers, calls Apply before Start, passes
 * noise to RunStream and hands the output to one of the comparisons. Nothing is kept here between
 * calls: randomness comes from the caller's Rng, so adding or reordering a draw changes what later
 * draws produce.
 */
#include "case_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "param_model.h"
#include "validator.h"

// Leaves bypass and mute at 0; a case that wants them sets them afterwards.
Settings RandomSettings(Rng &rng)
{
    Settings s;
    s.fftLength = rng.Pick(kFftLengths);
    s.overlap = rng.Pick(kOverlaps);
    // The extra draw happens only when the overlap is 1, so the number of draws varies between
    // calls.
    if (s.overlap == 1 && rng.Chance(0.5))
        s.overlap = 4; // keep most runs on the usual overlaps
    s.pitch = rng.Real(-1.0, 1.0);
    s.gainDb = rng.Real(-12.0, 0.0);
    s.mix = rng.Chance(0.3) ? rng.Real(0.0, 1.0) : 0.0;
    s.jointGain = rng.Chance(0.2) ? 1 : 0;
    return s;
}

HostAnswers RandomAnswers(Rng &rng)
{
    HostAnswers a;
    a.pinSetting = rng.Int(0, 7);
    a.sampleRate = rng.Pick(kSampleRates);
    a.resolution = rng.Chance(0.5) ? kResolution32 : 1;
    const int32_t counts[] = {0, 1, 64, 256, 512, 1024, 4096};
    a.announcedCount = rng.Pick(counts);
    return a;
}

void Apply(HostedEffect &fx, const Settings &s)
{
    fx.Set<int32_t>(QEL_PARAM_FFT_LENGTH, s.fftLength);
    fx.Set<int32_t>(QEL_PARAM_OVERLAP, s.overlap);
    fx.Set<int32_t>(QEL_PARAM_JOINT_GAIN, s.jointGain);
    fx.Set<double>(QEL_PARAM_PITCH, s.pitch);
    fx.Set<double>(QEL_PARAM_GAIN, s.gainDb);
    fx.Set<double>(QEL_PARAM_MIX, s.mix);
    fx.Set<int32_t>(QEL_PARAM_BYPASS, s.bypass);
    fx.Set<int32_t>(QEL_PARAM_MUTE, s.mute);
}

std::vector<double> Noise(Rng &rng, int32_t n, double amplitude, double fullScale)
{
    std::vector<double> x(static_cast<size_t>(n));
    // Truncation makes each sample a whole number of pin units: a draw of 0.1237 at a full scale
    // of 1000 gives 123.7, stored as 123.
    for (double &v : x)
        v = std::trunc(rng.Real(-amplitude, amplitude) * fullScale);
    return x;
}

std::vector<double> RunStream(HostedEffect &fx, const std::vector<double> &input, const BlockSizes &nextSize,
                              const PinSetup &pins)
{
    std::vector<double> output(input.size());
    size_t at = 0;
    int32_t call = 0;
    while (at < input.size()) {
        const size_t left = input.size() - at;
        // A negative size becomes 0 before the cast, which would otherwise make it huge. With 100
        // samples left, 256 is cut to 100. A size of 0 still makes a call but does not advance, so
        // nextSize must keep giving positive sizes eventually or the loop never ends.
        const int32_t size = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(std::max(nextSize(), 0)), left));
        SetStep(Format("call %d: %d frames at %zu of %zu", call++, size, at, input.size()));
        ProcessChecked(fx, pins, input.data() + at, size, output.data() + at);
        at += static_cast<size_t>(size);
    }
    return output;
}

void ExpectSameBits(const std::vector<double> &got, const std::vector<double> &want, const char *what)
{
    REQUIRE(got.size() == want.size(), "%s: %zu samples against %zu", what, got.size(), want.size());
    // Comparing bytes tells 0.0 from -0.0 and accepts a NaN with the same bits, neither of which
    // == would do.
    for (size_t i = 0; i < got.size(); ++i)
        if (std::memcmp(&got[i], &want[i], sizeof(double)) != 0)
            Fail(Format("%s: sample %zu is %.17g, expected %.17g", what, i, got[i], want[i]));
}

void ExpectClose(const std::vector<double> &got, const std::vector<double> &want, double tolerance, const char *what)
{
    REQUIRE(got.size() == want.size(), "%s: %zu samples against %zu", what, got.size(), want.size());
    // Written as a negated <= so that a NaN difference fails too.
    for (size_t i = 0; i < got.size(); ++i)
        if (!(std::fabs(got[i] - want[i]) <= tolerance))
            Fail(Format("%s: sample %zu is %.17g, expected %.17g (tolerance %.3g)", what, i, got[i], want[i], tolerance));
}

// Starts at from, so a case can skip the beginning; a start at or past the end gives 0. NaN
// samples do not raise the peak.
double Peak(const std::vector<double> &x, size_t from)
{
    double peak = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

namespace {

// T must fit into the value buffer, which has the size of a PinFormat; the bytes after it stay
// zero.
template <class T> ParamWrite MakeWrite(int32_t index, const T &v, int32_t silent = 1)
{
    ParamWrite w{index, silent, {}};
    std::memcpy(w.value, &v, sizeof v);
    return w;
}

} // namespace

// Some draws go past the limits that ExpectConsistent checks, such as a pitch of 1.2 against 1.0,
// so out-of-range writes are covered as well.
ParamWrite RandomParamWrite(Rng &rng, int32_t fftLength)
{
    switch (rng.Int(0, 12)) {
    case 0: return MakeWrite(QEL_PARAM_PITCH, rng.Real(-1.2, 1.2), rng.Int(0, 1));
    case 1: return MakeWrite(QEL_PARAM_GAIN, rng.Real(-20.0, 5.0));
    case 2: return MakeWrite(QEL_PARAM_MIX, rng.Real(-0.1, 1.1));
    case 3: return MakeWrite(QEL_PARAM_MUTE, rng.Int(0, 1));
    case 4: return MakeWrite(QEL_PARAM_BYPASS, rng.Int(0, 1), rng.Int(0, 1));
    case 5: return MakeWrite(QEL_PARAM_JOINT_GAIN, rng.Int(0, 1));
    case 6: {
        // The first two draws overlap, so the first can exceed the second, as with 0.1 and -0.1.
        // Braces fix the order of the draws.
        const double r[3] = {rng.Real(-1.2, 0.2), rng.Real(-0.2, 1.2), rng.Real(-1.0, 1.0)};
        return MakeWrite(QEL_PARAM_PITCH_RANGE, r);
    }
    case 7: {
        const double r[3] = {rng.Real(-50.0, 0.0), rng.Real(-10.0, 50.0), rng.Real(-20.0, 5.0)};
        return MakeWrite(QEL_PARAM_GAIN_RANGE, r);
    }
    case 8: return MakeWrite(QEL_PARAM_FFT_LENGTH, rng.Pick(kFftLengths));
    case 9: return MakeWrite(QEL_PARAM_OVERLAP, rng.Pick(kOverlaps));
    // Here fftLength caps the hop, so the caller should pass the length currently in force.
    case 10: return MakeWrite(QEL_PARAM_HOP_SIZE, rng.Int(16, fftLength));
    case 11: {
        PinFormat f{};
        f.flags = QEL_FMT_F64;
        f.count = rng.Int(0, 2048);
        return MakeWrite(QEL_PARAM_PIN_TYPE, f);
    }
    default: return MakeWrite(QEL_PARAM_LEVEL12, rng.Real(-0.5, 1.5));
    }
}

void ExpectConsistent(HostedEffect &fx)
{
    const ParamState s = ReadParameters(fx);
    REQUIRE(s.fftLength == 1024 || s.fftLength == 2048 || s.fftLength == 4096, "transform length %d", s.fftLength);
    REQUIRE(s.overlap >= 1 && s.overlap <= 64, "overlap %d", s.overlap);
    REQUIRE(s.hopSize >= 1 && s.hopSize <= s.fftLength, "hop %d for length %d", s.hopSize, s.fftLength);
    // The chain also proves that the minimum does not exceed the maximum, and a NaN anywhere in it
    // fails.
    REQUIRE(-1.0 <= s.pitchMin && s.pitchMin <= s.pitch && s.pitch <= s.pitchMax && s.pitchMax <= 1.0,
            "pitch %.17g in %.17g..%.17g", s.pitch, s.pitchMin, s.pitchMax);
    REQUIRE(-48.0 <= s.gainMinDb && s.gainMinDb <= s.gainDb && s.gainDb <= s.gainMaxDb && s.gainMaxDb <= 48.0,
            "gain %.17g in %.17g..%.17g", s.gainDb, s.gainMinDb, s.gainMaxDb);
    REQUIRE(0.0 <= s.mix && s.mix <= 1.0 && 0.0 <= s.level12 && s.level12 <= 1.0, "mix %.17g, level %.17g", s.mix,
            s.level12);
}
