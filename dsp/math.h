// Arc tangent, sine and cosine over arrays, and 2^x, by the library's own
// code rather than the C runtime's: the same bits from every build (native
// and 32-bit Windows) and every processor path (SSE2 and AVX), and vector
// speed. No call allocates, keeps state or reads errno.
//
// Accuracy, against a long double reference:
//   Atan2    within 2 ulp over the whole double domain, with the C
//            library's special values: signed zeros (atan2(+-0, -0) =
//            +-pi, atan2(+-0, +0) = +-0), infinities (atan2(+-inf, -inf) =
//            +-3pi/4, ...) and NaN in, NaN out.
//   SinCos   within 2 ulp on [-pi, pi], signed zeros kept (sin(-0) = -0).
//            Further out k pi/2 is rounded once, which adds an absolute
//            error of up to |x| 2^-53 (the frame engine reduces its phases
//            into [-pi, pi] first). Beyond 2^30, and for infinities and
//            NaN: NaN.
//   Exp2     within 1.5 ulp where the result is a normal double; 2^n
//            exact for integers n.
#pragma once

#include <cstdint>

#include "dsp/vector.h"

namespace dsp {

// out[i] = atan2(y[i], x[i]).
Status Atan2(const double *y, const double *x, double *out, int32_t len);
// sine[i] = sin(x[i]) and cosine[i] = cos(x[i]).
Status SinCos(const double *x, double *sine, double *cosine, int32_t len);

// One argument through the same code (for set-up work, not for loops).
double Sin(double x);
double Cos(double x);
double Exp2(double x);

} // namespace dsp
