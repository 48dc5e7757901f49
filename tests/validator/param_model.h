// The host's model of the parameter table: what every parameter must read
// back after any sequence of writes. It follows the setters' rules (compare
// first and do nothing when equal, clamp, ranges bound their values, joint
// gain ties the gain to the pitch) and the effect's documented choices where
// the interface leaves one open: NaN writes change nothing (and an "Ext Val"
// value that is not finite, infinities included, is not taken), a transform
// length is brought down to a power of two, a hop is clamped to
// 1..fftLength, a zero-width pitch range ties the gain to its minimum.
#pragma once

#include <cstdint>

class HostedEffect;

struct ParamState {
    int32_t mute = 0;
    int32_t bypass = 0;
    int32_t fftLength = 1024;
    int32_t hopSize = 256;
    int32_t overlap = 4;
    double pitchMin = -1.0;
    double pitchMax = 1.0;
    double pitch = 0.0;
    double gainMinDb = -12.0;
    double gainMaxDb = 0.0;
    double gainDb = -3.0;
    int32_t jointGain = 0;
    double mix = 0.0;
    double level12 = 0.0;
};

class ParamModel {
public:
    ParamState state;

    // A SetParameter of `index` with the host's buffer `value`; for the two
    // ranges the buffer is updated as the effect writes it back.
    void Write(int32_t index, void *value);
    // The editor panel's slider at `position` (already within the slider's
    // range) and its check box in `state`.
    void PanelPitch(int32_t position);
    void PanelBypass(int32_t checked) { state.bypass = checked; }
    // An "Ext Val" value taken by Process.
    void ExtVal(double value);

    void SetPitch(double value);
    void SetGain(double value);

private:
    struct Range;
    void UpdateRange(double *range, const Range &fields);
    double JointGain() const;
};

// Whether `got` is a pitch that an "Ext Val" `value` may leave: the model's
// (ExtVal), or, when the value or a bound is subnormal, the same with
// subnormals read as zero, as Process reads them.
bool ExtValPitchAllowed(const ParamModel &before, double value, double got);

// Reads all thirteen parameters and fails on the first that differs from
// the model (bit for bit). Index 0 must give back what the host answers to
// opcode 9.
void ExpectParameters(HostedEffect &fx, const ParamModel &model, const char *after);
// The model's view of the effect's current values, read back.
ParamState ReadParameters(HostedEffect &fx);
