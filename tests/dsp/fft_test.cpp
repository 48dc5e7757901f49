// Real FFT: set-up checks and record, the packed spectrum against a direct
// DFT in long double for every order 0..14 and every scaling, signals with a
// known spectrum up to the long path's orders, round trips, the handle
// checks, the work area, and the two compiled copies of the fast path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "dsp/fft.h"
#include "dsp/fft_kernels.h"
#include "guarded.h"

namespace {

using namespace dsp;
using namespace dsp_test;

// The gap between 1.0 and the next double, 2^-52. The error bounds in this file are multiples of
// it.
constexpr double kEps = 2.220446049250313e-16;
// The accepted scaling flags, one per way of sharing the factor 1/N between the two directions.
// Tests that loop over this array cover each case of ScaleOf.
constexpr int32_t kFlags[] = {FftScaleForwardByN, FftScaleInverseByN, FftScaleBySqrtN, FftScaleNone};

struct Scale {
    long double forward, inverse;
};

// Gives the factors the tests expect on each direction. Their product is 1/n in the first three
// cases and 1 in the default, so an unscaled round trip returns n times its input. For n = 1024
// the square-root case gives 1/32 both ways.
Scale ScaleOf(int32_t flag, size_t n)
{
    const long double ln = static_cast<long double>(n);
    switch (flag) {
    case FftScaleForwardByN:
        return {1.0L / ln, 1.0L};
    case FftScaleInverseByN:
        return {1.0L, 1.0L / ln};
    case FftScaleBySqrtN:
        return {1.0L / std::sqrt(ln), 1.0L / std::sqrt(ln)};
    default:
        return {1.0L, 1.0L};
    }
}

// A set-up owned by the test.
struct OwnedSpec {
    // A failed set-up is reported without stopping the test, because gtest's ASSERT macros return
    // from the function and cannot be used in a constructor. The plan then stays null, and the
    // destructor skips the free.
    OwnedSpec(int32_t order, int32_t flag)
    {
        EXPECT_EQ(FftInit(&plan, order, flag, 0), StatusOk) << order << " " << flag;
    }
    ~OwnedSpec()
    {
        if (plan) {
            EXPECT_EQ(FftFree(plan), StatusOk);
        }
    }
    // Copying is ruled out because two owners would pass the same plan to FftFree twice.
    OwnedSpec(const OwnedSpec &) = delete;
    OwnedSpec &operator=(const OwnedSpec &) = delete;
    FftSpec *plan = nullptr;
};

// cos and sin of 2 pi i / n, i = 0 .. n-1, in long double.
struct Roots {
    // Both tables hold one full turn, so a product k * t can be looked up after reduction modulo
    // n. This keeps the reference sums free of repeated cosine and sine calls and of large angles.
    explicit Roots(size_t n) : cosine(n), sine(n)
    {
        const long double twoPi = 6.283185307179586476925286766559L;
        for (size_t i = 0; i < n; ++i) {
            cosine[i] = std::cos(twoPi * static_cast<long double>(i) / static_cast<long double>(n));
            sine[i] = std::sin(twoPi * static_cast<long double>(i) / static_cast<long double>(n));
        }
    }
    std::vector<long double> cosine, sine;
};

// The packed spectrum of x by the definition, unscaled.
std::vector<long double> DirectForward(const std::vector<double> &x, const Roots &w)
{
    const size_t n = x.size();
    std::vector<long double> out(n);
    // Bins above n / 2 are conjugates of those below for real input, so they are not stored. With
    // n = 8 the result is Re0, Re1, Im1, Re2, Im2, Re3, Im3, Re4, which fills exactly n slots.
    for (size_t k = 0; k <= n / 2; ++k) {
        long double re = 0, im = 0;
        size_t idx = 0;
        for (size_t t = 0; t < n; ++t) {
            re += x[t] * w.cosine[idx];
            im -= x[t] * w.sine[idx];
            // Keeps idx equal to k * t mod n without a multiplication; the mask works only because
            // n is a power of two. For n = 8 and k = 3 the indices run 0, 3, 6, 1, 4, 7, 2, 5.
            idx = (idx + k) & (n - 1);
        }
        // Bins 0 and n / 2 are purely real, so only their real parts get a slot. Testing k == 0
        // first matters for n = 1, where n / 2 is also 0.
        if (k == 0)
            out[0] = re;
        else if (k == n / 2)
            out[n - 1] = re;
        else {
            out[2 * k - 1] = re;
            out[2 * k] = im;
        }
    }
    return out;
}

// The real samples of a packed spectrum by the definition, unscaled.
std::vector<long double> DirectInverse(const std::vector<double> &packed, const Roots &w)
{
    const size_t n = packed.size();
    std::vector<long double> out(n);
    for (size_t t = 0; t < n; ++t) {
        long double sum = packed[0];
        // With one point, packed[n - 1] is packed[0] again and would be counted twice. Otherwise
        // the last slot is bin n / 2, whose root is +1 for even t and -1 for odd t.
        if (n > 1)
            sum += (t % 2 ? -1.0L : 1.0L) * packed[n - 1];
        // The loop starts at bin 1, so the index k * t mod n starts at t rather than at 0.
        size_t idx = t;
        for (size_t k = 1; k < n / 2; ++k) {
            // The factor 2 stands for bin n - k, the conjugate of bin k, whose contribution has
            // the same real part and cancels the imaginary one. For n of 1 or 2 there are no such
            // bins and the loop does not run.
            sum += 2 * (packed[2 * k - 1] * w.cosine[idx] - packed[2 * k] * w.sine[idx]);
            idx = (idx + t) & (n - 1);
        }
        out[t] = sum;
    }
    return out;
}

// Largest error against the reference, in units of eps times the rms of the
// reference (the natural size of rounding errors of an FFT).
double ErrorInEpsRms(const Guarded &got, const std::vector<long double> &ref, long double scale)
{
    // The reference is unscaled, so each value is multiplied by scale before it is compared. The
    // reference must not be all zeros, since the result is divided by its rms.
    long double sumSquares = 0, worst = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const long double r = ref[i] * scale;
        sumSquares += r * r;
        // The difference is taken in long double, so the measurement itself does not round away
        // the small error it is after.
        worst = std::max(worst, std::fabs(static_cast<long double>(got.data[i]) - r));
    }
    const long double rms = std::sqrt(sumSquares / static_cast<long double>(ref.size()));
    return static_cast<double>(worst / (rms * kEps));
}

// Error bound: a few eps per level of the transform.
double BoundInEpsRms(int32_t order) { return 2.0 * (order + 1); }

// Pins which error wins when several arguments are bad. A null output pointer comes first, then
// orders such as -1 and 31, then the flag, and last the orders 28 to 30, which pass the first
// range check but are still refused.
TEST(FftInit, ChecksInOrder)
{
    struct Case {
        int32_t order, flag;
        Status expected;
    };
    // Compare {30, 0}, which reports the scaling, with {31, 3}, which reports the order. The flags
    // 3 and 6 show that combined bits are not accepted. The last row is the smallest int32_t,
    // written as a subtraction because its magnitude does not fit a positive int.
    const Case cases[] = {
        {28, 2, StatusBadOrder},   {29, 2, StatusBadOrder},    {30, 2, StatusBadOrder},
        {-1, 2, StatusBadOrder},   {10, 3, StatusBadScaling},  {28, 3, StatusBadScaling},
        {30, 0, StatusBadScaling}, {31, 3, StatusBadOrder},    {-1, 3, StatusBadOrder},
        {10, 0, StatusBadScaling}, {10, 16, StatusBadScaling}, {10, 6, StatusBadScaling},
        {-2147483647 - 1, 2, StatusBadOrder},
    };
    for (const Case &k : cases) {
        // A recognisable non-null address that is only compared, never dereferenced. It shows that
        // a failed FftInit leaves the caller's pointer as it was.
        FftSpec *const untouched = reinterpret_cast<FftSpec *>(uintptr_t(0x4000));
        FftSpec *out = untouched;
        EXPECT_EQ(FftInit(&out, k.order, k.flag, 0), k.expected) << k.order << " " << k.flag;
        EXPECT_EQ(out, untouched);
        EXPECT_EQ(FftInit(nullptr, k.order, k.flag, 0), StatusNullPointer);
    }
    EXPECT_EQ(FftInit(nullptr, 10, 2, 0), StatusNullPointer);
}

TEST(FftInit, RecordForEachFlag)
{
    struct Case {
        int32_t flag, forward, inverse;
        double factor;
    };
    // Order 10 means N = 1024, so the factor is 1/1024 for one-sided scaling and 1/32 for the
    // square-root split. Without scaling both switches are 0 and the stored factor is 0.0, so it
    // must not be multiplied in unless a switch is set.
    const Case cases[] = {{1, 1, 0, 1.0 / 1024}, {2, 0, 1, 1.0 / 1024}, {4, 1, 1, 1.0 / 32}, {8, 0, 0, 0.0}};
    for (const Case &k : cases) {
        FftSpec *plan = nullptr;
        ASSERT_EQ(FftInit(&plan, 10, k.flag, -12345), StatusOk);
        // The record starts on a 64-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(plan) % 64, 0u);
        EXPECT_EQ(plan->tag, 9);
        EXPECT_EQ(plan->order, 10);
        EXPECT_EQ(plan->scaleForward, k.forward);
        EXPECT_EQ(plan->scaleInverse, k.inverse);
        EXPECT_EQ(plan->scaleFactor, k.factor);
        // The hint is stored as given, even a meaningless negative one, and does not make the
        // set-up fail.
        EXPECT_EQ(plan->hint, -12345);
        EXPECT_EQ(plan->ownsStorage, 1);
        // For a set-up made by FftInit, the pointer kept for release is the record's own address.
        EXPECT_EQ(plan->storage, static_cast<void *>(plan));
        EXPECT_EQ(FftFree(plan), StatusOk);
    }
}

TEST(FftInit, EveryOrderBuildsAndFrees)
{
    for (int32_t order = 0; order <= kFftMaxOrder; ++order) {
        FftSpec *plan = nullptr;
        ASSERT_EQ(FftInit(&plan, order, FftScaleBySqrtN, order), StatusOk) << order;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(plan) % 64, 0u);
        // Compared exactly: the stored factor must carry the same rounding as one square root
        // followed by one division. For odd orders such as 1 the root is irrational, so another
        // way of computing it could differ in the last bit.
        EXPECT_EQ(plan->scaleFactor, 1.0 / std::sqrt(std::ldexp(1.0, order)));
        // Starts negative so that a call which returned success without writing the size would
        // fail the checks below.
        int32_t size = -1;
        ASSERT_EQ(FftBufferSize(plan, &size), StatusOk);
        // Up to order 12 callers need no work area at all; a reported size above 0 here would
        // change what they have to allocate.
        if (order <= 12) {
            EXPECT_EQ(size, 0) << order;
        }
        EXPECT_GE(size, 0);
        EXPECT_EQ(FftFree(plan), StatusOk);
    }
}

// A handle without the tag is refused by everything, before the data
// pointer is looked at, and nothing is touched.
TEST(FftHandle, WrongTagAndNullPointers)
{
    OwnedSpec good(3, FftScaleNone);
    // A copy of a valid record in which only the tag is changed, so a refusal can only come from
    // the tag. Its storage member still points at the memory of the good plan.
    FftSpec forged = *good.plan;
    forged.tag = 0;
    const FftSpec before = forged;
    std::vector<double> data(8, 1.5);
    int32_t size = 42;
    EXPECT_EQ(FftBufferSize(&forged, &size), StatusBadSetup);
    EXPECT_EQ(size, 42);
    EXPECT_EQ(FftForward(data.data(), &forged, nullptr), StatusBadSetup);
    EXPECT_EQ(FftInverse(data.data(), &forged, nullptr), StatusBadSetup);
    // Both the data pointer and the tag are bad here, and the tag decides the status.
    EXPECT_EQ(FftForward(nullptr, &forged, nullptr), StatusBadSetup);
    // The refusal has to come before any release: the copied storage pointer belongs to the good
    // plan, which its owner frees at the end of the test.
    EXPECT_EQ(FftFree(&forged), StatusBadSetup);
    EXPECT_EQ(std::memcmp(&forged, &before, sizeof forged), 0);
    EXPECT_EQ(data, std::vector<double>(8, 1.5));

    EXPECT_EQ(FftBufferSize(nullptr, &size), StatusNullPointer);
    EXPECT_EQ(FftBufferSize(good.plan, nullptr), StatusNullPointer);
    EXPECT_EQ(FftBufferSize(&forged, nullptr), StatusNullPointer); // size checked first
    EXPECT_EQ(FftForward(data.data(), nullptr, nullptr), StatusNullPointer);
    EXPECT_EQ(FftInverse(data.data(), nullptr, nullptr), StatusNullPointer);
    EXPECT_EQ(FftForward(nullptr, good.plan, nullptr), StatusNullPointer);
    EXPECT_EQ(FftInverse(nullptr, good.plan, nullptr), StatusNullPointer);
    EXPECT_EQ(FftFree(nullptr), StatusNullPointer);
    EXPECT_EQ(data, std::vector<double>(8, 1.5));
}

// Above order 12 the transforms keep a copy in the work area: one of the
// reported size at any alignment serves, is used only within its size, and
// gives the same result as none (then the transform allocates its own).
TEST(FftWorkArea, CallersAreaOrNone)
{
    for (int32_t order : {13, 14, 17}) {
        OwnedSpec setup(order, FftScaleInverseByN);
        int32_t size = 0;
        ASSERT_EQ(FftBufferSize(setup.plan, &size), StatusOk);
        ASSERT_GT(size, 64) << order;
        const std::vector<double> x = RandomValues(size_t(1) << order, 500 + order, 1.0);
        // Offsets from a 64-byte boundary: none, one double, one byte and the largest possible, so
        // the area is not even aligned for a double in two of the four cases.
        for (size_t misalign : {0, 8, 1, 63}) {
            // Rounding up to the boundary uses at most 63 of the 256 spare bytes, so at least 193
            // marked bytes remain behind the area.
            std::vector<uint8_t> bytes(size + misalign + 256, 0xA5);
            const uintptr_t base = (reinterpret_cast<uintptr_t>(bytes.data()) + 63) & ~uintptr_t(63);
            uint8_t *work = reinterpret_cast<uint8_t *>(base + misalign);
            Guarded given(x), none(x);
            ASSERT_EQ(FftForward(given.get(), setup.plan, work), StatusOk);
            ASSERT_EQ(FftForward(none.get(), setup.plan, nullptr), StatusOk);
            EXPECT_EQ(given.data, none.data) << order << " " << misalign;
            // Runs on the forward result with the same area, which now holds leftovers, so the
            // inverse must not depend on what the area contains.
            ASSERT_EQ(FftInverse(given.get(), setup.plan, work), StatusOk);
            ASSERT_EQ(FftInverse(none.get(), setup.plan, nullptr), StatusOk);
            EXPECT_EQ(given.data, none.data) << order << " " << misalign;
            const size_t end = static_cast<size_t>(work - bytes.data()) + static_cast<size_t>(size);
            for (size_t i = end; i < bytes.size(); ++i)
                ASSERT_EQ(bytes[i], 0xA5) << "written past the work area, order " << order;
            // Catches a transform that aligns the pointer downwards instead of upwards. The
            // stretch checked is at least misalign bytes long.
            for (size_t i = 0; i < static_cast<size_t>(work - bytes.data()); ++i)
                ASSERT_EQ(bytes[i], 0xA5) << "written before the work area, order " << order;
        }
    }
}

// Forward and inverse of every order 0..14 and every scaling against the
// definition evaluated directly in long double.
TEST(FftDefinition, EveryOrderAndScaling)
{
    for (int32_t order = 0; order <= 14; ++order) {
        const size_t n = size_t(1) << order;
        const Roots roots(n);
        const std::vector<double> x = RandomValues(n, 100 + order, 1.0);
        // Any n real numbers form a valid packed spectrum, since the layout has no redundant
        // slots. Random values therefore test the inverse independently of the forward transform.
        const std::vector<double> spectrum = RandomValues(n, 200 + order, 1.0);
        // The references cost on the order of n * n steps, about 134 million each at order 14.
        // They are computed once per order without scaling, and the factor for each flag is
        // applied in ErrorInEpsRms.
        const std::vector<long double> forwardRef = DirectForward(x, roots);
        const std::vector<long double> inverseRef = DirectInverse(spectrum, roots);
        for (int32_t flag : kFlags) {
            OwnedSpec setup(order, flag);
            // Snapshot taken before the transforms and compared after them: a transform must leave
            // the record unchanged, which sharing one set-up between threads relies on.
            const FftSpec record = *setup.plan;
            const Scale scale = ScaleOf(flag, n);

            Guarded forward(x);
            ASSERT_EQ(FftForward(forward.get(), setup.plan, nullptr), StatusOk);
            EXPECT_LE(ErrorInEpsRms(forward, forwardRef, scale.forward), BoundInEpsRms(order))
                << "forward, order " << order << " flag " << flag;
            EXPECT_TRUE(forward.GuardsIntact());

            Guarded inverse(spectrum);
            ASSERT_EQ(FftInverse(inverse.get(), setup.plan, nullptr), StatusOk);
            EXPECT_LE(ErrorInEpsRms(inverse, inverseRef, scale.inverse), BoundInEpsRms(order))
                << "inverse, order " << order << " flag " << flag;
            EXPECT_TRUE(inverse.GuardsIntact());
            EXPECT_EQ(std::memcmp(&record, setup.plan, sizeof record), 0);
        }
    }
}

TEST(FftRoundTrip, ReturnsTheInputOrNTimesIt)
{
    for (int32_t order = 0; order <= 21; ++order) { // 21: the long path
        const size_t n = size_t(1) << order;
        const std::vector<double> x = RandomValues(n, 300 + order, 1.0);
        for (int32_t flag : kFlags) {
            OwnedSpec setup(order, flag);
            Guarded y(x);
            ASSERT_EQ(FftForward(y.get(), setup.plan, nullptr), StatusOk);
            ASSERT_EQ(FftInverse(y.get(), setup.plan, nullptr), StatusOk);
            // The two factors multiply to 1/n for each flag but FftScaleNone, where the round trip
            // returns n * x.
            const double gain = flag == FftScaleNone ? static_cast<double>(n) : 1.0;
            double worst = 0;
            for (size_t i = 0; i < n; ++i)
                worst = std::max(worst, std::fabs(y[i] - gain * x[i]));
            // The allowance grows with the number of levels and with the gain. At order 21 it is
            // 88 eps, about 2e-14, times the gain.
            EXPECT_LE(worst, gain * 4 * kEps * (order + 1)) << "order " << order << " flag " << flag;
            EXPECT_TRUE(y.GuardsIntact());
        }
    }
}

TEST(FftByHand, FourPoints)
{
    OwnedSpec setup(2, FftScaleNone);
    std::vector<double> x = {1.0, 2.0, 4.0, 8.0};
    ASSERT_EQ(FftForward(x.data(), setup.plan, nullptr), StatusOk);
    // Small integers keep each step exact, so equality is fair. The values are 15, -3, 6 and -5;
    // the third is the imaginary part of bin 1, where -2 * sin(90°) - 8 * sin(270°) gives 8 - 2
    // and so fixes the sign convention.
    EXPECT_EQ(x, (std::vector<double>{15.0, 1 - 4.0, 8 - 2.0, 1 - 2 + 4 - 8.0}));

    const double r0 = 1.0, r1 = 2.0, i1 = 4.0, r2 = 8.0;
    std::vector<double> s = {r0, r1, i1, r2};
    ASSERT_EQ(FftInverse(s.data(), setup.plan, nullptr), StatusOk);
    // The inner bin counts twice, for itself and its conjugate. The samples come to 13, -15, 5 and
    // 1.
    EXPECT_EQ(s, (std::vector<double>{r0 + 2 * r1 + r2, r0 - r2 - 2 * i1, r0 + r2 - 2 * r1, r0 - r2 + 2 * i1}));
}

TEST(FftByHand, OneAndTwoPoints)
{
    // With N = 1 each scaling factor is 1, so both directions must return the value unchanged
    // whatever the flag.
    for (int32_t flag : kFlags) {
        OwnedSpec one(0, flag);
        double x = -3.5;
        ASSERT_EQ(FftForward(&x, one.plan, nullptr), StatusOk);
        EXPECT_EQ(x, -3.5);
        ASSERT_EQ(FftInverse(&x, one.plan, nullptr), StatusOk);
        EXPECT_EQ(x, -3.5);
    }
    OwnedSpec two(1, FftScaleNone);
    double y[2] = {3.0, 5.0};
    ASSERT_EQ(FftForward(y, two.plan, nullptr), StatusOk);
    EXPECT_EQ(y[0], 8.0);
    EXPECT_EQ(y[1], -2.0);
    ASSERT_EQ(FftInverse(y, two.plan, nullptr), StatusOk);
    // The unscaled round trip doubles the input: 8 - 2 = 6 and 8 + 2 = 10, twice the original 3
    // and 5.
    EXPECT_EQ(y[0], 6.0);
    EXPECT_EQ(y[1], 10.0);
}

// Signals whose spectrum is known in closed form: sample t of N points, and
// the expected packed value at index i, for a tone at bin k0.
struct KnownSignal {
    const char *name;
    // Plain function pointers are enough because the lambdas in the table capture nothing; all
    // they need comes in through the arguments.
    double (*sample)(size_t t, size_t len, size_t k0);
    double (*packed)(size_t i, size_t len, size_t k0);
};

double Angle(size_t t, size_t len, size_t k0)
{
    // The product is reduced modulo len as an integer, before the conversion to double. The angle
    // stays below one turn, and large t loses no accuracy to a big argument.
    return 6.283185307179586 * static_cast<double>(k0 * t % len) / static_cast<double>(len);
}

// Expected values follow the packed layout and an unscaled forward transform. An impulse of 8
// points gives 1, 1, 0, 1, 0, 1, 0, 1: ones in the real slots and zeros in the imaginary ones. A
// cosine puts len / 2 in slot 2 * k0 - 1, and a sine puts -len / 2 in slot 2 * k0.
const KnownSignal kKnownSignals[] = {
    {"impulse", [](size_t t, size_t, size_t) { return t == 0 ? 1.0 : 0.0; },
     [](size_t i, size_t len, size_t) { return i == 0 || i == len - 1 || i % 2 ? 1.0 : 0.0; }},
    {"constant", [](size_t, size_t, size_t) { return 0.75; },
     [](size_t i, size_t len, size_t) { return i == 0 ? 0.75 * static_cast<double>(len) : 0.0; }},
    {"cosine", [](size_t t, size_t len, size_t k0) { return std::cos(Angle(t, len, k0)); },
     [](size_t i, size_t len, size_t k0) { return i == 2 * k0 - 1 ? static_cast<double>(len) / 2 : 0.0; }},
    {"sine", [](size_t t, size_t len, size_t k0) { return std::sin(Angle(t, len, k0)); },
     [](size_t i, size_t len, size_t k0) { return i == 2 * k0 ? -static_cast<double>(len) / 2 : 0.0; }},
    {"alternation", [](size_t t, size_t, size_t) { return t % 2 ? -1.0 : 1.0; },
     [](size_t i, size_t len, size_t) { return i == len - 1 ? static_cast<double>(len) : 0.0; }},
};

// Up to orders that take the paths for long transforms. Flag 2: the forward
// transform is unscaled.
TEST(FftKnownSpectra, ImpulseConstantToneAlternation)
{
    for (int32_t order : {2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 16, 18, 21}) {
        const size_t n = size_t(1) << order;
        // Keeps the tone strictly between bins 0 and n / 2, where the slot formulas of the table
        // hold. It gives 1 for n = 4 and n = 8, 3 for n = 16 and 255 for n = 1024.
        const size_t k0 = n / 4 > 1 ? n / 4 - 1 : 1;
        OwnedSpec setup(order, FftScaleInverseByN);
        for (const KnownSignal &s : kKnownSignals) {
            std::vector<double> x(n);
            for (size_t t = 0; t < n; ++t)
                x[t] = s.sample(t, n, k0);
            Guarded y(x);
            ASSERT_EQ(FftForward(y.get(), setup.plan, nullptr), StatusOk);
            // Rounding, in the input tones and in every pass, leaves a few
            // eps per level of the largest bin and of sqrt(N) everywhere.
            double peak = 0;
            for (size_t i = 0; i < n; ++i)
                peak = std::max(peak, std::fabs(s.packed(i, n, k0)));
            // For the cosine at order 10 the peak is 512 and sqrt(N) is 32, so the tolerance is 88
            // * eps * 544, about 1.1e-11.
            const double tolerance = 8 * kEps * (order + 1) * (std::sqrt(static_cast<double>(n)) + peak);
            for (size_t i = 0; i < n; ++i)
                ASSERT_NEAR(y[i], s.packed(i, n, k0), tolerance) << s.name << " order " << order << " index " << i;
            EXPECT_TRUE(y.GuardsIntact());
        }
    }
}

// N is a power of two, so 1/N is exact in a double and the comparison can demand equality. At N =
// 1 the single slot is 1.
TEST(FftKnownSpectra, ScaledForwardImpulseIsOneOverN)
{
    for (int32_t order : {0, 1, 2, 5, 6, 10, 12, 14}) {
        const size_t n = size_t(1) << order;
        OwnedSpec setup(order, FftScaleForwardByN);
        std::vector<double> x(n, 0.0);
        x[0] = 1.0;
        ASSERT_EQ(FftForward(x.data(), setup.plan, nullptr), StatusOk);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(x[i], i == 0 || i == n - 1 || i % 2 ? 1.0 / static_cast<double>(n) : 0.0) << order << " " << i;
    }
}

// The fast path exists twice, for every processor and for processors with
// AVX (the one FftInit picks where it can). Both come from one source and
// must agree bit for bit, so the definition tests above, run through
// whichever copy this processor picks, vouch for both.
TEST(FftKernels, BaselineAndAvxCopiesAgreeBitForBit)
{
    const FftKernels *avx = fft_internal::AvxKernels();
    if (!avx)
        GTEST_SKIP() << "this processor has no AVX";
    const FftKernels &baseline = fft_internal::BaselineKernels();
    // The kernels are called directly here, so the loop starts at the lowest order the fast path
    // takes.
    for (int32_t order = fft_internal::kFastMinOrder; order <= 16; ++order) {
        OwnedSpec setup(order, FftScaleBySqrtN);
        // Compares addresses: the plan must refer to the very table AvxKernels returns.
        EXPECT_EQ(setup.plan->kernels, avx) << "FftInit should pick the AVX copy here";
        // The kernels take the factor as an argument. Passing the square-root factor in both
        // directions makes the round trip below return x.
        const double scale = setup.plan->scaleFactor;
        const std::vector<double> x = RandomValues(size_t(1) << order, 400 + order, 1.0);
        // Scratch of N doubles, 64-byte aligned.
        std::vector<double> scratchSpace(x.size() + 8);
        double *scratch = reinterpret_cast<double *>((reinterpret_cast<uintptr_t>(scratchSpace.data()) + 63) & ~uintptr_t(63));
        std::vector<double> viaBaseline = x, viaAvx = x;
        baseline.forward(viaBaseline.data(), *setup.plan, scale, scratch);
        avx->forward(viaAvx.data(), *setup.plan, scale, scratch);
        // Comparing bytes is stricter than ==, which would treat 0.0 and -0.0 as equal.
        ASSERT_EQ(std::memcmp(viaBaseline.data(), viaAvx.data(), x.size() * sizeof(double)), 0) << order;
        std::vector<double> windowedBaseline(x.size()), windowedAvx(x.size());
        // x serves as the window and the baseline spectrum as the signal. Both copies get the same
        // arrays and write to separate ones, so the spectra stay intact for the inverse below.
        baseline.forwardWindowed(x.data(), viaBaseline.data(), windowedBaseline.data(), *setup.plan, scale, scratch);
        avx->forwardWindowed(x.data(), viaBaseline.data(), windowedAvx.data(), *setup.plan, scale, scratch);
        ASSERT_EQ(std::memcmp(windowedBaseline.data(), windowedAvx.data(), x.size() * sizeof(double)), 0) << order;
        baseline.inverse(viaBaseline.data(), *setup.plan, scale, scratch);
        avx->inverse(viaAvx.data(), *setup.plan, scale, scratch);
        ASSERT_EQ(std::memcmp(viaBaseline.data(), viaAvx.data(), x.size() * sizeof(double)), 0) << order;
        // Agreement alone would not show a mistake common to both copies, so the round trip is
        // also checked against the input.
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(viaBaseline[i], x[i], 1e-14) << order << " " << i;
    }
}

// The windowed forward transform is Mul and then FftForward, bit for bit,
// in place or not, on every path (small, fast, and beyond the stack's
// share); its pointers are checked.
TEST(FftForwardWindowed, SameBitsAsTheProductThenTheTransform)
{
    for (int32_t order = 0; order <= 14; ++order) {
        // Odd orders scale the forward transform and even ones leave it unscaled, so the windowed
        // call is checked with and without the factor.
        OwnedSpec setup(order, order % 2 ? FftScaleForwardByN : FftScaleInverseByN);
        const size_t n = size_t(1) << order;
        const std::vector<double> window = RandomValues(n, 900 + order, 1.0), x = RandomValues(n, 950 + order, 3.0);
        std::vector<double> expected(n);
        Mul(window.data(), x.data(), expected.data(), static_cast<int32_t>(n));
        ASSERT_EQ(FftForward(expected.data(), setup.plan, nullptr), StatusOk);
        Guarded apart(n, 0.0);
        ASSERT_EQ(FftForwardWindowed(window.data(), x.data(), apart.get(), setup.plan, nullptr), StatusOk);
        EXPECT_TRUE(apart.GuardsIntact());
        // Source and destination are the same array here, so each input must be read before its
        // slot is overwritten.
        std::vector<double> inPlace = x;
        ASSERT_EQ(FftForwardWindowed(window.data(), inPlace.data(), inPlace.data(), setup.plan, nullptr), StatusOk);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(Bits(apart[i]), Bits(expected[i])) << order << " " << i;
            ASSERT_EQ(Bits(inPlace[i]), Bits(expected[i])) << order << " " << i;
        }
    }
    OwnedSpec setup(10, FftScaleInverseByN);
    double a[1024] = {};
    // Window, source, destination and set-up are made null in turn. The last argument, the work
    // area, is null in the successful calls above and is not an error.
    EXPECT_EQ(FftForwardWindowed(nullptr, a, a, setup.plan, nullptr), StatusNullPointer);
    EXPECT_EQ(FftForwardWindowed(a, nullptr, a, setup.plan, nullptr), StatusNullPointer);
    EXPECT_EQ(FftForwardWindowed(a, a, nullptr, setup.plan, nullptr), StatusNullPointer);
    EXPECT_EQ(FftForwardWindowed(a, a, a, nullptr, nullptr), StatusNullPointer);
}

// One set-up shared by threads that transform their own arrays at once.
TEST(FftConcurrency, SharedSetup)
{
    OwnedSpec setup(11, FftScaleInverseByN);
    const std::vector<double> x = RandomValues(2048, 7, 1.0);
    std::vector<double> expected = x;
    ASSERT_EQ(FftForward(expected.data(), setup.plan, nullptr), StatusOk);
    // All four arrays exist before the first thread starts and the vector is not resized
    // afterwards, so the references captured below stay valid.
    std::vector<std::vector<double>> results(4, x);
    std::vector<std::thread> threads;
    for (auto &r : results)
        threads.emplace_back([&r, &setup] {
            // Fifty forward and forty-nine inverse transforms, so each thread ends on a spectrum
            // that can be compared with expected. Scaling the inverse by 1/N brings the data back
            // to x between rounds instead of letting it grow.
            for (int rep = 0; rep < 50; ++rep) {
                FftForward(r.data(), setup.plan, nullptr);
                if (rep + 1 < 50)
                    FftInverse(r.data(), setup.plan, nullptr);
            }
        });
    // The results may be read only after the joins. Destroying a thread that is still joinable
    // would end the program.
    for (auto &t : threads)
        t.join();
    // The repeated round trips accumulate rounding, so the comparison uses a tolerance rather than
    // equality with the single transform.
    for (const auto &r : results)
        for (size_t i = 0; i < r.size(); ++i)
            ASSERT_NEAR(r[i], expected[i], 1e-11) << i;
}

} // namespace
