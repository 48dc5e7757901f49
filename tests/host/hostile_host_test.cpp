// Hosts that do what no careful host does, against the built library: block
// counts near the 32-bit limit, a callback that calls back into the effect
// while it is being made and from inside every notification, and records in
// memory that is not aligned.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host_window.h"
#include "plugin_library.h"

namespace {

PluginLibrary &Library()
{
    static PluginLibrary library;
    return library;
}

// A host whose answers are fixed and whose callback runs `reenter` (when
// set) with the effect and the request it was given.
struct ReentrantHost {
    std::function<void(QelEffectHandle *, int32_t opcode, int32_t a)> reenter;
    int depth = 0;
    int calls = 0;

    static ReentrantHost *current;
    static int32_t QEL_CDECL Callback(void *effect, int32_t opcode, int32_t a, intptr_t b)
    {
        ReentrantHost &h = *current;
        ++h.calls;
        if (b && (opcode == QEL_OP_GET_PIN_FORMAT || opcode == QEL_OP_READ_PIN_TYPE)) {
            auto *format = reinterpret_cast<PinFormat *>(b);
            format->flags = QEL_FMT_F64;
            format->count = 512;
        }
        if (h.reenter && h.depth < 2) {
            ++h.depth;
            h.reenter(static_cast<QelEffectHandle *>(effect), opcode, a);
            --h.depth;
        }
        if (opcode == QEL_OP_GET_SETTING)
            return a == 1 ? 44100 : 0;
        return 0;
    }
};
ReentrantHost *ReentrantHost::current = nullptr;

class HostileHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Library().IsLoaded()) << Library().Path() << ": " << Library().Error();
        ReentrantHost::current = &host;
    }
    void TearDown() override { ReentrantHost::current = nullptr; }

    QelEffectHandle *Load() { return Library().loadEffect(ReentrantHost::Callback, 0, window.Handle()); }
    static const QelEffectTable &Ops(QelEffectHandle *fx) { return **reinterpret_cast<const QelEffectTable *const *>(fx); }

    template <class T> static void Set(QelEffectHandle *fx, int32_t index, T value, int32_t silent = 1)
    {
        Ops(fx).setParameter(fx, index, &value, silent);
    }
    template <class T> static T Get(QelEffectHandle *fx, int32_t index)
    {
        T value{};
        Ops(fx).getParameter(fx, index, &value);
        return value;
    }

    // One block of a tone through Process; true when every sample came out finite.
    static bool Block(QelEffectHandle *fx, int32_t count = 512)
    {
        std::vector<double> in(static_cast<size_t>(count)), out(static_cast<size_t>(count), std::nan(""));
        for (int32_t i = 0; i < count; ++i)
            in[static_cast<size_t>(i)] = 8000.0 * std::sin(0.07 * i);
        PinFormat input{}, output{};
        input.data = in.data();
        output.data = out.data();
        input.flags = output.flags = QEL_FMT_F64;
        input.count = output.count = count;
        PinFormat *inputs[2] = {&input, nullptr};
        PinFormat *outputs[1] = {&output};
        if (Ops(fx).process(fx, inputs, outputs, 0) != 1)
            return false;
        for (double v : out)
            if (!std::isfinite(v))
                return false;
        return true;
    }

    // What every instance must hold, whatever was done to it.
    static void ExpectConsistent(QelEffectHandle *fx)
    {
        const auto length = Get<int32_t>(fx, QEL_PARAM_FFT_LENGTH);
        const auto hop = Get<int32_t>(fx, QEL_PARAM_HOP_SIZE);
        EXPECT_TRUE(length == 1024 || length == 2048 || length == 4096) << length;
        EXPECT_TRUE(hop >= 1 && hop <= length) << hop;
        double pitch[3], gain[3];
        Ops(fx).getParameter(fx, QEL_PARAM_PITCH_RANGE, pitch);
        Ops(fx).getParameter(fx, QEL_PARAM_GAIN_RANGE, gain);
        EXPECT_TRUE(-1.0 <= pitch[0] && pitch[0] <= pitch[2] && pitch[2] <= pitch[1] && pitch[1] <= 1.0);
        EXPECT_TRUE(-48.0 <= gain[0] && gain[0] <= gain[2] && gain[2] <= gain[1] && gain[1] <= 48.0);
    }

    ReentrantHost host;
    HostWindow window;
};

// Whatever the host does when it is first asked, during LoadEffect, the
// object comes back whole and works; an unload request at that moment is
// refused (the object is not the host's yet).
TEST_F(HostileHost, CallsBackWhileTheEffectIsBeingMade)
{
    struct Case {
        const char *what;
        std::function<void(QelEffectHandle *)> act;
    };
    const Case cases[] = {
        {"pitch", [](QelEffectHandle *fx) { Set<double>(fx, QEL_PARAM_PITCH, 0.5, 0); }},
        {"overlap", [](QelEffectHandle *fx) { Set<int32_t>(fx, QEL_PARAM_OVERLAP, 8); }},
        {"transform length", [](QelEffectHandle *fx) { Set<int32_t>(fx, QEL_PARAM_FFT_LENGTH, 2048); }},
        {"hop", [](QelEffectHandle *fx) { Set<int32_t>(fx, QEL_PARAM_HOP_SIZE, 100); }},
        {"start and process",
         [](QelEffectHandle *fx) {
             Ops(fx).start(fx);
             Block(fx);
         }},
        {"register and read", [](QelEffectHandle *fx) {
             Ops(fx).registerParameters(fx);
             Get<double>(fx, QEL_PARAM_GAIN);
         }},
        {"unload", [](QelEffectHandle *fx) { Library().unLoadEffect(fx); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool asked = false;
        host.reenter = [&](QelEffectHandle *fx, int32_t opcode, int32_t a) {
            if (opcode == QEL_OP_GET_SETTING && a == 0 && !asked) {
                asked = true;
                c.act(fx);
            }
        };
        QelEffectHandle *fx = Load();
        host.reenter = nullptr;
        ASSERT_NE(fx, nullptr);
        EXPECT_TRUE(asked);
        Ops(fx).start(fx);
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(Block(fx));
        ExpectConsistent(fx);
        Ops(fx).stop(fx);
        EXPECT_EQ(Library().unLoadEffect(fx), 1);
    }
}

// A host that reads, writes and asks for pin information from inside every
// request the effect makes: nothing deadlocks or breaks, and the state stays
// consistent.
TEST_F(HostileHost, CallsBackFromInsideEveryRequest)
{
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<int> seen(256, 0);
    host.reenter = [&](QelEffectHandle *fx, int32_t opcode, int32_t) {
        seen[static_cast<size_t>(opcode) & 0xff] = 1;
        const auto index = static_cast<int32_t>(next() % QEL_PARAM_COUNT);
        uint8_t value[sizeof(PinFormat)] = {};
        Ops(fx).getParameter(fx, index, value);
        switch (index) {
        case QEL_PARAM_PIN_TYPE: break;
        case QEL_PARAM_FFT_LENGTH: Set<int32_t>(fx, index, 1024 << (next() % 3)); break;
        case QEL_PARAM_OVERLAP: Set<int32_t>(fx, index, 1 << (next() % 7)); break;
        case QEL_PARAM_HOP_SIZE: Set<int32_t>(fx, index, 64 + static_cast<int32_t>(next() % 512)); break;
        case QEL_PARAM_PITCH_RANGE: Set(fx, index, std::array<double, 3>{-0.5, 0.75, 0.1}); break;
        case QEL_PARAM_GAIN_RANGE: Set(fx, index, std::array<double, 3>{-20.0, 3.0, -1.0}); break;
        case QEL_PARAM_PITCH:
        case QEL_PARAM_GAIN:
        case QEL_PARAM_MIX:
        case QEL_PARAM_LEVEL12: Set<double>(fx, index, static_cast<double>(next() % 200) / 100.0 - 1.0, next() % 2); break;
        default: Set<int32_t>(fx, index, static_cast<int32_t>(next() % 2), next() % 2); break;
        }
        PinInfo info{};
        Ops(fx).getPinInfo(fx, static_cast<int32_t>(next() % 2), static_cast<int32_t>(next() % 2), &info);
    };
    QelEffectHandle *fx = Load();
    ASSERT_NE(fx, nullptr);
    const QelEffectTable &t = Ops(fx);
    t.registerParameters(fx);
    t.start(fx);
    PinFormat format{};
    format.flags = QEL_FMT_F64;
    format.count = 700;
    for (int round = 0; round < 20; ++round) {
        Set<int32_t>(fx, QEL_PARAM_BYPASS, round % 2, 0);
        Set<double>(fx, QEL_PARAM_PITCH, 0.05 * round, 0);
        Set(fx, QEL_PARAM_PITCH_RANGE, std::array<double, 3>{-1.0 + 0.01 * round, 1.0, 0.0});
        Set(fx, QEL_PARAM_GAIN_RANGE, std::array<double, 3>{-12.0, 0.5 * round, -3.0});
        Set<int32_t>(fx, QEL_PARAM_JOINT_GAIN, round % 3);
        Set<int32_t>(fx, QEL_PARAM_FFT_LENGTH, round % 2 ? 2048 : 1024);
        Set<int32_t>(fx, QEL_PARAM_OVERLAP, 2 + round % 6);
        Set(fx, QEL_PARAM_PIN_TYPE, format);
        t.setPinSetting(fx, round, 1);
        t.requestOpen(fx, 0, 0);
        t.requestClose(fx, 0, 0);
        EXPECT_TRUE(Block(fx, 700));
    }
    t.stop(fx);
    host.reenter = nullptr;
    ExpectConsistent(fx);
    t.start(fx);
    EXPECT_TRUE(Block(fx));
    t.stop(fx);
    EXPECT_EQ(Library().unLoadEffect(fx), 1);
    for (int opcode : {6, 7, 8, 9, 11, 17, 27, 29, 30, 129, 130, 131, 132, 134})
        EXPECT_TRUE(seen[static_cast<size_t>(opcode)]) << "no request " << opcode << " came";
}

// A block of any 32-bit count is processed in pieces and returns; with no
// data on either pin the input is silence and nothing is written. Bypass
// and one frame per transform length keep the work at copying speed.
TEST_F(HostileHost, BlockCountsNearTheLimitReturn)
{
    QelEffectHandle *fx = Load();
    ASSERT_NE(fx, nullptr);
    Set<int32_t>(fx, QEL_PARAM_FFT_LENGTH, 4096);
    Set<int32_t>(fx, QEL_PARAM_OVERLAP, 1);
    Set<int32_t>(fx, QEL_PARAM_BYPASS, 1);
    Ops(fx).start(fx);
    for (int32_t count : {INT32_MAX, INT32_MAX - 511}) {
        PinFormat input{}, output{};
        input.flags = output.flags = QEL_FMT_F64;
        input.count = output.count = count;
        PinFormat *inputs[2] = {&input, nullptr};
        PinFormat *outputs[1] = {&output};
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(Ops(fx).process(fx, inputs, outputs, 0), 1) << count;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        std::printf("count %d: %.2f s\n", count, seconds);
    }
    // The stream is whole afterwards and still shifts a block.
    EXPECT_TRUE(Block(fx));
    Ops(fx).stop(fx);
    EXPECT_EQ(Library().unLoadEffect(fx), 1);
}

// Records the host passes need not be aligned: the step value and the pin
// information are read and written by copying.
TEST_F(HostileHost, RecordsAtOddAddresses)
{
    QelEffectHandle *fx = Load();
    ASSERT_NE(fx, nullptr);
    Set<double>(fx, QEL_PARAM_MIX, 0.25);
    alignas(8) uint8_t memory[64];
    std::memset(memory, 0x5A, sizeof memory);
    uint8_t *odd = memory + 3;

    const double up = 1.0;
    std::memcpy(odd, &up, sizeof up);
    EXPECT_EQ(Ops(fx).stepParameter(fx, 2, 1, QEL_PARAM_MIX, reinterpret_cast<double *>(odd)), 1);
    double stepped;
    std::memcpy(&stepped, odd, sizeof stepped);
    EXPECT_EQ(stepped, 0.25 + 0.01);

    std::memset(memory, 0x5A, sizeof memory);
    EXPECT_EQ(Ops(fx).getPinInfo(fx, 1, 0, reinterpret_cast<PinInfo *>(odd)), 1);
    int32_t typeBits, settingA;
    std::memcpy(&typeBits, odd + offsetof(PinInfo, typeBits), sizeof typeBits);
    std::memcpy(&settingA, odd + offsetof(PinInfo, settingA), sizeof settingA);
    EXPECT_EQ(typeBits, 0x140);
    EXPECT_EQ(settingA, 1);
    EXPECT_EQ(odd[0], 0x5A); // the host's bytes stay
    EXPECT_EQ(odd[offsetof(PinInfo, flag) + 1], 0x5A);
    EXPECT_EQ(Library().unLoadEffect(fx), 1);
}

} // namespace
