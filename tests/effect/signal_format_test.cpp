// Every sample format in and out of Process, through the bypass path (which
// only scales by 1/32768 and back, exactly): conversions, saturation, and
// pins that carry no data or no format bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "effect/effect_fixture.h"
#include "effect/sample_format.h"

namespace {

constexpr int32_t kHop = 256; // the default 1024 / 4
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr uint8_t kGuard = 0xA5;

// A host block in one sample format, with guard bytes past its end.
struct Samples {
    int32_t flags;
    std::vector<uint8_t> bytes;

    static int32_t Width(int32_t flags)
    {
        if (flags & QEL_FMT_F64)
            return 8;
        if (flags & QEL_FMT_S32)
            return 4;
        if (flags & QEL_FMT_S16)
            return 2;
        if (flags & QEL_FMT_F32)
            return 4;
        return 8;
    }
    Samples(int32_t f, int32_t count) : flags(f), bytes(static_cast<size_t>(Width(f) * (count + 4)), kGuard) {}
    Samples(int32_t f, const std::vector<double> &values, int32_t count) : Samples(f, count)
    {
        for (size_t i = 0; i < values.size(); ++i)
            Put(i, values[i]);
        for (size_t i = values.size(); i < static_cast<size_t>(count); ++i)
            Put(i, 0.0);
    }
    template <class T> void Store(size_t i, T v) { std::memcpy(bytes.data() + sizeof(T) * i, &v, sizeof v); }
    template <class T> T Load(size_t i) const
    {
        T v;
        std::memcpy(&v, bytes.data() + sizeof(T) * i, sizeof v);
        return v;
    }
    void Put(size_t i, double v)
    {
        if (flags & QEL_FMT_F64)
            Store<double>(i, v);
        else if (flags & QEL_FMT_S32)
            Store<int32_t>(i, static_cast<int32_t>(v));
        else if (flags & QEL_FMT_S16)
            Store<int16_t>(i, static_cast<int16_t>(v));
        else if (flags & QEL_FMT_F32)
            Store<float>(i, static_cast<float>(v));
        else
            Store<double>(i, v);
    }
    double Get(size_t i) const
    {
        if (flags & QEL_FMT_F64)
            return Load<double>(i);
        if (flags & QEL_FMT_S32)
            return Load<int32_t>(i);
        if (flags & QEL_FMT_S16)
            return Load<int16_t>(i);
        if (flags & QEL_FMT_F32)
            return Load<float>(i);
        return Load<double>(i);
    }
    size_t GuardDamage(int32_t count) const
    {
        size_t damaged = 0;
        for (size_t i = static_cast<size_t>(Width(flags) * count); i < bytes.size(); ++i)
            damaged += bytes[i] != kGuard;
        return damaged;
    }
    PinFormat Pin(int32_t count) { return PinOf(bytes.data(), flags, count); }
};

// A started effect on the bypass path: whatever goes in comes out one hop
// later at the pins' scale.
struct BypassedEffect : Effect {
    BypassedEffect()
    {
        Set<int32_t>(QEL_PARAM_BYPASS, 1);
        Start(kHop);
    }
    // One hop in, the previous hop out.
    void Hop(Samples &in, Samples &out)
    {
        PinFormat input = in.Pin(kHop), output = out.Pin(kHop);
        Process(&input, nullptr, &output);
    }
    // `in` in, then a silent hop to bring it out as 64-bit samples.
    Samples Through(Samples &in)
    {
        Samples ignored(QEL_FMT_F64, kHop), silence(QEL_FMT_F64, {}, kHop), out(QEL_FMT_F64, kHop);
        Hop(in, ignored);
        Hop(silence, out);
        return out;
    }
};

struct FormatCase {
    int32_t flags;
    std::vector<double> values;   // written in the pin's own type
    std::vector<double> expected; // read back from the other side
};

TEST(SignalFormat, EveryInputFormatIsReadExactly)
{
    const FormatCase cases[] = {
        {QEL_FMT_F64, {0.5, -12345.678, 1e300, kNaN, kInf, -kInf}, {0.5, -12345.678, 1e300, 0, 0, 0}},
        {QEL_FMT_F64_ALT, {0.25, -7.125, kNaN}, {0.25, -7.125, 0}},
        {QEL_FMT_S32, {2147483647.0, -2147483648.0, -1, 7}, {2147483647.0, -2147483648.0, -1, 7}},
        {QEL_FMT_S16, {32767, -32768, -1, 300}, {32767, -32768, -1, 300}},
        {QEL_FMT_F32, {0.1, -3.0e38, 1e-3, kNaN, kInf}, {double(0.1f), double(-3.0e38f), double(1e-3f), 0, 0}},
        // The first format bit in the order 0x02, 0x04, 0x08, 0x20, 0x40 decides.
        {QEL_FMT_S16 | QEL_FMT_F32, {-2, 3}, {-2, 3}},
        {QEL_FMT_S32 | QEL_FMT_S16 | QEL_FMT_ACCEPT, {100000}, {100000}},
    };
    for (const FormatCase &c : cases) {
        BypassedEffect e;
        Samples in(c.flags, c.values, kHop);
        const Samples out = e.Through(in);
        for (size_t i = 0; i < static_cast<size_t>(kHop); ++i)
            EXPECT_EQ(out.Get(i), i < c.expected.size() ? c.expected[i] : 0.0)
                << "flags 0x" << std::hex << c.flags << std::dec << ", sample " << i;
    }
}

// Integers: truncation toward zero inside the range, the nearest limit
// outside it.
TEST(SignalFormat, EveryOutputFormatIsWrittenAndIntegersSaturate)
{
    const FormatCase cases[] = {
        {QEL_FMT_F64, {0.1, -1e300, 5e-300}, {0.1, -1e300, 5e-300}},
        {QEL_FMT_F64_ALT, {0.1, -42.5}, {0.1, -42.5}},
        {QEL_FMT_S32,
         {3e9, -3e9, 2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, -123456.7, 123456.7, -0.9},
         {2147483647.0, -2147483648.0, 2147483647.0, 2147483647.0, -2147483648.0, -2147483648.0, -123456, 123456, 0}},
        {QEL_FMT_S16,
         {40000.5, -40000.5, 32767.99, 32768.0, -32768.5, -32769.0, 1234.9, -1234.9, -0.99},
         {32767, -32768, 32767, 32767, -32768, -32768, 1234, -1234, 0}},
        {QEL_FMT_F32, {0.1, 1.0 / 3.0, -65504.25}, {double(0.1f), double(float(1.0 / 3.0)), double(-65504.25f)}},
        // Beyond the float range: the largest float, never an infinity.
        {QEL_FMT_F32, {1e39, -1e300}, {double(std::numeric_limits<float>::max()), -double(std::numeric_limits<float>::max())}},
    };
    for (const FormatCase &c : cases) {
        BypassedEffect e;
        Samples in(QEL_FMT_F64, c.values, kHop), ignored(QEL_FMT_F64, kHop);
        Samples silence(QEL_FMT_F64, {}, kHop), out(c.flags, kHop);
        e.Hop(in, ignored);
        e.Hop(silence, out);
        for (size_t i = 0; i < static_cast<size_t>(kHop); ++i)
            EXPECT_EQ(out.Get(i), i < c.expected.size() ? c.expected[i] : 0.0)
                << "flags 0x" << std::hex << c.flags << std::dec << ", sample " << i;
        EXPECT_EQ(out.GuardDamage(kHop), 0u) << "flags 0x" << std::hex << c.flags;
    }
}

// Values the signal path cannot hand over (it never emits them), checked on
// the writers themselves.
TEST(SignalFormat, IntegerWritersStoreNaNAsZeroAndInfinityAsTheLimit)
{
    const std::vector<double> values = {kNaN, -kNaN, kInf, -kInf};
    const int16_t expected16[] = {0, 0, 32767, -32768};
    const int32_t expected32[] = {0, 0, 2147483647, std::numeric_limits<int32_t>::min()};
    int16_t out16[4];
    int32_t out32[4];
    CodecFor(QEL_FMT_S16)->write(values.data(), out16, 4);
    CodecFor(QEL_FMT_S32)->write(values.data(), out32, 4);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(out16[i], expected16[i]) << "value " << values[i];
        EXPECT_EQ(out32[i], expected32[i]) << "value " << values[i];
    }
}

TEST(SignalFormat, PinsWithoutDataOrFormat)
{
    const std::vector<double> a = Noise(kHop, 51, 20000.0);
    const std::vector<double> b = Noise(kHop, 52, 20000.0);
    auto truncated = [](const std::vector<double> &x) {
        std::vector<double> y;
        for (double v : x)
            y.push_back(static_cast<int16_t>(v));
        return y;
    };

    { // Input without data: a block of zeros is processed, in any format.
        BypassedEffect e;
        Samples in(QEL_FMT_S16, a, kHop), out(QEL_FMT_F64, kHop), next(QEL_FMT_F64, kHop);
        e.Hop(in, out);
        PinFormat empty = PinOf(nullptr, QEL_FMT_S16, kHop), output = out.Pin(kHop);
        e.Process(&empty, nullptr, &output);
        Samples silence(QEL_FMT_F64, {}, kHop);
        e.Hop(silence, next);
        for (size_t i = 0; i < static_cast<size_t>(kHop); ++i) {
            ASSERT_EQ(out.Get(i), truncated(a)[i]) << "sample " << i;
            ASSERT_EQ(next.Get(i), 0.0) << "sample " << i;
        }
    }
    { // Input without a format bit: the previous block is processed again.
        BypassedEffect e;
        Samples first(QEL_FMT_F64, a, kHop), second(0, b, kHop), out(QEL_FMT_F64, kHop), next(QEL_FMT_F64, kHop);
        second.flags = 0x10; // no sample-format bit
        e.Hop(first, out);
        e.Hop(second, out);
        Samples silence(QEL_FMT_F64, {}, kHop);
        e.Hop(silence, next);
        for (size_t i = 0; i < static_cast<size_t>(kHop); ++i) {
            ASSERT_EQ(out.Get(i), a[i]) << "sample " << i;
            ASSERT_EQ(next.Get(i), a[i]) << "sample " << i;
        }
    }
    { // Output without data or without a format bit: nothing is written,
      // and the stream goes on.
        BypassedEffect e;
        Samples first(QEL_FMT_F64, a, kHop), second(QEL_FMT_F64, b, kHop), out(QEL_FMT_F64, kHop);
        Samples unformatted(QEL_FMT_F64, kHop);
        PinFormat input = first.Pin(kHop), nowhere = PinOf(nullptr, QEL_FMT_F64, kHop);
        e.Process(&input, nullptr, &nowhere);
        e.Hop(second, out);
        for (size_t i = 0; i < static_cast<size_t>(kHop); ++i)
            ASSERT_EQ(out.Get(i), a[i]) << "sample " << i;
        PinFormat silence = PinOf(nullptr, QEL_FMT_F64, kHop), noFormat = unformatted.Pin(kHop);
        noFormat.flags = QEL_FMT_ACCEPT;
        e.Process(&silence, nullptr, &noFormat);
        EXPECT_EQ(unformatted.GuardDamage(0), 0u) << "written without a format bit";
    }
}

} // namespace
