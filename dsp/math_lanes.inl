// Arc tangent, sine, cosine and the small roundings they need, on a vector
// of kLanes doubles at a time. Textually included by each processor's copy
// of the kernels (dsp/math_kernels.inl, effect/frame_kernels.inl) inside a
// namespace of that copy which defines kLanes first: 2 for the SSE2 copy,
// 4 for the AVX copy. Everything here is internal to the includer.
//
// One result everywhere: every lane runs exactly the same sequence of IEEE
// double operations whatever the width, with no fused multiply-add and no
// cross-lane arithmetic, so the SSE2 and AVX copies, the 64-bit and the
// 32-bit builds give the same bits. Decisions are lane masks from
// comparisons of doubles; only bitwise operations touch the masks (AVX
// without AVX2 has no 256-bit integer arithmetic or comparison, but it has
// the bitwise operations).

namespace {

typedef double Vd __attribute__((vector_size(8 * kLanes)));
// Lane masks and bit patterns, as 32-bit integers: with 64-bit integer
// lanes GCC turns a select between constants into a branch per lane on
// SSE2 (which cannot compare 64-bit integers); with 32-bit lanes it stays
// bitwise. A mask is all ones or all zeros across each double's 64 bits.
typedef int Vm __attribute__((vector_size(8 * kLanes)));

#define TV_LANE_FN [[gnu::always_inline]] inline

// (v - 0, not 0 + v, which would turn -0 into +0.)
TV_LANE_FN Vd Splat(double v) { return v - Vd{}; }
// Casts between vector types of one size keep the bits.
TV_LANE_FN Vm Bits(Vd v) { return (Vm)v; }
TV_LANE_FN Vd FromBits(Vm m) { return (Vd)m; }
// All ones where the comparison holds.
TV_LANE_FN Vm Mask(decltype(Vd{} < Vd{}) m) { return (Vm)m; }

// Unaligned loads and stores: the caller's arrays are only 8-byte aligned.
// Through a vector type of 8-byte alignment that may alias doubles (a
// memcpy into a vector makes the 32-bit build bounce every value through
// the stack).
typedef double VdUnaligned __attribute__((vector_size(8 * kLanes), aligned(8), may_alias));
TV_LANE_FN Vd Load(const double *p) { return *reinterpret_cast<const VdUnaligned *>(p); }
TV_LANE_FN void Store(double *p, Vd v) { *reinterpret_cast<VdUnaligned *>(p) = v; }

// Lane j of the result: lane Pick(j) of the pair of vectors (a, b).
template <int... J>
TV_LANE_FN Vd Even(Vd a, Vd b, std::integer_sequence<int, J...>) { return __builtin_shufflevector(a, b, (2 * J)...); }
template <int... J>
TV_LANE_FN Vd Odd(Vd a, Vd b, std::integer_sequence<int, J...>) { return __builtin_shufflevector(a, b, (2 * J + 1)...); }
template <int Offset, int... J>
TV_LANE_FN Vd Zip(Vd a, Vd b, std::integer_sequence<int, J...>)
{
    return __builtin_shufflevector(a, b, ((J % 2) * kLanes + Offset + J / 2)...);
}

// kLanes pairs (re, im) from p, split into their two parts.
TV_LANE_FN void LoadPairs(const double *p, Vd &re, Vd &im)
{
    const Vd a = Load(p), b = Load(p + kLanes);
    re = Even(a, b, std::make_integer_sequence<int, kLanes>{});
    im = Odd(a, b, std::make_integer_sequence<int, kLanes>{});
}

// The inverse: re and im stored as kLanes interleaved pairs from p.
TV_LANE_FN void StorePairs(double *p, Vd re, Vd im)
{
    Store(p, Zip<0>(re, im, std::make_integer_sequence<int, kLanes>{}));
    Store(p + kLanes, Zip<kLanes / 2>(re, im, std::make_integer_sequence<int, kLanes>{}));
}

TV_LANE_FN Vd Select(Vm mask, Vd yes, Vd no) { return FromBits((Bits(yes) & mask) | (Bits(no) & ~mask)); }
// `value` where the mask is set, +0.0 elsewhere.
TV_LANE_FN Vd Keep(Vm mask, Vd value) { return FromBits(Bits(value) & mask); }

// Vectors handled together where a kernel runs its steps group by group.
constexpr int kGroup = 4;

// The sign bit of each lane: the pattern of -0.0.
TV_LANE_FN Vm SignBits() { return Bits(Splat(-0.0)); }

TV_LANE_FN Vd Abs(Vd v) { return FromBits(Bits(v) & ~SignBits()); }
TV_LANE_FN Vm SignOf(Vd v) { return Bits(v) & SignBits(); }
// v with its sign flipped where `sign` has the sign bit set.
TV_LANE_FN Vd FlipSign(Vd v, Vm sign) { return FromBits(Bits(v) ^ sign); }

// The IEEE square root of each lane (one instruction with -fno-math-errno).
TV_LANE_FN Vd Sqrt(Vd v)
{
    Vd r;
    for (int i = 0; i < kLanes; ++i)
        r[i] = __builtin_sqrt(v[i]);
    return r;
}

// 0, 1, ..., kLanes - 1.
template <int... J>
TV_LANE_FN Vd RampOf(std::integer_sequence<int, J...>) { return Vd{static_cast<double>(J)...}; }
TV_LANE_FN Vd Ramp() { return RampOf(std::make_integer_sequence<int, kLanes>{}); }

// Adding and removing 1.5 * 2^52 rounds to the nearest integer (ties to
// even) in the default rounding mode, for |v| < 2^51.
constexpr double kRoundingShift = 0x1.8p52;

TV_LANE_FN Vd RoundNearest(Vd v) { return (v + kRoundingShift) - kRoundingShift; }

// ---- arc tangent ----
//
// atan2(y, x) with the special values of the C library. With ax = |x| and
// ay = |y| the angle a = atan2(ay, x) in [0, pi] is base + s * atan(u),
// |u| <= 1/2:
//   ay <= ax/2         u = ay/ax                  base 0,    s = +1
//   ax/2 < ay < 2 ax   u = (ay - ax)/(ay + ax)    base pi/4, s = +1
//   ay >= 2 ax         u = ax/ay                  base pi/2, s = -1
// and for a negative x (or -0) base' = pi - base and s' = -s. The middle
// difference is exact (the two are within a factor of two), so u carries
// about one rounding; base is a two-part constant, base + s u is summed
// with its rounding error kept, and the sign of y goes on last: within
// 2 ulp over the whole domain.
// Both parts zero: u = 0 and the base alone (+-0 or +-pi). Both infinite:
// the middle band with u = 0 (+-pi/4, +-3pi/4). Either a NaN: NaN.

// atan(u) = u + u w Q(w), w = u^2, on [0, 1/4].
constexpr double kAtanQ[] = {
    -0x1.5555555555555p-2, 0x1.99999999998e1p-3, -0x1.2492492488296p-3, 0x1.c71c71c01b24cp-4,
    -0x1.745d16026efd7p-4, 0x1.3b138e6372dcap-4, -0x1.110ea50256abfp-4, 0x1.e1a7b2562efc5p-5,
    -0x1.ad44da04adea3p-5, 0x1.7b20b751c966ap-5, -0x1.37d750492dd9bp-5, 0x1.99b4e0c058248p-6,
    -0x1.2dfbaab9786efp-7,
};

// Multiples of pi/4 as a double and the rest.
constexpr double kPiHi = 0x1.921fb54442d18p+1, kPiLo = 0x1.1a62633145c07p-53;
constexpr double kThreeQuarterPiHi = 0x1.2d97c7f3321d2p+1, kThreeQuarterPiLo = 0x1.a79394c9e8a0ap-54;
constexpr double kHalfPiHi = 0x1.921fb54442d18p+0, kHalfPiLo = 0x1.1a62633145c07p-54;
constexpr double kQuarterPiHi = 0x1.921fb54442d18p-1, kQuarterPiLo = 0x1.1a62633145c07p-55;

// Magnitudes above this are scaled down by 2^-8 first (exactly), so that
// ay + ax cannot overflow; a partner small enough to lose bits by the
// scaling has a quotient that underflows anyway.
constexpr double kAtanScaleAbove = 0x1p1000;

// sum c[i] w^i by Estrin's scheme: pairs c[2i] + c[2i+1] w, then pairs of
// those with w^2, and so on. Far shorter chains of dependent operations than
// Horner's rule, so the processor can overlap neighbouring vectors.
template <int N>
TV_LANE_FN Vd Polynomial(const double (&c)[N], Vd w)
{
    Vd t[N];
    for (int i = 0; i < N; ++i)
        t[i] = Splat(c[i]);
    Vd power = w;
    for (int m = N; m > 1; m = (m + 1) / 2) {
        for (int i = 0; 2 * i + 1 < m; ++i)
            t[i] = t[2 * i] + t[2 * i + 1] * power;
        if (m % 2)
            t[m / 2] = t[m - 1];
        power = power * power;
    }
    return t[0];
}

// The first half of atan2: the band, u and the base, before the long
// polynomial; Atan2Finish does the rest. Split so that a group of vectors
// can run each half in turn (Atan2Group).
struct Atan2Parts {
    Vd u, hi, lo;
    Vm minus, sign; // sign bits: of s, and of y
};

TV_LANE_FN Atan2Parts Atan2Reduce(Vd y, Vd x)
{
    Vd ax = Abs(x), ay = Abs(y);
    const Vm large = Mask(ax > kAtanScaleAbove) | Mask(ay > kAtanScaleAbove);
    const Vd scale = Select(large, Splat(0x1p-8), Splat(1.0));
    ax = ax * scale;
    ay = ay * scale;

    const Vd inf = Splat(__builtin_inf());
    const Vm bothInfinite = Mask(ax == inf) & Mask(ay == inf);
    const Vm low = Mask(ay + ay <= ax) & ~bothInfinite;
    const Vm high = Mask(ax + ax <= ay) & ~bothInfinite & ~low;
    const Vm middle = ~(low | high);
    const Vd num = Select(low, ay, Select(high, ax, ay - ax));
    const Vd den = Select(low, ax, Select(high, ay, ay + ax));
    const Vd u = Keep(~(Mask(den == 0.0) | bothInfinite), num / den);

    // Base and sign of atan(u) by band, then mirrored for x <= -0.
    // (The sign bit on 1.0, then a floating-point comparison: AVX has no
    // 256-bit integer comparison.)
    const Vm negativeX = Mask(FromBits(SignOf(x) | Bits(Splat(1.0))) < 0.0);
    const Vd baseHi = Select(high, Splat(kHalfPiHi), Keep(middle, Select(negativeX, Splat(kThreeQuarterPiHi),
                                                                          Splat(kQuarterPiHi))));
    const Vd baseLo = Select(high, Splat(kHalfPiLo), Keep(middle, Select(negativeX, Splat(kThreeQuarterPiLo),
                                                                          Splat(kQuarterPiLo))));
    const Vm piBase = low & negativeX;
    return {u, Select(piBase, Splat(kPiHi), baseHi), Select(piBase, Splat(kPiLo), baseLo),
            (high ^ negativeX) & SignBits(), SignOf(y)};
}

TV_LANE_FN Vd Atan2Finish(const Atan2Parts &p)
{
    const Vd w = p.u * p.u;
    const Vd tailU = (p.u * w) * Polynomial(kAtanQ, w); // atan(u) - u
    // hi + s u with its rounding error kept (|hi| >= |u| where hi is not
    // 0), so the sum is rounded once more only at the end.
    const Vd su = FlipSign(p.u, p.minus);
    const Vd head = p.hi + su;
    const Vd error = (p.hi - head) + su;
    const Vd angle = head + (error + (p.lo + FlipSign(tailU, p.minus)));
    return FromBits(Bits(angle) | p.sign);
}

TV_LANE_FN Vd Atan2(Vd y, Vd x) { return Atan2Finish(Atan2Reduce(y, x)); }

// atan2 of `count` vectors, each half for all of them before the next:
// the same arithmetic, but the dependent chains of neighbouring vectors
// overlap.
template <int count>
TV_LANE_FN void Atan2Group(const Vd *y, const Vd *x, Vd *out)
{
    Atan2Parts parts[count];
    for (int v = 0; v < count; ++v)
        parts[v] = Atan2Reduce(y[v], x[v]);
    for (int v = 0; v < count; ++v)
        out[v] = Atan2Finish(parts[v]);
}

// The Phase rule: atan2(im, re), but +0 when both parts compare equal to 0.
TV_LANE_FN Vd PhaseRule(Vd re, Vd im, Vd angle) { return Keep(~(Mask(re == 0.0) & Mask(im == 0.0)), angle); }
TV_LANE_FN Vd PhaseOf(Vd re, Vd im) { return PhaseRule(re, im, Atan2(im, re)); }

// ---- sine and cosine ----
//
// x = k pi/2 + r with k the nearest integer to x 2/pi and |r| <= pi/4; pi/2
// in two parts, the first times k exact for |k| <= 2, which covers
// [-pi, pi] (2 ulp); further out k pi/2 is rounded once (an absolute error
// up to |x| 2^-53). Beyond 2^30, and for infinities and NaN: NaN.
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kSinCosLimit = 0x1p30;

// sin r = r + r z S(z), cos r = 1 - z/2 + z^2 C(z), z = r^2 <= 0.62.
constexpr double kSinS[] = {
    -0x1.5555555555555p-3, 0x1.1111111110b8fp-7,  -0x1.a01a019e7b518p-13,
    0x1.71de378bbd711p-19, -0x1.ae5fffc91a3e2p-26, 0x1.5e0711724951fp-33,
};
constexpr double kCosC[] = {
    0x1.5555555555555p-5,   -0x1.6c16c16c16955p-10, 0x1.a01a019f4a826p-16,
    -0x1.27e4fa1272706p-22, 0x1.1eeb634b132cdp-29,  -0x1.907999e6897e2p-37,
};

// The first half of sine and cosine, the reduction; SinCosFinish does the
// polynomials (split like Atan2Reduce and Atan2Finish).
struct SinCosParts {
    Vd x, r, z;
    Vm swap, sinNegative, cosNegative, valid;
};

TV_LANE_FN SinCosParts SinCosReduce(Vd x)
{
    const Vd k = RoundNearest(x * kTwoOverPi);
    const Vd r = (x - k * kHalfPiHi) - k * kHalfPiLo;
    // Quadrant k mod 4, as q in -2..2.
    const Vd q = k - RoundNearest(k * 0.25) * 4.0;
    return {x,
            r,
            r * r,
            Mask(Abs(q) == 1.0),
            (Mask(q <= -1.0) | Mask(q >= 2.0)) & SignBits(),
            (Mask(q >= 1.0) | Mask(q <= -2.0)) & SignBits(),
            Mask(Abs(x) <= kSinCosLimit)};
}

TV_LANE_FN void SinCosFinish(const SinCosParts &p, Vd &sine, Vd &cosine)
{
    const Vd r = p.r, z = p.z;
    const Vd sinR = r + (r * z) * Polynomial(kSinS, z);
    // 1 - z/2 rounded, and its rounding error put back with the tail.
    const Vd half = z * 0.5;
    const Vd head = 1.0 - half;
    const Vd cosR = head + (((1.0 - head) - half) + (z * z) * Polynomial(kCosC, z));
    const Vd nan = Splat(__builtin_nan(""));
    // sin(-0) = -0 (r + r z S(z) would give +0).
    sine = Select(Mask(p.x == 0.0), p.x, Select(p.valid, FlipSign(Select(p.swap, cosR, sinR), p.sinNegative), nan));
    cosine = Select(p.valid, FlipSign(Select(p.swap, sinR, cosR), p.cosNegative), nan);
}

TV_LANE_FN void SinCos(Vd x, Vd &sine, Vd &cosine) { SinCosFinish(SinCosReduce(x), sine, cosine); }

template <int count>
TV_LANE_FN void SinCosGroup(const Vd *x, Vd *sine, Vd *cosine)
{
    SinCosParts parts[count];
    for (int v = 0; v < count; ++v)
        parts[v] = SinCosReduce(x[v]);
    for (int v = 0; v < count; ++v)
        SinCosFinish(parts[v], sine[v], cosine[v]);
}

} // namespace
