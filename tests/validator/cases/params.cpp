// Parameter fuzz: every index written with its minimum, maximum, default, a
// random value, values below and above its range, NaN, infinities and
// garbage bytes (60 for the pin type, 24 for the ranges), with indices that
// do not exist in between; after every write all thirteen parameters must
// read back as the host's model of the table says. While the panel exists,
// its slider and check box are worked by real messages as well.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "case_support.h"
#include "panel.h"
#include "param_model.h"
#include "validator.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A value buffer as large as the largest value (the pin-format record).
struct Buffer {
    uint8_t bytes[sizeof(PinFormat)];
    template <class T> void Put(const T &v)
    {
        std::memset(bytes, 0, sizeof bytes);
        std::memcpy(bytes, &v, sizeof v);
    }
};

enum class Kind { Int, Real, Range, Pin };

Kind KindOf(int32_t index)
{
    switch (index) {
    case QEL_PARAM_PIN_TYPE: return Kind::Pin;
    case QEL_PARAM_PITCH_RANGE:
    case QEL_PARAM_GAIN_RANGE: return Kind::Range;
    case QEL_PARAM_PITCH:
    case QEL_PARAM_GAIN:
    case QEL_PARAM_MIX:
    case QEL_PARAM_LEVEL12: return Kind::Real;
    default: return Kind::Int;
    }
}

struct Bounds {
    double lo, hi, def;
};

Bounds BoundsOf(int32_t index, const ParamState &s)
{
    switch (index) {
    case QEL_PARAM_FFT_LENGTH: return {1024, 4096, 1024};
    case QEL_PARAM_HOP_SIZE: return {1, static_cast<double>(s.fftLength), 256};
    case QEL_PARAM_OVERLAP: return {1, 64, 4};
    case QEL_PARAM_PITCH: return {s.pitchMin, s.pitchMax, 0.0};
    case QEL_PARAM_GAIN: return {s.gainMinDb, s.gainMaxDb, -3.0};
    case QEL_PARAM_PITCH_RANGE: return {-1.0, 1.0, 0.0};
    case QEL_PARAM_GAIN_RANGE: return {-48.0, 48.0, -3.0};
    default: return {0, 1, 0}; // switches, mix, level12
    }
}

constexpr int kValueClasses = 12;

int32_t IntValue(Rng &rng, int which, const Bounds &b)
{
    const auto lo = static_cast<int32_t>(b.lo), hi = static_cast<int32_t>(b.hi);
    switch (which % 9) {
    case 0: return lo;
    case 1: return hi;
    case 2: return static_cast<int32_t>(b.def);
    case 3: return rng.Int(lo, hi);
    case 4: return lo - 1;
    case 5: return hi + 1;
    case 6: return INT_MIN;
    case 7: return INT_MAX;
    default: return static_cast<int32_t>(rng.Next());
    }
}

double RealValue(Rng &rng, int which, const Bounds &b)
{
    switch (which % kValueClasses) {
    case 0: return b.lo;
    case 1: return b.hi;
    case 2: return b.def;
    case 3: return rng.Real(b.lo, b.hi);
    case 4: return b.lo - rng.Real(1e-9, 100.0);
    case 5: return b.hi + rng.Real(1e-9, 100.0);
    case 6: return kNaN;
    case 7: return kInf;
    case 8: return -kInf;
    case 9: return rng.Chance(0.5) ? -0.0 : DBL_TRUE_MIN * rng.Int(1, 1000);
    case 10: return rng.Chance(0.5) ? 1e300 : -1e300;
    default: {
        double v;
        rng.Bytes(&v, sizeof v);
        return v;
    }
    }
}

PinFormat PinValue(Rng &rng, int which)
{
    PinFormat f{};
    switch (which % 6) {
    case 0: f.flags = QEL_FMT_F64; f.count = rng.Int(-100, 5000); break;
    case 1: f.flags = QEL_FMT_ACCEPT | rng.Pick(kFormatBits); f.count = 17; break;
    case 2: f.flags = QEL_FMT_ACCEPT | QEL_FMT_S32; f.count = 16; break; // not accepted
    case 3: f.flags = QEL_FMT_S16; f.count = 1000; break;              // not accepted: bit 0x01 missing
    case 4: f.flags = QEL_FMT_ACCEPT | QEL_FMT_F32; f.count = rng.Int(17, 5000); break;
    default:
        // Garbage, data pointer and all; but the effect sizes its pin buffers
        // by `count`, so a garbage count of 2^31 is a request for gigabytes
        // rather than a test of the record: counts stay within 2^20 frames.
        rng.Bytes(&f, sizeof f);
        f.count %= 1 << 20;
        break;
    }
    return f;
}

// Fills `buffer` with a value for `index`; answers a description.
std::string MakeValue(Rng &rng, int32_t index, int which, const ParamState &s, Buffer &buffer)
{
    const Bounds b = BoundsOf(index, s);
    switch (KindOf(index)) {
    case Kind::Int: {
        const int32_t v = IntValue(rng, which, b);
        buffer.Put(v);
        return Format("%d", v);
    }
    case Kind::Real: {
        const double v = RealValue(rng, which, b);
        buffer.Put(v);
        return Format("%.17g", v);
    }
    case Kind::Range: {
        double r[3];
        if (which % kValueClasses == kValueClasses - 1) {
            rng.Bytes(r, sizeof r); // 24 garbage bytes
        } else {
            for (double &v : r)
                v = RealValue(rng, rng.Int(0, kValueClasses - 1), b);
        }
        buffer.Put(r);
        return Format("(%.17g, %.17g, %.17g)", r[0], r[1], r[2]);
    }
    case Kind::Pin:
    default: {
        const PinFormat f = PinValue(rng, which);
        buffer.Put(f);
        return Format("pin format flags %#x count %d", f.flags, f.count);
    }
    }
}

class ParamFuzz {
public:
    ParamFuzz(CaseContext &context) : ctx(context), fx(RandomAnswers(ctx.rng)), panel(fx)
    {
        fx.Answers().pinType.flags = QEL_FMT_F64;
        fx.Answers().pinType.count = 321;
        fx.Register();
        fx.Start();
        ExpectParameters(fx, model, "load");
    }

    void Write(int32_t index, int which)
    {
        Buffer buffer;
        const std::string value = MakeValue(ctx.rng, index, which, model.state, buffer);
        const int32_t silents[] = {0, 1, -1, 7};
        const int32_t silent = ctx.rng.Pick(silents);
        const std::string what = Format("SetParameter(%d, %s, silent %d)", index, value.c_str(), silent);
        SetStep(what);
        Buffer expected = buffer;
        model.Write(index, expected.bytes);
        fx.SetRaw(index, buffer.bytes, silent);
        if (KindOf(index) == Kind::Range)
            REQUIRE(std::memcmp(buffer.bytes, expected.bytes, 24) == 0, "%s: the buffer came back other than expected",
                    what.c_str());
        Verify(what);
        if (ctx.rng.Chance(0.3))
            ProcessSome();
    }

    void WriteNowhere(int32_t index)
    {
        Buffer buffer;
        ctx.rng.Bytes(buffer.bytes, sizeof buffer.bytes);
        SetStep(Format("SetParameter and GetParameter with index %d", index));
        fx.SetRaw(index, buffer.bytes, 0);
        Buffer untouched = buffer;
        REQUIRE(fx.GetRaw(index, buffer.bytes) == 0, "GetParameter(%d) did not answer 0", index);
        REQUIRE(std::memcmp(buffer.bytes, untouched.bytes, sizeof buffer.bytes) == 0,
                "GetParameter(%d) wrote into the buffer", index);
        Verify(Format("index %d", index));
    }

    bool HasPanel() const { return panel.Present(); }

    void WorkPanel()
    {
        if (!panel.Present())
            return;
        if (ctx.rng.Chance(0.5)) {
            const int32_t taken = panel.MoveSlider(ctx.rng.Int(-150, 150));
            SetStep(Format("slider moved to %d", taken));
            model.PanelPitch(taken);
            REQUIRE(fx.LastReportIndex() == QEL_PARAM_PITCH && fx.LastReportedPitch() == model.state.pitch,
                    "the slider's value report");
        } else {
            const int32_t checked = ctx.rng.Int(0, 1);
            SetStep(Format("check box clicked to %d", checked));
            panel.ClickBypass(checked);
            model.PanelBypass(checked);
            REQUIRE(fx.LastReportIndex() == QEL_PARAM_BYPASS && fx.LastReportedBypass() == checked,
                    "the check box's value report");
        }
        const uint32_t before = fx.AllRequests();
        panel.SendStrayCommand();
        REQUIRE(fx.AllRequests() == before, "a command naming no control made host requests");
        Verify("panel messages");
    }

private:
    void Verify(const std::string &after)
    {
        ExpectParameters(fx, model, after.c_str());
        if (!panel.Present())
            return;
        const ParamState &s = model.state;
        const auto position = [](double pitch) { return static_cast<int32_t>(std::floor(pitch * 100.0 + 0.5)); };
        REQUIRE(panel.SliderPosition() == position(s.pitch), "after %s the slider shows %d for pitch %.17g",
                after.c_str(), panel.SliderPosition(), s.pitch);
        REQUIRE(panel.SliderMin() == position(s.pitchMin) && panel.SliderMax() == position(s.pitchMax),
                "after %s the slider spans %d..%d", after.c_str(), panel.SliderMin(), panel.SliderMax());
        if (s.bypass == 0 || s.bypass == 1)
            REQUIRE(panel.BypassChecked() == s.bypass, "after %s the check box shows %d", after.c_str(),
                    panel.BypassChecked());
    }

    void ProcessSome()
    {
        // A hop written through parameter 4 may be tiny: keep such blocks short.
        const int32_t most = model.state.hopSize < 16 ? 64 : 700;
        const int32_t n = ctx.rng.Int(0, most);
        const std::vector<double> in = Noise(ctx.rng, n, 1.0, fx.FullScale());
        ProcessF64(fx, in.data(), n, nullptr);
    }

    CaseContext &ctx;
    HostedEffect fx;
    PanelDriver panel;
    ParamModel model;
};

} // namespace

VALIDATOR_CASE(ParameterFuzz, "params", "every parameter at its limits, beyond, NaN, infinities, garbage; read back")
{
    const int rounds = ctx.longPass ? 20 : 4;
    for (int round = 0; round < rounds; ++round) {
        ParamFuzz fuzz(ctx);
        if (round == 0)
            std::printf("  the panel is %s\n", fuzz.HasPanel() ? "there: its messages take part" : "not reachable here");
        // Every class of value at every index, in a random order.
        std::vector<std::pair<int32_t, int>> writes;
        for (int32_t index = 0; index < QEL_PARAM_COUNT; ++index)
            for (int which = 0; which < kValueClasses; ++which)
                writes.emplace_back(index, which);
        for (size_t i = writes.size(); i > 1; --i)
            std::swap(writes[i - 1], writes[static_cast<size_t>(ctx.rng.Int(0, static_cast<int32_t>(i) - 1))]);
        const int32_t nowhere[] = {-1, 13, 1000, INT_MIN, INT_MAX};
        for (const auto &w : writes) {
            fuzz.Write(w.first, w.second);
            if (ctx.rng.Chance(0.05))
                fuzz.WriteNowhere(ctx.rng.Pick(nowhere));
            if (ctx.rng.Chance(0.1))
                fuzz.WorkPanel();
        }
        for (int32_t index : nowhere)
            fuzz.WriteNowhere(index);
    }
}
