#include "tools/pin_buffer.h"

#include <cmath>
#include <limits>

#include "tornavelite_host.h"

namespace {

// The answer to the resolution request that selects 16-bit full scale (any
// but QEL_RESOLUTION_32 does).
constexpr int32_t kResolution16 = 1;

constexpr PinTypeInfo kPinTypes[] = {
    {PinType::F64, "f64", QEL_FMT_F64, kResolution16, QEL_FULL_SCALE_16},
    {PinType::F32, "f32", QEL_FMT_F32, kResolution16, QEL_FULL_SCALE_16},
    {PinType::S32, "s32", QEL_FMT_S32, QEL_RESOLUTION_32, QEL_FULL_SCALE_32},
    {PinType::S16, "s16", QEL_FMT_S16, kResolution16, QEL_FULL_SCALE_16},
};

// Rounds to the nearest integer of type T, clamping at its limits; `clamped`
// counts the samples that did not fit.
template <class T> T ToInteger(double value, int64_t &clamped)
{
    constexpr double lowest = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<T>::max());
    const double rounded = std::nearbyint(value);
    if (rounded < lowest) {
        ++clamped;
        return std::numeric_limits<T>::min();
    }
    if (rounded > highest) {
        ++clamped;
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(rounded);
}

template <class T> int64_t WriteIntegers(T *pin, const double *samples, int32_t count, size_t stride, double scale)
{
    int64_t clamped = 0;
    for (int32_t i = 0; i < count; ++i)
        pin[i] = ToInteger<T>(samples[static_cast<size_t>(i) * stride] * scale, clamped);
    return clamped;
}

template <class T> int64_t WriteReals(T *pin, const double *samples, int32_t count, size_t stride, double scale)
{
    if (stride == 1) // the common case, in vector lanes
        for (int32_t i = 0; i < count; ++i)
            pin[i] = static_cast<T>(samples[i] * scale);
    else
        for (int32_t i = 0; i < count; ++i)
            pin[i] = static_cast<T>(samples[static_cast<size_t>(i) * stride] * scale);
    return 0;
}

// Division by a power of two is multiplication by its inverse, exactly
// (and several times cheaper); other scales are divided by.
template <class T> void ReadAny(const T *pin, double *samples, int32_t count, double scale)
{
    if (std::ldexp(1.0, std::ilogb(scale)) == scale) {
        const double inverse = 1.0 / scale;
        for (int32_t i = 0; i < count; ++i)
            samples[i] = static_cast<double>(pin[i]) * inverse;
    } else {
        for (int32_t i = 0; i < count; ++i)
            samples[i] = static_cast<double>(pin[i]) / scale;
    }
}

} // namespace

const PinTypeInfo &InfoOf(PinType type)
{
    for (const PinTypeInfo &info : kPinTypes)
        if (info.type == type)
            return info;
    return kPinTypes[0];
}

std::optional<PinType> PinTypeByName(std::string_view name)
{
    for (const PinTypeInfo &info : kPinTypes)
        if (name == info.name)
            return info.type;
    return std::nullopt;
}

PinBuffer::PinBuffer(PinType pinType, int32_t capacity) : type(pinType), storage(static_cast<size_t>(capacity), 0.0) {}

int64_t PinBuffer::Write(const double *samples, int32_t count, size_t stride)
{
    const double scale = InfoOf(type).fullScale;
    void *pin = storage.data();
    switch (type) {
    case PinType::F64: return WriteReals(static_cast<double *>(pin), samples, count, stride, scale);
    case PinType::F32: return WriteReals(static_cast<float *>(pin), samples, count, stride, scale);
    case PinType::S32: return WriteIntegers(static_cast<int32_t *>(pin), samples, count, stride, scale);
    case PinType::S16: return WriteIntegers(static_cast<int16_t *>(pin), samples, count, stride, scale);
    }
    return 0;
}

void PinBuffer::Read(double *samples, int32_t count) const
{
    const double scale = InfoOf(type).fullScale;
    const void *pin = storage.data();
    switch (type) {
    case PinType::F64: ReadAny(static_cast<const double *>(pin), samples, count, scale); break;
    case PinType::F32: ReadAny(static_cast<const float *>(pin), samples, count, scale); break;
    case PinType::S32: ReadAny(static_cast<const int32_t *>(pin), samples, count, scale); break;
    case PinType::S16: ReadAny(static_cast<const int16_t *>(pin), samples, count, scale); break;
    }
}
