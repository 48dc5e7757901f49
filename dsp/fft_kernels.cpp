// Tables, the small and the long transforms, and the fast path for every
// processor (fft_fast.inl); see fft_kernels.h for the plan and the layouts.
// Forward transforms use exp(-2 pi i / N), inverse ones the conjugate.
#include "dsp/fft_kernels.h"

#include <type_traits>

#include "dsp/math.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace dsp::fft_internal {

namespace baseline {
constexpr bool kWideVectors = false; // a Cx2 in one register
#include "dsp/fft_fast.inl"
} // namespace baseline

const FftKernels &BaselineKernels()
{
    static constexpr FftKernels kernels{baseline::ForwardFast, baseline::ForwardWindowedFast, baseline::InverseFast};
    return kernels;
}

// Defined in fft_kernels_avx.cpp, whose code may only run after this check
// (the processor has AVX and the operating system keeps its registers).
extern const FftKernels kAvxKernels;

const FftKernels *AvxKernels() { return __builtin_cpu_supports("avx") ? &kAvxKernels : nullptr; }

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr size_t kLongBlock = 1024; // complex points finished in cache before combining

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
        t.stage += 6 * span;                // three factors per j
    t.split = 2 * (((m / 2 + 3) / 4) * 4); // f and g per k < m/2, in whole blocks of four
    return t;
}

void BuildTables(FftSpec &setup, double *quarter, double *stage, double *split, uint32_t *reversal)
{
    const TableSizes sizes = SizesFor(setup.order);
    if (!sizes.quarter)
        return;
    const size_t n = size_t(1) << setup.order, m = n / 2, qn = n / 4;
    // Sines up to pi/4 and cosines of the complement beyond, so that every
    // argument stays where sine and cosine are most accurate; the library's
    // own sine and cosine, so every build has the same tables.
    const double step = kTwoPi / static_cast<double>(n);
    for (size_t i = 0; i <= qn; ++i)
        quarter[i] = 8 * i <= n ? dsp::Sin(static_cast<double>(i) * step) : dsp::Cos(static_cast<double>(qn - i) * step);
    setup.quarterSine = quarter;
    if (!sizes.firstRadix)
        return;

    setup.firstRadix = sizes.firstRadix;
    const size_t bits = Log2(sizes.reversal);
    for (size_t r = 0; r < sizes.reversal; ++r) {
        size_t rev = 0;
        for (size_t b = 0; b < bits; ++b)
            rev |= ((r >> b) & 1) << (bits - 1 - b);
        reversal[r] = static_cast<uint32_t>(rev);
    }
    setup.reversal = reversal;

    // Split blocks of four, as fft_fast.inl reads them: per pass and block
    // of four j, for each of W^2j, W^j, W^3j the real parts of the four
    // and then their imaginary parts.
    double *t = stage;
    for (size_t span = sizes.firstRadix; span < m; span *= 4) {
        const size_t stride = n / (4 * span); // W = exp(-2 pi i / 4 span) is root number `stride`
        for (size_t j = 0; j < span; ++j) {
            const size_t power[3] = {2 * j, j, 3 * j};
            for (size_t w = 0; w < 3; ++w) {
                double c, sine;
                UnitRoot(quarter, qn, power[w] * stride, c, sine);
                double *block = t + 24 * (j / 4) + 8 * w + j % 4;
                block[0] = c; // exp(-i angle)
                block[4] = -sine;
            }
        }
        t += 6 * span;
    }
    setup.stageFactors = stage;

    // Per block of four k: the four f and then the four g.
    for (size_t k = 0; k < sizes.split / 2; ++k) {
        double *block = split + 8 * (k / 4) + k % 4;
        block[0] = k < m / 2 ? 0.5 * quarter[qn - k] : 0.0; // (order 3 fills half a block)
        block[4] = k < m / 2 ? 0.5 * (1.0 - quarter[k]) : 0.0;
    }
    setup.splitFactors = split;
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

void ForwardLong(double *data, const FftSpec &setup, double scale)
{
    const size_t n = size_t(1) << setup.order;
    BitReverse(data, n / 2);
    DepthFirst<-1>(data, n / 2, setup.quarterSine, n);
    SplitForwardInPlace(data, n, setup.quarterSine, scale);
}

void InverseLong(double *data, const FftSpec &setup, double scale)
{
    const size_t n = size_t(1) << setup.order;
    SplitInverseInPlace(data, n, setup.quarterSine, scale);
    BitReverse(data, n / 2);
    DepthFirst<+1>(data, n / 2, setup.quarterSine, n);
}

} // namespace dsp::fft_internal

