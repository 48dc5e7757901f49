// Transform resources: the window and ramp they are built with, and what a
// new transform length, hop or overlap rebuilds, keeps and notifies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effect/instance.h"
#include "effect/transform_set.h"

namespace {

TEST(Transform, WindowAndRampForEachLength)
{
    for (int32_t n : {1024, 2048, 4096}) {
        TransformSet set;
        ASSERT_TRUE(AllocTransform(set, n));
        EXPECT_EQ(TransformOrder(n), n == 1024 ? 10 : n == 2048 ? 11 : 12);
        const int32_t bins = n / 2 + 1;
        EXPECT_EQ(set.binIndex[0], 0.0);
        EXPECT_EQ(set.binIndex[bins - 1], bins - 1);
        EXPECT_EQ(set.window[0], 0.0);
        EXPECT_EQ(set.window[n - 1], 0.0);
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(set.window[i], set.window[n - 1 - i]) << i; // bit-exact symmetry
            const double hann = 0.5 - 0.5 * std::cos(6.283185307179586 * i / (n - 1));
            ASSERT_NEAR(set.window[i] * set.window[i], hann, 1e-10) << i;
        }
        for (double *zeroed : {set.inFifo, set.outAccum, set.sumPhase, set.lastPhase})
            EXPECT_EQ(zeroed[0], 0.0);
        FreeTransform(set);
        EXPECT_EQ(set.window, nullptr);
        EXPECT_EQ(set.fftSpec, nullptr);
    }
}

TEST(Transform, OrderOfLengthsThatAreNotPowersOfTwo)
{
    EXPECT_EQ(TransformOrder(1500), 10);
    EXPECT_EQ(TransformOrder(3000), 11);
    EXPECT_EQ(TransformOrder(4095), 11);
}

// Marks the state a resize may or may not touch.
void Dirty(PlugIn &fx)
{
    const int32_t bins = fx.fftLength / 2 + 1;
    for (int32_t k = 0; k < bins; ++k) {
        fx.stream.transform.sumPhase[k] = 1.0;
        fx.stream.transform.lastPhase[k] = 1.0;
    }
    fx.stream.transform.inFifo[0] = 1.0;
    fx.stream.transform.outAccum[0] = 1.0;
    fx.stream.outHop[0] = 1.0;
    fx.stream.hopFill = 7;
}

TEST(Resize, NewLengthRestartsEverythingAndMovesTheHop)
{
    Instance fx;
    fx.host.blockLength = 64;
    fx->Start();
    Dirty(*fx.fx);
    EXPECT_EQ(fx.Set(QEL_PARAM_FFT_LENGTH, int32_t{2048}), "29/4, 29/3");
    EXPECT_EQ(fx->fftLength, 2048);
    EXPECT_EQ(fx->hopSize, 512);
    fx.Settle();
    EXPECT_EQ(fx->stream.transform.length, 2048);
    EXPECT_EQ(fx->stream.hopFill, 0);
    EXPECT_EQ(fx->stream.blockPos, 0);
    for (int32_t i = 0; i < 512; ++i)
        ASSERT_EQ(fx->stream.outHop[i], 0.0);
    EXPECT_EQ(fx->stream.transform.sumPhase[0], 0.0);
    EXPECT_EQ(fx->stream.transform.inFifo[0], 0.0);
    EXPECT_EQ(fx->stream.transform.outAccum[0], 0.0);
}

TEST(Resize, LengthThatClampsToTheCurrentOneStillRebuilds)
{
    Instance fx;
    Dirty(*fx.fx);
    EXPECT_EQ(fx.Set(QEL_PARAM_FFT_LENGTH, int32_t{512}), "29/3");
    EXPECT_EQ(fx->fftLength, 1024);
    EXPECT_EQ(fx->stream.transform.sumPhase[0], 0.0);
    EXPECT_EQ(fx->stream.hopFill, 7); // the hop stayed: its position too
}

TEST(Resize, OverlapRestartsThePhasesOnly)
{
    Instance fx;
    fx.Set(QEL_PARAM_OVERLAP, int32_t{64});
    Dirty(*fx.fx);
    // 100 clamps to the current 64: the hop stays, the phases start afresh.
    EXPECT_EQ(fx.Set(QEL_PARAM_OVERLAP, int32_t{100}), "29/5");
    EXPECT_EQ(fx->overlap, 64);
    EXPECT_EQ(fx->hopSize, 16);
    EXPECT_EQ(fx->stream.hopFill, 7);
    EXPECT_EQ(fx->stream.transform.sumPhase[3], 0.0);
    EXPECT_EQ(fx->stream.transform.lastPhase[3], 0.0);
    EXPECT_EQ(fx->stream.transform.inFifo[0], 1.0);
    EXPECT_EQ(fx->stream.transform.outAccum[0], 1.0);

    // Writing the current value changes nothing at all.
    Dirty(*fx.fx);
    EXPECT_EQ(fx.Set(QEL_PARAM_OVERLAP, int32_t{64}), "");
    EXPECT_EQ(fx->stream.transform.sumPhase[3], 1.0);

    EXPECT_EQ(fx.Set(QEL_PARAM_OVERLAP, int32_t{3}), "29/4, 29/5");
    EXPECT_EQ(fx->hopSize, 341); // hop x overlap = 1023
    EXPECT_EQ(fx->stream.hopFill, 0);
}

TEST(Resize, HopKeepsTheQueueAndPhases)
{
    Instance fx;
    Dirty(*fx.fx);
    EXPECT_EQ(fx.Set(QEL_PARAM_HOP_SIZE, int32_t{256}), "");
    EXPECT_EQ(fx->stream.hopFill, 7);
    EXPECT_EQ(fx.Set(QEL_PARAM_HOP_SIZE, int32_t{100}), "29/4");
    EXPECT_EQ(fx->hopSize, 100);
    EXPECT_EQ(fx->stream.hopFill, 0);
    EXPECT_EQ(fx->stream.outHop[0], 0.0);
    EXPECT_EQ(fx->stream.transform.inFifo[0], 1.0);
    EXPECT_EQ(fx->stream.transform.sumPhase[0], 1.0);
}

TEST(Resize, PitchChangeRestartsThePhaseTracking)
{
    Instance fx;
    Dirty(*fx.fx);
    fx.Set(QEL_PARAM_PITCH, 0.5);
    EXPECT_EQ(fx->stream.transform.sumPhase[5], 0.0);
    EXPECT_EQ(fx->stream.transform.lastPhase[5], 0.0);
    EXPECT_EQ(fx->stream.transform.outAccum[0], 1.0);
}

} // namespace
