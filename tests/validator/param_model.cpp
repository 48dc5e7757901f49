/*
 * Predicts the values an effect should report and compares them with what it does report. Write
 * decodes a host buffer by parameter index and either updates the shared ParamState directly or
 * goes through SetPitch, SetGain and UpdateRange, which clamp and keep linked values together.
 * PanelPitch joins the same path through SetPitch, while ExtVal stores the pitch on its own.
 * ExpectParameters then collects the effect's answers with ReadParameters and requires equality,
 * so a test must apply each change to both model and effect before calling it.
 */
#include "param_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host_effect.h"
#include "validator.h"

namespace {

// Copying the bytes out puts no alignment demand on the host's untyped buffer.
template <class T> T Read(const void *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> T Clamp(T v, T lo, T hi) { return std::min(std::max(v, lo), hi); }

// Testing p against v / 2 before doubling keeps p from passing v or overflowing. For 3000, 1024 is
// doubled because it is at most 1500, then 2048 stops the loop. Anything below 2 gives 1.
int32_t PowerOfTwoAtMost(int32_t v)
{
    int32_t p = 1;
    while (p <= v / 2)
        p *= 2;
    return p;
}

// Unlike ==, this tells -0.0 from 0.0 and accepts a NaN that has the same bits.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

// Member pointers let one UpdateRange serve both pitch and gain. The bounds may lie within
// -limit..limit, and set is the value's own setter, so a pitch pushed by its range still carries a
// joint gain along.
struct ParamModel::Range {
    double ParamState::*minimum;
    double ParamState::*maximum;
    double ParamState::*value;
    double limit;
    void (ParamModel::*set)(double);
};

// Maps the pitch linearly from its range onto the gain range. With pitch 0 in -1..1 and gains
// -12..0 it gives 12 * 1 / 2 - 12 = -6. Equal pitch bounds are handled first because they would
// divide by zero.
double ParamModel::JointGain() const
{
    const ParamState &s = state;
    if (s.pitchMax == s.pitchMin)
        return s.gainMinDb;
    return ((s.gainMaxDb - s.gainMinDb) * (s.pitch - s.pitchMin)) / (s.pitchMax - s.pitchMin) + s.gainMinDb;
}

void ParamModel::SetPitch(double value)
{
    // The comparison uses the unclamped request. Rewriting the held pitch returns before the joint
    // gain is recomputed, and -0.0 written over 0.0 leaves 0.0 in place, which matters because
    // read-back is compared bit for bit.
    if (std::isnan(value) || value == state.pitch)
        return;
    state.pitch = std::min(std::max(value, state.pitchMin), state.pitchMax);
    if (state.jointGain != 0)
        SetGain(JointGain());
}

void ParamModel::SetGain(double value)
{
    ParamState &s = state;
    if (std::isnan(value) || value == s.gainDb)
        return;
    double x = std::min(std::max(value, s.gainMinDb), s.gainMaxDb);
    // With joint gain on, the request only decides whether anything happens; the stored gain comes
    // from the pitch. If the gain is -6 by the mapping and -2 is written, -6 is stored again.
    if (s.jointGain != 0) {
        x = s.pitchMax == s.pitchMin ? s.gainMinDb
                                     : s.gainMinDb + (s.pitch - s.pitchMin) * (s.gainMaxDb - s.gainMinDb) / (s.pitchMax - s.pitchMin);
        x = std::min(std::max(x, s.gainMinDb), s.gainMaxDb); // the mapping may round past a bound
    }
    s.gainDb = x;
}

void ParamModel::UpdateRange(double *r, const Range &fields)
{
    ParamState &s = state;
    if (!std::isnan(r[0]) && r[0] != s.*fields.minimum) {
        // The minimum is bounded by the old maximum, then the maximum by the new minimum, so the
        // two cannot cross. From -1..1 with pitch 0, writing {0.5, 0.2, 0} gives minimum 0.5,
        // lifts the pitch to 0.5, raises the maximum to 0.5, and the final request for 0 is
        // clamped to 0.5.
        r[0] = std::min(std::max(r[0], -fields.limit), s.*fields.maximum);
        s.*fields.minimum = r[0];
        if (s.*fields.minimum > s.*fields.value)
            (this->*fields.set)(r[0]);
    }
    if (!std::isnan(r[1]) && r[1] != s.*fields.maximum) {
        r[1] = std::min(std::max(r[1], s.*fields.minimum), fields.limit);
        s.*fields.maximum = r[1];
        if (s.*fields.maximum < s.*fields.value)
            (this->*fields.set)(r[1]);
    }
    // The requested value is taken last, against the new bounds. r[2] itself is not altered, so
    // the buffer returns clamped bounds but the value as it was sent.
    if (!std::isnan(r[2]) && r[2] != s.*fields.value)
        (this->*fields.set)(r[2]);
}

void ParamModel::Write(int32_t index, void *value)
{
    ParamState &s = state;
    switch (index) {
    case QEL_PARAM_MUTE: s.mute = Read<int32_t>(value); break;
    case QEL_PARAM_BYPASS: s.bypass = Read<int32_t>(value); break;
    case QEL_PARAM_FFT_LENGTH: {
        const int32_t v = Read<int32_t>(value);
        if (v != s.fftLength) {
            // With overlap 4, a request for 3000 stores 2048 and a hop of 512. Sending 3000 again
            // still differs from 2048, so it resets a hop set separately, whereas sending 2048
            // leaves that hop alone.
            s.fftLength = PowerOfTwoAtMost(Clamp(v, 1024, 4096));
            s.hopSize = s.fftLength / s.overlap;
        }
        break;
    }
    case QEL_PARAM_HOP_SIZE: {
        const int32_t v = Read<int32_t>(value);
        if (v != s.hopSize)
            s.hopSize = Clamp(v, 1, s.fftLength);
        break;
    }
    case QEL_PARAM_OVERLAP: {
        const int32_t v = Read<int32_t>(value);
        if (v != s.overlap) {
            // The lower bound of 1 keeps the division here and in the transform length case from
            // dividing by zero. The largest overlap with the shortest length that Write stores
            // still gives a hop of 1024 / 64 = 16.
            s.overlap = Clamp(v, 1, 64);
            s.hopSize = s.fftLength / s.overlap;
        }
        break;
    }
    case QEL_PARAM_PITCH_RANGE: {
        static const Range pitchRange{&ParamState::pitchMin, &ParamState::pitchMax, &ParamState::pitch, 1.0,
                                      &ParamModel::SetPitch};
        double r[3];
        std::memcpy(r, value, sizeof r);
        UpdateRange(r, pitchRange);
        std::memcpy(value, r, sizeof r);
        break;
    }
    case QEL_PARAM_PITCH: SetPitch(Read<double>(value)); break;
    case QEL_PARAM_GAIN_RANGE: {
        static const Range gainRange{&ParamState::gainMinDb, &ParamState::gainMaxDb, &ParamState::gainDb, 48.0,
                                     &ParamModel::SetGain};
        double r[3];
        std::memcpy(r, value, sizeof r);
        UpdateRange(r, gainRange);
        std::memcpy(value, r, sizeof r);
        break;
    }
    case QEL_PARAM_GAIN: SetGain(Read<double>(value)); break;
    case QEL_PARAM_JOINT_GAIN: {
        const int32_t v = Read<int32_t>(value);
        if (v != s.jointGain) {
            // The flag must be stored before SetGain runs, since SetGain reads it to choose the
            // mapping. Switching it off leaves the gain where the mapping last put it.
            s.jointGain = v;
            const double mapped = JointGain();
            if (v != 0)
                SetGain(mapped);
        }
        break;
    }
    case QEL_PARAM_MIX: {
        const double v = Read<double>(value);
        if (!std::isnan(v) && v != s.mix)
            s.mix = Clamp(v, 0.0, 1.0);
        break;
    }
    case QEL_PARAM_LEVEL12: {
        const double v = Read<double>(value);
        if (!std::isnan(v) && v != s.level12)
            s.level12 = Clamp(v, 0.0, 1.0);
        break;
    }
    default: break; // 0 changes nothing that reads back; others are ignored
    }
}

void ParamModel::PanelPitch(int32_t position) { SetPitch(position / 100.0); }

void ParamModel::ExtVal(double value)
{
    if (!std::isfinite(value))
        return;
    // The pitch is stored directly instead of through SetPitch, so a joint gain does not follow
    // it.
    state.pitch = std::min(std::max(value, state.pitchMin), state.pitchMax);
}

bool ExtValPitchAllowed(const ParamModel &before, double value, double got)
{
    ParamModel exact = before;
    exact.ExtVal(value);
    if (SameBits(got, exact.state.pitch))
        return true;
    const auto flush = [](double x) { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0 : x; };
    const ParamState &s = before.state;
    // If flushing changes neither the value nor the bounds, the exact model was the only permitted
    // answer. For 1e-310 in -1..1, by contrast, both 1e-310 and 0 are accepted.
    if (flush(value) == value && flush(s.pitchMin) == s.pitchMin && flush(s.pitchMax) == s.pitchMax)
        return false;
    ParamModel flushed = before;
    flushed.state.pitchMin = flush(s.pitchMin);
    flushed.state.pitchMax = flush(s.pitchMax);
    flushed.ExtVal(flush(value));
    return flush(got) == flushed.state.pitch;
}

// Pitch and gain are each reported twice, alone and as the third element of their range, and both
// reports must agree bit for bit before the state is returned.
ParamState ReadParameters(HostedEffect &fx)
{
    ParamState s;
    s.mute = fx.Get<int32_t>(QEL_PARAM_MUTE);
    s.bypass = fx.Get<int32_t>(QEL_PARAM_BYPASS);
    s.fftLength = fx.Get<int32_t>(QEL_PARAM_FFT_LENGTH);
    s.hopSize = fx.Get<int32_t>(QEL_PARAM_HOP_SIZE);
    s.overlap = fx.Get<int32_t>(QEL_PARAM_OVERLAP);
    s.pitch = fx.Get<double>(QEL_PARAM_PITCH);
    s.gainDb = fx.Get<double>(QEL_PARAM_GAIN);
    s.jointGain = fx.Get<int32_t>(QEL_PARAM_JOINT_GAIN);
    s.mix = fx.Get<double>(QEL_PARAM_MIX);
    s.level12 = fx.Get<double>(QEL_PARAM_LEVEL12);
    double range[3];
    fx.GetRaw(QEL_PARAM_PITCH_RANGE, range);
    s.pitchMin = range[0];
    s.pitchMax = range[1];
    REQUIRE(SameBits(range[2], s.pitch), "parameter 6 carries pitch %.17g, parameter 7 %.17g", range[2], s.pitch);
    fx.GetRaw(QEL_PARAM_GAIN_RANGE, range);
    s.gainMinDb = range[0];
    s.gainMaxDb = range[1];
    REQUIRE(SameBits(range[2], s.gainDb), "parameter 8 carries gain %.17g, parameter 9 %.17g", range[2], s.gainDb);
    return s;
}

void ExpectParameters(HostedEffect &fx, const ParamModel &model, const char *after)
{
    const ParamState got = ReadParameters(fx);
    const ParamState &want = model.state;
    const struct {
        const char *name;
        int32_t got, want;
    } ints[] = {{"mute", got.mute, want.mute},
                {"bypass", got.bypass, want.bypass},
                {"fftLength", got.fftLength, want.fftLength},
                {"hopSize", got.hopSize, want.hopSize},
                {"overlap", got.overlap, want.overlap},
                {"jointGain", got.jointGain, want.jointGain}};
    for (const auto &v : ints)
        REQUIRE(v.got == v.want, "after %s: %s reads %d, expected %d", after, v.name, v.got, v.want);
    const struct {
        const char *name;
        double got, want;
    } reals[] = {{"pitchMin", got.pitchMin, want.pitchMin}, {"pitchMax", got.pitchMax, want.pitchMax},
                 {"pitch", got.pitch, want.pitch},          {"gainMinDb", got.gainMinDb, want.gainMinDb},
                 {"gainMaxDb", got.gainMaxDb, want.gainMaxDb}, {"gainDb", got.gainDb, want.gainDb},
                 {"mix", got.mix, want.mix},                {"level12", got.level12, want.level12}};
    for (const auto &v : reals)
        REQUIRE(SameBits(v.got, v.want), "after %s: %s reads %.17g, expected %.17g", after, v.name, v.got, v.want);

    PinFormat format;
    // The pattern makes bytes that GetParameter leaves unwritten show up as differences, instead
    // of matching by leftover stack contents.
    std::memset(&format, 0x5A, sizeof format);
    REQUIRE(fx.GetRaw(QEL_PARAM_PIN_TYPE, &format) == 1, "GetParameter 0 did not answer 1");
    REQUIRE(std::memcmp(&format, &fx.Answers().pinType, sizeof format) == 0,
            "after %s: GetParameter 0 is not the host's pin format", after);
}
