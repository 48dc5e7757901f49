#include "pins.h"

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "alloc_probe.h"
#include "dsp/float_env.h"
#include "validator.h"

namespace {

constexpr size_t kGuardBytes = 64;
constexpr uint8_t kFill = 0xA5;
// What an output sample holds until the effect writes it: NaNs that the
// effect never produces.
constexpr uint64_t kUnwritten64 = 0x7FF8DEADBEEFCAFEull;
constexpr uint32_t kUnwritten32 = 0x7FC0BEEFu;

template <class T> T Load(const uint8_t *p, int32_t i)
{
    T v;
    std::memcpy(&v, p + sizeof(T) * static_cast<size_t>(i), sizeof v);
    return v;
}

template <class T> void Store(uint8_t *p, int32_t i, T v) { std::memcpy(p + sizeof(T) * static_cast<size_t>(i), &v, sizeof v); }

template <class Int> Int Truncate(double x)
{
    const double lo = static_cast<double>(std::numeric_limits<Int>::min());
    const double hi = static_cast<double>(std::numeric_limits<Int>::max());
    return static_cast<Int>(x <= lo ? lo : x >= hi ? hi : std::trunc(x));
}

void Encode(int32_t format, const double *in, int32_t n, uint8_t *dst)
{
    for (int32_t i = 0; i < n; ++i) {
        switch (format) {
        case QEL_FMT_F64:
        case QEL_FMT_F64_ALT: Store(dst, i, in[i]); break;
        case QEL_FMT_F32: Store(dst, i, static_cast<float>(in[i])); break;
        case QEL_FMT_S32: Store(dst, i, Truncate<int32_t>(in[i])); break;
        case QEL_FMT_S16: Store(dst, i, Truncate<int16_t>(in[i])); break;
        default: break;
        }
    }
}

double Decode(int32_t format, const uint8_t *src, int32_t i)
{
    switch (format) {
    case QEL_FMT_F64:
    case QEL_FMT_F64_ALT: return Load<double>(src, i);
    case QEL_FMT_F32: return Load<float>(src, i);
    case QEL_FMT_S32: return Load<int32_t>(src, i);
    case QEL_FMT_S16: return Load<int16_t>(src, i);
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

void FillUnwritten(int32_t format, uint8_t *p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (format == QEL_FMT_F64 || format == QEL_FMT_F64_ALT)
            Store(p, i, kUnwritten64);
        else if (format == QEL_FMT_F32)
            Store(p, i, kUnwritten32);
    }
}

// Checks the output samples of a float format: written, finite, normal.
void CheckFloatOutput(int32_t format, const uint8_t *p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (format == QEL_FMT_F32) {
            const float v = Load<float>(p, i);
            REQUIRE(Load<uint32_t>(p, i) != kUnwritten32, "output sample %d of %d not written", i, n);
            REQUIRE(std::isfinite(v) && !IsSubnormal(v), "output sample %d is %.9g", i, v);
        } else {
            const double v = Load<double>(p, i);
            REQUIRE(Load<uint64_t>(p, i) != kUnwritten64, "output sample %d of %d not written", i, n);
            REQUIRE(std::isfinite(v) && !IsSubnormal(v), "output sample %d is %.17g", i, v);
        }
    }
}

} // namespace

int32_t DecidingFormat(int32_t flags)
{
    for (int32_t bit : kFormatBits)
        if (flags & bit)
            return bit;
    return 0;
}

int32_t SampleBytes(int32_t formatBit)
{
    switch (formatBit) {
    case QEL_FMT_F64:
    case QEL_FMT_F64_ALT: return 8;
    case QEL_FMT_S32:
    case QEL_FMT_F32: return 4;
    case QEL_FMT_S16: return 2;
    default: return 0;
    }
}

const char *FormatName(int32_t flags)
{
    switch (DecidingFormat(flags)) {
    case QEL_FMT_F64: return "f64";
    case QEL_FMT_S32: return "s32";
    case QEL_FMT_S16: return "s16";
    case QEL_FMT_F32: return "f32";
    case QEL_FMT_F64_ALT: return "f64(0x40)";
    default: return "none";
    }
}

bool IsSubnormal(double x) { return std::fpclassify(x) == FP_SUBNORMAL; }
bool IsSubnormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }

void ProcessChecked(HostedEffect &fx, const PinSetup &pins, const double *in, int32_t count, double *out)
{
    const int32_t inFormat = DecidingFormat(pins.inFlags);
    const int32_t outFormat = DecidingFormat(pins.outFlags);
    const size_t n = static_cast<size_t>(count);
    // Room for 8-byte samples whatever the format says, then the guard.
    std::vector<uint8_t> inBytes(n * 8 + kGuardBytes, kFill);
    std::vector<uint8_t> outBytes(n * 8 + kGuardBytes, kFill);
    Encode(inFormat, in, count, inBytes.data());
    const size_t outBody = n * static_cast<size_t>(SampleBytes(outFormat));
    FillUnwritten(outFormat, outBytes.data(), count);
    const std::vector<uint8_t> inBefore = inBytes;
    const std::vector<uint8_t> outBefore = outBytes;

    PinFormat input{}, control{}, output{};
    input.data = pins.inData ? inBytes.data() : nullptr;
    input.flags = pins.inFlags;
    input.count = count;
    double extValue = pins.extValue;
    control.data = pins.extData ? &extValue : nullptr;
    control.flags = QEL_FMT_F64;
    control.count = 1;
    output.data = pins.outData ? outBytes.data() : nullptr;
    output.flags = pins.outFlags;
    output.count = count;
    PinFormat records[3] = {input, control, output};
    PinFormat *inputs[2] = {&records[0], pins.extRecord ? &records[1] : nullptr};
    PinFormat *outputs[1] = {&records[2]};

    const uint32_t hostRequests = fx.RequestsDuringProcess();
    const uint32_t controlWord = dsp::FloatControlWord();
    int32_t result;
    uint32_t heapCalls;
    {
        HeapWatch watch;
        result = fx.ProcessRaw(inputs, outputs);
        heapCalls = watch.Calls();
    }
    REQUIRE(result == 1, "Process answered %d", result);
    REQUIRE(heapCalls == 0, "Process made %u heap calls", heapCalls);
    REQUIRE(fx.RequestsDuringProcess() == hostRequests, "Process made %u host requests",
            fx.RequestsDuringProcess() - hostRequests);
    REQUIRE(dsp::FloatControlWord() == controlWord, "Process left the control word %#x (was %#x)",
            dsp::FloatControlWord(), controlWord);
    REQUIRE(inBytes == inBefore, "Process wrote into the input block");
    REQUIRE(std::memcmp(&records[0], &input, sizeof input) == 0 && std::memcmp(&records[1], &control, sizeof control) == 0 &&
                std::memcmp(&records[2], &output, sizeof output) == 0,
            "Process changed a pin record");
    REQUIRE(std::memcmp(&extValue, &pins.extValue, sizeof extValue) == 0, "Process changed the \"Ext Val\" value");

    const bool written = pins.outData && outFormat != 0;
    if (!written) {
        REQUIRE(outBytes == outBefore, "Process wrote into an output block (%s, data %s) it was not to write",
                FormatName(pins.outFlags), pins.outData ? "set" : "0");
    } else {
        REQUIRE(std::equal(outBytes.begin() + static_cast<std::ptrdiff_t>(outBody), outBytes.end(),
                           outBefore.begin() + static_cast<std::ptrdiff_t>(outBody)),
                "Process wrote past %d output samples of %s", count, FormatName(pins.outFlags));
        if (outFormat == QEL_FMT_F32 || SampleBytes(outFormat) == 8)
            CheckFloatOutput(outFormat, outBytes.data(), count);
    }
    if (!out)
        return;
    for (int32_t i = 0; i < count; ++i)
        out[i] = written ? Decode(outFormat, outBytes.data(), i) : std::numeric_limits<double>::quiet_NaN();
}
