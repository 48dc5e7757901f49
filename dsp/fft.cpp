// Real FFT through a complex FFT of half the length.
//
// The N real samples, read as M = N/2 interleaved pairs, are the complex
// sequence z[m] = x[2m] + j x[2m+1]. Its M-point transform Z is untangled
// into the N/2 + 1 bins of the real spectrum by the split step; the inverse
// builds Z from the spectrum and transforms it back. Every sine and cosine
// comes from one quarter-wave table made at set-up.
#include "dsp/fft.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dsp {

namespace {

constexpr size_t kAlign = 64;
constexpr double kTwoPi = 6.283185307179586;

// 64-byte aligned blocks from the ordinary heap; the heap address is kept in
// the word just below the aligned address.
void *AlignedAlloc(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void *raw = std::malloc(bytes + kAlign + sizeof(void *));
    if (!raw)
        return nullptr;
    const uintptr_t lowest = reinterpret_cast<uintptr_t>(raw) + sizeof(void *);
    void *aligned = reinterpret_cast<void *>((lowest + kAlign - 1) & ~uintptr_t(kAlign - 1));
    std::memcpy(static_cast<char *>(aligned) - sizeof(void *), &raw, sizeof raw);
    return aligned;
}

void AlignedFree(void *aligned)
{
    if (!aligned)
        return;
    void *raw;
    std::memcpy(&raw, static_cast<char *>(aligned) - sizeof(void *), sizeof raw);
    std::free(raw);
}

size_t RoundUp(size_t bytes) { return (bytes + kAlign - 1) & ~(kAlign - 1); }

// cos and sin of 2 pi i / N for 0 <= i < N/2, from the quarter-wave table q
// (q[i] = sin(2 pi i / N), i = 0 .. quarter = N/4).
inline void UnitRoot(const double *q, size_t quarter, size_t i, double &c, double &s)
{
    if (i <= quarter) {
        c = q[quarter - i];
        s = q[i];
    } else {
        c = -q[i - quarter];
        s = q[2 * quarter - i];
    }
}

// Bit-reversal permutation of m complex pairs.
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

// In-place complex transform of m = N/2 pairs; sign -1 forward, +1 inverse.
void ComplexTransform(double *z, const FftSpec &spec, double sign)
{
    const size_t n = size_t(1) << spec.order;
    const size_t m = n / 2, quarter = n / 4;
    BitReverse(z, m);
    for (size_t half = 1; half < m; half *= 2) {
        const size_t stride = n / (2 * half); // root index step: 2 pi / (2 half)
        for (size_t j = 0; j < half; ++j) {
            double wr, wi;
            UnitRoot(spec.quarterSine, quarter, j * stride, wr, wi);
            wi *= sign;
            for (size_t k = j; k < m; k += 2 * half) {
                double *a = z + 2 * k, *b = z + 2 * (k + half);
                const double br = b[0] * wr - b[1] * wi;
                const double bi = b[0] * wi + b[1] * wr;
                b[0] = a[0] - br;
                b[1] = a[1] - bi;
                a[0] += br;
                a[1] += bi;
            }
        }
    }
}

// Z (M pairs, unscaled) -> packed spectrum, times scale.
void SplitForward(double *d, const FftSpec &spec, double scale)
{
    const size_t n = size_t(1) << spec.order;
    const size_t m = n / 2, quarter = n / 4;
    const double *q = spec.quarterSine;
    const double re0 = d[0], im0 = d[1];
    d[0] = scale * (re0 + im0);
    d[1] = scale * (re0 - im0); // R(N/2), moved to the end below
    for (size_t k = 1; k < m / 2; ++k) {
        double *lo = d + 2 * k, *hi = d + 2 * (m - k);
        const double f = 0.5 * q[quarter - k], g = 0.5 * (1.0 - q[k]);
        const double a = lo[1] + hi[1], dd = lo[0] - hi[0];
        const double h = a * f + dd * g, e = a * g - dd * f;
        const double rLo = hi[0] + h, rHi = lo[0] - h;
        const double iLo = e - hi[1], iHi = e - lo[1];
        lo[0] = scale * rLo;
        lo[1] = scale * iLo;
        hi[0] = scale * rHi;
        hi[1] = scale * iHi;
    }
    d[m] *= scale;
    d[m + 1] *= -scale;
    const double nyquist = d[1];
    std::memmove(d + 1, d + 2, sizeof(double) * (n - 2));
    d[n - 1] = nyquist;
}

// Packed spectrum -> Z' (M pairs) whose inverse complex transform is x,
// times scale.
void SplitInverse(double *d, const FftSpec &spec, double scale)
{
    const size_t n = size_t(1) << spec.order;
    const size_t m = n / 2, quarter = n / 4;
    const double *q = spec.quarterSine;
    const double nyquist = d[n - 1];
    std::memmove(d + 2, d + 1, sizeof(double) * (n - 2));
    const double r0 = d[0];
    d[0] = scale * (r0 + nyquist);
    d[1] = scale * (r0 - nyquist);
    for (size_t k = 1; k < m / 2; ++k) {
        double *lo = d + 2 * k, *hi = d + 2 * (m - k);
        const double c = q[quarter - k], s = q[k];
        const double u = lo[0] - hi[0], v = lo[1] + hi[1];
        const double hr = -s * u - c * v, hi2 = c * u - s * v;
        const double sumRe = lo[0] + hi[0], difIm = lo[1] - hi[1];
        lo[0] = scale * (sumRe + hr);
        lo[1] = scale * (difIm + hi2);
        hi[0] = scale * (sumRe - hr);
        hi[1] = scale * (hi2 - difIm);
    }
    d[m] *= 2.0 * scale;
    d[m + 1] *= -2.0 * scale;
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
    }
}

void InverseSmall(double *d, int32_t order, double scale) { ForwardSmall(d, order, scale); }

Status CheckSetup(const FftSpec *spec)
{
    if (!spec)
        return StatusNullPointer;
    return spec->tag == kFftSetupTag ? StatusOk : StatusBadSetup;
}

} // namespace

Status FftInit(FftSpec **out, int32_t order, int32_t scaling, int32_t hint)
{
    if (!out)
        return StatusNullPointer;
    if (order < 0 || order > 30)
        return StatusBadOrder;
    if (scaling != FftScaleNone && scaling != FftScaleBySqrtN && scaling != FftScaleForwardByN &&
        scaling != FftScaleInverseByN)
        return StatusBadScaling;
    if (order > kFftMaxOrder)
        return StatusBadOrder;

    const size_t n = size_t(1) << order;
    const size_t quarter = n / 4;
    const size_t tableCount = n >= 4 ? quarter + 1 : 0;
    const size_t recordBytes = RoundUp(sizeof(FftSpec));
    const size_t bytes = recordBytes + RoundUp(tableCount * sizeof(double));
    void *block = AlignedAlloc(bytes);
    if (!block)
        return StatusNoMemory;

    FftSpec *spec = new (block) FftSpec{};
    spec->order = order;
    spec->hint = hint;
    spec->tag = kFftSetupTag;
    const double nd = static_cast<double>(n);
    switch (scaling) {
    case FftScaleForwardByN:
        spec->scaleForward = 1;
        spec->scaleFactor = 1.0 / nd;
        break;
    case FftScaleInverseByN:
        spec->scaleInverse = 1;
        spec->scaleFactor = 1.0 / nd;
        break;
    case FftScaleBySqrtN:
        spec->scaleForward = spec->scaleInverse = 1;
        spec->scaleFactor = 1.0 / std::sqrt(nd);
        break;
    default:
        break;
    }
    if (tableCount) {
        double *q = reinterpret_cast<double *>(static_cast<char *>(block) + recordBytes);
        // Sines on the first half of the quarter, cosines of the complement
        // on the second: each argument stays below pi/4, where both are most
        // accurate.
        const double step = kTwoPi / nd;
        for (size_t i = 0; i <= quarter; ++i)
            q[i] = 8 * i <= n ? std::sin(static_cast<double>(i) * step)
                              : std::cos(static_cast<double>(quarter - i) * step);
        spec->quarterSine = q;
    }
    spec->workSize = 0;
    spec->ownsStorage = 1;
    spec->storage = block;
    *out = spec;
    return StatusOk;
}

Status FftBufferSize(const FftSpec *spec, int32_t *size)
{
    if (!size)
        return StatusNullPointer;
    if (Status s = CheckSetup(spec))
        return s;
    *size = spec->workSize > 0 ? spec->workSize + static_cast<int32_t>(kAlign) : 0;
    return StatusOk;
}

Status FftFree(FftSpec *spec)
{
    if (Status s = CheckSetup(spec))
        return s;
    spec->tag = 0;
    if (spec->ownsStorage == 1)
        AlignedFree(spec->storage);
    return StatusOk;
}

Status FftForward(double *data, const FftSpec *spec, uint8_t *work)
{
    if (Status s = CheckSetup(spec))
        return s;
    if (!data)
        return StatusNullPointer;
    const double scale = spec->scaleForward ? spec->scaleFactor : 1.0;
    if (spec->order < 2) {
        ForwardSmall(data, spec->order, scale);
        return StatusOk;
    }
    ComplexTransform(data, *spec, -1.0);
    SplitForward(data, *spec, scale);
    return StatusOk;
}

Status FftInverse(double *data, const FftSpec *spec, uint8_t *work)
{
    if (Status s = CheckSetup(spec))
        return s;
    if (!data)
        return StatusNullPointer;
    const double scale = spec->scaleInverse ? spec->scaleFactor : 1.0;
    if (spec->order < 2) {
        InverseSmall(data, spec->order, scale);
        return StatusOk;
    }
    SplitInverse(data, *spec, scale);
    ComplexTransform(data, *spec, +1.0);
    return StatusOk;
}

} // namespace dsp
