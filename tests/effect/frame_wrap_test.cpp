// The analysis pass's wrap of a phase difference into [-pi, pi], on both
// kernel copies, bit for bit against the rule written out with integers:
// J = x / pi truncated to 32 bits, an odd J moved one step away from zero,
// x - J pi; a difference too large to count (or not finite) gives 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dsp/cpu.h"
#include "effect/frame_kernels.h"

namespace {

constexpr double kPi = 3.141592653589793;

uint64_t Bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double Rule(double x)
{
    const double turns = x / kPi;
    if (!(std::fabs(turns) < 2147483647.0))
        return 0.0;
    auto j = static_cast<int32_t>(turns);
    j = j >= 0 ? j + (j & 1) : j - (j & 1);
    return x - j * kPi;
}

// Runs x through the wrap of the SSE2 copy and of the copy the processor
// check picks.
template <class Check>
void OnBothCopies(const std::vector<double> &x, Check check)
{
    for (bool baseline : {true, false}) {
        dsp::PinBaselineKernels(baseline);
        std::vector<double> out(x.size());
        ActiveFrameKernels().wrap(x.data(), out.data(), static_cast<int32_t>(x.size()));
        SCOPED_TRACE(baseline ? "SSE2 copy" : "chosen copy");
        check(out);
    }
    dsp::PinBaselineKernels(false);
}

TEST(FrameWrap, Examples)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, expected;
    };
    const Case cases[] = {
        {kPi, -kPi},           {-kPi, kPi},           {4.0, 4.0 - 2 * kPi},  {-4.0, -4.0 + 2 * kPi},
        {7.0, 7.0 - 2 * kPi},  {2.0, 2.0},            {0.0, 0.0},            {-0.0, -0.0},
        {3 * kPi, -kPi},       {-3 * kPi, kPi},       {inf, 0.0},            {-inf, 0.0},
        {1e300, 0.0},          {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    std::vector<double> x;
    for (const Case &c : cases)
        x.push_back(c.x);
    OnBothCopies(x, [&](const std::vector<double> &out) {
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_EQ(Bits(out[i]), Bits(cases[i].expected)) << "wrap(" << x[i] << ") = " << out[i];
    });
}

// Random differences of every size the frame meets, and the doubles at and
// next to multiples of pi, where the count changes.
TEST(FrameWrap, MatchesTheIntegerRuleBitForBit)
{
    std::mt19937_64 rng(13);
    std::vector<double> x;
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i)
        x.push_back(unit(rng) * std::ldexp(1.0, static_cast<int>(rng() % 34) - 2));
    for (int k = -2000; k <= 2000; ++k) {
        const double m = k * kPi;
        x.insert(x.end(), {m, std::nextafter(m, -1e300), std::nextafter(m, 1e300)});
    }
    for (double edge : {2147483647.0 * kPi, 2147483646.0 * kPi, 2147483648.0 * kPi})
        x.insert(x.end(), {edge, -edge, std::nextafter(edge, 0.0), std::nextafter(edge, 1e300)});
    OnBothCopies(x, [&](const std::vector<double> &out) {
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(Bits(out[i]), Bits(Rule(x[i]))) << "wrap(" << x[i] << ") = " << out[i];
    });
}

} // namespace
