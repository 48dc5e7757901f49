// Element-wise primitives on arrays of doubles.
//
// Every primitive checks its pointers (in argument order, null gives
// StatusNullPointer) and then its length (<= 0 gives StatusBadLength) before
// writing anything, works in one pass, keeps no state and allocates nothing.
// Argument order: a constant comes first in MulCInPlace and Set and second in
// MulC; the source comes before the destination; the length is always last.
// Results are defined when source and destination are the same array or do
// not overlap at all. Complex arrays are interleaved (re, im) pairs and their
// lengths count pairs.
#pragma once

#include <cstdint>

namespace dsp {

using Status = int32_t;

enum : Status {
    StatusOk = 0,
    StatusSqrtOfNegative = 3, // warning: some elements were negative or NaN
    StatusBadLength = -6,
    StatusNullPointer = -8,
    StatusNoMemory = -9,
    StatusBadOrder = -15,
    StatusBadScaling = -16,
    StatusBadSetup = -17,
};

// dst[i] = c * src[i]. c == 1 copies bit for bit; c == 0 fills +0.0 without
// reading the source.
Status MulC(const double *src, double c, double *dst, int32_t len);
// x[i] = c * x[i]. c == 1 leaves x alone; c == 0 fills +0.0.
Status MulCInPlace(double c, double *x, int32_t len);
// dst[i] = a[i] * b[i]
Status Mul(const double *a, const double *b, double *dst, int32_t len);
// sd[i] = src[i] * sd[i]
Status MulInPlace(const double *src, double *sd, int32_t len);
// sd[i] = src[i] + sd[i]
Status AddInPlace(const double *src, double *sd, int32_t len);
// sd[i] = sd[i] - src[i]: the first argument is subtracted from the second.
Status SubInPlace(const double *src, double *sd, int32_t len);
// dst[i] = c, storing the bit pattern of c (-0.0 and NaN payloads kept).
Status Set(double c, double *dst, int32_t len);
// dst[i] = sqrt(re^2 + im^2), no rescaling against overflow.
Status Magnitude(const double *src, double *dst, int32_t len);
// dst[i] = atan2(im, re), the library's own arc tangent (dsp/math.h: within
// 2 ulp, the same bits on every build); +0.0 when both parts compare equal
// to zero.
Status Phase(const double *src, double *dst, int32_t len);
// x[i] = sqrt(x[i]); a negative or NaN element becomes the quiet NaN
// 0xFFF8000000000000 and the result is StatusSqrtOfNegative.
Status SqrtInPlace(double *x, int32_t len);
// x[i] *= 0.5 - 0.5 cos(2 pi i / (len - 1)), len >= 3, by a rotation
// recurrence: exactly symmetric, exact zero ends, exact 1 at an odd centre.
Status HannInPlace(double *x, int32_t len);

} // namespace dsp
