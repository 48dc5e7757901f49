// The fast path of the real FFT (orders 3..12), textually included by
// fft_kernels.cpp for every processor and by fft_kernels_avx.cpp, which is
// compiled for processors with AVX; the includer opens the namespace, so
// each copy keeps its own, internal helpers. See fft_kernels.h for the plan
// and the table layouts.
//
// Complex numbers are (re, im) pairs, one pair per 16 bytes, and the code
// is written so that each pair operation maps onto one two-lane vector
// instruction: lane-wise sums and products, products with the two lanes
// swapped, and twiddle factors stored pre-broadcast as (wr, wr) and
// (-wi, wi). No step keeps more than a handful of pairs live, which suits
// the eight vector registers of the 32-bit build. Forward steps use
// exp(-2 pi i / N); every inverse step is the adjoint of its forward step.

namespace {

constexpr double kHalfSqrt2 = 0.70710678118654752440;

struct alignas(16) Cx {
    double r, i;
};
inline Cx operator+(Cx a, Cx b) { return {a.r + b.r, a.i + b.i}; }
inline Cx operator-(Cx a, Cx b) { return {a.r - b.r, a.i - b.i}; }
inline Cx operator*(Cx a, Cx b) { return {a.r * b.r, a.i * b.i}; } // lane-wise
inline Cx Swap(Cx a) { return {a.i, a.r}; }
inline Cx Conj(Cx a) { return {a.r, -a.i}; }
inline Cx Lane0(Cx a) { return {a.r, a.r}; }
inline Cx Lane1(Cx a) { return {a.i, a.i}; }

// x w for a factor stored as wa = (wr, wr), wb = (-wi, wi).
inline Cx MulFactor(Cx x, Cx wa, Cx wb) { return x * wa + Swap(x) * wb; }
// x conj(w) for the same stored factor.
inline Cx MulConjFactor(Cx x, Cx wa, Cx wb) { return x * wa - Swap(x) * wb; }

// Sign of the exponent: -1 forward, +1 inverse. Turn(a) = sign * j * a.
template <int kSign>
inline Cx Turn(Cx a)
{
    return kSign < 0 ? Cx{a.i, -a.r} : Cx{-a.i, a.r};
}

// The caller's data is only 8-byte aligned: pairs go in and out as doubles.
inline Cx LoadPair(const double *p) { return {p[0], p[1]}; }
inline void StorePair(double *p, Cx v)
{
    p[0] = v.r;
    p[1] = v.i;
}

// y[k] = sum_t a[t] exp(sign 2 pi i k t / 4)
template <int kSign>
inline void Dft4(Cx a0, Cx a1, Cx a2, Cx a3, Cx *y)
{
    const Cx s02 = a0 + a2, d02 = a0 - a2, s13 = a1 + a3, t13 = Turn<kSign>(a1 - a3);
    y[0] = s02 + s13;
    y[1] = d02 + t13;
    y[2] = s02 - s13;
    y[3] = d02 - t13;
}

// y[k] = sum_t a[t] exp(sign 2 pi i k t / 8), as two 4-point halves.
template <int kSign>
inline void Dft8(const Cx *a, Cx *y)
{
    Cx e[4], o[4];
    Dft4<kSign>(a[0], a[2], a[4], a[6], e);
    Dft4<kSign>(a[1], a[3], a[5], a[7], o);
    // exp(sign 2 pi i k / 8) o[k], k = 1, 2, 3
    const Cx rot{kHalfSqrt2, kHalfSqrt2};
    const Cx w1 = (o[1] + Turn<kSign>(o[1])) * rot;
    const Cx w2 = Turn<kSign>(o[2]);
    const Cx w3 = (Turn<kSign>(o[3]) - o[3]) * rot;
    y[0] = e[0] + o[0];
    y[4] = e[0] - o[0];
    y[1] = e[1] + w1;
    y[5] = e[1] - w1;
    y[2] = e[2] + w2;
    y[6] = e[2] - w2;
    y[3] = e[3] + w3;
    y[7] = e[3] - w3;
}

// ---- first and last pass ----

// Forward: block b = reversal[r] of the scratch pairs receives the R-point
// transform of z[r + t M/R], t < R.
template <int R>
void GatherFirstPass(const double *__restrict z, Cx *__restrict out, size_t m, const uint32_t *__restrict reversal)
{
    const size_t count = m / R;
    for (size_t r = 0; r < count; ++r) {
        Cx a[R];
        for (int t = 0; t < R; ++t)
            a[t] = LoadPair(z + 2 * (r + t * count));
        Cx *y = out + R * size_t(reversal[r]);
        if constexpr (R == 4)
            Dft4<-1>(a[0], a[1], a[2], a[3], y);
        else
            Dft8<-1>(a, y);
    }
}

// Inverse: the adjoint of GatherFirstPass.
template <int R>
void ScatterLastPass(const Cx *__restrict in, double *__restrict z, size_t m, const uint32_t *__restrict reversal)
{
    const size_t count = m / R;
    for (size_t r = 0; r < count; ++r) {
        const Cx *y = in + R * size_t(reversal[r]);
        Cx a[R];
        if constexpr (R == 4)
            Dft4<+1>(y[0], y[1], y[2], y[3], a);
        else
            Dft8<+1>(y, a);
        for (int t = 0; t < R; ++t)
            StorePair(z + 2 * (r + t * count), a[t]);
    }
}

// ---- radix-4 passes ----

// Joins groups of four transforms of span L into transforms of 4L. The
// factors of the pass: for each j < L six pairs, (wa, wb) of W^2j, W^j and
// W^3j for the second, third and fourth quarter of the group.
void PassForward(Cx *__restrict z, size_t m, size_t span, const Cx *__restrict factors)
{
    for (Cx *group = z; group < z + m; group += 4 * span) {
        Cx *q0 = group, *q1 = group + span, *q2 = group + 2 * span, *q3 = group + 3 * span;
        const Cx *w = factors;
        for (size_t j = 0; j < span; ++j, w += 6) {
            const Cx b1 = MulFactor(q1[j], w[0], w[1]);
            const Cx b2 = MulFactor(q2[j], w[2], w[3]);
            const Cx b3 = MulFactor(q3[j], w[4], w[5]);
            const Cx s01 = q0[j] + b1, d01 = q0[j] - b1;
            const Cx s23 = b2 + b3, t23 = Turn<-1>(b2 - b3);
            q0[j] = s01 + s23;
            q2[j] = s01 - s23;
            q1[j] = d01 + t23;
            q3[j] = d01 - t23;
        }
    }
}

// The adjoint of PassForward: splits transforms of 4L back into four of L.
void PassInverse(Cx *__restrict z, size_t m, size_t span, const Cx *__restrict factors)
{
    for (Cx *group = z; group < z + m; group += 4 * span) {
        Cx *q0 = group, *q1 = group + span, *q2 = group + 2 * span, *q3 = group + 3 * span;
        const Cx *w = factors;
        for (size_t j = 0; j < span; ++j, w += 6) {
            const Cx s02 = q0[j] + q2[j], d02 = q0[j] - q2[j];
            const Cx s13 = q1[j] + q3[j], t13 = Turn<+1>(q1[j] - q3[j]);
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
// where f = cos(2 pi k/N)/2 and g = (1 - sin(2 pi k/N))/2 are stored as the
// pairs (f, g) and (g, -f).

// Z (scratch) -> packed spectrum of N = 2m reals, times scale.
void SplitForward(const Cx *__restrict z, double *__restrict out, size_t m, const Cx *__restrict factors,
                  double scale)
{
    const Cx s{scale, scale}, flip{-1.0, 1.0};
    out[0] = scale * (z[0].r + z[0].i);
    out[2 * m - 1] = scale * (z[0].r - z[0].i);
    for (size_t k = 1; k < m / 2; ++k) {
        const Cx a = z[k], b = z[m - k];
        const Cx o = a - Conj(b);
        const Cx he = Lane1(o) * factors[2 * k] + Lane0(o) * factors[2 * k + 1];
        StorePair(out + 2 * k - 1, (Conj(b) + he) * s);
        StorePair(out + 2 * (m - k) - 1, (Conj(a) + he * flip) * s);
    }
    StorePair(out + m - 1, Conj(z[m / 2]) * s);
}

// Packed spectrum -> Z' (scratch), whose inverse complex transform of m
// points is the N = 2m real samples, times scale.
void SplitInverse(const double *__restrict in, Cx *__restrict z, size_t m, const Cx *__restrict factors,
                  double scale)
{
    const Cx s2{2.0 * scale, 2.0 * scale}, flip{-1.0, 1.0};
    z[0] = {scale * (in[0] + in[2 * m - 1]), scale * (in[0] - in[2 * m - 1])};
    for (size_t k = 1; k < m / 2; ++k) {
        const Cx a = LoadPair(in + 2 * k - 1), b = LoadPair(in + 2 * (m - k) - 1);
        const Cx o = a - Conj(b);
        const Cx he = Swap(Lane0(o) * factors[2 * k] + Lane1(o) * factors[2 * k + 1]);
        z[k] = (Conj(b) + he) * s2;
        z[m - k] = (Conj(a) + he * flip) * s2;
    }
    z[m / 2] = Conj(LoadPair(in + m - 1)) * s2;
}

} // namespace

void ForwardFast(double *data, const FftSpec &spec, double scale, double *scratch)
{
    const size_t m = size_t(1) << (spec.order - 1);
    Cx *z = reinterpret_cast<Cx *>(scratch);
    const size_t radix = static_cast<size_t>(spec.firstRadix);
    if (radix == 4)
        GatherFirstPass<4>(data, z, m, spec.reversal);
    else
        GatherFirstPass<8>(data, z, m, spec.reversal);
    const Cx *factors = reinterpret_cast<const Cx *>(spec.stageFactors);
    for (size_t span = radix; span < m; span *= 4) {
        PassForward(z, m, span, factors);
        factors += 6 * span;
    }
    SplitForward(z, data, m, reinterpret_cast<const Cx *>(spec.splitFactors), scale);
}

void InverseFast(double *data, const FftSpec &spec, double scale, double *scratch)
{
    const size_t m = size_t(1) << (spec.order - 1);
    Cx *z = reinterpret_cast<Cx *>(scratch);
    const size_t radix = static_cast<size_t>(spec.firstRadix);
    SplitInverse(data, z, m, reinterpret_cast<const Cx *>(spec.splitFactors), scale);
    size_t span = radix, total = 0;
    while (span < m) {
        total += 6 * span;
        span *= 4;
    }
    const Cx *factors = reinterpret_cast<const Cx *>(spec.stageFactors) + total;
    for (span /= 4; span >= radix; span /= 4) {
        factors -= 6 * span;
        PassInverse(z, m, span, factors);
    }
    if (radix == 4)
        ScatterLastPass<4>(z, data, m, spec.reversal);
    else
        ScatterLastPass<8>(z, data, m, spec.reversal);
}

