// The references the maths tests and benchmark measure against: the error
// of a double in units of its last place, and sine and cosine in long
// double without any C runtime's own reduction of arguments near pi.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// |got - ref| in units of the last place of a double at ref (subnormal
// spacing below the normal range). Matching NaNs and infinities count 0.
inline double UlpError(double got, long double ref)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (std::isnan(ref) || std::isnan(got))
        return std::isnan(ref) && std::isnan(got) ? 0.0 : kInf;
    if (std::isinf(ref) || std::isinf(got))
        return got == ref ? 0.0 : kInf;
    const int exponent = ref == 0 ? -1074 : std::max(std::ilogb(static_cast<double>(std::fabs(ref))), -1022);
    const long double ulp = std::ldexp(1.0L, std::max(exponent - 52, -1074));
    return static_cast<double>(std::fabs(static_cast<long double>(got) - ref) / ulp);
}

// sin and cos of a double x in long double: x - k pi/2 with pi/2 in two
// long double parts (k pi/2 exact for |k| <= 2), then the reference
// functions on at most pi/4, where they need no reduction of their own.
inline void ReferenceSinCos(double x, long double &sine, long double &cosine)
{
    const long double halfPiHi = 1.570796326794896619256404L, halfPiLo = -2.508278806334166011725879e-20L;
    const long double k = std::nearbyint(static_cast<long double>(x) / halfPiHi);
    const long double r = (static_cast<long double>(x) - k * halfPiHi) - k * halfPiLo;
    const long double s = std::sin(r), c = std::cos(r);
    switch (static_cast<int>(k) & 3) {
    case 0: sine = s, cosine = c; break;
    case 1: sine = c, cosine = -s; break;
    case 2: sine = -s, cosine = -c; break;
    default: sine = -c, cosine = s; break;
    }
}
