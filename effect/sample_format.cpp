#include "effect/sample_format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

#include "tornavelite_host.h"

namespace {

template <class T> T Load(const void *base, int32_t i)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t *>(base) + sizeof(T) * static_cast<size_t>(i), sizeof(T));
    return v;
}

template <class T> void Store(void *base, int32_t i, T v)
{
    std::memcpy(static_cast<uint8_t *>(base) + sizeof(T) * static_cast<size_t>(i), &v, sizeof(T));
}

double FiniteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

void ReadF64(const void *src, double *dst, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = FiniteOrZero(Load<double>(src, i));
}

void ReadF32(const void *src, double *dst, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = FiniteOrZero(static_cast<double>(Load<float>(src, i)));
}

void ReadS32(const void *src, double *dst, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = static_cast<double>(Load<int32_t>(src, i));
}

void ReadS16(const void *src, double *dst, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = static_cast<double>(Load<int16_t>(src, i));
}

// Truncation toward zero, saturating at the limits of the range; NaN is 0.
template <class Int> Int Saturate(double x)
{
    constexpr double lo = sizeof(Int) == 2 ? -32768.0 : -2147483648.0;
    constexpr double hi = sizeof(Int) == 2 ? 32767.0 : 2147483647.0;
    if (!(x == x))
        return 0;
    if (x <= lo)
        return static_cast<Int>(lo);
    if (x >= hi)
        return static_cast<Int>(hi);
    return static_cast<Int>(x);
}

void WriteF64(const double *src, void *dst, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        Store<double>(dst, i, src[i]);
}

// The nearest single-precision value; beyond the float range the largest
// float of that sign, never an infinity.
void WriteF32(const double *src, void *dst, int32_t n)
{
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    for (int32_t i = 0; i < n; ++i)
        Store<float>(dst, i, static_cast<float>(std::min(std::max(src[i], -kFloatMax), kFloatMax)));
}

void WriteS32(const double *src, void *dst, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        Store<int32_t>(dst, i, Saturate<int32_t>(src[i]));
}

void WriteS16(const double *src, void *dst, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        Store<int16_t>(dst, i, Saturate<int16_t>(src[i]));
}

// In the order the bits are tested: the first one set decides.
constexpr SampleCodec kCodecs[] = {
    {QEL_FMT_F64, 8, ReadF64, WriteF64}, {QEL_FMT_S32, 4, ReadS32, WriteS32},     {QEL_FMT_S16, 2, ReadS16, WriteS16},
    {QEL_FMT_F32, 4, ReadF32, WriteF32}, {QEL_FMT_F64_ALT, 8, ReadF64, WriteF64},
};

} // namespace

const SampleCodec *CodecFor(int32_t flags)
{
    for (const SampleCodec &codec : kCodecs)
        if (flags & codec.bit)
            return &codec;
    return nullptr;
}
