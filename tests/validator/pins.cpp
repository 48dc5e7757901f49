/*
 * Builds the pin blocks for one Process call from doubles, runs the call and fails the case if the
 * effect broke a rule. ProcessChecked drives it: a PinCall encodes the input in the format
 * DecidingFormat picks, marks the output and takes snapshots, then Invoke makes the call, and the
 * Expect methods compare the blocks with the snapshots. Snapshots and baselines have to be taken
 * before Invoke, or a change made by the effect would go unseen. Decoding to the caller's array
 * comes last, after the checks have passed.
 */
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

// The index counts samples of T, not bytes. Copying allows any T to be read from a byte block
// without alignment or aliasing concerns.
template <class T> T Load(const uint8_t *p, int32_t i)
{
    T v;
    std::memcpy(&v, p + sizeof(T) * static_cast<size_t>(i), sizeof v);
    return v;
}

template <class T> void Store(uint8_t *p, int32_t i, T v) { std::memcpy(p + sizeof(T) * static_cast<size_t>(i), &v, sizeof v); }

// Saturates before converting, because casting an out-of-range double to an integer is undefined.
// For 16 bits, 40000.0 becomes 32767 and -1.7 becomes -1.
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
        // Without a known format the block keeps its fill bytes.
        default: break;
        }
    }
}

// Integer samples come back as their plain numeric value, without scaling, which mirrors Encode: a
// 16-bit 32767 reads as 32767.0.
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

// Only float formats have bit patterns that can be set aside as a marker. Any integer pattern may
// be a real sample, so integer blocks keep the kFill bytes.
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
            // The marker is compared as an integer because a NaN never equals itself as a float.
            // This test precedes the finite check so that a skipped sample is reported as
            // unwritten and not merely as NaN.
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
    // When several format bits are set, the order of kFormatBits decides, not the bit values:
    // flags with both S16 and F32 give S16.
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

// Zero is classified apart from subnormals, so silent output passes the checks that use this.
bool IsSubnormal(double x) { return std::fpclassify(x) == FP_SUBNORMAL; }
bool IsSubnormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }

namespace {

// One Process call's blocks and records, laid out as a host lays them out:
// every block has room for 8-byte samples and a guard zone after it, the
// output is filled with what the effect never writes, and copies of
// everything are kept to compare with after the call.
class PinCall {
public:
    PinCall(const PinSetup &setup, const double *in, int32_t frames, bool isStarted)
        : pins(setup), count(frames), started(isStarted), inFormat(DecidingFormat(setup.inFlags)), outFormat(DecidingFormat(setup.outFlags)),
          inBytes(Room(frames), kFill), outBytes(Room(frames), kFill), extValue(setup.extValue)
    {
        Encode(inFormat, in, count, inBytes.data());
        FillUnwritten(outFormat, outBytes.data(), count);
        // The copies are taken after encoding and marking, so they show exactly what the effect is
        // handed.
        inBefore = inBytes;
        outBefore = outBytes;
        // A null data pointer changes only the record. The block still exists and is compared
        // afterwards.
        records[0] = Record(pins.inData ? inBytes.data() : nullptr, pins.inFlags, count);
        records[1] = Record(pins.extData ? &extValue : nullptr, QEL_FMT_F64, 1);
        records[2] = Record(pins.outData ? outBytes.data() : nullptr, pins.outFlags, count);
        std::memcpy(recordsBefore, records, sizeof records);
    }

    // Process with the heap probe watching; answers its result.
    int32_t Invoke(HostedEffect &fx, uint32_t &heapCalls)
    {
        // The "Ext Val" record is always built, but the effect sees it only when extRecord is set;
        // otherwise the second input is a null pointer.
        PinFormat *inputs[2] = {&records[0], pins.extRecord ? &records[1] : nullptr};
        PinFormat *outputs[1] = {&records[2]};
        // The watch starts after the pointer arrays are ready and is read straight after the call,
        // so it covers little besides ProcessRaw.
        HeapWatch watch;
        const int32_t result = fx.ProcessRaw(inputs, outputs);
        heapCalls = watch.Calls();
        return result;
    }

    void ExpectInputsUntouched() const
    {
        REQUIRE(inBytes == inBefore, "Process wrote into the input block");
        REQUIRE(std::memcmp(records, recordsBefore, sizeof records) == 0, "Process changed a pin record");
        // Comparing bytes lets a NaN "Ext Val" match itself and would notice a changed sign of
        // zero.
        REQUIRE(std::memcmp(&extValue, &pins.extValue, sizeof extValue) == 0, "Process changed the \"Ext Val\" value");
    }

    // With a known format and data: `count` samples written and nothing
    // after them; otherwise nothing written at all.
    void ExpectOutput() const
    {
        if (!Written()) {
            REQUIRE(outBytes == outBefore, "Process wrote into an output block (%s, data %s%s) it was not to write",
                    FormatName(pins.outFlags), pins.outData ? "set" : "0", started ? "" : ", not started");
            return;
        }
        // Everything past the samples must match the snapshot. For 3 frames of f32 the block is 3
        // * 8 + 64 = 88 bytes, of which 12 are samples and the remaining 76 are compared.
        const auto body = static_cast<std::ptrdiff_t>(static_cast<size_t>(count) * SampleBytes(outFormat));
        REQUIRE(std::equal(outBytes.begin() + body, outBytes.end(), outBefore.begin() + body),
                "Process wrote past %d output samples of %s", count, FormatName(pins.outFlags));
        if (outFormat == QEL_FMT_F32 || SampleBytes(outFormat) == 8)
            CheckFloatOutput(outFormat, outBytes.data(), count);
    }

    void DecodeOutput(double *out) const
    {
        for (int32_t i = 0; i < count; ++i)
            out[i] = Written() ? Decode(outFormat, outBytes.data(), i) : std::numeric_limits<double>::quiet_NaN();
    }

private:
    // Reserving 8 bytes a frame for any format means that 8-byte samples written by mistake to a
    // narrower pin still land inside the block, where the comparison finds them. Zero frames still
    // leave the guard zone.
    static size_t Room(int32_t frames) { return static_cast<size_t>(frames) * 8 + kGuardBytes; }
    static PinFormat Record(void *data, int32_t flags, int32_t count)
    {
        PinFormat r{};
        r.data = data;
        r.flags = flags;
        r.count = count;
        return r;
    }
    // Outside Start..Stop Process touches nothing.
    bool Written() const { return started && pins.outData && outFormat != 0; }

    // Held by reference, so the PinSetup must outlive this object. The records also point into
    // this object's own vectors and extValue, so a copied PinCall would still point at the
    // original's data.
    const PinSetup &pins;
    const int32_t count;
    const bool started;
    const int32_t inFormat, outFormat;
    std::vector<uint8_t> inBytes, outBytes, inBefore, outBefore;
    double extValue;
    PinFormat records[3];
    PinFormat recordsBefore[3];
};

} // namespace

void ProcessChecked(HostedEffect &fx, const PinSetup &pins, const double *in, int32_t count, double *out)
{
    PinCall call(pins, in, count, fx.Started());
    // The request counter runs on across calls, so only its change over this one is judged.
    const uint32_t hostRequests = fx.RequestsDuringProcess();
    const uint32_t controlWord = dsp::FloatControlWord();
    uint32_t heapCalls = 0;
    const int32_t result = call.Invoke(fx, heapCalls);
    REQUIRE(result == 1, "Process answered %d", result);
    REQUIRE(heapCalls == 0, "Process made %u heap calls", heapCalls);
    REQUIRE(fx.RequestsDuringProcess() == hostRequests, "Process made %u host requests",
            fx.RequestsDuringProcess() - hostRequests);
    REQUIRE(dsp::FloatControlWord() == controlWord, "Process left the control word %#x (was %#x)",
            dsp::FloatControlWord(), controlWord);
    call.ExpectInputsUntouched();
    call.ExpectOutput();
    // The input was encoded into its own block at the start and out is filled only now, so both
    // may be the same array.
    if (out)
        call.DecodeOutput(out);
}
