// The fast path of the real FFT (orders 3..20), textually included by
// fft_kernels.cpp for every processor and by fft_kernels_avx.cpp, which is
// compiled for processors with AVX; the includer opens the namespace, so
// each copy keeps its own, internal helpers. See fft_kernels.h for the plan
// and the table layouts.
//
// Complex numbers are (re, im) pairs, one pair per 16 bytes. The code works
// on one pair (Cx) or on two neighbouring pairs at once (Cx2), and is
// written so that every operation is lane-wise or permutes only within a
// pair: a Cx2 operation is one 4-lane AVX instruction or two 2-lane SSE2
// instructions. Twiddle factors are stored
// pre-broadcast as (wr, wr) and (-wi, wi), so a complex product is two
// lane-wise products, a swap and a sum. Forward steps use exp(-2 pi i / N);
// every inverse step is the adjoint of its forward step.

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
TV_FFT_FN Cx Lane0(const Cx &a) { return __builtin_shufflevector(a, a, 0, 0); }
TV_FFT_FN Cx Lane1(const Cx &a) { return __builtin_shufflevector(a, a, 1, 1); }
TV_FFT_FN Cx Splat(const Cx &, double v) { return Cx{v, v}; }
TV_FFT_FN Cx Signs(const Cx &, double r, double i) { return Cx{r, i}; }

TV_FFT_FN Cx2Wide Swap(const Cx2Wide &a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2); }
TV_FFT_FN Cx2Wide Lane0(const Cx2Wide &a) { return __builtin_shufflevector(a, a, 0, 0, 2, 2); }
TV_FFT_FN Cx2Wide Lane1(const Cx2Wide &a) { return __builtin_shufflevector(a, a, 1, 1, 3, 3); }
TV_FFT_FN Cx2Wide Splat(const Cx2Wide &, double v) { return Cx2Wide{v, v, v, v}; }
TV_FFT_FN Cx2Wide Signs(const Cx2Wide &, double r, double i) { return Cx2Wide{r, i, r, i}; }

TV_FFT_FN Cx2Pair Swap(const Cx2Pair &a) { return {Swap(a.lo), Swap(a.hi)}; }
TV_FFT_FN Cx2Pair Lane0(const Cx2Pair &a) { return {Lane0(a.lo), Lane0(a.hi)}; }
TV_FFT_FN Cx2Pair Lane1(const Cx2Pair &a) { return {Lane1(a.lo), Lane1(a.hi)}; }
TV_FFT_FN Cx2Pair Splat(const Cx2Pair &, double v) { return {Cx{v, v}, Cx{v, v}}; }
TV_FFT_FN Cx2Pair Signs(const Cx2Pair &, double r, double i) { return {Cx{r, i}, Cx{r, i}}; }

// Sign changes as products with +-1 (exact), which keep every lane doing
// the same operation.
template <class V>
inline V Conj(const V &a)
{
    return a * Signs(a, 1.0, -1.0);
}

template <class V>
inline V Flip(const V &a) // (-re, im)
{
    return a * Signs(a, -1.0, 1.0);
}

// Sign of the exponent: -1 forward, +1 inverse. Turn(a) = sign * j * a.
template <int kSign, class V>
inline V Turn(const V &a)
{
    return Swap(a) * Signs(a, -kSign, kSign);
}

// x w and x conj(w) for a factor stored as wa = (wr, wr), wb = (-wi, wi).
template <class V>
inline V MulFactor(const V &x, const V &wa, const V &wb)
{
    return x * wa + Swap(x) * wb;
}

template <class V>
inline V MulConjFactor(const V &x, const V &wa, const V &wb)
{
    return x * wa - Swap(x) * wb;
}

// The caller's data is only 8-byte aligned: it goes in and out through
// unaligned loads and stores.
template <class V>
TV_FFT_FN V Load(const double *p)
{
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

TV_FFT_FN void Store(double *p, const Cx &v) { __builtin_memcpy(p, &v, sizeof v); }
TV_FFT_FN void Store(double *p, const Cx2 &v) { __builtin_memcpy(p, &v, sizeof v); }

TV_FFT_FN Cx2 MakeCx2(double r0, double i0, double r1, double i1)
{
    const double v[4] = {r0, i0, r1, i1};
    return Load<Cx2>(v);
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

// ---- first and last pass ----

// Forward: block b = reversal[r] of the scratch pairs receives the R-point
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
void GatherFirstPass(const double *__restrict z, const double *__restrict window, Cx *__restrict out, size_t m,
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
        Cx *first = out + R * size_t(reversal[r]), *second = out + R * size_t(reversal[r + 1]);
        for (int t = 0; t < R; ++t) {
            first[t] = First(y[t]);
            second[t] = Second(y[t]);
        }
    }
    for (; r < count; ++r) {
        Cx a[R];
        for (int t = 0; t < R; ++t)
            a[t] = Input<Cx, kWindowed>(z, window, 2 * (r + t * count));
        Dft<-1, R>(a, out + R * size_t(reversal[r]));
    }
}

// Inverse: the adjoint of GatherFirstPass.
template <int R>
void ScatterLastPass(const Cx *__restrict in, double *__restrict z, size_t m, const uint32_t *__restrict reversal)
{
    const size_t count = m / R;
    size_t r = 0;
    // Paired as in GatherFirstPass, but only where sixteen vector registers
    // hold the pairs: with the 32-bit build's eight, joining the halves
    // costs more than the pairs save (measured).
    for (; kWideVectors && R == 8 && sizeof(void *) == 8 && r + 1 < count; r += 2) {
        const Cx *first = in + R * size_t(reversal[r]), *second = in + R * size_t(reversal[r + 1]);
        Cx2 a[R], y[R];
        for (int t = 0; t < R; ++t)
            a[t] = Join(first[t], second[t]);
        Dft<+1, R>(a, y);
        for (int t = 0; t < R; ++t)
            Store(z + 2 * (r + t * count), y[t]);
    }
    for (; r < count; ++r) {
        Cx a[R];
        Dft<+1, R>(in + R * size_t(reversal[r]), a);
        for (int t = 0; t < R; ++t)
            Store(z + 2 * (r + t * count), a[t]);
    }
}

// ---- radix-4 passes ----

// Joins groups of four transforms of span L into transforms of 4L, two j
// at a time (L >= 4). The factors: for each pair of j, six Cx2, (wa, wb)
// of W^2j, W^j and W^3j for the second, third and fourth quarter of the
// group.
void PassForward(Cx2 *__restrict z, size_t m, size_t span, const Cx2 *__restrict factors)
{
    const size_t half = span / 2, m2 = m / 2; // in Cx2
    for (Cx2 *group = z; group < z + m2; group += 4 * half) {
        Cx2 *q0 = group, *q1 = group + half, *q2 = group + 2 * half, *q3 = group + 3 * half;
        const Cx2 *w = factors;
        for (size_t j = 0; j < half; ++j, w += 6) {
            const Cx2 b1 = MulFactor(q1[j], w[0], w[1]);
            const Cx2 b2 = MulFactor(q2[j], w[2], w[3]);
            const Cx2 b3 = MulFactor(q3[j], w[4], w[5]);
            const Cx2 s01 = q0[j] + b1, d01 = q0[j] - b1;
            const Cx2 s23 = b2 + b3, t23 = Turn<-1>(b2 - b3);
            q0[j] = s01 + s23;
            q2[j] = s01 - s23;
            q1[j] = d01 + t23;
            q3[j] = d01 - t23;
        }
    }
}

// The adjoint of PassForward: splits transforms of 4L back into four of L.
void PassInverse(Cx2 *__restrict z, size_t m, size_t span, const Cx2 *__restrict factors)
{
    const size_t half = span / 2, m2 = m / 2;
    for (Cx2 *group = z; group < z + m2; group += 4 * half) {
        Cx2 *q0 = group, *q1 = group + half, *q2 = group + 2 * half, *q3 = group + 3 * half;
        const Cx2 *w = factors;
        for (size_t j = 0; j < half; ++j, w += 6) {
            const Cx2 s02 = q0[j] + q2[j], d02 = q0[j] - q2[j];
            const Cx2 s13 = q1[j] + q3[j], t13 = Turn<+1>(q1[j] - q3[j]);
            q0[j] = s02 + s13;
            q1[j] = MulConjFactor(s02 - s13, w[0], w[1]);
            q2[j] = MulConjFactor(d02 + t13, w[2], w[3]);
            q3[j] = MulConjFactor(d02 - t13, w[4], w[5]);
        }
    }
}

// ---- split between the complex transform and the real one ----
//
// Bin k pairs with bin m - k. With A = Z[k], B = Z[m-k] and O = A - conj(B):
//   forward  (h, e) = Im O (f, g) + Re O (g, -f)
//            X[k] = conj(B) + (h, e),  X[m-k] = conj(A) + (-h, e)
//   inverse  the same with (e, h) = Re O (f, g) + Im O (g, -f), times 2,
//            from A = X[k], B = X[m-k] to Z'[k], Z'[m-k]
// where f = cos(2 pi k/N)/2 and g = (1 - sin(2 pi k/N))/2 come from the
// table as F = (f, g) and G = (g, -f). Bin 1 goes alone, then bins k, k+1
// together (with m-k, m-k-1 in the matching lanes).

template <class V>
inline void SplitCoreForward(const V &a, const V &b, const V &f, const V &g, const V &s, V &lo, V &hi)
{
    const V o = a - Conj(b);
    const V he = Lane1(o) * f + Lane0(o) * g;
    lo = (Conj(b) + he) * s;
    hi = (Conj(a) + Flip(he)) * s;
}

template <class V>
inline void SplitCoreInverse(const V &a, const V &b, const V &f, const V &g, const V &s, V &lo, V &hi)
{
    const V o = a - Conj(b);
    const V he = Swap(Lane0(o) * f + Lane1(o) * g);
    lo = (Conj(b) + he) * s;
    hi = (Conj(a) + Flip(he)) * s;
}

// The table's F and G of bin k.
inline Cx FactorF(const Cx *t, size_t k) { return t[4 * (k / 2) + k % 2]; }
inline Cx FactorG(const Cx *t, size_t k) { return t[4 * (k / 2) + 2 + k % 2]; }

// Z (scratch) -> packed spectrum of N = 2m reals, times scale.
void SplitForward(const Cx *__restrict z, double *__restrict out, size_t m, const Cx *__restrict factors,
                  double scale)
{
    out[0] = scale * (z[0][0] + z[0][1]);
    out[2 * m - 1] = scale * (z[0][0] - z[0][1]);
    const Cx s = {scale, scale};
    Cx lo, hi;
    SplitCoreForward(z[1], z[m - 1], FactorF(factors, 1), FactorG(factors, 1), s, lo, hi);
    Store(out + 1, lo);
    Store(out + 2 * m - 3, hi);
    const Cx2 s2 = MakeCx2(scale, scale, scale, scale);
    const Cx2 *pairs = reinterpret_cast<const Cx2 *>(z);
    const Cx2 *table = reinterpret_cast<const Cx2 *>(factors);
    for (size_t k = 2; k < m / 2; k += 2) {
        const Cx &b0 = z[m - k], &b1 = z[m - k - 1];
        Cx2 lo2, hi2;
        SplitCoreForward(pairs[k / 2], Join(b0, b1), table[k], table[k + 1], s2, lo2, hi2);
        Store(out + 2 * k - 1, lo2);
        Store(out + 2 * (m - k) - 1, First(hi2));
        Store(out + 2 * (m - k) - 3, Second(hi2));
    }
    Store(out + m - 1, Conj(z[m / 2]) * s);
}

// Packed spectrum -> Z' (scratch), whose inverse complex transform of m
// points is the N = 2m real samples, times scale.
void SplitInverse(const double *__restrict in, Cx *__restrict z, size_t m, const Cx *__restrict factors,
                  double scale)
{
    z[0] = Cx{scale * (in[0] + in[2 * m - 1]), scale * (in[0] - in[2 * m - 1])};
    const Cx s = {2.0 * scale, 2.0 * scale};
    SplitCoreInverse(Load<Cx>(in + 1), Load<Cx>(in + 2 * m - 3), FactorF(factors, 1), FactorG(factors, 1), s, z[1],
                     z[m - 1]);
    const Cx2 s2 = MakeCx2(2.0 * scale, 2.0 * scale, 2.0 * scale, 2.0 * scale);
    Cx2 *pairs = reinterpret_cast<Cx2 *>(z);
    const Cx2 *table = reinterpret_cast<const Cx2 *>(factors);
    for (size_t k = 2; k < m / 2; k += 2) {
        const double *b = in + 2 * (m - k) - 1; // X[m-k]; X[m-k-1] just below
        Cx2 hi2;
        SplitCoreInverse(Load<Cx2>(in + 2 * k - 1), MakeCx2(b[0], b[1], b[-2], b[-1]), table[k], table[k + 1], s2,
                         pairs[k / 2], hi2);
        z[m - k] = First(hi2);
        z[m - k - 1] = Second(hi2);
    }
    z[m / 2] = Conj(Load<Cx>(in + m - 1)) * s;
}


// The forward transform of source (times window, when there is one) into
// data; source may be data.
template <bool kWindowed>
void Forward(const double *source, const double *window, double *data, const FftSpec &setup, double scale,
             double *scratch)
{
    const size_t m = size_t(1) << (setup.order - 1);
    Cx *z = reinterpret_cast<Cx *>(scratch);
    const size_t radix = static_cast<size_t>(setup.firstRadix);
    if (radix == 4)
        GatherFirstPass<4, kWindowed>(source, window, z, m, setup.reversal);
    else
        GatherFirstPass<8, kWindowed>(source, window, z, m, setup.reversal);
    const Cx2 *factors = reinterpret_cast<const Cx2 *>(setup.stageFactors);
    for (size_t span = radix; span < m; span *= 4) {
        PassForward(reinterpret_cast<Cx2 *>(z), m, span, factors);
        factors += 3 * span;
    }
    SplitForward(z, data, m, reinterpret_cast<const Cx *>(setup.splitFactors), scale);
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
    Cx *z = reinterpret_cast<Cx *>(scratch);
    const size_t radix = static_cast<size_t>(setup.firstRadix);
    SplitInverse(data, z, m, reinterpret_cast<const Cx *>(setup.splitFactors), scale);
    size_t span = radix, total = 0;
    while (span < m) {
        total += 3 * span;
        span *= 4;
    }
    const Cx2 *factors = reinterpret_cast<const Cx2 *>(setup.stageFactors) + total;
    for (span /= 4; span >= radix; span /= 4) {
        factors -= 3 * span;
        PassInverse(reinterpret_cast<Cx2 *>(z), m, span, factors);
    }
    if (radix == 4)
        ScatterLastPass<4>(z, data, m, setup.reversal);
    else
        ScatterLastPass<8>(z, data, m, setup.reversal);
}
