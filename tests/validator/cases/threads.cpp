// Threads: one thread processes (and now and then stops and starts again)
// while a second writes parameters (resizes and pin types included) and the
// thread that owns the instance reads them back, pumps its messages and,
// while the panel exists, works the panel by real messages. Every Process
// call is checked; afterwards the parameters must be consistent. Under the
// thread sanitizer this is the race hunt.
#include <atomic>
#include <chrono>
#include <thread>

#include "case_support.h"
#include "panel.h"
#include "param_model.h"
#include "validator.h"

namespace {

void ProcessLoop(HostedEffect &fx, Rng rng, int blocks, std::atomic<bool> &done)
{
    for (int block = 0; block < blocks; ++block) {
        PinSetup pins;
        pins.extRecord = rng.Chance(0.1);
        pins.extData = pins.extRecord;
        pins.extValue = rng.Real(-1.0, 1.0);
        const int32_t n = rng.Int(0, 1024);
        const std::vector<double> in = Noise(rng, n, 1.0, fx.FullScale());
        SetStep(Format("processing thread, block %d of %d", block, blocks));
        ProcessChecked(fx, pins, in.data(), n, nullptr);
        if (rng.Chance(0.004)) { // a restart from the processing side, writes going on
            fx.Stop();
            fx.Start();
        }
    }
    done = true;
}

void WriteLoop(HostedEffect &fx, Rng rng, const std::atomic<bool> &processing, std::atomic<bool> &done)
{
    while (!processing) {
        ParamWrite w = RandomParamWrite(rng, 1024);
        fx.SetUnchecked(w.index, w.value, w.silent);
        if (rng.Chance(0.3))
            std::this_thread::yield();
        else if (rng.Chance(0.05))
            std::this_thread::sleep_for(std::chrono::microseconds(rng.Int(1, 500)));
    }
    done = true;
}

// The owner thread's share: reads, the message pump and the panel.
void OwnerStep(HostedEffect &fx, PanelDriver &panel, Rng &rng)
{
    PumpHostMessages();
    double range[3];
    fx.GetRaw(rng.Chance(0.5) ? QEL_PARAM_PITCH_RANGE : QEL_PARAM_GAIN_RANGE, range);
    if (panel.Present() && rng.Chance(0.2)) {
        if (rng.Chance(0.5))
            panel.MoveSlider(rng.Int(-100, 100));
        else
            panel.ClickBypass(rng.Int(0, 1));
    }
    std::this_thread::yield();
}

} // namespace

VALIDATOR_CASE(ThreadsCase, "threads", "parameter writes and panel messages while another thread processes")
{
    const int rounds = ctx.longPass ? 12 : 4;
    const int blocks = ctx.longPass ? 4000 : 1500;
    for (int round = 0; round < rounds; ++round) {
        HostedEffect fx(RandomAnswers(ctx.rng));
        PanelDriver panel(fx);
        Apply(fx, RandomSettings(ctx.rng));
        fx.Start();
        std::atomic<bool> processed{false}, written{false};
        std::thread processor(ProcessLoop, std::ref(fx), ctx.rng.Fork(1), blocks, std::ref(processed));
        std::thread writer(WriteLoop, std::ref(fx), ctx.rng.Fork(2), std::cref(processed), std::ref(written));
        while (!processed || !written)
            OwnerStep(fx, panel, ctx.rng);
        processor.join();
        writer.join();
        SetStep(Format("round %d, after the threads", round));
        ExpectConsistent(fx);
        fx.Stop();
    }
}
