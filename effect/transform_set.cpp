#include "effect/transform_set.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dsp/aligned.h"
#include "dsp/vector.h"

// 64-byte aligned: on the 32-bit build the heap often gives only 8-byte
// alignment, and the element-wise loops over such buffers run markedly slower.
double *AllocDoubles(int32_t count)
{
    const size_t n = count > 0 ? static_cast<size_t>(count) : 1; // never null for an empty buffer
    if (n > SIZE_MAX / sizeof(double))
        return nullptr;
    auto *buffer = static_cast<double *>(dsp::AlignedAlloc(n * sizeof(double)));
    if (buffer)
        std::memset(buffer, 0, n * sizeof(double));
    return buffer;
}

void FreeDoubles(double *buffer) { dsp::AlignedFree(buffer); }

int32_t TransformOrder(int32_t length)
{
    return static_cast<int32_t>(std::floor(std::log(static_cast<double>(length)) / std::log(2.0) + 0.0001));
}

namespace {

// The frame buffers of a set with their lengths, in creation order.
struct BufferSlot {
    double *TransformSet::*field;
    bool full; // N values, else N/2 + 1
};

constexpr BufferSlot kSlots[] = {
    {&TransformSet::inFifo, true},    {&TransformSet::fftWork, true},  {&TransformSet::anaMagn, false},
    {&TransformSet::anaFreq, false},  {&TransformSet::lastPhase, false}, {&TransformSet::scratch, true},
    {&TransformSet::synMagn, false},  {&TransformSet::synFreq, false}, {&TransformSet::sumPhase, false},
    {&TransformSet::outAccum, true},  {&TransformSet::binIndex, false}, {&TransformSet::window, true},
};

int32_t SlotLength(const BufferSlot &slot, int32_t length) { return slot.full ? length : length / 2 + 1; }

} // namespace

bool AllocTransform(TransformSet &set, int32_t length)
{
    set = TransformSet{};
    set.length = length;
    if (dsp::FftInit(&set.fftSpec, TransformOrder(length), dsp::FftScaleInverseByN, 0) != dsp::StatusOk) {
        set.fftSpec = nullptr;
        FreeTransform(set);
        return false;
    }
    int32_t workBytes = 0;
    dsp::FftBufferSize(set.fftSpec, &workBytes);
    set.fftBuffer = static_cast<uint8_t *>(std::malloc(workBytes > 0 ? static_cast<size_t>(workBytes) : 1));
    bool ok = set.fftBuffer != nullptr;
    for (const BufferSlot &slot : kSlots) {
        if (!ok)
            break;
        set.*slot.field = AllocDoubles(SlotLength(slot, length));
        ok = set.*slot.field != nullptr;
    }
    if (!ok) {
        FreeTransform(set);
        return false;
    }
    const int32_t bins = length / 2 + 1;
    for (int32_t k = 0; k < bins; ++k)
        set.binIndex[k] = k;
    dsp::Set(1.0, set.window, length);
    dsp::HannInPlace(set.window, length);
    dsp::SqrtInPlace(set.window, length);
    return true;
}

void FreeTransform(TransformSet &set)
{
    if (set.fftSpec)
        dsp::FftFree(set.fftSpec);
    set.fftSpec = nullptr;
    std::free(set.fftBuffer);
    set.fftBuffer = nullptr;
    for (const BufferSlot &slot : kSlots) {
        FreeDoubles(set.*slot.field);
        set.*slot.field = nullptr;
    }
    set.length = 0;
}

void ClearTransformState(TransformSet &set)
{
    const int32_t n = set.length;
    const int32_t bins = n / 2 + 1;
    for (double *buffer : {set.inFifo, set.fftWork, set.outAccum})
        std::memset(buffer, 0, sizeof(double) * static_cast<size_t>(n));
    for (double *buffer : {set.anaMagn, set.anaFreq, set.lastPhase, set.synMagn, set.synFreq, set.sumPhase})
        std::memset(buffer, 0, sizeof(double) * static_cast<size_t>(bins));
}

void ClearPhaseState(TransformSet &set)
{
    const size_t bytes = sizeof(double) * static_cast<size_t>(set.length / 2 + 1);
    std::memset(set.lastPhase, 0, bytes);
    std::memset(set.sumPhase, 0, bytes);
}

void RestartFrames(TransformSet &set)
{
    const size_t bytes = sizeof(double) * static_cast<size_t>(set.length);
    std::memset(set.inFifo, 0, bytes);
    std::memset(set.outAccum, 0, bytes);
    ClearPhaseState(set);
}
