// Pin formats and pin records: every input format against every output
// format, records with data 0 on each pin, no format bit, a missing "Ext Val"
// record, and pin-type changes while started.
#include <cmath>
#include <cstring>
#include <limits>

#include "case_support.h"
#include "validator.h"

namespace {

// Bits that are no sample format; a host may set them.
constexpr int32_t kOtherBits[] = {0x01, 0x10, 0x80, 0x100, 0x4000, 0x10000};

// `format` with some lower-ranked format bits and some other bits added: the
// first format bit in table order still decides.
int32_t Decorated(Rng &rng, int32_t format)
{
    int32_t flags = format;
    bool later = false;
    for (int32_t bit : kFormatBits) {
        if (later && rng.Chance(0.3))
            flags |= bit;
        later = later || bit == format;
    }
    for (int32_t bit : kOtherBits)
        if (rng.Chance(0.2))
            flags |= bit;
    return flags;
}

struct Fixture {
    HostAnswers answers;
    Settings settings;
    std::vector<double> input; // whole numbers within 16 bits, exact in every format
    std::vector<int32_t> sizes;
};

Fixture MakeFixture(Rng &rng)
{
    Fixture f;
    f.answers = RandomAnswers(rng);
    f.settings = RandomSettings(rng);
    f.input = Noise(rng, 3 * f.settings.fftLength + rng.Int(0, 3000), 4096.0 / 32768.0, kFullScale16);
    for (size_t left = f.input.size(); left > 0;) {
        const auto n = std::min(static_cast<size_t>(rng.Int(0, 1500)), left);
        f.sizes.push_back(static_cast<int32_t>(n));
        left -= n;
    }
    return f;
}

std::vector<double> RunFormats(const Fixture &f, int32_t inFlags, int32_t outFlags)
{
    HostedEffect fx(f.answers);
    Apply(fx, f.settings);
    fx.Start();
    PinSetup pins;
    pins.inFlags = inFlags;
    pins.outFlags = outFlags;
    size_t call = 0;
    return RunStream(fx, f.input, [&] { return f.sizes[call++]; }, pins);
}

// What the output in `format` must be, given the 64-bit output.
double Expected(int32_t format, double y)
{
    switch (format) {
    case QEL_FMT_F32: return static_cast<float>(y);
    case QEL_FMT_S32:
    case QEL_FMT_S16: return std::trunc(y) + 0.0; // an integer sample has no negative zero
    default: return y;
    }
}

void FormatMatrix(Rng &rng)
{
    const Fixture f = MakeFixture(rng);
    SetStep("the 64-bit reference");
    const std::vector<double> y = RunFormats(f, QEL_FMT_F64, QEL_FMT_F64);
    REQUIRE(Peak(y) < 32767.0, "the fixture's output peaks at %g, beyond 16 bits", Peak(y));
    for (int32_t outFormat : kFormatBits) {
        std::vector<double> want(y.size());
        for (size_t i = 0; i < y.size(); ++i)
            want[i] = Expected(outFormat, y[i]);
        for (int32_t inFormat : kFormatBits) {
            const int32_t inFlags = Decorated(rng, inFormat);
            const int32_t outFlags = Decorated(rng, outFormat);
            SetStep(Format("input flags %#x (%s), output flags %#x (%s)", inFlags, FormatName(inFlags), outFlags,
                           FormatName(outFlags)));
            const std::vector<double> got = RunFormats(f, inFlags, outFlags);
            ExpectSameBits(got, want, Format("%s in, %s out", FormatName(inFlags), FormatName(outFlags)).c_str());
        }
    }
}

// How one call differs from a plain 64-bit call.
enum class Variant { Plain, InputData0, OutputData0, ExtRecordData0, ExtRecordMissing, OutputNoFormat };
constexpr Variant kVariants[] = {Variant::Plain,          Variant::InputData0,       Variant::OutputData0,
                                 Variant::ExtRecordData0, Variant::ExtRecordMissing, Variant::OutputNoFormat};

PinSetup SetupFor(Variant v)
{
    PinSetup p;
    p.extRecord = true; // a record without data unless the variant says otherwise
    switch (v) {
    case Variant::InputData0: p.inData = false; break;
    case Variant::OutputData0: p.outData = false; break;
    case Variant::ExtRecordMissing: p.extRecord = false; break;
    case Variant::OutputNoFormat: p.outFlags = 0x01 | 0x10; break;
    default: break;
    }
    return p;
}

// Records with data 0 and without a format bit, block by block, against a
// reference that gets plain records (and explicit zeros where the input
// record had no data): every block whose output was written must agree.
void RecordVariants(Rng &rng)
{
    const Fixture f = MakeFixture(rng);
    HostedEffect fx(f.answers), reference(f.answers);
    Apply(fx, f.settings);
    Apply(reference, f.settings);
    fx.Start();
    reference.Start();
    const double pitch = fx.Get<double>(QEL_PARAM_PITCH);
    size_t at = 0;
    for (size_t call = 0; call < f.sizes.size(); ++call) {
        const int32_t n = f.sizes[call];
        const Variant v = rng.Pick(kVariants);
        SetStep(Format("call %zu, %d frames, variant %d", call, n, static_cast<int>(v)));
        std::vector<double> got(static_cast<size_t>(n)), want(static_cast<size_t>(n));
        std::vector<double> in(f.input.begin() + static_cast<std::ptrdiff_t>(at),
                               f.input.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(n)));
        ProcessChecked(fx, SetupFor(v), in.data(), n, got.data());
        if (v == Variant::InputData0)
            std::fill(in.begin(), in.end(), 0.0);
        ProcessF64(reference, in.data(), n, want.data());
        if (v != Variant::OutputData0 && v != Variant::OutputNoFormat)
            ExpectSameBits(got, want, "a block against its plain twin");
        REQUIRE(fx.Get<double>(QEL_PARAM_PITCH) == pitch, "an \"Ext Val\" record without data changed the pitch");
        at += static_cast<size_t>(n);
    }
}

// An input record with no format bit: the effect keeps its previous input,
// so only the per-call checks apply.
void InputWithoutFormat(Rng &rng)
{
    const Fixture f = MakeFixture(rng);
    HostedEffect fx(f.answers);
    Apply(fx, f.settings);
    fx.Start();
    PinSetup pins;
    size_t call = 0;
    RunStream(fx, f.input, [&] {
        pins.inFlags = rng.Chance(0.5) ? 0 : QEL_FMT_F64;
        return f.sizes[call++];
    }, pins);
    pins.inFlags = 0x01 | 0x80;
    std::vector<double> out(512);
    ProcessChecked(fx, pins, f.input.data(), 512, out.data());
}

// Pin-type writes while started replace the pin buffers (accepted records,
// any count, also smaller than the blocks that follow) or change nothing
// (rejected ones); the stream goes on as if nothing had happened.
void PinTypeWhileStarted(Rng &rng)
{
    const Fixture f = MakeFixture(rng);
    HostedEffect fx(f.answers), reference(f.answers);
    Apply(fx, f.settings);
    Apply(reference, f.settings);
    fx.Start();
    reference.Start();
    size_t at = 0;
    for (size_t call = 0; call < f.sizes.size(); ++call) {
        PinFormat format{};
        const int32_t choices[] = {QEL_FMT_F64, QEL_FMT_ACCEPT | QEL_FMT_S16, QEL_FMT_ACCEPT | QEL_FMT_F32, QEL_FMT_S32,
                                   QEL_FMT_ACCEPT | 0x10};
        format.flags = rng.Pick(choices);
        format.count = rng.Int(-5, 3000);
        SetStep(Format("call %zu after a pin type of flags %#x, count %d", call, format.flags, format.count));
        fx.Set(QEL_PARAM_PIN_TYPE, format);
        const int32_t n = f.sizes[call];
        std::vector<double> got(static_cast<size_t>(n)), want(static_cast<size_t>(n));
        ProcessF64(fx, f.input.data() + at, n, got.data());
        ProcessF64(reference, f.input.data() + at, n, want.data());
        ExpectSameBits(got, want, "after a pin-type write, against no write");
        at += static_cast<size_t>(n);
    }
}

} // namespace

VALIDATOR_CASE(PinFormatsCase, "pins", "every pin format in and out, data 0 on each pin, no format bit, no \"Ext Val\"")
{
    const int repeats = ctx.longPass ? 6 : 2;
    for (int i = 0; i < repeats; ++i) {
        FormatMatrix(ctx.rng);
        RecordVariants(ctx.rng);
        InputWithoutFormat(ctx.rng);
        PinTypeWhileStarted(ctx.rng);
    }
}
