// Conversion of host blocks between the pins' sample formats and doubles.
// One reader and one writer per format, chosen from a table by the first
// format bit that is set.
#pragma once

#include <cstdint>

using SampleReader = void (*)(const void *src, double *dst, int32_t count);
using SampleWriter = void (*)(const double *src, void *dst, int32_t count);

struct SampleCodec {
    int32_t bit;
    int32_t bytes; // per sample
    SampleReader read;
    SampleWriter write;
};

// The codec for a pin's flags, or null when no format bit is set.
const SampleCodec *CodecFor(int32_t flags);

// Output conversions clamp to the integer range instead of wrapping, store
// NaN as 0 and truncate toward zero within range. Input conversions read a
// non-finite sample (from a faulty source upstream) as 0, so that it cannot
// poison the frame state.
