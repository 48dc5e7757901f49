// Automation: the host cuts the stream into sub-blocks of 32 samples and
// writes 1 to 10 random parameters between them, transform resizes and pin
// types included, sometimes with an "Ext Val" value on the block. Every call
// is checked, every write read back against the model, and a second
// instance fed the same script must give the same output bit for bit.
#include <cstring>

#include "case_support.h"
#include "param_model.h"
#include "validator.h"

namespace {

constexpr int32_t kSubBlock = 32;

struct SubBlock {
    std::vector<ParamWrite> writes;
    bool ext = false;
    double extValue = 0.0;
};

// Runs the script on a new instance; when `model` is given, writes the
// script as it goes (drawing from `rng`) and checks every read-back.
std::vector<double> Run(const HostAnswers &answers, const std::vector<double> &input, std::vector<SubBlock> &script,
                        Rng *rng)
{
    HostedEffect fx(answers);
    fx.Start();
    ParamModel model;
    std::vector<double> output(input.size());
    for (size_t at = 0, block = 0; at < input.size(); at += kSubBlock, ++block) {
        if (rng) {
            SubBlock b;
            const int32_t writes = rng->Int(1, 10);
            for (int32_t i = 0; i < writes; ++i)
                b.writes.push_back(RandomParamWrite(*rng, model.state.fftLength));
            b.ext = rng->Chance(0.05);
            b.extValue = rng->Real(-1.5, 1.5);
            script.push_back(b);
        }
        SubBlock &b = script[block];
        for (ParamWrite &w : b.writes) {
            SetStep(Format("sub-block %zu: write of parameter %d", block, w.index));
            uint8_t value[sizeof w.value];
            std::memcpy(value, w.value, sizeof value);
            fx.SetRaw(w.index, value, w.silent);
            if (rng) {
                std::memcpy(value, w.value, sizeof value);
                model.Write(w.index, value);
                ExpectParameters(fx, model, Format("write of parameter %d", w.index).c_str());
            }
        }
        PinSetup pins;
        pins.extRecord = b.ext;
        pins.extData = b.ext;
        pins.extValue = b.extValue;
        const int32_t n = static_cast<int32_t>(std::min<size_t>(kSubBlock, input.size() - at));
        SetStep(Format("sub-block %zu: Process", block));
        ProcessChecked(fx, pins, input.data() + at, n, output.data() + at);
        if (rng && b.ext) {
            model.ExtVal(b.extValue);
            ExpectParameters(fx, model, "an \"Ext Val\" value");
        }
    }
    return output;
}

} // namespace

VALIDATOR_CASE(AutomationCase, "automation", "1 to 10 random writes between sub-blocks of 32 samples, replayed")
{
    const int runs = ctx.longPass ? 8 : 2;
    const double seconds = ctx.longPass ? 3.0 : 1.0;
    for (int run = 0; run < runs; ++run) {
        const HostAnswers answers = RandomAnswers(ctx.rng);
        const auto n = static_cast<int32_t>(seconds * 44100);
        const std::vector<double> input =
            Noise(ctx.rng, n, 0.5, answers.resolution == kResolution32 ? kFullScale32 : kFullScale16);
        std::vector<SubBlock> script;
        const std::vector<double> first = Run(answers, input, script, &ctx.rng);
        const std::vector<double> replay = Run(answers, input, script, nullptr);
        ExpectSameBits(replay, first, "the same automation on a second instance");
    }
}
