// Element-wise primitives. Each one validates its pointers and its length
// before touching memory, then makes one plain pass that the compiler can
// vectorise. No primitive allocates or keeps state.
#include "dsp/vector.h"

#include <cmath>
#include <cstring>

#include "dsp/math.h"
#include "dsp/math_kernels.h"

namespace dsp {

namespace {

// The quiet NaN that SqrtInPlace stores for a negative or NaN element.
constexpr uint64_t kSqrtNaNBits = 0xFFF8000000000000ull;

Status Check(const void *p, int32_t len, int32_t minLen = 1)
{
    if (!p)
        return StatusNullPointer;
    return len < minLen ? StatusBadLength : StatusOk;
}

Status Check(const void *p, const void *q, int32_t len)
{
    if (!p || !q)
        return StatusNullPointer;
    return len <= 0 ? StatusBadLength : StatusOk;
}

Status Check(const void *p, const void *q, const void *r, int32_t len)
{
    if (!p || !q || !r)
        return StatusNullPointer;
    return len <= 0 ? StatusBadLength : StatusOk;
}

// Fills with +0.0 (all bits clear) whatever the sign of the constant was.
void FillZero(double *dst, int32_t len)
{
    std::memset(dst, 0, sizeof(double) * static_cast<size_t>(len));
}

} // namespace

Status MulC(const double *src, double c, double *dst, int32_t len)
{
    if (Status s = Check(src, dst, len))
        return s;
    if (c == 1.0) {
        // memmove: bit for bit (NaN payloads too), and src == dst is allowed.
        std::memmove(dst, src, sizeof(double) * static_cast<size_t>(len));
        return StatusOk;
    }
    if (c == 0.0) {
        FillZero(dst, len);
        return StatusOk;
    }
    for (int32_t i = 0; i < len; ++i)
        dst[i] = c * src[i];
    return StatusOk;
}

Status MulCInPlace(double c, double *x, int32_t len)
{
    if (Status s = Check(x, len))
        return s;
    if (c == 1.0)
        return StatusOk;
    if (c == 0.0) {
        FillZero(x, len);
        return StatusOk;
    }
    for (int32_t i = 0; i < len; ++i)
        x[i] = c * x[i];
    return StatusOk;
}

Status Mul(const double *a, const double *b, double *dst, int32_t len)
{
    if (Status s = Check(a, b, dst, len))
        return s;
    for (int32_t i = 0; i < len; ++i)
        dst[i] = a[i] * b[i];
    return StatusOk;
}

Status MulInPlace(const double *src, double *sd, int32_t len)
{
    if (Status s = Check(src, sd, len))
        return s;
    for (int32_t i = 0; i < len; ++i)
        sd[i] = src[i] * sd[i];
    return StatusOk;
}

Status AddInPlace(const double *src, double *sd, int32_t len)
{
    if (Status s = Check(src, sd, len))
        return s;
    for (int32_t i = 0; i < len; ++i)
        sd[i] = src[i] + sd[i];
    return StatusOk;
}

Status SubInPlace(const double *src, double *sd, int32_t len)
{
    if (Status s = Check(src, sd, len))
        return s;
    for (int32_t i = 0; i < len; ++i)
        sd[i] = sd[i] - src[i];
    return StatusOk;
}

Status Set(double c, double *dst, int32_t len)
{
    if (Status s = Check(dst, len))
        return s;
    // Through an integer, so no floating-point load or store can quieten a
    // signalling NaN or otherwise touch the pattern.
    uint64_t bits;
    std::memcpy(&bits, &c, sizeof bits);
    for (int32_t i = 0; i < len; ++i)
        std::memcpy(dst + i, &bits, sizeof bits);
    return StatusOk;
}

Status Magnitude(const double *src, double *dst, int32_t len)
{
    if (Status s = Check(src, dst, len))
        return s;
    for (int32_t i = 0; i < len; ++i) {
        const double re = src[2 * i], im = src[2 * i + 1];
        dst[i] = std::sqrt(re * re + im * im);
    }
    return StatusOk;
}

Status Phase(const double *src, double *dst, int32_t len)
{
    if (Status s = Check(src, dst, len))
        return s;
    // Both zeros of either sign give +0 (atan2 would answer +-pi for a
    // negative zero real part); the arc tangent is the library's own.
    math_internal::ActiveMathKernels().phase(src, dst, len);
    return StatusOk;
}

Status SqrtInPlace(double *x, int32_t len)
{
    if (Status s = Check(x, len))
        return s;
    bool replaced = false;
    for (int32_t i = 0; i < len; ++i) {
        const double v = x[i];
        if (v >= 0.0) {
            x[i] = std::sqrt(v); // -0.0 stays -0.0, +inf stays +inf
        } else {
            std::memcpy(x + i, &kSqrtNaNBits, sizeof kSqrtNaNBits);
            replaced = true;
        }
    }
    return replaced ? StatusSqrtOfNegative : StatusOk;
}

Status HannInPlace(double *x, int32_t len)
{
    if (Status s = Check(x, len, 3))
        return s;
    // One cosine per call; the weights walk round the unit circle by the
    // rotation (c, s), and each weight serves both ends, so the window is
    // symmetric bit for bit and both ends are multiplied by exactly zero.
    const double theta = 6.283185307179586 / static_cast<double>(len - 1);
    const double c = Cos(theta); // the library's own: the same window on every build
    const double s = std::sqrt(1.0 - c * c);
    double cosN = 1.0, sinN = 0.0;
    const int32_t half = (len - 1) / 2;
    for (int32_t n = 0; n < half; ++n) {
        const double w = 0.5 - 0.5 * cosN;
        x[n] *= w;
        x[len - 1 - n] *= w;
        const double nextCos = c * cosN - s * sinN;
        const double nextSin = c * sinN + s * cosN;
        cosN = nextCos;
        sinN = nextSin;
    }
    if (len % 2 == 0) {
        // The two middle weights are equal; an odd length keeps its centre
        // (weight exactly 1) untouched.
        const double w = 0.5 - 0.5 * cosN;
        x[half] *= w;
        x[half + 1] *= w;
    }
    return StatusOk;
}

} // namespace dsp
