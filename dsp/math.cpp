// The public maths functions: argument checks, the kernel of the chosen
// processor path, and 2^x.
#include "dsp/math.h"

#include <cstring>

#include "dsp/math_kernels.h"

namespace dsp {

using math_internal::ActiveMathKernels;
using math_internal::BaselineMathKernels;

Status Atan2(const double *y, const double *x, double *out, int32_t len)
{
    if (!y || !x || !out)
        return StatusNullPointer;
    if (len <= 0)
        return StatusBadLength;
    ActiveMathKernels().atan2(y, x, out, len);
    return StatusOk;
}

Status SinCos(const double *x, double *sine, double *cosine, int32_t len)
{
    if (!x || !sine || !cosine)
        return StatusNullPointer;
    if (len <= 0)
        return StatusBadLength;
    ActiveMathKernels().sinCos(x, sine, cosine, len);
    return StatusOk;
}

double Sin(double x)
{
    double s, c;
    BaselineMathKernels().sinCos(&x, &s, &c, 1);
    return s;
}

double Cos(double x)
{
    double s, c;
    BaselineMathKernels().sinCos(&x, &s, &c, 1);
    return c;
}

namespace {

// 2^f = 1 + f E(f) on [-1/2, 1/2].
constexpr double kExp2E[] = {
    0x1.62e42fefa39efp-1,  0x1.ebfbdff82c598p-3, 0x1.c6b08d704a0c2p-5, 0x1.3b2ab6fba1ddap-7,
    0x1.5d87fe78a5276p-10, 0x1.430913096fd9fp-13, 0x1.ffcbfc670dcd4p-17, 0x1.62bfd47773353p-20,
    0x1.b524fae627834p-24, 0x1.e6063f7217bc6p-28, 0x1.e9d3fe3952179p-32,
};

// 2^k for -1022 <= k <= 1023, from its bits.
double PowerOfTwo(int32_t k)
{
    const uint64_t bits = static_cast<uint64_t>(k + 1023) << 52;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

double Exp2(double x)
{
    if (x != x)
        return x;
    if (x >= 1024.0)
        return __builtin_inf();
    if (x <= -1076.0)
        return 0.0;
    // x = n + f with n the nearest integer (adding and removing 1.5 * 2^52
    // rounds) and |f| <= 1/2, exactly.
    const double n = (x + 0x1.8p52) - 0x1.8p52;
    const double f = x - n;
    double p = kExp2E[10];
    for (int i = 9; i >= 0; --i)
        p = p * f + kExp2E[i];
    const double mantissa = 1.0 + f * p;
    // 2^n in two factors, each a normal double, so a subnormal result is
    // rounded only once.
    const auto e = static_cast<int32_t>(n);
    const int32_t half = e / 2;
    return mantissa * PowerOfTwo(half) * PowerOfTwo(e - half);
}

} // namespace dsp
