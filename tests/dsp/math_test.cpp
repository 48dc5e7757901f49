// The library's own arc tangent, sine, cosine and 2^x: seeded sweeps of
// more than a million arguments of every magnitude against a long double
// reference (error in ulp of the double result), the C library's special
// values bit for bit, and the SSE2 and AVX copies agreeing bit for bit.
// SEED=n picks other arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "guarded.h"
#include "dsp/math.h"
#include "dsp/maths_reference.h"
#include "dsp/math_kernels.h"

namespace {

using namespace dsp;
using namespace dsp_test;
using math_internal::MathKernels;

// Feeds seeded and hand-picked arguments to the maths kernels and measures the results in ulp. The
// sweeps build an argument array, run it through each kernel copy with ThroughEveryCopy, which
// compares the copies' bits, and then check the first copy's results against long double values.
// Because the copies must agree, that one comparison stands for them all. Exp2, the one-argument
// forms and the argument checks go through the public functions instead. Each random test adds its
// own offset to Seed(), so the tests draw from different sequences.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

// Text that doesn't start with a number makes strtoul return 0, which is then the seed; larger
// values keep their low 32 bits.
uint32_t Seed()
{
    const char *text = std::getenv("SEED");
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 20240613u;
}

// Every copy of the kernels this processor runs, the SSE2 copy first.
std::vector<const MathKernels *> Copies()
{
    // The baseline goes first because ThroughEveryCopy takes the first entry as the one the others
    // are compared with. A null AVX table leaves a single copy, and then nothing is compared.
    std::vector<const MathKernels *> copies{&math_internal::BaselineMathKernels()};
    if (const MathKernels *avx = math_internal::AvxMathKernels())
        copies.push_back(avx);
    return copies;
}

// A double of random sign, binary exponent in [lo, hi] and random mantissa
// (subnormals where the exponent is below -1022).
double AnyMagnitude(std::mt19937_64 &rng, int lo, int hi)
{
    const int exponent = std::uniform_int_distribution<int>(lo, hi)(rng);
    // Shifting by 12 keeps 52 random bits, so the mantissa lies in [1, 2). It is never zero, and
    // with exponent 1023 the result still stays finite; at -1074 ldexp rounds to one or two times
    // the smallest subnormal.
    const double mantissa = 1.0 + std::ldexp(static_cast<double>(rng() >> 12), -52);
    const double v = std::ldexp(mantissa, exponent);
    return rng() & 1 ? -v : v;
}

// Runs `inputs` through every copy; all copies must agree bit for bit.
// Returns the first copy's results.
template <class Run>
std::vector<double> ThroughEveryCopy(size_t n, Run run)
{
    // Emptiness marks that no copy has run yet, so n must be above zero for a comparison to
    // happen.
    std::vector<double> first;
    for (const MathKernels *copy : Copies()) {
        Guarded out(n, 0.0);
        run(*copy, out.get());
        EXPECT_TRUE(out.GuardsIntact());
        // The guards sit behind the n results in out.data and are left out here.
        std::vector<double> values(out.data.begin(), out.data.begin() + static_cast<std::ptrdiff_t>(n));
        if (first.empty()) {
            first = values;
            continue;
        }
        // Comparing bits makes NaN equal to an identical NaN and tells -0.0 from 0.0. The loop
        // stops at the first difference so that a broken copy doesn't report a million failures.
        for (size_t i = 0; i < n; ++i)
            if (Bits(values[i]) != Bits(first[i])) {
                ADD_FAILURE() << "the AVX copy differs from the SSE2 copy at " << i;
                break;
            }
    }
    return first;
}

// Prints the error even when the test passes, so that a loss of accuracy within the limit can be
// seen.
void Report(const char *what, double worst, size_t count)
{
    std::printf("[ maths    ] %s: %zu arguments, largest error %.3f ulp\n", what, count, worst);
}

TEST(MathAtan2, WithinTwoUlpOverTheWholeDomain)
{
    constexpr size_t kCount = 1 << 20;
    std::mt19937_64 rng(Seed());
    std::vector<double> y(kCount), x(kCount);
    for (size_t i = 0; i < kCount; ++i) {
        x[i] = AnyMagnitude(rng, -1074, 1023);
        switch (i % 4) {
        case 0: // any magnitudes at all
            y[i] = AnyMagnitude(rng, -1074, 1023);
            break;
        case 1: // near the bands' edges (ratios 1/2, 1, 2) and the diagonal
            // The power of two gives 1/2, 1 or 2, and the last factor moves the ratio by up to
            // 1000 steps of 2^-50 to either side. The remainder is cast to a signed type before
            // 1000 is subtracted, as an unsigned difference would wrap. Both factors are positive,
            // so y keeps the sign of x.
            y[i] = x[i] * std::ldexp(1.0, static_cast<int>(rng() % 3) - 1) *
                   (1.0 + std::ldexp(static_cast<double>(static_cast<int64_t>(rng() % 2001) - 1000), -50));
            break;
        default: // ratios within the bands
            // The ratio's magnitude lies in [1/16, 16), with either sign, so all four quadrants
            // occur.
            y[i] = x[i] * AnyMagnitude(rng, -4, 3);
            break;
        }
        // Multiplying an x near the top of the range can overflow; infinities have their own
        // expected values in the next test.
        if (!std::isfinite(y[i]))
            y[i] = 1.0;
    }
    const std::vector<double> got = ThroughEveryCopy(kCount, [&](const MathKernels &k, double *out) {
        k.atan2(y.data(), x.data(), out, static_cast<int32_t>(kCount));
    });
    double worst = 0.0;
    size_t worstAt = 0;
    for (size_t i = 0; i < kCount; ++i) {
        const double e = UlpError(got[i], std::atan2(static_cast<long double>(y[i]), static_cast<long double>(x[i])));
        // UlpError returns infinity when just one side is NaN or infinite, so such a mismatch
        // becomes the worst case and fails the limit below.
        if (e > worst)
            worst = e, worstAt = i;
    }
    Report("atan2", worst, kCount);
    EXPECT_LE(worst, 2.0) << "atan2(" << y[worstAt] << ", " << x[worstAt] << ") = " << got[worstAt];
}

TEST(MathAtan2, SpecialValuesOfTheCLibrary)
{
    // The doubles nearest pi, pi/2, pi/4 and 3pi/4: exactly these come back.
    const double pi = kPi, half = kPi / 2, quarter = kPi / 4, threeQuarters = 2.356194490192345;
    struct Case {
        double y, x, expected;
    };
    // The final rows probe the quotient y / x at the ends of the range: 5e-324 / 1e300 underflows
    // and must give +0.0, 1e300 / 5e-324 overflows and must give pi/2, and equal huge or tiny
    // operands must still give the exact diagonal angle.
    const Case cases[] = {
        {0.0, 0.0, 0.0},          {-0.0, 0.0, -0.0},           {0.0, -0.0, pi},          {-0.0, -0.0, -pi},
        {0.0, 5.0, 0.0},          {-0.0, 5.0, -0.0},           {0.0, -5.0, pi},          {-0.0, -5.0, -pi},
        {3.0, 0.0, half},         {3.0, -0.0, half},           {-3.0, 0.0, -half},       {-3.0, -0.0, -half},
        {kInf, 1.0, half},        {-kInf, -1.0, -half},        {1.0, kInf, 0.0},         {-1.0, kInf, -0.0},
        {1.0, -kInf, pi},         {-1.0, -kInf, -pi},          {kInf, kInf, quarter},    {-kInf, kInf, -quarter},
        {kInf, -kInf, threeQuarters}, {-kInf, -kInf, -threeQuarters}, {0.0, kInf, 0.0},  {-0.0, -kInf, -pi},
        {1e308, 1e308, quarter},  {-1.7e308, -1.7e308, -threeQuarters}, {1.0, 1.0, quarter},
        {5e-324, 5e-324, quarter}, {5e-324, 1e300, 0.0},       {1e300, 5e-324, half},
    };
    const size_t n = std::size(cases);
    std::vector<double> y, x;
    for (const Case &c : cases)
        y.push_back(c.y), x.push_back(c.x);
    const std::vector<double> got = ThroughEveryCopy(
        n, [&](const MathKernels &k, double *out) { k.atan2(y.data(), x.data(), out, static_cast<int32_t>(n)); });
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << "atan2(" << y[i] << ", " << x[i] << ")");
        EXPECT_EQ(Bits(got[i]), Bits(cases[i].expected)) << got[i]; // the sign of zero too
    }
    // NaN in y, in x and in both; any NaN will do, so the bits are not compared.
    const double nanY[] = {kNaN, 1.0, kNaN}, nanX[] = {1.0, kNaN, kNaN};
    double out[3];
    ASSERT_EQ(Atan2(nanY, nanX, out, 3), StatusOk);
    for (double v : out)
        EXPECT_TRUE(std::isnan(v));
}

// Both arrays are indexed like the arguments and hold the first copy's results.
struct SinCosResults {
    std::vector<double> sine, cosine;
};

// The kernel fills two arrays but ThroughEveryCopy handles one. The sines take that route, while
// the lambda keeps the first copy's cosines and compares later ones itself.
SinCosResults SinCosThroughEveryCopy(const std::vector<double> &x)
{
    const size_t n = x.size();
    const auto len = static_cast<int32_t>(n);
    std::vector<double> cosine;
    std::vector<double> sine = ThroughEveryCopy(n, [&](const MathKernels &k, double *out) {
        std::vector<double> c(n);
        k.sinCos(x.data(), out, c.data(), len);
        if (cosine.empty())
            cosine = c;
        else
            EXPECT_EQ(std::memcmp(c.data(), cosine.data(), n * sizeof(double)), 0) << "cosines differ between copies";
    });
    return {sine, cosine};
}

TEST(MathSinCos, WithinTwoUlpOnTheFramesRange)
{
    constexpr size_t kCount = 1 << 20;
    std::mt19937_64 rng(Seed() + 1);
    std::uniform_real_distribution<double> uniform(-kPi, kPi);
    std::vector<double> x(kCount);
    for (size_t i = 0; i < kCount; ++i) {
        switch (i % 4) {
        case 0: // every magnitude up to pi
            // Exponent 1 allows magnitudes up to 4, so those above pi are drawn again.
            do
                x[i] = AnyMagnitude(rng, -1074, 1);
            while (std::fabs(x[i]) > kPi);
            break;
        case 1: // close to the multiples of pi/2 that the range holds
            x[i] = static_cast<double>(static_cast<int>(rng() % 5) - 2) * (kPi / 2);
            // One step towards zero, then up to 100 steps of 2^-52 either way. Starting from pi,
            // the step inward takes off 2 * 2^-52, so an offset of 100 ends 98 * 2^-52 above pi
            // and has to be clamped below.
            x[i] = std::nextafter(x[i], 0.0) + std::ldexp(static_cast<double>(static_cast<int64_t>(rng() % 201) - 100), -52);
            if (std::fabs(x[i]) > kPi)
                x[i] = std::copysign(kPi, x[i]);
            break;
        default:
            x[i] = uniform(rng);
            break;
        }
    }
    const SinCosResults got = SinCosThroughEveryCopy(x);
    double worstSin = 0.0, worstCos = 0.0;
    size_t sinAt = 0, cosAt = 0;
    for (size_t i = 0; i < kCount; ++i) {
        long double s, c;
        // This reference relies on |k| <= 2 for its exact reduction, which holds because every x
        // here is within [-pi, pi].
        ReferenceSinCos(x[i], s, c);
        const double es = UlpError(got.sine[i], s), ec = UlpError(got.cosine[i], c);
        if (es > worstSin)
            worstSin = es, sinAt = i;
        if (ec > worstCos)
            worstCos = ec, cosAt = i;
    }
    Report("sin on [-pi, pi]", worstSin, kCount);
    Report("cos on [-pi, pi]", worstCos, kCount);
    EXPECT_LE(worstSin, 2.0) << "sin(" << x[sinAt] << ")";
    EXPECT_LE(worstCos, 2.0) << "cos(" << x[cosAt] << ")";
}

TEST(MathSinCos, SpecialValuesAndLargerArguments)
{
    // The last two lie beyond 2^30 in magnitude, the first of them by about 107. Like the
    // infinities, they must give NaN rather than an inaccurate value.
    const std::vector<double> special = {0.0, -0.0, kInf, -kInf, kNaN, 0x1p30 * 1.0000001, -1e300};
    const SinCosResults s = SinCosThroughEveryCopy(special);
    EXPECT_EQ(Bits(s.sine[0]), Bits(0.0));
    EXPECT_EQ(Bits(s.sine[1]), Bits(-0.0));
    EXPECT_EQ(s.cosine[0], 1.0);
    EXPECT_EQ(s.cosine[1], 1.0);
    for (size_t i = 2; i < special.size(); ++i) {
        EXPECT_TRUE(std::isnan(s.sine[i])) << special[i];
        EXPECT_TRUE(std::isnan(s.cosine[i])) << special[i];
    }

    // Beyond pi, up to 2^30: as if x were off by at most |x| 2^-53, plus
    // the error on [-pi, pi].
    std::mt19937_64 rng(Seed() + 2);
    std::vector<double> x(1 << 16);
    for (double &v : x)
        v = AnyMagnitude(rng, 2, 29);
    const SinCosResults got = SinCosThroughEveryCopy(x);
    for (size_t i = 0; i < x.size(); ++i) {
        // ReferenceSinCos is exact only for small k, so these larger arguments use the long double
        // functions directly.
        const long double ref[2] = {std::sin(static_cast<long double>(x[i])), std::cos(static_cast<long double>(x[i]))};
        const double values[2] = {got.sine[i], got.cosine[i]};
        for (int j = 0; j < 2; ++j) {
            // Sine and cosine change no faster than their argument, so an argument error carries
            // over at most one to one. For |x| = 4 the bound is 3 * 2^-52, about 6.7e-16. It is
            // absolute because an ulp limit would become too strict where the result is near zero.
            const double bound = std::fabs(x[i]) * 0x1p-53 + 0x1p-52;
            ASSERT_LE(std::fabs(static_cast<long double>(values[j]) - ref[j]), bound) << x[i] << " " << j;
        }
    }
}

TEST(MathSinCos, ArgumentChecksAndOneArgumentForms)
{
    double a[3] = {0.5, 1.0, -2.0}, s[3], c[3];
    EXPECT_EQ(SinCos(nullptr, s, c, 3), StatusNullPointer);
    // With a null pointer and a bad length together, the null pointer is the one reported.
    EXPECT_EQ(SinCos(a, s, nullptr, 0), StatusNullPointer);
    EXPECT_EQ(SinCos(a, s, c, 0), StatusBadLength);
    EXPECT_EQ(Atan2(a, nullptr, s, 3), StatusNullPointer);
    EXPECT_EQ(Atan2(a, a, s, -1), StatusBadLength);
    ASSERT_EQ(SinCos(a, s, c, 3), StatusOk);
    for (int i = 0; i < 3; ++i) {
        // An argument must give the same bits alone as inside an array.
        EXPECT_EQ(Bits(Sin(a[i])), Bits(s[i]));
        EXPECT_EQ(Bits(Cos(a[i])), Bits(c[i]));
    }
}

TEST(MathExp2, WithinUlpAndAHalfAndExactAtIntegers)
{
    std::mt19937_64 rng(Seed() + 3);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i) {
        // Odd turns stay within [-1, 1], while even turns spread over [-1000, 1000], where results
        // remain normal doubles.
        const double x = i % 2 ? uniform(rng) : uniform(rng) * 1000.0;
        worst = std::max(worst, UlpError(Exp2(x), std::exp2(static_cast<long double>(x))));
    }
    Report("exp2", worst, 200000);
    EXPECT_LE(worst, 1.5);
    // From the smallest subnormal to the largest finite power of two; 1024 is the first integer
    // that overflows.
    for (int n = -1074; n <= 1023; ++n)
        ASSERT_EQ(Exp2(n), std::ldexp(1.0, n)) << n;
    EXPECT_EQ(Exp2(1024.0), kInf);
    EXPECT_EQ(Exp2(-kInf), 0.0);
    EXPECT_EQ(Exp2(-1100.0), 0.0);
    EXPECT_TRUE(std::isnan(Exp2(kNaN)));
}

} // namespace
