// Mathematics functions beyond the standard set that both C runtimes the
// project builds against provide.
#pragma once

#include <cmath>

namespace dsp {

// Sine and cosine of one argument in one call: the C runtime's sincos, about
// a quarter cheaper than sin and cos called one after the other, with the
// same results.
inline void SinCos(double x, double *sine, double *cosine) { ::sincos(x, sine, cosine); }

} // namespace dsp
