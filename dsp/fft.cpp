// Real FFT: set-up, argument checks and the choice of kernel.
//
// The N real samples, read as M = N/2 interleaved pairs, are the complex
// sequence z[m] = x[2m] + j x[2m+1]. Its M-point transform Z is untangled
// into the N/2 + 1 bins of the real spectrum by the split step; the inverse
// builds Z from the spectrum and transforms it back (fft_kernels.cpp). All
// sines and cosines are made here, at set-up.
#include "dsp/fft.h"

#include "dsp/aligned.h"
#include "dsp/cpu.h"
#include "dsp/fft_kernels.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dsp {

namespace {

constexpr size_t kAlign = kBlockAlignment;

size_t RoundUp(size_t bytes) { return (bytes + kAlign - 1) & ~(kAlign - 1); }

Status CheckSetup(const FftSpec *setup)
{
    if (!setup)
        return StatusNullPointer;
    return setup->tag == kFftSetupTag ? StatusOk : StatusBadSetup;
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

    FftSpec *setup = new (block) FftSpec{};
    setup->order = order;
    setup->hint = hint;
    setup->tag = kFftSetupTag;
    const double nd = std::ldexp(1.0, order);
    switch (scaling) {
    case FftScaleForwardByN:
        setup->scaleForward = 1;
        setup->scaleFactor = 1.0 / nd;
        break;
    case FftScaleInverseByN:
        setup->scaleInverse = 1;
        setup->scaleFactor = 1.0 / nd;
        break;
    case FftScaleBySqrtN:
        setup->scaleForward = setup->scaleInverse = 1;
        setup->scaleFactor = 1.0 / std::sqrt(nd);
        break;
    default:
        break;
    }
    const FftKernels *avx = UseAvxKernels() ? AvxKernels() : nullptr;
    setup->kernels = avx ? avx : &BaselineKernels();
    BuildTables(*setup, reinterpret_cast<double *>(block + quarterAt), reinterpret_cast<double *>(block + stageAt),
                reinterpret_cast<double *>(block + splitAt), reinterpret_cast<uint32_t *>(block + reversalAt));
    // The fast path beyond the stack's share keeps its scratch copy of N
    // doubles in the work area.
    setup->workSize = order > kStackMaxOrder && order <= kFastMaxOrder ? static_cast<int32_t>(sizeof(double) << order) : 0;
    setup->ownsStorage = 1;
    setup->storage = block;
    *out = setup;
    return StatusOk;
}

Status FftBufferSize(const FftSpec *setup, int32_t *size)
{
    if (!size)
        return StatusNullPointer;
    if (Status s = CheckSetup(setup))
        return s;
    *size = setup->workSize > 0 ? setup->workSize + static_cast<int32_t>(kAlign) : 0;
    return StatusOk;
}

Status FftFree(FftSpec *setup)
{
    if (Status s = CheckSetup(setup))
        return s;
    setup->tag = 0;
    if (setup->ownsStorage == 1)
        AlignedFree(setup->storage);
    return StatusOk;
}

namespace {

// The checks, the work area and the choice of path, shared by both
// directions. Up to order 12 the fast path keeps its scratch copy on the
// stack, so the transforms the effect uses need neither a work area nor the
// heap.
Status Transform(double *data, const FftSpec *setup, uint8_t *work, bool forward)
{
    using namespace fft_internal;
    if (Status s = CheckSetup(setup))
        return s;
    if (!data)
        return StatusNullPointer;
    const int32_t order = setup->order;
    const double scale = (forward ? setup->scaleForward : setup->scaleInverse) ? setup->scaleFactor : 1.0;
    const auto fast = forward ? setup->kernels->forward : setup->kernels->inverse;
    if (order < kFastMinOrder) {
        (forward ? ForwardSmall : InverseSmall)(data, order, scale);
    } else if (order <= kStackMaxOrder) {
        alignas(64) double scratch[kStackScratchDoubles];
        fast(data, *setup, scale, scratch);
    } else if (setup->workSize > 0) {
        void *own = work ? nullptr : AlignedAlloc(static_cast<size_t>(setup->workSize));
        if (!work && !own)
            return StatusNoMemory;
        void *area = own ? own : reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(work) + kAlign - 1) &
                                                          ~uintptr_t(kAlign - 1));
        fast(data, *setup, scale, static_cast<double *>(area));
        AlignedFree(own);
    } else {
        (forward ? ForwardLong : InverseLong)(data, *setup, scale);
    }
    return StatusOk;
}

} // namespace

Status FftForward(double *data, const FftSpec *setup, uint8_t *work) { return Transform(data, setup, work, true); }

Status FftInverse(double *data, const FftSpec *setup, uint8_t *work) { return Transform(data, setup, work, false); }

Status FftForwardWindowed(const double *window, const double *source, double *data, const FftSpec *setup,
                          uint8_t *work)
{
    using namespace fft_internal;
    if (Status s = CheckSetup(setup))
        return s;
    if (!window || !source || !data)
        return StatusNullPointer;
    const int32_t order = setup->order;
    if (order >= kFastMinOrder && order <= kStackMaxOrder) {
        alignas(64) double scratch[kStackScratchDoubles];
        const double scale = setup->scaleForward ? setup->scaleFactor : 1.0;
        setup->kernels->forwardWindowed(window, source, data, *setup, scale, scratch);
        return StatusOk;
    }
    Mul(window, source, data, int32_t(1) << order);
    return FftForward(data, setup, work);
}

} // namespace dsp
