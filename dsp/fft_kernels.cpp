// Transform kernels of the real FFT; see fft_kernels.h for the plan and the
// table layouts. Forward transforms use exp(-2 pi i / N), inverse ones the
// conjugate; every inverse step is the adjoint of its forward step, so the
// inverse runs the forward steps backwards.
#include "dsp/fft_kernels.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace dsp::fft_internal {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfSqrt2 = 0.70710678118654752440;
constexpr size_t kLongBlock = 1024; // complex points finished in cache before combining

struct Cx {
    double r, i;
};
inline Cx operator+(Cx a, Cx b) { return {a.r + b.r, a.i + b.i}; }
inline Cx operator-(Cx a, Cx b) { return {a.r - b.r, a.i - b.i}; }

// Sign of the exponent: -1 forward, +1 inverse. Turn(a) = sign * j * a.
template <int kSign>
inline Cx Turn(Cx a)
{
    return kSign < 0 ? Cx{a.i, -a.r} : Cx{-a.i, a.r};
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
    const double s = kSign * kHalfSqrt2; // imaginary part of the 8th root
    const Cx w1{kHalfSqrt2 * o[1].r - s * o[1].i, kHalfSqrt2 * o[1].i + s * o[1].r};
    const Cx w2 = Turn<kSign>(o[2]);
    const Cx w3{-kHalfSqrt2 * o[3].r - s * o[3].i, -kHalfSqrt2 * o[3].i + s * o[3].r};
    y[0] = e[0] + o[0];
    y[4] = e[0] - o[0];
    y[1] = e[1] + w1;
    y[5] = e[1] - w1;
    y[2] = e[2] + w2;
    y[6] = e[2] - w2;
    y[3] = e[3] + w3;
    y[7] = e[3] - w3;
}

// ---- fast path: first and last pass ----

// Forward: block b = reversal[r] of the split arrays receives the R-point
// transform of z[r + t M/R], t < R.
template <int R>
void GatherFirstPass(const double *z, double *re, double *im, size_t m, const uint32_t *reversal)
{
    const size_t count = m / R;
    for (size_t r = 0; r < count; ++r) {
        Cx a[R], y[R];
        for (int t = 0; t < R; ++t)
            a[t] = {z[2 * (r + t * count)], z[2 * (r + t * count) + 1]};
        if constexpr (R == 4)
            Dft4<-1>(a[0], a[1], a[2], a[3], y);
        else
            Dft8<-1>(a, y);
        const size_t base = R * size_t(reversal[r]);
        for (int k = 0; k < R; ++k) {
            re[base + k] = y[k].r;
            im[base + k] = y[k].i;
        }
    }
}

// Inverse: the adjoint of GatherFirstPass.
template <int R>
void ScatterLastPass(const double *re, const double *im, double *z, size_t m, const uint32_t *reversal)
{
    const size_t count = m / R;
    for (size_t r = 0; r < count; ++r) {
        const size_t base = R * size_t(reversal[r]);
        Cx y[R], a[R];
        for (int k = 0; k < R; ++k)
            y[k] = {re[base + k], im[base + k]};
        if constexpr (R == 4)
            Dft4<+1>(y[0], y[1], y[2], y[3], a);
        else
            Dft8<+1>(y, a);
        for (int t = 0; t < R; ++t) {
            z[2 * (r + t * count)] = a[t].r;
            z[2 * (r + t * count) + 1] = a[t].i;
        }
    }
}

// ---- fast path: radix-4 passes on the split arrays ----

// The factors of one pass: real and imaginary parts of the factors of the
// second, third and fourth quarter of each group.
struct PassFactors {
    explicit PassFactors(const double *t, size_t span)
        : r1(t), i1(t + span), r2(t + 2 * span), i2(t + 3 * span), r3(t + 4 * span), i3(t + 5 * span)
    {
    }
    const double *r1, *i1, *r2, *i2, *r3, *i3;
};

// One group of PassForward: x0..x3 are the four quarters (real parts r,
// imaginary parts i) of span L each. Separate unaliased pointers let the
// compiler run j in vector registers.
inline void GroupForward(double *__restrict r0, double *__restrict i0, double *__restrict r1, double *__restrict i1,
                         double *__restrict r2, double *__restrict i2, double *__restrict r3, double *__restrict i3,
                         const double *__restrict t1r, const double *__restrict t1i, const double *__restrict t2r,
                         const double *__restrict t2i, const double *__restrict t3r, const double *__restrict t3i,
                         size_t span)
{
    for (size_t j = 0; j < span; ++j) {
        const double b1r = r1[j] * t1r[j] - i1[j] * t1i[j], b1i = r1[j] * t1i[j] + i1[j] * t1r[j];
        const double b2r = r2[j] * t2r[j] - i2[j] * t2i[j], b2i = r2[j] * t2i[j] + i2[j] * t2r[j];
        const double b3r = r3[j] * t3r[j] - i3[j] * t3i[j], b3i = r3[j] * t3i[j] + i3[j] * t3r[j];
        const double s01r = r0[j] + b1r, s01i = i0[j] + b1i;
        const double d01r = r0[j] - b1r, d01i = i0[j] - b1i;
        const double s23r = b2r + b3r, s23i = b2i + b3i;
        const double d23r = b2r - b3r, d23i = b2i - b3i;
        r0[j] = s01r + s23r;
        i0[j] = s01i + s23i;
        r2[j] = s01r - s23r;
        i2[j] = s01i - s23i;
        r1[j] = d01r + d23i; // d01 - j d23
        i1[j] = d01i - d23r;
        r3[j] = d01r - d23i; // d01 + j d23
        i3[j] = d01i + d23r;
    }
}

// The adjoint of GroupForward.
inline void GroupInverse(double *__restrict r0, double *__restrict i0, double *__restrict r1, double *__restrict i1,
                         double *__restrict r2, double *__restrict i2, double *__restrict r3, double *__restrict i3,
                         const double *__restrict t1r, const double *__restrict t1i, const double *__restrict t2r,
                         const double *__restrict t2i, const double *__restrict t3r, const double *__restrict t3i,
                         size_t span)
{
    for (size_t j = 0; j < span; ++j) {
        const double s02r = r0[j] + r2[j], s02i = i0[j] + i2[j], d02r = r0[j] - r2[j], d02i = i0[j] - i2[j];
        const double s13r = r1[j] + r3[j], s13i = i1[j] + i3[j], d13r = r1[j] - r3[j], d13i = i1[j] - i3[j];
        const double b1r = s02r - s13r, b1i = s02i - s13i;
        const double b2r = d02r - d13i, b2i = d02i + d13r; // d02 + j d13
        const double b3r = d02r + d13i, b3i = d02i - d13r; // d02 - j d13
        r0[j] = s02r + s13r;
        i0[j] = s02i + s13i;
        r1[j] = b1r * t1r[j] + b1i * t1i[j]; // conj(t1) b1
        i1[j] = b1i * t1r[j] - b1r * t1i[j];
        r2[j] = b2r * t2r[j] + b2i * t2i[j];
        i2[j] = b2i * t2r[j] - b2r * t2i[j];
        r3[j] = b3r * t3r[j] + b3i * t3i[j];
        i3[j] = b3i * t3r[j] - b3r * t3i[j];
    }
}

// Joins groups of four transforms of span L into transforms of 4L.
void PassForward(double *re, double *im, size_t m, size_t span, const double *factors)
{
    const PassFactors t(factors, span);
    for (size_t base = 0; base < m; base += 4 * span) {
        double *r = re + base, *i = im + base;
        GroupForward(r, i, r + span, i + span, r + 2 * span, i + 2 * span, r + 3 * span, i + 3 * span, t.r1, t.i1,
                     t.r2, t.i2, t.r3, t.i3, span);
    }
}

// The adjoint of PassForward: splits transforms of 4L back into four of L.
void PassInverse(double *re, double *im, size_t m, size_t span, const double *factors)
{
    const PassFactors t(factors, span);
    for (size_t base = 0; base < m; base += 4 * span) {
        double *r = re + base, *i = im + base;
        GroupInverse(r, i, r + span, i + span, r + 2 * span, i + 2 * span, r + 3 * span, i + 3 * span, t.r1, t.i1,
                     t.r2, t.i2, t.r3, t.i3, span);
    }
}

// ---- fast path: split between the complex transform and the real one ----

// The split step pairs bin k with bin m - k. Its loops run k upwards on the
// lower half and downwards on the upper half of the split arrays, through
// separate pointers (the halves never overlap), so that both halves are
// read and written in vector registers.

// Forward, k = 1 .. m/2 - 1, in place: (Z[k], Z[m-k]) -> (X[k], X[m-k]).
void SplitPairsForward(double *__restrict reLo, double *__restrict imLo, double *__restrict reHi,
                       double *__restrict imHi, size_t m, const double *__restrict f, const double *__restrict g,
                       double scale)
{
    // reHi and imHi point at element m: reHi[-k] is Re Z[m - k].
    for (size_t k = 1; k < m / 2; ++k) {
        const double p = reLo[k], q = imLo[k], r = *(reHi - k), t = *(imHi - k);
        const double a = q + t, d = p - r;
        const double h = a * f[k] + d * g[k], e = a * g[k] - d * f[k];
        reLo[k] = scale * (r + h);
        imLo[k] = scale * (e - t);
        *(reHi - k) = scale * (p - h);
        *(imHi - k) = scale * (e - q);
    }
}

// Inverse, the same pairs: (X[k], X[m-k]) -> (Z'[k], Z'[m-k]), times 2 scale.
void SplitPairsInverse(double *__restrict reLo, double *__restrict imLo, double *__restrict reHi,
                       double *__restrict imHi, size_t m, const double *__restrict f, const double *__restrict g,
                       double scale)
{
    const double s2 = 2.0 * scale;
    for (size_t k = 1; k < m / 2; ++k) {
        const double a = reLo[k], b = imLo[k], c = *(reHi - k), d = *(imHi - k);
        const double u = a - c, v = b + d;
        const double h = g[k] * u - f[k] * v, e = f[k] * u + g[k] * v;
        reLo[k] = s2 * (c + h);
        imLo[k] = s2 * (e - d);
        *(reHi - k) = s2 * (a - h);
        *(imHi - k) = s2 * (e - b);
    }
}

// Z (split arrays, spoilt) -> packed spectrum of N = 2m reals, times scale.
void SplitForward(double *__restrict re, double *__restrict im, double *__restrict out, size_t m,
                  const double *__restrict f, const double *__restrict g, double scale)
{
    out[0] = scale * (re[0] + im[0]);
    out[2 * m - 1] = scale * (re[0] - im[0]);
    SplitPairsForward(re, im, re + m, im + m, m, f, g, scale);
    re[m / 2] *= scale;
    im[m / 2] *= -scale;
    for (size_t k = 1; k < m; ++k) {
        out[2 * k - 1] = re[k];
        out[2 * k] = im[k];
    }
}

// Packed spectrum -> Z' (split arrays), whose inverse complex transform of
// m points is the N = 2m real samples, times scale.
void SplitInverse(const double *__restrict in, double *__restrict re, double *__restrict im, size_t m,
                  const double *__restrict f, const double *__restrict g, double scale)
{
    re[0] = scale * (in[0] + in[2 * m - 1]);
    im[0] = scale * (in[0] - in[2 * m - 1]);
    for (size_t k = 1; k < m; ++k) {
        re[k] = in[2 * k - 1];
        im[k] = in[2 * k];
    }
    SplitPairsInverse(re, im, re + m, im + m, m, f, g, scale);
    re[m / 2] *= 2.0 * scale;
    im[m / 2] *= -2.0 * scale;
}

// ---- long path ----

// cos and sin of 2 pi i / N for 0 <= i < N, from the quarter-wave table.
inline void UnitRoot(const double *q, size_t quarter, size_t i, double &c, double &s)
{
    const size_t turn = i / quarter, rest = i % quarter;
    const double near = q[rest], far = q[quarter - rest];
    switch (turn) {
    case 0:
        c = far, s = near;
        break;
    case 1:
        c = -near, s = far;
        break;
    case 2:
        c = -far, s = -near;
        break;
    default:
        c = near, s = -far;
        break;
    }
}

void BitReverse(double *z, size_t m)
{
    size_t j = 0;
    for (size_t i = 0; i < m; ++i) {
        if (i < j) {
            std::swap(z[2 * i], z[2 * j]);
            std::swap(z[2 * i + 1], z[2 * j + 1]);
        }
        size_t bit = m >> 1;
        while (bit && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

// One radix-2 pass joining pairs of transforms of `half` points inside the
// block z[0 .. size).
template <int kSign>
void Radix2Pass(double *z, size_t size, size_t half, const double *q, size_t n)
{
    const size_t quarter = n / 4, stride = n / (2 * half);
    for (size_t j = 0; j < half; ++j) {
        double wr, wi;
        UnitRoot(q, quarter, j * stride, wr, wi);
        wi *= kSign;
        for (size_t k = j; k < size; k += 2 * half) {
            double *a = z + 2 * k, *b = z + 2 * (k + half);
            const double br = b[0] * wr - b[1] * wi, bi = b[0] * wi + b[1] * wr;
            b[0] = a[0] - br;
            b[1] = a[1] - bi;
            a[0] += br;
            a[1] += bi;
        }
    }
}

// Transform of the bit-reversed block z[0 .. size) (size complex points),
// halves first so that blocks of kLongBlock points are finished in cache.
template <int kSign>
void DepthFirst(double *z, size_t size, const double *q, size_t n)
{
    if (size <= kLongBlock) {
        for (size_t half = 1; half < size; half *= 2)
            Radix2Pass<kSign>(z, size, half, q, n);
        return;
    }
    DepthFirst<kSign>(z, size / 2, q, n);
    DepthFirst<kSign>(z + size, size / 2, q, n);
    Radix2Pass<kSign>(z, size, size / 2, q, n);
}

// Untangles Z (interleaved, in place) into the packed spectrum, times scale.
void SplitForwardInPlace(double *d, size_t n, const double *q, double scale)
{
    const size_t m = n / 2, quarter = n / 4;
    const double re0 = d[0], im0 = d[1];
    d[0] = scale * (re0 + im0);
    const double nyquist = scale * (re0 - im0);
    for (size_t k = 1; k < m / 2; ++k) {
        double *lo = d + 2 * k, *hi = d + 2 * (m - k);
        const double f = 0.5 * q[quarter - k], g = 0.5 * (1.0 - q[k]);
        const double a = lo[1] + hi[1], dd = lo[0] - hi[0];
        const double h = a * f + dd * g, e = a * g - dd * f;
        const double rLo = hi[0] + h, rHi = lo[0] - h, iLo = e - hi[1], iHi = e - lo[1];
        lo[0] = scale * rLo;
        lo[1] = scale * iLo;
        hi[0] = scale * rHi;
        hi[1] = scale * iHi;
    }
    d[m] *= scale;
    d[m + 1] *= -scale;
    std::memmove(d + 1, d + 2, sizeof(double) * (n - 2));
    d[n - 1] = nyquist;
}

// Builds Z' (interleaved, in place) from the packed spectrum, times scale.
void SplitInverseInPlace(double *d, size_t n, const double *q, double scale)
{
    const size_t m = n / 2, quarter = n / 4;
    const double nyquist = d[n - 1];
    std::memmove(d + 2, d + 1, sizeof(double) * (n - 2));
    const double r0 = d[0];
    d[0] = scale * (r0 + nyquist);
    d[1] = scale * (r0 - nyquist);
    const double s2 = 2.0 * scale;
    for (size_t k = 1; k < m / 2; ++k) {
        double *lo = d + 2 * k, *hi = d + 2 * (m - k);
        const double f = 0.5 * q[quarter - k], g = 0.5 * (1.0 - q[k]);
        const double a = lo[0], b = lo[1], c = hi[0], dd = hi[1];
        const double u = a - c, v = b + dd;
        const double h = g * u - f * v, e = f * u + g * v;
        lo[0] = s2 * (c + h);
        lo[1] = s2 * (e - dd);
        hi[0] = s2 * (a - h);
        hi[1] = s2 * (e - b);
    }
    d[m] *= s2;
    d[m + 1] *= -s2;
}

size_t Log2(size_t v)
{
    size_t bits = 0;
    while ((size_t(1) << bits) < v)
        ++bits;
    return bits;
}

} // namespace

TableSizes SizesFor(int32_t order)
{
    TableSizes t;
    if (order < 2)
        return t;
    const size_t n = size_t(1) << order, m = n / 2;
    t.quarter = n / 4 + 1;
    if (order < kFastMinOrder || order > kFastMaxOrder)
        return t;
    t.firstRadix = Log2(m) % 2 ? 8 : 4;
    t.reversal = m / t.firstRadix;
    for (size_t span = t.firstRadix; span < m; span *= 4)
        t.stage += 6 * span;
    t.split = m; // f and g, m/2 each
    return t;
}

void BuildTables(FftSpec &spec, double *quarter, double *stage, double *split, uint32_t *reversal)
{
    const TableSizes sizes = SizesFor(spec.order);
    if (!sizes.quarter)
        return;
    const size_t n = size_t(1) << spec.order, m = n / 2, qn = n / 4;
    // Sines up to pi/4 and cosines of the complement beyond, so that every
    // argument stays where sine and cosine are most accurate.
    const double step = kTwoPi / static_cast<double>(n);
    for (size_t i = 0; i <= qn; ++i)
        quarter[i] = 8 * i <= n ? std::sin(static_cast<double>(i) * step)
                                : std::cos(static_cast<double>(qn - i) * step);
    spec.quarterSine = quarter;
    if (!sizes.firstRadix)
        return;

    spec.firstRadix = sizes.firstRadix;
    const size_t bits = Log2(sizes.reversal);
    for (size_t r = 0; r < sizes.reversal; ++r) {
        size_t rev = 0;
        for (size_t b = 0; b < bits; ++b)
            rev |= ((r >> b) & 1) << (bits - 1 - b);
        reversal[r] = static_cast<uint32_t>(rev);
    }
    spec.reversal = reversal;

    double *t = stage;
    for (size_t span = sizes.firstRadix; span < m; span *= 4) {
        const size_t stride = n / (4 * span); // W = exp(-2 pi i / 4 span) is root number `stride`
        for (size_t j = 0; j < span; ++j) {
            const size_t power[3] = {2 * j, j, 3 * j};
            for (int w = 0; w < 3; ++w) {
                double c, s;
                UnitRoot(quarter, qn, power[w] * stride, c, s);
                t[(2 * w) * span + j] = c;
                t[(2 * w + 1) * span + j] = -s;
            }
        }
        t += 6 * span;
    }
    spec.stageFactors = stage;

    for (size_t k = 0; k < m / 2; ++k) {
        split[k] = 0.5 * quarter[qn - k];
        split[m / 2 + k] = 0.5 * (1.0 - quarter[k]);
    }
    spec.splitFactors = split;
}

void ForwardSmall(double *d, int32_t order, double scale)
{
    switch (order) {
    case 0:
        d[0] *= scale;
        break;
    case 1: {
        const double x0 = d[0], x1 = d[1];
        d[0] = scale * (x0 + x1);
        d[1] = scale * (x0 - x1);
        break;
    }
    default: {
        const double x0 = d[0], x1 = d[1], x2 = d[2], x3 = d[3];
        d[0] = scale * ((x0 + x2) + (x1 + x3));
        d[1] = scale * (x0 - x2);
        d[2] = scale * (x3 - x1);
        d[3] = scale * ((x0 + x2) - (x1 + x3));
        break;
    }
    }
}

void InverseSmall(double *d, int32_t order, double scale)
{
    if (order < 2) {
        ForwardSmall(d, order, scale); // the 1- and 2-point transforms are their own inverses
        return;
    }
    const double r0 = d[0], r1 = d[1], i1 = d[2], r2 = d[3];
    const double sum = r0 + r2, dif = r0 - r2;
    d[0] = scale * (sum + 2.0 * r1);
    d[1] = scale * (dif - 2.0 * i1);
    d[2] = scale * (sum - 2.0 * r1);
    d[3] = scale * (dif + 2.0 * i1);
}

void ForwardFast(double *data, const FftSpec &spec, double scale, double *scratch)
{
    const size_t m = size_t(1) << (spec.order - 1);
    double *re = scratch, *im = scratch + m;
    const size_t radix = static_cast<size_t>(spec.firstRadix);
    if (radix == 4)
        GatherFirstPass<4>(data, re, im, m, spec.reversal);
    else
        GatherFirstPass<8>(data, re, im, m, spec.reversal);
    const double *factors = spec.stageFactors;
    for (size_t span = radix; span < m; span *= 4) {
        PassForward(re, im, m, span, factors);
        factors += 6 * span;
    }
    SplitForward(re, im, data, m, spec.splitFactors, spec.splitFactors + m / 2, scale);
}

void InverseFast(double *data, const FftSpec &spec, double scale, double *scratch)
{
    const size_t m = size_t(1) << (spec.order - 1);
    double *re = scratch, *im = scratch + m;
    const size_t radix = static_cast<size_t>(spec.firstRadix);
    SplitInverse(data, re, im, m, spec.splitFactors, spec.splitFactors + m / 2, scale);
    size_t span = radix, total = 0;
    while (span < m) {
        total += 6 * span;
        span *= 4;
    }
    const double *factors = spec.stageFactors + total;
    for (span /= 4; span >= radix; span /= 4) {
        factors -= 6 * span;
        PassInverse(re, im, m, span, factors);
    }
    if (radix == 4)
        ScatterLastPass<4>(re, im, data, m, spec.reversal);
    else
        ScatterLastPass<8>(re, im, data, m, spec.reversal);
}

void ForwardLong(double *data, const FftSpec &spec, double scale)
{
    const size_t n = size_t(1) << spec.order;
    BitReverse(data, n / 2);
    DepthFirst<-1>(data, n / 2, spec.quarterSine, n);
    SplitForwardInPlace(data, n, spec.quarterSine, scale);
}

void InverseLong(double *data, const FftSpec &spec, double scale)
{
    const size_t n = size_t(1) << spec.order;
    SplitInverseInPlace(data, n, spec.quarterSine, scale);
    BitReverse(data, n / 2);
    DepthFirst<+1>(data, n / 2, spec.quarterSine, n);
}

} // namespace dsp::fft_internal
