// Lifecycle soak: rounds of load, register, start, blocks, stop and unload,
// two instances at a time with their calls interleaved. Each instance's
// output must be bit-identical to the output of the same script run alone,
// and each must keep its own host answers.
#include <cstring>
#include <memory>

#include "alloc_probe.h"
#include "case_support.h"
#include "plugin_library.h"
#include "validator.h"

namespace {

struct Script {
    HostAnswers answers;
    Settings settings;
    intptr_t context = 0;
    std::vector<double> input;
    std::vector<int32_t> sizes; // one per Process call
};

Script MakeScript(Rng &rng, int32_t pinSetting)
{
    Script s;
    s.answers = RandomAnswers(rng);
    s.answers.pinSetting = pinSetting;
    s.settings = RandomSettings(rng);
    s.context = static_cast<intptr_t>(rng.Int(1, 0x7fffffff));
    const double scale = s.answers.resolution == kResolution32 ? kFullScale32 : kFullScale16;
    s.input = Noise(rng, rng.Int(1, 3) * s.settings.fftLength + rng.Int(0, 999), 0.5, scale);
    for (size_t left = s.input.size(); left > 0;) {
        const auto size = static_cast<size_t>(rng.Int(0, 2 * std::max(s.answers.announcedCount, 64)));
        s.sizes.push_back(static_cast<int32_t>(std::min(size, left)));
        left -= std::min(size, left);
    }
    return s;
}

// One instance walking through its script a call at a time.
class Walker {
public:
    explicit Walker(const Script &script) : s(script), output(script.input.size()) {}

    void Load() { fx = std::make_unique<HostedEffect>(s.answers, s.context); }
    void Prepare()
    {
        fx->Register();
        Apply(*fx, s.settings);
        fx->Start();
    }
    bool Done() const { return call == s.sizes.size(); }
    void Step()
    {
        const int32_t n = s.sizes[call++];
        ProcessF64(*fx, s.input.data() + at, n, output.data() + at);
        at += static_cast<size_t>(n);
    }
    void Finish()
    {
        fx->Stop();
        fx->Stop(); // a second Stop only clears the started state again
    }
    void Unload() { fx.reset(); }
    HostedEffect &Effect() { return *fx; }

    const Script &s;
    std::vector<double> output;

private:
    std::unique_ptr<HostedEffect> fx;
    size_t call = 0;
    size_t at = 0;
};

std::vector<double> RunAlone(const Script &s)
{
    Walker w(s);
    w.Load();
    w.Prepare();
    while (!w.Done())
        w.Step();
    w.Finish();
    w.Unload();
    return w.output;
}

void ExpectOwnAnswers(Walker &w)
{
    HostedEffect &fx = w.Effect();
    PinInfo info;
    std::memset(&info, 0, sizeof info);
    REQUIRE(fx.GetPinInfo(0, 1, &info) == 1, "GetPinInfo of the output pin did not answer 1");
    REQUIRE(info.settingA == w.s.answers.pinSetting && info.settingB == w.s.answers.pinSetting,
            "an instance reports pin setting %d, its host answered %d", info.settingA, w.s.answers.pinSetting);
    const auto *base = reinterpret_cast<const QelEffectBaseView *>(fx.Handle());
    REQUIRE(base->hostContext == w.s.context, "an instance holds the context of another");
    REQUIRE(base->hostCallback == &HostedEffect::Callback, "the base part does not hold the host callback");
}

// The probe must see the plug-in's own heap calls, or every "no heap call
// inside Process" would pass for nothing.
void ExpectProbeSeesPlugin()
{
    HostedEffect fx;
    uint32_t calls;
    {
        HeapWatch watch;
        fx.Set<int32_t>(QEL_PARAM_FFT_LENGTH, 4096);
        calls = watch.Calls();
    }
    REQUIRE(calls > 0, "the heap probe saw no heap call while the transform was rebuilt");
}

void ExpectExports()
{
    char name[16];
    std::memset(name, 0x7f, sizeof name);
    int32_t value = 0;
    DefaultProps props{99, 99, 99, 99, 99};
    Plugin().defProps(name, &value, &props);
    REQUIRE(std::memcmp(name, QEL_DISPLAY_NAME, QEL_DISPLAY_NAME_SIZE) == 0 && name[QEL_DISPLAY_NAME_SIZE] == 0x7f,
            "QELVARNDefProps did not write exactly the 12 bytes of the name");
    REQUIRE(props.inputPins == 2 && props.outputPins == 1 && props.hostOwned == 99, "default properties %d %d %d",
            props.inputPins, props.outputPins, props.hostOwned);
    REQUIRE(Plugin().unLoadEffect(nullptr) == 1, "UnLoadEffect(0) did not answer 1");
}

void InterleavedRound(Rng &rng, int round)
{
    const Script a = MakeScript(rng, 2 * round);
    const Script b = MakeScript(rng, 2 * round + 1);
    SetStep(Format("round %d: the two scripts alone", round));
    const std::vector<double> aloneA = RunAlone(a);
    const std::vector<double> aloneB = RunAlone(b);

    Walker wa(a), wb(b);
    Walker *first = rng.Chance(0.5) ? &wa : &wb;
    Walker *second = first == &wa ? &wb : &wa;
    SetStep(Format("round %d: loading both", round));
    first->Load();
    second->Load();
    first->Prepare();
    second->Prepare();
    ExpectOwnAnswers(wa);
    ExpectOwnAnswers(wb);
    while (!wa.Done() || !wb.Done()) {
        Walker &w = wb.Done() || (!wa.Done() && rng.Chance(0.5)) ? wa : wb;
        SetStep(Format("round %d: interleaved, instance %s", round, &w == &wa ? "A" : "B"));
        w.Step();
    }
    first->Finish();
    second->Finish();
    Walker *unloadFirst = rng.Chance(0.5) ? first : second;
    unloadFirst->Unload();
    (unloadFirst == first ? second : first)->Unload();
    ExpectSameBits(wa.output, aloneA, "instance A interleaved with B against A alone");
    ExpectSameBits(wb.output, aloneB, "instance B interleaved with A against B alone");
}

} // namespace

VALIDATOR_CASE(LifecycleSoak, "lifecycle", "rounds of load, register, start, blocks, stop, unload; two instances interleaved")
{
    ExpectExports();
    ExpectProbeSeesPlugin();
    const int rounds = ctx.longPass ? 100 : 20;
    for (int round = 0; round < rounds; ++round)
        InterleavedRound(ctx.rng, round);
}
