// Vector primitives: argument checks and their order, the shortcuts and bit
// patterns that callers rely on, the zero rule of Phase, the NaN of
// SqrtInPlace and the exact symmetry of the Hann window. Every output array
// carries guard values behind its last element.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "guarded.h"
#include "dsp/vector.h"

namespace {

using namespace dsp;
using namespace dsp_test;

// Calls the vector primitives on small tables and seeded arrays and compares what they store with
// a formula or a fixed result. Bits are compared where the sign of zero or a NaN's payload
// matters, since == can't see either, and values elsewhere. Arrays that a call may change are
// built afresh for each call, because many primitives overwrite their input. The Hann tests share
// HannOfOnes, which multiplies the window into ones and so yields the window itself.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A quiet NaN with the sign bit set and no payload. It is kept as an integer because a NaN never
// compares equal to itself.
constexpr uint64_t kSqrtNaN = 0xFFF8000000000000ull;
// The inverse of Bits; copying the bytes allows NaNs with chosen payloads, including signalling
// ones, which no literal can express.
double FromBits(uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}


// Null pointers are reported before bad lengths, and nothing is written.
TEST(VectorChecks, NullBeforeLengthAndNothingWritten)
{
    double a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, c[4] = {9, 9, 9, 9};
    // Typed null pointers, const for sources and plain for destinations, to match the parameters
    // they are passed to.
    const double *n = nullptr;
    double *nd = nullptr;
    struct Case {
        const char *what;
        std::function<Status()> call;
        Status expected;
    };
    // Many of the null rows also carry a bad length, which is what proves the order of the checks.
    // Rows with the constants 0 and 1 show that the length is checked before MulC and MulCInPlace
    // take their shortcuts. For HannInPlace a length of 2 is already too short.
    const Case cases[] = {
        {"MulC null src", [&] { return MulC(n, 2.0, c, 0); }, StatusNullPointer},
        {"MulC null dst", [&] { return MulC(a, 2.0, nd, -1); }, StatusNullPointer},
        {"MulC len 0", [&] { return MulC(a, 2.0, c, 0); }, StatusBadLength},
        {"MulC len 0, c 1", [&] { return MulC(a, 1.0, c, 0); }, StatusBadLength},
        {"MulCInPlace null", [&] { return MulCInPlace(1.0, nd, 0); }, StatusNullPointer},
        {"MulCInPlace len 0, c 1", [&] { return MulCInPlace(1.0, c, 0); }, StatusBadLength},
        {"MulCInPlace len -3, c 0", [&] { return MulCInPlace(0.0, c, -3); }, StatusBadLength},
        {"Mul null first", [&] { return Mul(n, b, c, 0); }, StatusNullPointer},
        {"Mul null second", [&] { return Mul(a, n, c, 4); }, StatusNullPointer},
        {"Mul null dst", [&] { return Mul(a, b, nd, 4); }, StatusNullPointer},
        {"Mul len 0", [&] { return Mul(a, b, c, 0); }, StatusBadLength},
        {"MulInPlace null src", [&] { return MulInPlace(n, c, 0); }, StatusNullPointer},
        {"MulInPlace null sd", [&] { return MulInPlace(a, nd, 4); }, StatusNullPointer},
        {"MulInPlace len -1", [&] { return MulInPlace(a, c, -1); }, StatusBadLength},
        {"AddInPlace null", [&] { return AddInPlace(n, c, 0); }, StatusNullPointer},
        {"AddInPlace len 0", [&] { return AddInPlace(a, c, 0); }, StatusBadLength},
        {"SubInPlace null", [&] { return SubInPlace(a, nd, 0); }, StatusNullPointer},
        {"SubInPlace len 0", [&] { return SubInPlace(a, c, 0); }, StatusBadLength},
        {"Set null", [&] { return Set(1.0, nd, 0); }, StatusNullPointer},
        {"Set len 0", [&] { return Set(1.0, c, 0); }, StatusBadLength},
        {"Magnitude null", [&] { return Magnitude(n, c, 0); }, StatusNullPointer},
        {"Magnitude len 0", [&] { return Magnitude(a, c, 0); }, StatusBadLength},
        {"Phase null", [&] { return Phase(a, nd, 0); }, StatusNullPointer},
        {"Phase len -5", [&] { return Phase(a, c, -5); }, StatusBadLength},
        {"SqrtInPlace null", [&] { return SqrtInPlace(nd, 0); }, StatusNullPointer},
        {"SqrtInPlace len 0", [&] { return SqrtInPlace(c, 0); }, StatusBadLength},
        {"HannInPlace null, len 2", [&] { return HannInPlace(nd, 2); }, StatusNullPointer},
        {"HannInPlace len 2", [&] { return HannInPlace(c, 2); }, StatusBadLength},
        {"HannInPlace len 0", [&] { return HannInPlace(c, 0); }, StatusBadLength},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(k.call(), k.expected) << k.what;
        // All rows share c, so the test stops at the first write; otherwise each later row would
        // fail as well.
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(c[i], 9.0) << k.what;
    }
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(b[0], 5.0);
}

TEST(MulC, ZeroFillsPositiveZeroWithoutReadingTheSource)
{
    // Plain multiplication by zero would give -0.0 for -5, and NaN for infinity and NaN, so these
    // values reveal a primitive that multiplies instead of filling.
    const double src[] = {-5.0, kInf, kNaN, -0.0};
    // -0.0 == 0.0, so both constants must take the shortcut, and both must store +0.0.
    for (double zero : {0.0, -0.0}) {
        Guarded dst(4, 7.0);
        ASSERT_EQ(MulC(src, zero, dst.get(), 4), StatusOk);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Bits(dst[i]), 0u) << i;
        EXPECT_TRUE(dst.GuardsIntact());
    }
}

TEST(MulC, OneCopiesBitForBit)
{
    // The first pattern is a signalling NaN, which a multiplication by 1.0 would turn into a quiet
    // one; only a real copy keeps its bits.
    const std::vector<double> src = {FromBits(0x7FF0000000000001ull), FromBits(0xFFF8000000000123ull), -0.0,
                                     kInf, 3.25};
    Guarded dst(src.size(), 0.0);
    ASSERT_EQ(MulC(src.data(), 1.0, dst.get(), dst.len()), StatusOk);
    for (size_t i = 0; i < src.size(); ++i)
        EXPECT_EQ(Bits(dst[i]), Bits(src[i])) << i;
    EXPECT_TRUE(dst.GuardsIntact());
}

TEST(MulC, GeneralConstantInPlaceAndApart)
{
    // 513 is one more than a multiple of 2, 4 and 8, so a loop that works on such groups has one
    // element left over.
    const std::vector<double> src = RandomValues(513, 1, 10.0);
    for (double c : {2.5, -0.75, kNaN}) {
        Guarded apart(src.size(), 0.0);
        Guarded same(src);
        ASSERT_EQ(MulC(src.data(), c, apart.get(), apart.len()), StatusOk);
        // Source and destination are the same array here, which MulC must allow.
        ASSERT_EQ(MulC(same.get(), c, same.get(), same.len()), StatusOk);
        for (size_t i = 0; i < src.size(); ++i) {
            EXPECT_EQ(Bits(apart[i]), Bits(c * src[i])) << i;
            EXPECT_EQ(Bits(same[i]), Bits(c * src[i])) << i;
        }
        EXPECT_TRUE(apart.GuardsIntact() && same.GuardsIntact());
    }
}

TEST(MulCInPlace, Shortcuts)
{
    // The signalling NaN shows that a factor of 1 leaves the data untouched, and the infinity that
    // a factor of zero stores zeros without multiplying.
    const std::vector<double> src = {FromBits(0x7FF4000000000001ull), -0.0, -2.0, kInf};
    Guarded one(src);
    ASSERT_EQ(MulCInPlace(1.0, one.get(), one.len()), StatusOk);
    for (size_t i = 0; i < src.size(); ++i)
        EXPECT_EQ(Bits(one[i]), Bits(src[i])) << i;

    Guarded zero(src);
    ASSERT_EQ(MulCInPlace(-0.0, zero.get(), zero.len()), StatusOk);
    for (size_t i = 0; i < src.size(); ++i)
        EXPECT_EQ(Bits(zero[i]), 0u) << i;

    Guarded three(std::vector<double>{1.0, -2.0, 0.5});
    ASSERT_EQ(MulCInPlace(3.0, three.get(), three.len()), StatusOk);
    // Comparing the whole vector checks the guards together with the three products.
    EXPECT_EQ(three.data, (std::vector<double>{3.0, -6.0, 1.5, kGuard, kGuard, kGuard, kGuard}));
    EXPECT_TRUE(one.GuardsIntact() && zero.GuardsIntact());
}

// The two-operand forms against their formulas, apart and with the source
// being the destination; SubInPlace subtracts its first argument from its
// second.
TEST(BinaryOps, MatchTheirFormulas)
{
    // Different seeds give a and b different values, so operands taken in the wrong order show up
    // in the subtraction.
    const std::vector<double> a = RandomValues(4096, 2, 10.0), b = RandomValues(4096, 3, 10.0);
    struct Case {
        const char *what;
        std::function<Status(const double *, double *, int32_t)> op;
        std::function<double(double, double)> formula; // (src, sd) -> new sd
    };
    // Mul takes two sources and a destination, so the lambda passes d as both second source and
    // destination to fit the common signature. That also tests Mul with its output on top of an
    // input.
    const Case cases[] = {
        {"MulInPlace", MulInPlace, [](double s, double d) { return s * d; }},
        {"AddInPlace", AddInPlace, [](double s, double d) { return s + d; }},
        {"SubInPlace", SubInPlace, [](double s, double d) { return d - s; }},
        {"Mul", [](const double *s, double *d, int32_t n) { return Mul(s, d, d, n); },
         [](double s, double d) { return s * d; }},
    };
    for (const Case &k : cases) {
        for (int32_t len : {1, 3, 513, 4096}) {
            // The operation overwrites sd, so it gets a copy, and the formula below reads the
            // untouched b.
            Guarded sd(std::vector<double>(b.begin(), b.begin() + len));
            ASSERT_EQ(k.op(a.data(), sd.get(), len), StatusOk) << k.what;
            for (int32_t i = 0; i < len; ++i)
                ASSERT_EQ(sd[i], k.formula(a[i], b[i])) << k.what << " " << i;
            EXPECT_TRUE(sd.GuardsIntact()) << k.what;

            // Source and destination are one array, so each element must be read before it is
            // replaced: addition doubles it and subtraction leaves 0.
            Guarded self(std::vector<double>(a.begin(), a.begin() + len));
            ASSERT_EQ(k.op(self.get(), self.get(), len), StatusOk) << k.what;
            for (int32_t i = 0; i < len; ++i)
                ASSERT_EQ(self[i], k.formula(a[i], a[i])) << k.what << " self " << i;
        }
    }
    Guarded dst(3, 0.0);
    const double x[] = {1, 2, 3}, y[] = {4, -5, 0.5};
    ASSERT_EQ(Mul(x, y, dst.get(), 3), StatusOk);
    EXPECT_EQ(dst.data, (std::vector<double>{4, -10, 1.5, kGuard, kGuard, kGuard, kGuard}));
    double sd[] = {10, 20};
    const double s[] = {1, 2};
    // The order of the arguments in plain numbers: 10 - 1 = 9 and 20 - 2 = 18, where the reverse
    // would give -9 and -18.
    SubInPlace(s, sd, 2);
    EXPECT_EQ(sd[0], 9.0);
    EXPECT_EQ(sd[1], 18.0);
}

TEST(Set, StoresTheBitPattern)
{
    // In order: -0.0, a signalling NaN, a quiet NaN with a payload, and 1.0 as the ordinary case.
    for (uint64_t pattern : {0x8000000000000000ull, 0x7FF0000000000001ull, 0xFFF8000000000ABCull,
                             0x3FF0000000000000ull}) {
        Guarded dst(5, 1.0);
        ASSERT_EQ(Set(FromBits(pattern), dst.get(), dst.len()), StatusOk);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Bits(dst[i]), pattern) << std::hex << pattern;
        EXPECT_TRUE(dst.GuardsIntact());
    }
}

TEST(Magnitude, PairsWithoutRescaling)
{
    // Real and imaginary parts alternate, and the length counts pairs, so ten doubles give five
    // results.
    const double src[] = {3, 4, 1e200, 1e200, -0.0, 0.0, -6, 8, kNaN, 1};
    Guarded dst(5, 0.0);
    ASSERT_EQ(Magnitude(src, dst.get(), 5), StatusOk);
    EXPECT_EQ(dst[0], 5.0);
    // The square of 1e200 overflows, so infinity is expected although the true magnitude, about
    // 1.4e200, would fit in a double. A version that rescales, as std::hypot does, would fail
    // here.
    EXPECT_EQ(dst[1], kInf);
    EXPECT_EQ(Bits(dst[2]), 0u);
    EXPECT_EQ(dst[3], 10.0);
    EXPECT_TRUE(std::isnan(dst[4]));
    EXPECT_TRUE(dst.GuardsIntact());
}

TEST(Phase, ZeroRuleAndQuadrants)
{
    const double pi = 3.14159265358979323846;
    struct Case {
        double re, im, expected;
    };
    // When both parts are zero the result is +0.0 whatever their signs, where atan2 would give pi
    // or -pi for a real part of -0.0. The rule needs both parts: -1 with an imaginary -0.0 still
    // gives -pi.
    const Case cases[] = {
        {0.0, 0.0, 0.0},   {-0.0, 0.0, 0.0},   {0.0, -0.0, 0.0}, {-0.0, -0.0, 0.0},
        {-1.0, 0.0, pi},   {-1.0, -0.0, -pi},  {1.0, 1.0, pi / 4}, {0.0, 2.0, pi / 2},
        {0.0, -2.0, -pi / 2}, {-1.0, -1.0, -3 * pi / 4}, {5.0, 0.0, 0.0},
    };
    const int32_t n = static_cast<int32_t>(std::size(cases));
    std::vector<double> src;
    for (const Case &k : cases) {
        src.push_back(k.re);
        src.push_back(k.im);
    }
    Guarded dst(n, 9.0);
    ASSERT_EQ(Phase(src.data(), dst.get(), n), StatusOk);
    for (int32_t i = 0; i < n; ++i) {
        // The bits are checked for zero because == would accept -0.0. The other angles may differ
        // by the 4 ulp that EXPECT_DOUBLE_EQ allows.
        if (cases[i].expected == 0.0)
            EXPECT_EQ(Bits(dst[i]), 0u) << i; // +0.0, never -0.0 or pi
        else
            EXPECT_DOUBLE_EQ(dst[i], cases[i].expected) << i;
    }
    EXPECT_TRUE(dst.GuardsIntact());
    // A zero imaginary part alone must not trigger the zero rule and hide the NaN.
    const double nanPair[] = {kNaN, 0.0};
    double out = 0.0;
    Phase(nanPair, &out, 1);
    EXPECT_TRUE(std::isnan(out));
}

TEST(SqrtInPlace, NegativeAndNaNBecomeTheQuietNaN)
{
    // -0.0 does not count as negative and keeps its sign. The NaN goes in positive and signalling
    // and must come out as kSqrtNaN, so its own bits are not passed on.
    Guarded x(std::vector<double>{4.0, -1.0, -0.0, FromBits(0x7FF0000000000001ull), kInf, -kInf, 0.25});
    EXPECT_EQ(SqrtInPlace(x.get(), x.len()), StatusSqrtOfNegative);
    EXPECT_EQ(x[0], 2.0);
    EXPECT_EQ(Bits(x[1]), kSqrtNaN);
    EXPECT_EQ(Bits(x[2]), Bits(-0.0));
    EXPECT_EQ(Bits(x[3]), kSqrtNaN);
    EXPECT_EQ(x[4], kInf);
    EXPECT_EQ(Bits(x[5]), kSqrtNaN);
    EXPECT_EQ(x[6], 0.5); // the array is completed after a bad element
    EXPECT_TRUE(x.GuardsIntact());

    Guarded good(std::vector<double>{4.0, 9.0});
    EXPECT_EQ(SqrtInPlace(good.get(), good.len()), StatusOk);
    EXPECT_EQ(good[0], 2.0);
    EXPECT_EQ(good[1], 3.0);
}

// Needs len of at least 3, the shortest that HannInPlace accepts. It uses EXPECT rather than
// ASSERT because the fatal macros return without a value, which a function returning a vector
// can't do.
std::vector<double> HannOfOnes(int32_t len)
{
    std::vector<double> w(len + kGuards, kGuard);
    EXPECT_EQ(Set(1.0, w.data(), len), StatusOk);
    EXPECT_EQ(HannInPlace(w.data(), len), StatusOk);
    for (int g = 0; g < kGuards; ++g)
        EXPECT_EQ(w[len + g], kGuard) << len;
    // Drops the guards once they are checked, so callers can compare the result with exactly len
    // values.
    w.resize(len);
    return w;
}

TEST(HannInPlace, ShortWindows)
{
    EXPECT_EQ(HannOfOnes(3), (std::vector<double>{0.0, 1.0, 0.0}));
    // From 0.5 - 0.5 cos(2 pi i / (len - 1)): for len 4, i = 1 gives cos(2 pi / 3) = -0.5 and so
    // 0.75; for len 5 it gives cos(pi / 2) = 0 and so 0.5.
    const std::vector<std::vector<double>> expected = {{0, 0.75, 0.75, 0}, {0, 0.5, 1, 0.5, 0}};
    for (const auto &e : expected) {
        const std::vector<double> w = HannOfOnes(static_cast<int32_t>(e.size()));
        for (size_t i = 0; i < e.size(); ++i)
            EXPECT_NEAR(w[i], e[i], 1e-15) << e.size() << " " << i;
    }
}

TEST(HannInPlace, SymmetricExactEndsAndCentre)
{
    std::vector<int32_t> lengths;
    // A run of consecutive lengths covers odd and even ones and every remainder of a small group
    // size; the longer ones below lie on and beside powers of two.
    for (int32_t len = 3; len <= 70; ++len)
        lengths.push_back(len);
    for (int32_t len : {255, 256, 1023, 1024, 1025, 2048, 4096, 4097, 65536})
        lengths.push_back(len);
    for (int32_t len : lengths) {
        const std::vector<double> w = HannOfOnes(len);
        ASSERT_EQ(Bits(w[0]), 0u) << len;
        // Mirrored elements must match bit for bit, which also makes the last element +0.0, like
        // the first.
        for (int32_t i = 0; i < len; ++i)
            ASSERT_EQ(Bits(w[i]), Bits(w[len - 1 - i])) << len << " " << i;
        // Only an odd length has a middle element: for len 5 it is index 2, and it must be exactly
        // 1.
        if (len % 2) {
            ASSERT_EQ(w[len / 2], 1.0) << len;
        }
    }
}

TEST(HannInPlace, FollowsTheCosineAndScalesTheInput)
{
    for (int32_t len : {1024, 2048, 4096}) {
        const std::vector<double> w = HannOfOnes(len);
        // The divisor is len - 1, so the window reaches zero at both ends. The tolerance is far
        // wider than for the short windows above.
        for (int32_t i = 0; i < len; ++i)
            ASSERT_NEAR(w[i], 0.5 - 0.5 * std::cos(6.283185307179586 * i / (len - 1)), 1e-10) << len << " " << i;
    }
    std::vector<double> x = RandomValues(1000, 4, 10.0);
    const std::vector<double> w = HannOfOnes(1000);
    std::vector<double> y = x;
    ASSERT_EQ(HannInPlace(y.data(), 1000), StatusOk);
    // Exact equality holds only if the window doesn't depend on the data and each element is
    // multiplied by it once, with a single rounding.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(y[i], x[i] * w[i]) << i;
}

} // namespace
