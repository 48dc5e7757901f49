// libFuzzer target: the input is a host's script for one instance. It
// starts with the host's answers, then a sequence of calls, each an opcode
// byte and its operands:
//
//   header: resolution (1 byte: 2 selects 32-bit full scale), sample rate
//           (4 bytes, any value), announced block length (2 bytes), pin
//           setting (1 byte)
//   0 SetParameter   index (1 byte, -1..14), silent (1), value (60 bytes)
//   1 Process        frames (2 bytes, 0..2048), input flags (1), output
//                    flags (1), pins (1: bit 0 input data, 1 output data,
//                    2 "Ext Val" record, 3 its data), "Ext Val" value (8),
//                    signal seed (2), signal level (1)
//   2 Start or Stop  (whichever applies)
//   3 SetSampleRate  value (4), selector (1)
//   4 SetPinSetting  value (4), selector (1)
//   5 GetParameter   index (1)
//   6 StepParameter  a (1), b (1), index (1), value (8)
//   7 RegisterParameters
//
// Missing bytes read as zero. Every Process call gets the validator's
// checks, every write is read back against its model of the parameter
// table, and everything runs under the address and undefined-behaviour
// sanitizers; a failed check aborts, so libFuzzer keeps the input.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "host_effect.h"
#include "param_model.h"
#include "pins.h"
#include "rng.h"
#include "validator.h"

namespace {

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : p(data), left(size) {}
    bool Empty() const { return left == 0; }
    void Bytes(void *out, size_t n)
    {
        std::memset(out, 0, n);
        const size_t k = n < left ? n : left;
        std::memcpy(out, p, k);
        p += k;
        left -= k;
    }
    template <class T> T Read()
    {
        T v;
        Bytes(&v, sizeof v);
        return v;
    }

private:
    const uint8_t *p;
    size_t left;
};

constexpr int kMostCalls = 96;
constexpr int32_t kMostFrames = 2048;
// The effect sizes its pin buffers by a pin-type record's count: keep
// counts within 2^20 frames so a record asks for megabytes, not gigabytes.
constexpr int32_t kCountSpan = 1 << 20;

class Session {
public:
    explicit Session(Reader &reader) : in(reader), fx(Answers(reader)) {}

    void Run()
    {
        for (int call = 0; call < kMostCalls && !in.Empty(); ++call) {
            switch (in.Read<uint8_t>() % 8) {
            case 0: SetParameter(); break;
            case 1: Process(); break;
            case 2: StartOrStop(); break;
            case 3: fx.SetSampleRate(in.Read<int32_t>(), in.Read<uint8_t>() % 3); break;
            case 4: SetPinSetting(); break;
            case 5: GetParameter(); break;
            case 6: StepParameter(); break;
            default: fx.Register(); break;
            }
        }
    }

private:
    static HostAnswers Answers(Reader &in)
    {
        HostAnswers a;
        a.resolution = in.Read<uint8_t>() % 3;
        a.sampleRate = in.Read<int32_t>();
        a.announcedCount = in.Read<uint16_t>() % (kMostFrames + 1);
        a.pinSetting = in.Read<uint8_t>();
        a.pinType.flags = QEL_FMT_F64;
        a.pinType.count = a.announcedCount;
        return a;
    }

    void SetParameter()
    {
        const int32_t index = in.Read<uint8_t>() % 16 - 1;
        const int32_t silent = in.Read<int8_t>();
        uint8_t value[sizeof(PinFormat)];
        in.Bytes(value, sizeof value);
        if (index == QEL_PARAM_PIN_TYPE) {
            PinFormat f;
            std::memcpy(&f, value, sizeof f);
            f.count %= kCountSpan;
            std::memcpy(value, &f, sizeof f);
        }
        SetStep(Format("SetParameter(%d, silent %d)", index, silent));
        uint8_t expected[sizeof value];
        std::memcpy(expected, value, sizeof value);
        model.Write(index, expected);
        fx.SetRaw(index, value, silent);
        if (index == QEL_PARAM_PITCH_RANGE || index == QEL_PARAM_GAIN_RANGE)
            REQUIRE(std::memcmp(value, expected, 24) == 0, "the range came back other than the model says");
        ExpectParameters(fx, model, "SetParameter");
    }

    void Process()
    {
        const int32_t wanted = in.Read<uint16_t>() % (kMostFrames + 1);
        PinSetup pins;
        pins.inFlags = in.Read<uint8_t>();
        pins.outFlags = in.Read<uint8_t>();
        const uint8_t which = in.Read<uint8_t>();
        pins.inData = which & 1;
        pins.outData = which & 2;
        pins.extRecord = which & 4;
        pins.extData = which & 8;
        pins.extValue = in.Read<double>();
        Rng signal(in.Read<uint16_t>());
        const double level = std::ldexp(1.0, in.Read<uint8_t>() % 48 - 40);
        if (!fx.Started())
            return; // Process belongs between Start and Stop
        // A hop of a few samples makes a frame per few samples: keep the
        // work of one input bounded.
        const int32_t frames = std::min(wanted, 16 * model.state.hopSize);
        std::vector<double> input(static_cast<size_t>(frames));
        for (double &v : input)
            v = std::trunc(signal.Real(-level, level) * fx.FullScale());
        SetStep(Format("Process of %d frames, flags %#x in, %#x out, pins %#x", frames, pins.inFlags, pins.outFlags, which));
        ProcessChecked(fx, pins, input.data(), frames, nullptr);
        if (pins.extRecord && pins.extData)
            ExpectExtVal(pins.extValue);
    }

    void ExpectExtVal(double value)
    {
        const double got = fx.Get<double>(QEL_PARAM_PITCH);
        REQUIRE(ExtValPitchAllowed(model, value, got), "\"Ext Val\" %.17g in %.17g..%.17g gave pitch %.17g", value,
                model.state.pitchMin, model.state.pitchMax, got);
        model.state.pitch = got;
    }

    void StartOrStop()
    {
        if (fx.Started())
            fx.Stop();
        else
            fx.Start();
    }

    void SetPinSetting()
    {
        const int32_t value = in.Read<int32_t>();
        const int32_t selector = in.Read<uint8_t>() % 3;
        fx.Table().setPinSetting(fx.Handle(), value, selector);
        PinInfo info{};
        fx.GetPinInfo(0, 1, &info);
        if (selector == 1)
            pinSetting = value;
        REQUIRE(info.settingA == pinSetting, "pin setting %d, expected %d", info.settingA, pinSetting);
    }

    void GetParameter()
    {
        const int32_t index = static_cast<int8_t>(in.Read<uint8_t>());
        uint8_t buffer[sizeof(PinFormat)];
        std::memset(buffer, 0xA5, sizeof buffer);
        const int32_t answer = fx.GetRaw(index, buffer);
        REQUIRE(answer == (index >= 0 && index < QEL_PARAM_COUNT ? 1 : 0), "GetParameter(%d) answered %d", index, answer);
    }

    void StepParameter()
    {
        const int32_t a = in.Read<uint8_t>() % 4, b = in.Read<uint8_t>() % 3;
        const int32_t index = in.Read<uint8_t>() % 16 - 1;
        double x = in.Read<double>();
        const double before = x;
        const int32_t answer = fx.Table().stepParameter(fx.Handle(), a, b, index, &x);
        const bool handled = a == 2 && b == 1 && (index == QEL_PARAM_MIX || index == QEL_PARAM_LEVEL12);
        REQUIRE(answer == (handled ? 1 : 0), "StepParameter(%d, %d, %d) answered %d", a, b, index, answer);
        if (!handled) {
            REQUIRE(std::memcmp(&x, &before, sizeof x) == 0, "StepParameter wrote a value it did not handle");
            return;
        }
        double &field = index == QEL_PARAM_MIX ? model.state.mix : model.state.level12;
        const double want = before > 0.0 ? field + 0.01 : before < 0.0 ? field - 0.01 : before;
        REQUIRE(std::memcmp(&x, &want, sizeof x) == 0, "StepParameter gave %.17g, expected %.17g", x, want);
        if (std::fabs(field) < 1e-6)
            field = 0.0;
        ExpectParameters(fx, model, "StepParameter");
    }

    Reader &in;
    HostedEffect fx;
    ParamModel model;
    int32_t pinSetting = fx.Answers().pinSetting;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SetAbortOnFailure(true);
    SetFailureContext("fuzz_host", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader reader(data, size);
    Session session(reader);
    session.Run();
    return 0;
}
