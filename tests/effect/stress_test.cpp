// Parameter writes from another thread while Process runs: no crash, no
// data race (run under the thread sanitizer), every output sample finite.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "effect/instance.h"

namespace {

double Seconds()
{
    const char *s = std::getenv("TV_STRESS_SECONDS");
    return s ? std::atof(s) : 2.0;
}

// One random write to one of the thirteen parameters, transform length and
// overlap included, with values in and out of range.
void RandomWrite(PlugIn &fx, std::mt19937 &rng)
{
    std::uniform_int_distribution<int32_t> index(0, QEL_PARAM_COUNT - 1);
    std::uniform_real_distribution<double> real(-3.0, 3.0);
    const int32_t i = index(rng);
    switch (i) {
    case QEL_PARAM_PIN_TYPE: {
        PinFormat format{};
        format.flags = QEL_FMT_F64;
        format.count = 64 + static_cast<int32_t>(rng() % 2048);
        fx.SetParameter(i, &format, 1);
        break;
    }
    case QEL_PARAM_FFT_LENGTH: {
        int32_t v = 512 << (rng() % 5);
        fx.SetParameter(i, &v, 1);
        break;
    }
    case QEL_PARAM_OVERLAP:
    case QEL_PARAM_HOP_SIZE: {
        int32_t v = static_cast<int32_t>(rng() % 200) - 20;
        fx.SetParameter(i, &v, 1);
        break;
    }
    case QEL_PARAM_MUTE:
    case QEL_PARAM_BYPASS:
    case QEL_PARAM_JOINT_GAIN: {
        int32_t v = static_cast<int32_t>(rng() % 3);
        fx.SetParameter(i, &v, rng() % 2);
        break;
    }
    case QEL_PARAM_PITCH_RANGE:
    case QEL_PARAM_GAIN_RANGE: {
        const double scale = i == QEL_PARAM_GAIN_RANGE ? 30.0 : 1.0;
        double v[3] = {real(rng) * scale, real(rng) * scale, real(rng) * scale};
        fx.SetParameter(i, v, 1);
        break;
    }
    default: {
        double v = real(rng) * (i == QEL_PARAM_GAIN ? 20.0 : 1.0);
        fx.SetParameter(i, &v, rng() % 2);
        break;
    }
    }
}

TEST(Concurrency, ParameterWritesWhileProcessing)
{
    Instance fx;
    fx.host.blockLength = 512;
    fx->Start();
    std::atomic<bool> done{false};
    std::atomic<long> writes{0};
    std::thread writer([&] {
        std::mt19937 rng(1234);
        while (!done) {
            RandomWrite(*fx.fx, rng);
            ++writes;
        }
    });

    std::mt19937 rng(99);
    std::uniform_real_distribution<double> noise(-0.9, 0.9);
    std::vector<double> in(4096), out(4096);
    PinFormat input{}, control{}, output{};
    input.data = in.data();
    output.data = out.data();
    input.flags = output.flags = QEL_FMT_F64;
    PinFormat *inputs[] = {&input, &control};
    PinFormat *outputs[] = {&output};
    long blocks = 0;
    bool finite = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds());
    while (std::chrono::steady_clock::now() < end) {
        const int32_t count = 1 + static_cast<int32_t>(rng() % 4096);
        for (int32_t i = 0; i < count; ++i)
            in[i] = noise(rng) * 32768.0;
        input.count = output.count = count;
        fx->Process(inputs, outputs, 0);
        for (int32_t i = 0; i < count; ++i)
            finite = finite && std::isfinite(out[i]);
        ++blocks;
        if (blocks % 64 == 0) { // an occasional restart from the processing side
            fx->Stop();
            fx->Start();
        }
    }
    done = true;
    writer.join();
    EXPECT_TRUE(finite);
    EXPECT_GT(blocks, 10);
    EXPECT_GT(writes.load(), 10);
}

} // namespace
