// Real FFT: set-up, argument checks and the choice of kernel.
//
// The N real samples, read as M = N/2 interleaved pairs, are the complex
// sequence z[m] = x[2m] + j x[2m+1]. Its M-point transform Z is untangled
// into the N/2 + 1 bins of the real spectrum by the split step; the inverse
// builds Z from the spectrum and transforms it back (fft_kernels.cpp). All
// sines and cosines are made here, at set-up.
#include "dsp/fft.h"

#include "dsp/fft_kernels.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dsp {

namespace {

constexpr size_t kAlign = 64;

// 64-byte aligned blocks from the ordinary heap; the heap address is kept in
// the word just below the aligned address.
void *AlignedAlloc(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void *raw = std::malloc(bytes + kAlign + sizeof(void *));
    if (!raw)
        return nullptr;
    const uintptr_t lowest = reinterpret_cast<uintptr_t>(raw) + sizeof(void *);
    void *aligned = reinterpret_cast<void *>((lowest + kAlign - 1) & ~uintptr_t(kAlign - 1));
    std::memcpy(static_cast<char *>(aligned) - sizeof(void *), &raw, sizeof raw);
    return aligned;
}

void AlignedFree(void *aligned)
{
    if (!aligned)
        return;
    void *raw;
    std::memcpy(&raw, static_cast<char *>(aligned) - sizeof(void *), sizeof raw);
    std::free(raw);
}

size_t RoundUp(size_t bytes) { return (bytes + kAlign - 1) & ~(kAlign - 1); }

Status CheckSetup(const FftSpec *spec)
{
    if (!spec)
        return StatusNullPointer;
    return spec->tag == kFftSetupTag ? StatusOk : StatusBadSetup;
}

} // namespace

Status FftInit(FftSpec **out, int32_t order, int32_t scaling, int32_t hint)
{
    if (!out)
        return StatusNullPointer;
    if (order < 0 || order > 30)
        return StatusBadOrder;
    if (scaling != FftScaleNone && scaling != FftScaleBySqrtN && scaling != FftScaleForwardByN &&
        scaling != FftScaleInverseByN)
        return StatusBadScaling;
    if (order > kFftMaxOrder)
        return StatusBadOrder;

    using namespace fft_internal;
    const TableSizes sizes = SizesFor(order);
    const size_t quarterAt = RoundUp(sizeof(FftSpec));
    const size_t stageAt = quarterAt + RoundUp(sizes.quarter * sizeof(double));
    const size_t splitAt = stageAt + RoundUp(sizes.stage * sizeof(double));
    const size_t reversalAt = splitAt + RoundUp(sizes.split * sizeof(double));
    const size_t bytes = reversalAt + RoundUp(sizes.reversal * sizeof(uint32_t));
    char *block = static_cast<char *>(AlignedAlloc(bytes));
    if (!block)
        return StatusNoMemory;

    FftSpec *spec = new (block) FftSpec{};
    spec->order = order;
    spec->hint = hint;
    spec->tag = kFftSetupTag;
    const double nd = std::ldexp(1.0, order);
    switch (scaling) {
    case FftScaleForwardByN:
        spec->scaleForward = 1;
        spec->scaleFactor = 1.0 / nd;
        break;
    case FftScaleInverseByN:
        spec->scaleInverse = 1;
        spec->scaleFactor = 1.0 / nd;
        break;
    case FftScaleBySqrtN:
        spec->scaleForward = spec->scaleInverse = 1;
        spec->scaleFactor = 1.0 / std::sqrt(nd);
        break;
    default:
        break;
    }
    spec->kernels = AvxKernels() ? AvxKernels() : &BaselineKernels();
    BuildTables(*spec, reinterpret_cast<double *>(block + quarterAt), reinterpret_cast<double *>(block + stageAt),
                reinterpret_cast<double *>(block + splitAt), reinterpret_cast<uint32_t *>(block + reversalAt));
    // The fast path beyond the stack's share keeps its scratch copy of N
    // doubles in the work area.
    spec->workSize = order > kStackMaxOrder && order <= kFastMaxOrder ? static_cast<int32_t>(sizeof(double) << order) : 0;
    spec->ownsStorage = 1;
    spec->storage = block;
    *out = spec;
    return StatusOk;
}

Status FftBufferSize(const FftSpec *spec, int32_t *size)
{
    if (!size)
        return StatusNullPointer;
    if (Status s = CheckSetup(spec))
        return s;
    *size = spec->workSize > 0 ? spec->workSize + static_cast<int32_t>(kAlign) : 0;
    return StatusOk;
}

Status FftFree(FftSpec *spec)
{
    if (Status s = CheckSetup(spec))
        return s;
    spec->tag = 0;
    if (spec->ownsStorage == 1)
        AlignedFree(spec->storage);
    return StatusOk;
}

namespace {

// The checks, the work area and the choice of path, shared by both
// directions. Up to order 12 the fast path keeps its scratch copy on the
// stack, so the transforms the effect uses need neither a work area nor the
// heap.
Status Transform(double *data, const FftSpec *spec, uint8_t *work, bool forward)
{
    using namespace fft_internal;
    if (Status s = CheckSetup(spec))
        return s;
    if (!data)
        return StatusNullPointer;
    const int32_t order = spec->order;
    const double scale = (forward ? spec->scaleForward : spec->scaleInverse) ? spec->scaleFactor : 1.0;
    const auto fast = forward ? spec->kernels->forward : spec->kernels->inverse;
    if (order < kFastMinOrder) {
        (forward ? ForwardSmall : InverseSmall)(data, order, scale);
    } else if (order <= kStackMaxOrder) {
        alignas(64) double scratch[kStackScratchDoubles];
        fast(data, *spec, scale, scratch);
    } else if (spec->workSize > 0) {
        void *own = work ? nullptr : AlignedAlloc(static_cast<size_t>(spec->workSize));
        if (!work && !own)
            return StatusNoMemory;
        void *area = own ? own : reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(work) + kAlign - 1) &
                                                          ~uintptr_t(kAlign - 1));
        fast(data, *spec, scale, static_cast<double *>(area));
        AlignedFree(own);
    } else {
        (forward ? ForwardLong : InverseLong)(data, *spec, scale);
    }
    return StatusOk;
}

} // namespace

Status FftForward(double *data, const FftSpec *spec, uint8_t *work) { return Transform(data, spec, work, true); }

Status FftInverse(double *data, const FftSpec *spec, uint8_t *work) { return Transform(data, spec, work, false); }

} // namespace dsp
