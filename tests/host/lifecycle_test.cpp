// The effect object's life as its fields show it: what construction asks the
// host and sets up, what Start takes from the host's answers, Stop, and the
// two settings the host changes by selector.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effect/plugin.h"
#include "support/test_host.h"

namespace {

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.pinSetting = 3;
        host.sampleRate = 48000;
    }
    void TearDown() override
    {
        if (fx)
            fx->Destroy(1);
    }
    PlugIn *Make()
    {
        fx = new PlugIn(TestHost::Callback, host.Context(), nullptr);
        return fx;
    }
    PlugIn *Started(int32_t blockLength, int32_t resolution)
    {
        host.blockLength = blockLength;
        host.resolution = resolution;
        Make()->Start();
        return fx;
    }

    TestHost host;
    PlugIn *fx = nullptr;
};

TEST_F(Lifecycle, NewObjectTakesTheHostsSettingsAndOwnsItsFrameBuffers)
{
    Make();
    EXPECT_EQ(fx->pinSetting, 3);
    EXPECT_EQ(fx->sampleRate, 48000);
    EXPECT_EQ(fx->gainLinear, std::pow(10.0, -0.15));
    EXPECT_EQ(fx->started, 0);
    EXPECT_EQ(fx->stream.pinIn, nullptr);
    EXPECT_EQ(fx->stream.pinOut, nullptr);
    EXPECT_NE(fx->stream.outHop, nullptr);
    EXPECT_NE(fx->stream.transform.inFifo, nullptr);
    EXPECT_NE(fx->stream.transform.fftSpec, nullptr);
    EXPECT_EQ(std::vector<int32_t>(fx->choiceValues, fx->choiceValues + 10),
              (std::vector<int32_t>{1, 2, 4, 8, 16, 32, 64, 1024, 2048, 4096}));
    EXPECT_EQ(host.Sequence(), "11/0, 11/1");
}

TEST_F(Lifecycle, StartChoosesTheFullScaleFromTheHostsResolution)
{
    struct Case {
        int32_t answer;
        double outputScale, inputScale;
    };
    const Case cases[] = {{2, 2147483392.0, 4.656613428188971e-10},
                          {1, 32768.0, 3.0517578125e-05},
                          {0, 32768.0, 3.0517578125e-05},
                          {3, 32768.0, 3.0517578125e-05},
                          {-2, 32768.0, 3.0517578125e-05}};
    for (const Case &c : cases) {
        SCOPED_TRACE("resolution answer " + std::to_string(c.answer));
        host.Clear();
        Started(512, c.answer);
        EXPECT_EQ(fx->stream.outputScale, c.outputScale);
        EXPECT_DOUBLE_EQ(fx->stream.inputScale, c.inputScale);
        EXPECT_EQ(fx->stream.inputScale, 1.0 / c.outputScale);
        EXPECT_EQ(fx->started, 1);
        EXPECT_NE(fx->stream.pinIn, nullptr);
        EXPECT_NE(fx->stream.pinOut, nullptr);
        EXPECT_EQ(fx->stream.blockPos, 0);
        EXPECT_EQ(fx->stream.hopFill, 0);

        // Start hands the host a cleared record (60 bytes on the 32-bit
        // interface), then asks (17, 1, 0).
        const std::vector<HostRequest> r = host.Requests();
        ASSERT_EQ(r.size(), 4u); // 11, 11 from construction
        EXPECT_EQ(r[2].opcode, QEL_OP_GET_PIN_FORMAT);
        EXPECT_EQ(r[2].a, 0);
        EXPECT_EQ(r[2].record, std::vector<uint8_t>(sizeof(PinFormat), 0));
        EXPECT_EQ(r[3].opcode, QEL_OP_GET_RESOLUTION);
        EXPECT_EQ(r[3].a, 1);
        EXPECT_EQ(r[3].b, 0);
        fx->Destroy(1);
        fx = nullptr;
    }
}

TEST_F(Lifecycle, EmptyOrNegativeBlockLengthStartsAndProcessesNothing)
{
    for (const int32_t length : {0, -5}) {
        SCOPED_TRACE("block length " + std::to_string(length));
        Started(length, 1);
        EXPECT_EQ(fx->started, 1);
        EXPECT_NE(fx->stream.pinIn, nullptr);
        double untouched = 0.125;
        PinFormat in{}, out{};
        in.flags = out.flags = QEL_FMT_F64;
        in.data = out.data = &untouched;
        PinFormat *inputs[2] = {&in, nullptr};
        PinFormat *outputs[1] = {&out};
        EXPECT_EQ(fx->Process(inputs, outputs, 0), 1);
        EXPECT_EQ(untouched, 0.125);
        EXPECT_EQ(fx->stream.hopFill, 0);
        fx->Destroy(1);
        fx = nullptr;
    }
}

TEST_F(Lifecycle, StopReleasesOnlyThePinBuffersAndMayRepeat)
{
    Started(512, 1);
    host.Clear();
    double *fifo = fx->stream.transform.inFifo;
    for (int i = 0; i < 2; ++i) {
        fx->Stop();
        EXPECT_EQ(fx->started, 0);
        EXPECT_EQ(fx->stream.pinIn, nullptr);
        EXPECT_EQ(fx->stream.pinOut, nullptr);
        EXPECT_EQ(fx->stream.transform.inFifo, fifo);
        EXPECT_NE(fx->stream.outHop, nullptr);
    }
    EXPECT_TRUE(host.Requests().empty());
}

TEST_F(Lifecycle, SampleRateChangesOnlyWithSelectorOneAndSilently)
{
    Make();
    host.Clear();
    struct Case {
        int32_t value, selector, rateAfter;
    };
    for (const Case &c : {Case{22050, 0, 48000}, {22050, 2, 48000}, {22050, 1, 22050}, {22050, 1, 22050}}) {
        fx->SetSampleRate(c.value, c.selector);
        EXPECT_EQ(fx->sampleRate, c.rateAfter) << c.value << ", " << c.selector;
    }
    EXPECT_TRUE(host.Requests().empty());
}

} // namespace
