// The parameter table: registration, reading, writing, stepping.
//
// Every setter follows one pattern: compare the new value with the stored
// one and return when they are equal; act (under the state lock); then tell
// the host and the panel, with the lock released.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

#include "editor/editor_panel.h"
#include "effect/plugin.h"
#include "host/guard.h"

namespace {

constexpr int32_t kMinFftLength = 1024;
constexpr int32_t kMaxFftLength = 4096;
constexpr int32_t kMinOverlap = 1;
constexpr int32_t kMaxOverlap = 64;
constexpr double kPitchLimit = 1.0;  // octaves either way
constexpr double kGainLimitDb = 48.0;
constexpr int32_t kRangeUpdate = 16; // a of opcode 30
constexpr double kStep = 0.01;       // StepParameter's increment

using Lock = std::lock_guard<std::mutex>;

template <class T> T Clamp(T v, T lo, T hi) { return std::min(std::max(v, lo), hi); }

int32_t LargestPowerOfTwoAtMost(int32_t v)
{
    int32_t p = 1;
    while (p <= v / 2)
        p *= 2;
    return p;
}

template <class T> T ReadValue(const void *buffer)
{
    T v;
    std::memcpy(&v, buffer, sizeof v);
    return v;
}

template <class T> void WriteValue(void *buffer, const T &v) { std::memcpy(buffer, &v, sizeof v); }

void CopyText(char *dst, const char *text) { std::memcpy(dst, text, std::strlen(text) + 1); }

// ---- registration records -------------------------------------------------

void Describe(ParamDescriptor &d, int32_t index, const char *name, int32_t kind, int32_t valueSize, const void *control)
{
    std::memset(&d, 0, sizeof d);
    CopyText(d.name, name);
    d.marker = 1;
    d.kind = kind;
    d.valueSize = valueSize;
    d.index = index;
    d.control = control;
}

RealLimits Limits(double maximum, double minimum)
{
    RealLimits r;
    std::memset(&r, 0, sizeof r);
    r.header = {QEL_CONTROL_REAL_LIMITS, static_cast<int32_t>(sizeof r)};
    r.maximum = maximum;
    r.minimum = minimum;
    r.flag = 1;
    return r;
}

SwitchTexts OnOff()
{
    SwitchTexts s;
    std::memset(&s, 0, sizeof s);
    s.header = {QEL_CONTROL_SWITCH_TEXTS, static_cast<int32_t>(sizeof s)};
    CopyText(s.onText, "ON");
    CopyText(s.offText, "OFF");
    return s;
}

RangeLayout RangeControl()
{
    RangeLayout r;
    std::memset(&r, 0, sizeof r);
    r.header = {QEL_CONTROL_RANGE_LAYOUT, static_cast<int32_t>(sizeof r)};
    r.style = 2;
    r.width = 50;
    return r;
}

RealSpan Span(double maximum, double minimum)
{
    RealSpan r;
    std::memset(&r, 0, sizeof r);
    r.header = {QEL_CONTROL_REAL_SPAN, static_cast<int32_t>(sizeof r)};
    r.flag = 1;
    r.maximum = maximum;
    r.minimum = minimum;
    return r;
}

struct ChoiceText {
    const char *text;
    int32_t valueIndex; // into choiceValues
};

// (1 - 1/overlap) of a frame repeats in the next one.
constexpr ChoiceText kOverlapChoices[] = {{"64 (98.4%)", 6}, {"32 (96.9%)", 5}, {"16 (93.8%)", 4}, {"8 (87.5%)", 3},
                                          {"4 (75%)", 2},    {"2 (50%)", 1},    {"1 (0%)", 0}};
constexpr ChoiceText kFftChoices[] = {{"4096", 9}, {"2048", 8}, {"1024", 7}};

template <size_t N> ChoiceList Choices(ChoiceItem (&items)[N], const ChoiceText (&texts)[N], const int32_t *values)
{
    std::memset(items, 0, sizeof items);
    for (size_t i = 0; i < N; ++i) {
        CopyText(items[i].text, texts[i].text);
        items[i].value = values + texts[i].valueIndex;
    }
    ChoiceList list;
    std::memset(&list, 0, sizeof list);
    list.header = {QEL_CONTROL_CHOICE_LIST, static_cast<int32_t>(sizeof list)};
    list.entryCount = static_cast<int32_t>(N);
    list.items = items;
    return list;
}

} // namespace

// ---- registration -----------------------------------------------------------

void PlugIn::RegisterParameters()
{
    Guarded([&] {
        double gMax, gMin, pMax, pMin;
        {
            Lock guard(stateLock);
            gMax = gainMaxDb;
            gMin = gainMinDb;
            pMax = pitchMax;
            pMin = pitchMin;
        }
        ParamDescriptor d;
        const SwitchTexts onOff = OnOff();
        const RangeLayout range = RangeControl();
        auto send = [&](int32_t last) { CallHost(QEL_OP_REGISTER_PARAM, last ? 0 : 1, &d); };

        Describe(d, QEL_PARAM_JOINT_GAIN, "Joint Gain ctrl with Pitch ctrl", QEL_KIND_SWITCH, 4, &onOff);
        send(0);
        const RealLimits gainLimits = Limits(gMax, gMin);
        Describe(d, QEL_PARAM_GAIN, "Gain Val [dB]", QEL_KIND_REAL, 8, &gainLimits);
        send(0);
        Describe(d, QEL_PARAM_GAIN_RANGE, "Gain Range (min - max -val)", QEL_KIND_RANGE, 24, &range);
        send(0);
        const RealLimits pitchLimits = Limits(pMax, pMin);
        Describe(d, QEL_PARAM_PITCH, "Pitch Val", QEL_KIND_REAL, 8, &pitchLimits);
        send(0);
        Describe(d, QEL_PARAM_PITCH_RANGE, "Pitch Range (min - max - val)", QEL_KIND_RANGE, 24, &range);
        send(0);
        ChoiceItem overlapItems[std::size(kOverlapChoices)];
        const ChoiceList overlaps = Choices(overlapItems, kOverlapChoices, choiceValues);
        Describe(d, QEL_PARAM_OVERLAP, "Overlap Rate", QEL_KIND_CHOICE, 4, &overlaps);
        send(0);
        ChoiceItem fftItems[std::size(kFftChoices)];
        const ChoiceList lengths = Choices(fftItems, kFftChoices, choiceValues);
        Describe(d, QEL_PARAM_FFT_LENGTH, "FFT Len", QEL_KIND_CHOICE, 4, &lengths);
        send(0);
        const RealSpan mixSpan = Span(1.0, 0.0);
        Describe(d, QEL_PARAM_MIX, "Mix", QEL_KIND_REAL, 8, &mixSpan);
        send(0);
        Describe(d, QEL_PARAM_MUTE, "Mute", QEL_KIND_SWITCH, 4, &onOff);
        send(0);
        Describe(d, QEL_PARAM_BYPASS, "Bypass", QEL_KIND_SWITCH, 4, &onOff);
        send(0);
        Describe(d, QEL_PARAM_PIN_TYPE, "Pin Type", QEL_KIND_PIN, static_cast<int32_t>(sizeof(PinFormat)), nullptr);
        send(1);
    });
}

// ---- reading ------------------------------------------------------------------

int32_t PlugIn::GetParameter(int32_t index, void *value)
{
    if (!value || index < 0 || index >= QEL_PARAM_COUNT)
        return 0;
    return Guarded(0, [&] {
        if (index == QEL_PARAM_PIN_TYPE) {
            PinFormat format{};
            CallHost(QEL_OP_READ_PIN_TYPE, 0, &format);
            std::memcpy(value, &format, sizeof format);
            return 1;
        }
        Lock guard(stateLock);
        switch (index) {
        case QEL_PARAM_MUTE: WriteValue(value, mute); break;
        case QEL_PARAM_BYPASS: WriteValue(value, bypass); break;
        case QEL_PARAM_FFT_LENGTH: WriteValue(value, fftLength); break;
        case QEL_PARAM_HOP_SIZE: WriteValue(value, hopSize); break;
        case QEL_PARAM_OVERLAP: WriteValue(value, overlap); break;
        case QEL_PARAM_PITCH_RANGE: {
            const double range[3] = {pitchMin, pitchMax, pitch};
            WriteValue(value, range);
            break;
        }
        case QEL_PARAM_PITCH: WriteValue(value, pitch); break;
        case QEL_PARAM_GAIN_RANGE: {
            const double range[3] = {gainMinDb, gainMaxDb, gainDb};
            WriteValue(value, range);
            break;
        }
        case QEL_PARAM_GAIN: WriteValue(value, gainDb); break;
        case QEL_PARAM_JOINT_GAIN: WriteValue(value, jointGain); break;
        case QEL_PARAM_MIX: WriteValue(value, mix); break;
        case QEL_PARAM_LEVEL12: WriteValue(value, level12); break;
        default: break;
        }
        return 1;
    });
}

// ---- writing ------------------------------------------------------------------

void PlugIn::SetParameter(int32_t index, void *value, int32_t silent)
{
    if (!value)
        return;
    Guarded([&] {
        switch (index) {
        case QEL_PARAM_PIN_TYPE: SetPinType(ReadValue<PinFormat>(value)); break;
        case QEL_PARAM_MUTE: SetMute(ReadValue<int32_t>(value)); break;
        case QEL_PARAM_BYPASS: SetBypass(ReadValue<int32_t>(value)); break;
        case QEL_PARAM_FFT_LENGTH: ResizeFft(ReadValue<int32_t>(value)); break;
        case QEL_PARAM_HOP_SIZE: ResizeHop(ReadValue<int32_t>(value)); break;
        case QEL_PARAM_OVERLAP: ResizeOverlap(ReadValue<int32_t>(value)); break;
        case QEL_PARAM_PITCH_RANGE:
        case QEL_PARAM_GAIN_RANGE: {
            double range[3];
            std::memcpy(range, value, sizeof range);
            if (index == QEL_PARAM_PITCH_RANGE)
                SetPitchRange(range);
            else
                SetGainRange(range);
            std::memcpy(value, range, sizeof range); // the clamped bounds go back to the host
            break;
        }
        case QEL_PARAM_PITCH: SetPitch(ReadValue<double>(value)); break;
        case QEL_PARAM_GAIN: SetGain(ReadValue<double>(value)); break;
        case QEL_PARAM_JOINT_GAIN: SetJointGain(ReadValue<int32_t>(value)); break;
        case QEL_PARAM_MIX: SetMix(ReadValue<double>(value)); break;
        case QEL_PARAM_LEVEL12: SetLevel12(ReadValue<double>(value)); break;
        default: return;
        }
        // The value report: the host reads the current value during the call.
        if (silent == 0 && index == QEL_PARAM_BYPASS) {
            const int32_t current = CurrentBypass();
            CallHost(QEL_OP_VALUE_REPORT, QEL_PARAM_BYPASS, &current);
        } else if (silent == 0 && index == QEL_PARAM_PITCH) {
            const double current = CurrentPitch();
            CallHost(QEL_OP_VALUE_REPORT, QEL_PARAM_PITCH, &current);
        }
    });
}

void PlugIn::SetPinType(const PinFormat &format)
{
    constexpr int32_t kAnyFormat = QEL_FMT_F64_ALT | QEL_FMT_F32 | QEL_FMT_S32 | QEL_FMT_S16;
    const bool accepted = (format.flags & QEL_FMT_F64) ||
                          (format.count > 16 && (format.flags & QEL_FMT_ACCEPT) && (format.flags & kAnyFormat));
    if (!accepted)
        return;
    // New pin buffers are made before anything is said, so that a failed
    // allocation leaves everything as it was and reports nothing.
    bool isStarted;
    {
        Lock guard(stateLock);
        isStarted = started == 1;
    }
    double *in = nullptr;
    double *out = nullptr;
    const int32_t length = PinCapacity(format.count);
    if (isStarted) {
        in = AllocDoubles(length);
        out = AllocDoubles(length);
        if (!in || !out) {
            FreeDoubles(in);
            FreeDoubles(out);
            return;
        }
    }
    CallHost(QEL_OP_PIN_TYPE_CHANGING, 0, &format);
    CallHost(QEL_OP_PIN_TYPE_SET, 0, &format);
    if (isStarted) {
        {
            Lock guard(stateLock);
            if (started == 1) {
                std::swap(pinIn, in);
                std::swap(pinOut, out);
                pinLength = length;
            }
        }
        FreeDoubles(in);
        FreeDoubles(out);
    }
    CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_PIN_TYPE, 0);
}

void PlugIn::SetMute(int32_t value)
{
    {
        Lock guard(stateLock);
        if (value == mute)
            return;
        mute = value;
    }
    CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_MUTE, 0);
}

void PlugIn::SetBypass(int32_t value)
{
    {
        Lock guard(stateLock);
        if (value == bypass)
            return;
    }
    CallHost(QEL_OP_CHANGE_BEGIN, 0, 0);
    {
        Lock guard(stateLock);
        bypass = value;
    }
    CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_BYPASS, 0);
    ShowBypass(editor, value);
    CallHost(QEL_OP_CHANGE_END, 0, 0);
}

// The gain that joint gain ties to the current pitch. A zero-width pitch
// range has no slope: it gives the range's minimum gain.
double PlugIn::JointGain() const
{
    if (pitchMax == pitchMin)
        return gainMinDb;
    return ((gainMaxDb - gainMinDb) * (pitch - pitchMin)) / (pitchMax - pitchMin) + gainMinDb;
}

void PlugIn::SetPitch(double value)
{
    if (std::isnan(value))
        return;
    {
        Lock guard(stateLock);
        if (value == pitch)
            return;
    }
    CallHost(QEL_OP_CHANGE_BEGIN, 0, 0);
    double shown;
    bool joint;
    double jointValue;
    {
        Lock guard(stateLock);
        pitch = std::min(std::max(value, pitchMin), pitchMax);
        ClearPhaseState(transform);
        shown = pitch;
        joint = jointGain != 0;
        jointValue = JointGain();
    }
    if (joint)
        SetGain(jointValue);
    CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_PITCH, 0);
    CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_PITCH_RANGE, 0);
    ShowPitch(editor, shown);
    CallHost(QEL_OP_CHANGE_END, 0, 0);
}

void PlugIn::SetGain(double value)
{
    if (std::isnan(value))
        return;
    {
        Lock guard(stateLock);
        if (value == gainDb)
            return;
        double x = std::min(std::max(value, gainMinDb), gainMaxDb);
        if (jointGain != 0) {
            x = pitchMax == pitchMin ? gainMinDb
                                     : gainMinDb + (pitch - pitchMin) * (gainMaxDb - gainMinDb) / (pitchMax - pitchMin);
            // Rounding can carry the mapping a step past the top of the range.
            x = std::min(std::max(x, gainMinDb), gainMaxDb);
        }
        ApplyGain(x);
    }
    CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_GAIN, 0);
    CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_GAIN_RANGE, 0);
}

void PlugIn::ApplyGain(double db)
{
    gainDb = db;
    gainLinear = std::pow(10.0, gainDb / 20.0);
}

// A range parameter: its three fields, the outer limit of its bounds, the
// setter of its value, and the indices it reports.
struct RangeSpec {
    double PlugIn::*minimum;
    double PlugIn::*maximum;
    double PlugIn::*value;
    double limit;
    void (PlugIn::*set)(double);
    int32_t rangeIndex; // notified after a change
    int32_t valueIndex; // named in the new-bounds descriptor
};

namespace {
const RangeSpec kPitchRange{&PlugIn::pitchMin, &PlugIn::pitchMax, &PlugIn::pitch,        kPitchLimit,
                            &PlugIn::SetPitch, QEL_PARAM_PITCH_RANGE, QEL_PARAM_PITCH};
const RangeSpec kGainRange{&PlugIn::gainMinDb, &PlugIn::gainMaxDb, &PlugIn::gainDb,      kGainLimitDb,
                           &PlugIn::SetGain,   QEL_PARAM_GAIN_RANGE, QEL_PARAM_GAIN};
} // namespace

// The three values of a range, each compared with its field on its own: the
// minimum, then the maximum (each clamped and written back into the host's
// buffer, pulling the value along when it falls outside), then the value.
// A bound that differs but clamps back to the stored one still counts as a
// change. When a bound changed, the host gets the new bounds of the value
// parameter; answers whether one did.
bool PlugIn::UpdateRange(double *range, const RangeSpec &r)
{
    bool boundsChanged = false;
    bool follow = false;
    if (!std::isnan(range[0])) {
        Lock guard(stateLock);
        if (range[0] != this->*r.minimum) {
            range[0] = std::min(std::max(range[0], -r.limit), this->*r.maximum);
            this->*r.minimum = range[0];
            follow = this->*r.minimum > this->*r.value;
            boundsChanged = true;
        }
    }
    if (follow)
        (this->*r.set)(range[0]);
    follow = false;
    if (!std::isnan(range[1])) {
        Lock guard(stateLock);
        if (range[1] != this->*r.maximum) {
            range[1] = std::min(std::max(range[1], this->*r.minimum), r.limit);
            this->*r.maximum = range[1];
            follow = this->*r.maximum < this->*r.value;
            boundsChanged = true;
        }
    }
    if (follow)
        (this->*r.set)(range[1]);
    bool newValue = false;
    if (!std::isnan(range[2])) {
        Lock guard(stateLock);
        newValue = range[2] != this->*r.value;
    }
    if (newValue)
        (this->*r.set)(range[2]);
    if (newValue || boundsChanged)
        CallHost(QEL_OP_PARAM_CHANGED, r.rangeIndex, 0);
    if (!boundsChanged)
        return false;
    RealLimits limits;
    {
        Lock guard(stateLock);
        limits = Limits(this->*r.maximum, this->*r.minimum);
    }
    ParamDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.index = r.valueIndex;
    d.control = &limits;
    CallHost(QEL_OP_PARAM_RANGE, kRangeUpdate, &d);
    return true;
}

void PlugIn::SetPitchRange(double *range)
{
    if (!UpdateRange(range, kPitchRange))
        return;
    double lo, hi, shown;
    {
        Lock guard(stateLock);
        lo = pitchMin;
        hi = pitchMax;
        shown = pitch;
    }
    ShowPitchRange(editor, lo, hi);
    // The pitch may have moved while the old range still held the slider
    // back (a pitch above the old maximum stops at it): show it again now
    // that the slider can reach it.
    ShowPitch(editor, shown);
}

void PlugIn::SetGainRange(double *range) { UpdateRange(range, kGainRange); }

void PlugIn::SetJointGain(int32_t value)
{
    double mapped;
    {
        Lock guard(stateLock);
        if (value == jointGain)
            return;
        jointGain = value;
        mapped = JointGain();
    }
    if (value != 0)
        SetGain(mapped);
    CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_JOINT_GAIN, 0);
}

void PlugIn::SetMix(double value)
{
    if (std::isnan(value))
        return;
    {
        Lock guard(stateLock);
        if (value == mix)
            return;
        mix = Clamp(value, 0.0, 1.0);
    }
    CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_MIX, 0);
}

void PlugIn::SetLevel12(double value)
{
    if (std::isnan(value))
        return;
    {
        Lock guard(stateLock);
        if (value == level12)
            return;
        level12 = Clamp(value, 0.0, 1.0);
    }
    CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_LEVEL12, 0);
}

// ---- stepping -----------------------------------------------------------------

int32_t PlugIn::StepParameter(int32_t a, int32_t b, int32_t index, double *value)
{
    if (a != 2 || b != 1 || (index != QEL_PARAM_MIX && index != QEL_PARAM_LEVEL12) || !value)
        return 0;
    return Guarded(0, [&] {
        Lock guard(stateLock);
        double &field = index == QEL_PARAM_MIX ? mix : level12;
        const double x = *value;
        if (x > 0.0)
            *value = field + kStep;
        else if (x < 0.0)
            *value = field - kStep;
        if (std::fabs(field) < 1e-6)
            field = 0.0;
        return 1;
    });
}

// ---- resizing -----------------------------------------------------------------
//
// New buffers are built before the lock is taken and swapped in under it, so
// Process never waits for an allocation or sees a half-built set; the old
// ones are freed after. A length, hop and overlap change that crosses another
// writer's change is dropped rather than applied to sizes it was not built for.

// Under the lock: a new hop buffer replaces outHop (the old one comes back in
// `fresh` for freeing), and the next sample starts a new hop.
void PlugIn::InstallHop(double *&fresh, int32_t hop)
{
    std::swap(outHop, fresh);
    hopSize = hop;
    blockPos = 0;
    hopFill = 0;
}

int32_t PlugIn::ResizeFft(int32_t value)
{
    int32_t currentOverlap, currentHop;
    {
        Lock guard(stateLock);
        if (value == fftLength)
            return 0;
        currentOverlap = overlap;
        currentHop = hopSize;
    }
    // Any length 1024..4096 is admitted; one that is not a power of two is
    // brought down to the next lower one so the transform covers the frame.
    const int32_t length = LargestPowerOfTwoAtMost(Clamp(value, kMinFftLength, kMaxFftLength));
    const int32_t hop = length / currentOverlap;
    TransformSet fresh;
    if (!AllocTransform(fresh, length))
        return 0;
    double *freshHop = nullptr;
    if (hop != currentHop && !(freshHop = AllocDoubles(hop))) {
        FreeTransform(fresh);
        return 0;
    }
    bool applied = false;
    {
        Lock guard(stateLock);
        if (overlap == currentOverlap && hopSize == currentHop) {
            std::swap(transform, fresh);
            fftLength = length;
            if (freshHop)
                InstallHop(freshHop, hop);
            applied = true;
        }
    }
    FreeTransform(fresh);
    FreeDoubles(freshHop);
    if (!applied)
        return 0;
    if (hop != currentHop)
        CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_HOP_SIZE, 0);
    CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_FFT_LENGTH, 0);
    return 0;
}

int32_t PlugIn::ResizeHop(int32_t value)
{
    int32_t length;
    {
        Lock guard(stateLock);
        if (value == hopSize)
            return 0;
        length = fftLength;
    }
    // A hop outside 1..fftLength would stall the hop loop (0) or gather
    // before the start of the queue: clamp it into range.
    const int32_t hop = Clamp(value, int32_t{1}, length);
    double *freshHop = AllocDoubles(hop);
    if (!freshHop)
        return 0;
    bool applied = false;
    {
        Lock guard(stateLock);
        if (fftLength == length) {
            InstallHop(freshHop, hop);
            applied = true;
        }
    }
    FreeDoubles(freshHop);
    if (applied)
        CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_HOP_SIZE, 0);
    return 0;
}

int32_t PlugIn::ResizeOverlap(int32_t value)
{
    int32_t length, currentHop;
    {
        Lock guard(stateLock);
        if (value == overlap)
            return 0;
        length = fftLength;
        currentHop = hopSize;
    }
    const int32_t rate = Clamp(value, kMinOverlap, kMaxOverlap);
    const int32_t hop = length / rate;
    double *freshHop = nullptr;
    if (hop != currentHop && !(freshHop = AllocDoubles(hop)))
        return 0;
    bool applied = false;
    {
        Lock guard(stateLock);
        if (fftLength == length && hopSize == currentHop) {
            overlap = rate;
            if (freshHop)
                InstallHop(freshHop, hop);
            ClearPhaseState(transform);
            applied = true;
        }
    }
    FreeDoubles(freshHop);
    if (!applied)
        return 0;
    if (hop != currentHop)
        CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_HOP_SIZE, 0);
    CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_OVERLAP, 0);
    return 0;
}
