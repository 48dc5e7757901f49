// The fast path of the real FFT (orders 3..20), textually included by
// fft_kernels.cpp for every processor and by fft_kernels_avx.cpp, which is
// compiled for processors with AVX; the includer opens the namespace, so
// each copy keeps its own, internal helpers. See fft_kernels.h for the plan
// and the table layouts.
//
// Complex numbers in the caller's data are (re, im) pairs, one pair per 16
// bytes. The first pass works on one pair (Cx) or on two neighbouring pairs
// at once (Cx2), written so that every operation is lane-wise or permutes
// only within a pair: a Cx2 operation is one 4-lane AVX instruction or two
// 2-lane SSE2 instructions. Its results go to the scratch split (real and
// imaginary parts apart, by blocks of four points), where the radix-4
// passes need no permutations at all; the split step reads them back and
// writes pairs again. Forward steps use exp(-2 pi i / N); every inverse step
// is the adjoint of its forward step. Each value sees the same operations
// in the same order in both copies, and the split forms round exactly as
// the interleaved ones would (a + (-b) is a - b exactly, and products with
// +-1 are exact), so the layout does not change a bit of the results.

namespace {

constexpr double kHalfSqrt2 = 0.70710678118654752440;

// GCC vector types: lane-wise +, - and * are built in, and the compiler
// keeps each in vector registers. A Cx2 is one 4-lane register where the
// includer says the registers are that wide (kWideVectors, the AVX copy);
// elsewhere it is a pair of 2-lane registers, each operation done on both.
// (Every helper is inlined, so a 32-byte type never crosses a call in the
// SSE2 copy, and the warning about its calling convention is moot.)
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Cx __attribute__((vector_size(16)));
typedef double Cx2Wide __attribute__((vector_size(32)));
struct alignas(32) Cx2Pair {
    Cx lo, hi;
};
using Cx2 = std::conditional_t<kWideVectors, Cx2Wide, Cx2Pair>;

#define TV_FFT_FN [[gnu::always_inline]] inline

TV_FFT_FN Cx2Pair operator+(const Cx2Pair &a, const Cx2Pair &b) { return {a.lo + b.lo, a.hi + b.hi}; }
TV_FFT_FN Cx2Pair operator-(const Cx2Pair &a, const Cx2Pair &b) { return {a.lo - b.lo, a.hi - b.hi}; }
TV_FFT_FN Cx2Pair operator*(const Cx2Pair &a, const Cx2Pair &b) { return {a.lo * b.lo, a.hi * b.hi}; }

TV_FFT_FN Cx Swap(const Cx &a) { return __builtin_shufflevector(a, a, 1, 0); }
TV_FFT_FN Cx Splat(const Cx &, double v) { return Cx{v, v}; }
TV_FFT_FN Cx Signs(const Cx &, double r, double i) { return Cx{r, i}; }

TV_FFT_FN Cx2Wide Swap(const Cx2Wide &a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2); }
TV_FFT_FN Cx2Wide Splat(const Cx2Wide &, double v) { return Cx2Wide{v, v, v, v}; }
TV_FFT_FN Cx2Wide Signs(const Cx2Wide &, double r, double i) { return Cx2Wide{r, i, r, i}; }

TV_FFT_FN Cx2Pair Swap(const Cx2Pair &a) { return {Swap(a.lo), Swap(a.hi)}; }
TV_FFT_FN Cx2Pair Splat(const Cx2Pair &, double v) { return {Cx{v, v}, Cx{v, v}}; }
TV_FFT_FN Cx2Pair Signs(const Cx2Pair &, double r, double i) { return {Cx{r, i}, Cx{r, i}}; }

// Sign of the exponent: -1 forward, +1 inverse. Turn(a) = sign * j * a.
template <int kSign, class V>
inline V Turn(const V &a)
{
    return Swap(a) * Signs(a, -kSign, kSign);
}

// x w for a factor given as wa = (wr, wr), wb = (-wi, wi).
template <class V>
inline V MulFactor(const V &x, const V &wa, const V &wb)
{
    return x * wa + Swap(x) * wb;
}

// The caller's data is only 8-byte aligned: it goes in and out through
// unaligned loads and stores, as vector types of 8-byte alignment that may
// alias doubles (a memcpy into a vector makes the 32-bit build bounce each
// value through the stack).
typedef double CxUnaligned __attribute__((vector_size(16), aligned(8), may_alias));
typedef double Cx2WideUnaligned __attribute__((vector_size(32), aligned(8), may_alias));

template <class V>
TV_FFT_FN V Load(const double *p)
{
    if constexpr (std::is_same_v<V, Cx2Pair>)
        return {Load<Cx>(p), Load<Cx>(p + 2)};
    else if constexpr (std::is_same_v<V, Cx>)
        return *reinterpret_cast<const CxUnaligned *>(p);
    else
        return *reinterpret_cast<const Cx2WideUnaligned *>(p);
}

TV_FFT_FN void Store(double *p, const Cx &v) { *reinterpret_cast<CxUnaligned *>(p) = v; }
TV_FFT_FN void Store(double *p, const Cx2Wide &v) { *reinterpret_cast<Cx2WideUnaligned *>(p) = v; }
TV_FFT_FN void Store(double *p, const Cx2Pair &v)
{
    Store(p, v.lo);
    Store(p + 2, v.hi);
}

TV_FFT_FN Cx First(const Cx2Wide &v) { return __builtin_shufflevector(v, v, 0, 1); }
TV_FFT_FN Cx Second(const Cx2Wide &v) { return __builtin_shufflevector(v, v, 2, 3); }
TV_FFT_FN Cx First(const Cx2Pair &v) { return v.lo; }
TV_FFT_FN Cx Second(const Cx2Pair &v) { return v.hi; }
// (Chosen by the type of the null pointer: the other form is never made.)
TV_FFT_FN Cx2Wide JoinAs(Cx2Wide *, const Cx &a, const Cx &b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3); }
TV_FFT_FN Cx2Pair JoinAs(Cx2Pair *, const Cx &a, const Cx &b) { return {a, b}; }
TV_FFT_FN Cx2 Join(const Cx &a, const Cx &b) { return JoinAs(static_cast<Cx2 *>(nullptr), a, b); }

// y[k] = sum_t a[t] exp(sign 2 pi i k t / 4)
template <int kSign, class V>
inline void Dft4(const V &a0, const V &a1, const V &a2, const V &a3, V *y)
{
    const V s02 = a0 + a2, d02 = a0 - a2, s13 = a1 + a3, t13 = Turn<kSign>(a1 - a3);
    y[0] = s02 + s13;
    y[1] = d02 + t13;
    y[2] = s02 - s13;
    y[3] = d02 - t13;
}

// y[k] = sum_t a[t] exp(sign 2 pi i k t / 8), as two 4-point halves joined
// like a radix-2 pass (which keeps every lane doing the same).
template <int kSign, class V>
inline void Dft8(const V *a, V *y)
{
    V e[4], o[4];
    Dft4<kSign>(a[0], a[2], a[4], a[6], e);
    Dft4<kSign>(a[1], a[3], a[5], a[7], o);
    // exp(sign 2 pi i k / 8) o[k]: k = 2 is a quarter turn; k = 1, 3 are
    // products with (wr, wr), (-wi, wi) for wr = +-sqrt(1/2), wi = sign sqrt(1/2).
    constexpr double h = kHalfSqrt2, s = kSign;
    const V w1 = MulFactor(o[1], Splat(o[0], h), Signs(o[0], -s * h, s * h));
    const V w2 = Turn<kSign>(o[2]);
    const V w3 = MulFactor(o[3], Splat(o[0], -h), Signs(o[0], -s * h, s * h));
    y[0] = e[0] + o[0];
    y[4] = e[0] - o[0];
    y[1] = e[1] + w1;
    y[5] = e[1] - w1;
    y[2] = e[2] + w2;
    y[6] = e[2] - w2;
    y[3] = e[3] + w3;
    y[7] = e[3] - w3;
}

template <int kSign, int R, class V>
inline void Dft(const V *a, V *y)
{
    if constexpr (R == 4)
        Dft4<kSign>(a[0], a[1], a[2], a[3], y);
    else
        Dft8<kSign>(a, y);
}

// ---- the split layout of the scratch ----
//
// Between the first pass and the split step the scratch holds the points
// split by blocks of four: point i has its real part at 8 (i / 4) + i % 4
// and its imaginary part four doubles on. The radix-4 passes then work on
// Lanes, kLanes neighbouring real or imaginary parts in one register, and
// a complex product is four lane-wise products and two sums, with no
// permutation at all. The first pass and the split step convert.

using Lanes = std::conditional_t<kWideVectors, Cx2Wide, Cx>;
constexpr size_t kLanes = sizeof(Lanes) / sizeof(double);

TV_FFT_FN size_t At(size_t i) { return 8 * (i / 4) + i % 4; }

// kLanes points, split. LoadPoints and StorePoints take p aligned as Lanes
// are (the scratch and the tables are).
struct Points {
    Lanes re, im;
};

TV_FFT_FN Points operator+(const Points &a, const Points &b) { return {a.re + b.re, a.im + b.im}; }
TV_FFT_FN Points operator-(const Points &a, const Points &b) { return {a.re - b.re, a.im - b.im}; }

TV_FFT_FN Points LoadPoints(const double *p)
{
    return {*reinterpret_cast<const Lanes *>(p), *reinterpret_cast<const Lanes *>(p + 4)};
}

TV_FFT_FN void StorePoints(double *p, const Points &v)
{
    *reinterpret_cast<Lanes *>(p) = v.re;
    *reinterpret_cast<Lanes *>(p + 4) = v.im;
}

// x w and x conj(w). (The same bits as the interleaved x (wr, wr) +
// swap(x) (-wi, wi), since a + (-b) is a - b exactly.)
TV_FFT_FN Points Mul(const Points &x, const Points &w)
{
    return {x.re * w.re - x.im * w.im, x.im * w.re + x.re * w.im};
}

TV_FFT_FN Points MulConj(const Points &x, const Points &w)
{
    return {x.re * w.re + x.im * w.im, x.im * w.re - x.re * w.im};
}

TV_FFT_FN Lanes Broadcast(double v)
{
    double lanes[kLanes];
    for (size_t l = 0; l < kLanes; ++l)
        lanes[l] = v;
    return Load<Lanes>(lanes);
}

// Four points (interleaved) to one split block and back.
TV_FFT_FN void StoreBlock(double *p, const Cx &y0, const Cx &y1, const Cx &y2, const Cx &y3)
{
    *reinterpret_cast<Cx *>(p) = __builtin_shufflevector(y0, y1, 0, 2);
    *reinterpret_cast<Cx *>(p + 2) = __builtin_shufflevector(y2, y3, 0, 2);
    *reinterpret_cast<Cx *>(p + 4) = __builtin_shufflevector(y0, y1, 1, 3);
    *reinterpret_cast<Cx *>(p + 6) = __builtin_shufflevector(y2, y3, 1, 3);
}

TV_FFT_FN void LoadBlock(const double *p, Cx *y)
{
    const Cx re01 = *reinterpret_cast<const Cx *>(p), re23 = *reinterpret_cast<const Cx *>(p + 2);
    const Cx im01 = *reinterpret_cast<const Cx *>(p + 4), im23 = *reinterpret_cast<const Cx *>(p + 6);
    y[0] = __builtin_shufflevector(re01, im01, 0, 2);
    y[1] = __builtin_shufflevector(re01, im01, 1, 3);
    y[2] = __builtin_shufflevector(re23, im23, 0, 2);
    y[3] = __builtin_shufflevector(re23, im23, 1, 3);
}

// ---- first and last pass ----

// The forward 4-point transform (Dft4<-1>) of interleaved a0..a3 into a
// split block, joining the last additions with the split: (y0r, y1r) =
// (s02r, d02r) + (s13r, t13r) and so on, for t13 = -j d13 = (d13i, -d13r),
// which saves the swap of the turn.
TV_FFT_FN void Dft4SplitForward(const Cx &a0, const Cx &a1, const Cx &a2, const Cx &a3, double *p)
{
    const Cx s02 = a0 + a2, d02 = a0 - a2, s13 = a1 + a3, d13 = a1 - a3;
    const Cx re = __builtin_shufflevector(s02, d02, 0, 2), im = __builtin_shufflevector(s02, d02, 1, 3);
    const Cx tRe = __builtin_shufflevector(s13, d13, 0, 3);
    const Cx tIm = __builtin_shufflevector(s13, d13, 1, 2) * Cx{1.0, -1.0};
    *reinterpret_cast<Cx *>(p) = re + tRe;
    *reinterpret_cast<Cx *>(p + 2) = re - tRe;
    *reinterpret_cast<Cx *>(p + 4) = im + tIm;
    *reinterpret_cast<Cx *>(p + 6) = im - tIm;
}

// Its adjoint, Dft4<+1> of a split block into interleaved y0..y3: the first
// additions on the split parts, then t13 = +j d13 = (-d13i, d13r).
TV_FFT_FN void Dft4SplitInverse(const double *p, Cx *y)
{
    const Cx re01 = *reinterpret_cast<const Cx *>(p), re23 = *reinterpret_cast<const Cx *>(p + 2);
    const Cx im01 = *reinterpret_cast<const Cx *>(p + 4), im23 = *reinterpret_cast<const Cx *>(p + 6);
    const Cx sRe = re01 + re23, dRe = re01 - re23, sIm = im01 + im23, dIm = im01 - im23; // (s02, s13), (d02, d13)
    const Cx s02 = __builtin_shufflevector(sRe, sIm, 0, 2), s13 = __builtin_shufflevector(sRe, sIm, 1, 3);
    const Cx d02 = __builtin_shufflevector(dRe, dIm, 0, 2);
    const Cx t13 = __builtin_shufflevector(dIm, dRe, 1, 3) * Cx{-1.0, 1.0};
    y[0] = s02 + s13;
    y[1] = d02 + t13;
    y[2] = s02 - s13;
    y[3] = d02 - t13;
}

// Forward: block b = reversal[r] of R points receives the R-point
// transform of z[r + t M/R], t < R.
// z[i], or window[i] z[i] when the transform is of a windowed frame (the
// product Mul would have made, fused into the first pass).
template <class V, bool kWindowed>
TV_FFT_FN V Input(const double *z, const double *window, size_t at)
{
    if constexpr (kWindowed)
        return Load<V>(window + at) * Load<V>(z + at);
    else
        return Load<V>(z + at);
}

template <int R, bool kWindowed>
void GatherFirstPass(const double *__restrict z, const double *__restrict window, double *__restrict out, size_t m,
                     const uint32_t *__restrict reversal)
{
    const size_t count = m / R;
    size_t r = 0;
    // With 4-lane registers and 8-point transforms, two neighbouring r at
    // once: their inputs are neighbours too, so each load is one Cx2, and
    // each lane does the transform of its own r. (With 2-lane registers the
    // pairs only crowd the registers; for 4 points, splitting the results
    // costs what the pairs save; both measured.)
    for (; kWideVectors && R == 8 && r + 1 < count; r += 2) {
        Cx2 a[R], y[R];
        for (int t = 0; t < R; ++t)
            a[t] = Input<Cx2, kWindowed>(z, window, 2 * (r + t * count));
        Dft<-1, R>(a, y);
        double *first = out + 2 * R * size_t(reversal[r]), *second = out + 2 * R * size_t(reversal[r + 1]);
        for (int t = 0; t < R; t += 4) {
            StoreBlock(first + 2 * t, First(y[t]), First(y[t + 1]), First(y[t + 2]), First(y[t + 3]));
            StoreBlock(second + 2 * t, Second(y[t]), Second(y[t + 1]), Second(y[t + 2]), Second(y[t + 3]));
        }
    }
    for (; r < count; ++r) {
        Cx a[R], y[R];
        for (int t = 0; t < R; ++t)
            a[t] = Input<Cx, kWindowed>(z, window, 2 * (r + t * count));
        double *block = out + 2 * R * size_t(reversal[r]);
        if constexpr (R == 4) {
            Dft4SplitForward(a[0], a[1], a[2], a[3], block);
        } else {
            Dft<-1, R>(a, y);
            for (int t = 0; t < R; t += 4)
                StoreBlock(block + 2 * t, y[t], y[t + 1], y[t + 2], y[t + 3]);
        }
    }
}

// Inverse: the adjoint of GatherFirstPass.
template <int R>
void ScatterLastPass(const double *__restrict in, double *__restrict z, size_t m, const uint32_t *__restrict reversal)
{
    const size_t count = m / R;
    size_t r = 0;
    // Paired as in GatherFirstPass, but only where sixteen vector registers
    // hold the pairs: with the 32-bit build's eight, joining the halves
    // costs more than the pairs save (measured).
    for (; kWideVectors && R == 8 && sizeof(void *) == 8 && r + 1 < count; r += 2) {
        Cx first[R], second[R];
        for (int t = 0; t < R; t += 4) {
            LoadBlock(in + 2 * R * size_t(reversal[r]) + 2 * t, first + t);
            LoadBlock(in + 2 * R * size_t(reversal[r + 1]) + 2 * t, second + t);
        }
        Cx2 a[R], y[R];
        for (int t = 0; t < R; ++t)
            a[t] = Join(first[t], second[t]);
        Dft<+1, R>(a, y);
        for (int t = 0; t < R; ++t)
            Store(z + 2 * (r + t * count), y[t]);
    }
    for (; r < count; ++r) {
        Cx a[R], y[R];
        if constexpr (R == 4) {
            Dft4SplitInverse(in + 2 * R * size_t(reversal[r]), y);
        } else {
            for (int t = 0; t < R; t += 4)
                LoadBlock(in + 2 * R * size_t(reversal[r]) + 2 * t, a + t);
            Dft<+1, R>(a, y);
        }
        for (int t = 0; t < R; ++t)
            Store(z + 2 * (r + t * count), y[t]);
    }
}

// ---- radix-4 passes ----

// One butterfly of a pass: kLanes j of one group, the quarters of the
// group span L points (2L doubles) apart; w1, w2, w3 the factors of the
// second, third and fourth quarter.
TV_FFT_FN void ButterflyForward(double *q0, size_t span, const Points &w1, const Points &w2, const Points &w3)
{
    double *q1 = q0 + 2 * span, *q2 = q0 + 4 * span, *q3 = q0 + 6 * span;
    const Points b1 = Mul(LoadPoints(q1), w1), b2 = Mul(LoadPoints(q2), w2), b3 = Mul(LoadPoints(q3), w3);
    const Points a0 = LoadPoints(q0);
    const Points s01 = a0 + b1, d01 = a0 - b1, s23 = b2 + b3, d23 = b2 - b3;
    StorePoints(q0, s01 + s23);
    StorePoints(q2, s01 - s23);
    // d01 + t and d01 - t for t = -j d23 = (d23.im, -d23.re).
    StorePoints(q1, {d01.re + d23.im, d01.im - d23.re});
    StorePoints(q3, {d01.re - d23.im, d01.im + d23.re});
}

TV_FFT_FN void ButterflyInverse(double *q0, size_t span, const Points &w1, const Points &w2, const Points &w3)
{
    double *q1 = q0 + 2 * span, *q2 = q0 + 4 * span, *q3 = q0 + 6 * span;
    const Points a0 = LoadPoints(q0), a1 = LoadPoints(q1), a2 = LoadPoints(q2), a3 = LoadPoints(q3);
    const Points s02 = a0 + a2, d02 = a0 - a2, s13 = a1 + a3, d13 = a1 - a3;
    StorePoints(q0, s02 + s13);
    StorePoints(q1, MulConj(s02 - s13, w1));
    // d02 + t and d02 - t for t = +j d13 = (-d13.im, d13.re).
    StorePoints(q2, MulConj({d02.re - d13.im, d02.im + d13.re}, w2));
    StorePoints(q3, MulConj({d02.re + d13.im, d02.im - d13.re}, w3));
}

template <bool kInverse>
TV_FFT_FN void Butterfly(double *q0, size_t span, const Points &w1, const Points &w2, const Points &w3)
{
    if constexpr (kInverse)
        ButterflyInverse(q0, span, w1, w2, w3);
    else
        ButterflyForward(q0, span, w1, w2, w3);
}

// Joins groups of four transforms of span L into transforms of 4L (L >= 4)
// (kInverse: the adjoint, which splits them back). The factors: per block
// of four j, the split blocks of W^2j, W^j and W^3j. Where the groups
// outnumber the blocks of j, or there are a few and their quarters lie at
// most 1 KiB apart (farther, the lines of one block of j crowd a few cache
// sets), the factors of a block of j stay in registers while the groups go
// by (measured); elsewhere the groups go by outside.
template <bool kInverse>
void Pass(double *__restrict z, size_t m, size_t span, const double *__restrict factors)
{
    double *const end = z + 2 * m;
    // Groups per sweep: at most 2048 points (32 KiB of scratch), so that
    // long transforms sweep what stays in cache.
    const size_t groups = (m < 2048 ? m : 2048) / (4 * span);
    // (Not for 4-lane registers where there are only eight of them, as in
    // the 32-bit build: the factors do not stay in registers there.)
    const bool factorsInRegisters = !kWideVectors || sizeof(void *) == 8;
    if (factorsInRegisters && (groups > span / 4 || (groups >= 4 && span <= 64))) {
        constexpr size_t kHalves = 4 / kLanes; // Lanes per block
        for (double *chunk = z; chunk < end; chunk += 8 * span * groups) {
            double *const chunkEnd = chunk + 8 * span * groups;
            for (size_t j = 0; j < span; j += 4) {
                Points w[3][kHalves];
                for (size_t i = 0; i < 3; ++i)
                    for (size_t h = 0; h < kHalves; ++h)
                        w[i][h] = LoadPoints(factors + 6 * j + 8 * i + kLanes * h);
                for (double *q0 = chunk + 2 * j; q0 < chunkEnd; q0 += 8 * span)
#pragma GCC unroll 2
                    for (size_t h = 0; h < kHalves; ++h)
                        Butterfly<kInverse>(q0 + kLanes * h, span, w[0][h], w[1][h], w[2][h]);
            }
        }
        return;
    }
    for (double *group = z; group < end; group += 8 * span) {
        const double *block = factors;
        for (double *q = group; q < group + 2 * span; q += 8, block += 24)
#pragma GCC unroll 2
            for (size_t h = 0; h < 4; h += kLanes)
                Butterfly<kInverse>(q + h, span, LoadPoints(block + h), LoadPoints(block + h + 8),
                                    LoadPoints(block + h + 16));
    }
}

void PassForward(double *__restrict z, size_t m, size_t span, const double *__restrict factors)
{
    Pass<false>(z, m, span, factors);
}

void PassInverse(double *__restrict z, size_t m, size_t span, const double *__restrict factors)
{
    Pass<true>(z, m, span, factors);
}

// ---- split between the complex transform and the real one ----
//
// Bin k pairs with bin m - k. With A = Z[k], B = Z[m-k] and O = A - conj(B):
//   forward  h = Im O f + Re O g, e = Im O g - Re O f,
//            X[k] = conj(B) + (h, e),  X[m-k] = conj(A) + (-h, e)
//   inverse  h = Re O g - Im O f, e = Re O f + Im O g, and the same times
//            2, from A = X[k], B = X[m-k] to Z'[k], Z'[m-k]
// where f = cos(2 pi k/N)/2 and g = (1 - sin(2 pi k/N))/2 come from the
// table (split blocks of f and g). Bins 1..3 go one at a time, then kLanes
// bins k, k+1, ... together, with m-k, m-k-1, ... in the matching lanes.

// The points i - x, x = x0, x0 + 1, ... below point i = 0 mod 4 (at v):
// x = 0 is lane 0 of its block, x = 1..3 lanes 3..1 of the block below.
TV_FFT_FN constexpr ptrdiff_t Below(size_t x) { return x ? -4 - ptrdiff_t(x) : 0; }

TV_FFT_FN Lanes LoadDown(const double *v, size_t x0)
{
    double lanes[kLanes];
    for (size_t l = 0; l < kLanes; ++l)
        lanes[l] = v[Below(x0 + l)];
    return Load<Lanes>(lanes);
}

TV_FFT_FN void StoreDown(double *v, size_t x0, const Lanes &x)
{
    for (size_t l = 0; l < kLanes; ++l)
        v[Below(x0 + l)] = x[l];
}

// Interleaved points p[2l], p[2l + 1] = (re[l], im[l]) (step +1), or at
// p[-2l], p[-2l + 1] (step -1), and the loads that undo them.
template <int kStep>
TV_FFT_FN void Zip(double *p, const Cx &re, const Cx &im)
{
    Store(p, __builtin_shufflevector(re, im, 0, 2));
    Store(p + 2 * kStep, __builtin_shufflevector(re, im, 1, 3));
}

template <int kStep>
TV_FFT_FN void Zip(double *p, const Cx2Wide &re, const Cx2Wide &im)
{
    if constexpr (kStep > 0) {
        Store(p, Cx2Wide(__builtin_shufflevector(re, im, 0, 4, 1, 5)));
        Store(p + 4, Cx2Wide(__builtin_shufflevector(re, im, 2, 6, 3, 7)));
    } else {
        Store(p - 2, Cx2Wide(__builtin_shufflevector(re, im, 1, 5, 0, 4)));
        Store(p - 6, Cx2Wide(__builtin_shufflevector(re, im, 3, 7, 2, 6)));
    }
}

template <int kStep>
TV_FFT_FN void Unzip(const double *p, Cx &re, Cx &im)
{
    const Cx a = Load<Cx>(p), b = Load<Cx>(p + 2 * kStep);
    re = __builtin_shufflevector(a, b, 0, 2);
    im = __builtin_shufflevector(a, b, 1, 3);
}

template <int kStep>
TV_FFT_FN void Unzip(const double *p, Cx2Wide &re, Cx2Wide &im)
{
    if constexpr (kStep > 0) {
        const Cx2Wide a = Load<Cx2Wide>(p), b = Load<Cx2Wide>(p + 4); // points 0 1 | 2 3
        re = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        im = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    } else {
        const Cx2Wide a = Load<Cx2Wide>(p - 2), b = Load<Cx2Wide>(p - 6); // points 1 0 | 3 2
        re = __builtin_shufflevector(a, b, 2, 0, 6, 4);
        im = __builtin_shufflevector(a, b, 3, 1, 7, 5);
    }
}

// x s, or x where the scale is 1 (the same bits: x 1 is x).
template <bool kScaled, class V>
TV_FFT_FN V Scaled(const V &x, const V &s)
{
    if constexpr (kScaled)
        return x * s;
    else
        return x;
}

template <bool kScaled, class V>
TV_FFT_FN void SplitCoreForward(const V &ar, const V &ai, const V &br, const V &bi, const V &f, const V &g, const V &s,
                                V &loR, V &loI, V &hiR, V &hiI)
{
    const V oR = ar - br, oI = ai + bi;
    const V h = oI * f + oR * g, e = oI * g - oR * f;
    loR = Scaled<kScaled>(br + h, s);
    loI = Scaled<kScaled>(e - bi, s);
    hiR = Scaled<kScaled>(ar - h, s);
    hiI = Scaled<kScaled>(e - ai, s);
}

template <class V>
TV_FFT_FN void SplitCoreInverse(const V &ar, const V &ai, const V &br, const V &bi, const V &f, const V &g, const V &s,
                                V &loR, V &loI, V &hiR, V &hiI)
{
    const V oR = ar - br, oI = ai + bi;
    const V h = oR * g - oI * f, e = oR * f + oI * g;
    loR = (br + h) * s;
    loI = (e - bi) * s;
    hiR = (ar - h) * s;
    hiI = (e - ai) * s;
}

// Z (scratch) -> packed spectrum of N = 2m reals, times scale.
template <bool kScaled>
void SplitForward(const double *__restrict z, double *__restrict out, size_t m, const double *__restrict factors,
                  double scale)
{
    out[0] = scale * (z[0] + z[4]);
    out[2 * m - 1] = scale * (z[0] - z[4]);
    size_t k = 1;
    for (; k < 4 && k < m / 2; ++k) {
        const size_t a = At(k), b = At(m - k);
        SplitCoreForward<kScaled>(z[a], z[a + 4], z[b], z[b + 4], factors[a], factors[a + 4], scale,
                                  out[2 * k - 1], out[2 * k], out[2 * (m - k) - 1], out[2 * (m - k)]);
    }
    const Lanes s = Broadcast(scale);
    for (; k < m / 2; k += 4) { // k = 0 mod 4: blocks k / 4 and (m - k) / 4
        const double *b = z + 2 * (m - k);
#pragma GCC unroll 2
        for (size_t h = 0; h < 4; h += kLanes) {
            const Points a = LoadPoints(z + 2 * k + h), f = LoadPoints(factors + 2 * k + h);
            Lanes loR, loI, hiR, hiI;
            SplitCoreForward<kScaled>(a.re, a.im, LoadDown(b, h), LoadDown(b + 4, h), f.re, f.im, s, loR, loI, hiR,
                                      hiI);
            Zip<+1>(out + 2 * (k + h) - 1, loR, loI);
            Zip<-1>(out + 2 * (m - k - h) - 1, hiR, hiI);
        }
    }
    const size_t half = At(m / 2);
    out[m - 1] = z[half] * scale;
    out[m] = -z[half + 4] * scale;
}

// Packed spectrum -> Z' (scratch), whose inverse complex transform of m
// points is the N = 2m real samples, times scale.
void SplitInverse(const double *__restrict in, double *__restrict z, size_t m, const double *__restrict factors,
                  double scale)
{
    z[0] = scale * (in[0] + in[2 * m - 1]);
    z[4] = scale * (in[0] - in[2 * m - 1]);
    const double s2 = 2.0 * scale;
    size_t k = 1;
    for (; k < 4 && k < m / 2; ++k) {
        const size_t a = At(k), b = At(m - k);
        SplitCoreInverse(in[2 * k - 1], in[2 * k], in[2 * (m - k) - 1], in[2 * (m - k)], factors[a], factors[a + 4],
                         s2, z[a], z[a + 4], z[b], z[b + 4]);
    }
    const Lanes s = Broadcast(s2);
    for (; k < m / 2; k += 4) {
        double *b = z + 2 * (m - k);
#pragma GCC unroll 2
        for (size_t h = 0; h < 4; h += kLanes) {
            const Points f = LoadPoints(factors + 2 * k + h);
            Lanes ar, ai, br, bi;
            Unzip<+1>(in + 2 * (k + h) - 1, ar, ai);
            Unzip<-1>(in + 2 * (m - k - h) - 1, br, bi);
            Points lo;
            Lanes hiR, hiI;
            SplitCoreInverse(ar, ai, br, bi, f.re, f.im, s, lo.re, lo.im, hiR, hiI);
            StorePoints(z + 2 * k + h, lo);
            StoreDown(b, h, hiR);
            StoreDown(b + 4, h, hiI);
        }
    }
    const size_t half = At(m / 2);
    z[half] = in[m - 1] * s2;
    z[half + 4] = -in[m] * s2;
}

// The forward transform of source (times window, when there is one) into
// data; source may be data.
template <bool kWindowed>
void Forward(const double *source, const double *window, double *data, const FftSpec &setup, double scale,
             double *scratch)
{
    const size_t m = size_t(1) << (setup.order - 1);
    const size_t radix = static_cast<size_t>(setup.firstRadix);
    if (radix == 4)
        GatherFirstPass<4, kWindowed>(source, window, scratch, m, setup.reversal);
    else
        GatherFirstPass<8, kWindowed>(source, window, scratch, m, setup.reversal);
    const double *factors = setup.stageFactors;
    for (size_t span = radix; span < m; span *= 4) {
        PassForward(scratch, m, span, factors);
        factors += 6 * span;
    }
    // (An unscaled forward transform, the usual, skips the products with 1.)
    if (scale == 1.0)
        SplitForward<false>(scratch, data, m, setup.splitFactors, scale);
    else
        SplitForward<true>(scratch, data, m, setup.splitFactors, scale);
}

} // namespace

void ForwardFast(double *data, const FftSpec &setup, double scale, double *scratch)
{
    Forward<false>(data, nullptr, data, setup, scale, scratch);
}

void ForwardWindowedFast(const double *window, const double *source, double *data, const FftSpec &setup,
                         double scale, double *scratch)
{
    Forward<true>(source, window, data, setup, scale, scratch);
}

void InverseFast(double *data, const FftSpec &setup, double scale, double *scratch)
{
    const size_t m = size_t(1) << (setup.order - 1);
    const size_t radix = static_cast<size_t>(setup.firstRadix);
    SplitInverse(data, scratch, m, setup.splitFactors, scale);
    size_t span = radix, total = 0;
    while (span < m) {
        total += 6 * span;
        span *= 4;
    }
    const double *factors = setup.stageFactors + total;
    for (span /= 4; span >= radix; span /= 4) {
        factors -= 6 * span;
        PassInverse(scratch, m, span, factors);
    }
    if (radix == 4)
        ScatterLastPass<4>(scratch, data, m, setup.reversal);
    else
        ScatterLastPass<8>(scratch, data, m, setup.reversal);
}
