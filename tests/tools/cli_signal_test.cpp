// What the program does to the signal: the bypass round trip and the
// documented delay, the measured pitch of shifted tones, the alignment of
// processed output, and one plug-in instance per channel.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/cli_support.h"
#include "tools/json_value.h"

namespace {

constexpr int kRate = 44100;

Audio Mono(std::vector<double> samples, int format)
{
    Audio audio;
    audio.sampleRate = kRate;
    audio.format = format;
    audio.samples = std::move(samples);
    return audio;
}

struct BypassCase {
    const char *options;
    int hop; // the delay that --keep-latency keeps: fftLength / overlap
    friend void PrintTo(const BypassCase &c, std::ostream *os) { *os << "'" << c.options << "'"; }
};

class BypassRoundTrip : public testing::TestWithParam<BypassCase> {};

// Bypassed, the plug-in returns its input one hop later. Aligned output is
// the input itself, sample for sample, in every pin format and block plan;
// the raw stream is the input delayed by exactly one hop.
TEST_P(BypassRoundTrip, ReturnsTheInputDelayedByOneHop)
{
    Workspace ws;
    const int64_t frames = 12345; // not a whole number of blocks or hops
    WriteAudio(ws / "in.wav", Mono(Noise16(frames, 7, 0.9), WavPcm16Format()));
    const Audio in = ReadAudio(ws / "in.wav"); // as stored

    const std::string options = std::string("--bypass -q ") + GetParam().options;
    ASSERT_EQ(ws.Tool("in.wav aligned.wav " + options).exitCode, 0);
    ASSERT_EQ(ws.Tool("in.wav raw.wav --keep-latency " + options).exitCode, 0);

    const Audio aligned = ReadAudio(ws / "aligned.wav");
    EXPECT_EQ(aligned.format, in.format);
    EXPECT_EQ(aligned.samples, in.samples);

    const Audio raw = ReadAudio(ws / "raw.wav");
    ASSERT_EQ(raw.Frames(), frames);
    const int hop = GetParam().hop;
    for (int64_t n = 0; n < frames; ++n) {
        const double expected = n < hop ? 0.0 : in.samples[static_cast<size_t>(n - hop)];
        ASSERT_EQ(raw.samples[static_cast<size_t>(n)], expected) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(PinsAndBlocks, BypassRoundTrip,
                         testing::Values(BypassCase{"", 256}, BypassCase{"--pin f32 --block 64", 256},
                                         BypassCase{"--pin s32 --block random:1000 --seed 3", 256},
                                         BypassCase{"--pin s16 --block 1", 256},
                                         BypassCase{"--fft 4096 --overlap 2 --block random:5000", 2048},
                                         BypassCase{"--fft 2048 --overlap 3", 682}));

struct PitchCase {
    const char *options;
    double ratio;
    friend void PrintTo(const PitchCase &c, std::ostream *os) { *os << "'" << c.options << "'"; }
};

class ShiftedTone : public testing::TestWithParam<PitchCase> {};

// A 440 Hz tone (between the plug-in's bins at every transform length)
// comes out at 440 Hz times the ratio, within 2 cents, with the input's length.
TEST_P(ShiftedTone, MeasuresWithinTwoCents)
{
    Workspace ws;
    const int64_t frames = 3 * kRate;
    WriteAudio(ws / "tone.wav", Mono(Sine(440.0, kRate, frames, 0.5), WavFloatFormat()));
    const auto run = ws.Tool(std::string("tone.wav out.wav -q ") + GetParam().options);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const Audio out = ReadAudio(ws / "out.wav");
    EXPECT_EQ(out.Frames(), frames);
    const double expected = 440.0 * GetParam().ratio;
    const double measured = PeakFrequency(out.samples, kRate, expected / 1.1, expected * 1.1);
    EXPECT_NEAR(Cents(measured, expected), 0.0, 2.0) << measured << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Shifts, ShiftedTone,
                         testing::Values(PitchCase{"-p 7", std::exp2(7.0 / 12.0)}, PitchCase{"-p -7", std::exp2(-7.0 / 12.0)},
                                         PitchCase{"--cents 700 --fft 4096 --overlap 8", std::exp2(7.0 / 12.0)},
                                         PitchCase{"--ratio 0.75 --fft 2048 --block random:777", 0.75},
                                         PitchCase{"--octaves -0.5 --pin s16", std::exp2(-0.5)}));

// Processed output lags the input by the transform length: trimmed by
// default, kept with --keep-latency.
TEST(ProcessedOutput, IsAlignedWithTheInputUnlessTheLatencyIsKept)
{
    Workspace ws;
    WriteAudio(ws / "noise.wav", Mono(Noise16(kRate / 2, 11, 0.5), WavFloatFormat()));
    for (int fft : {1024, 4096}) {
        const std::string options = " -q --gain 0 --fft " + std::to_string(fft);
        ASSERT_EQ(ws.Tool("noise.wav aligned.wav" + options).exitCode, 0);
        ASSERT_EQ(ws.Tool("noise.wav raw.wav --keep-latency" + options).exitCode, 0);
        const std::vector<double> in = ReadAudio(ws / "noise.wav").samples;
        EXPECT_EQ(BestLag(in, ReadAudio(ws / "aligned.wav").samples, 5000), 0) << "fft " << fft;
        EXPECT_EQ(BestLag(in, ReadAudio(ws / "raw.wav").samples, 5000), fft) << "fft " << fft;
    }
}

// Each channel gets its own instance: a 440 Hz left and a 660 Hz right
// channel come out shifted each on its own, and the summary says so.
TEST(Stereo, ShiftsEachChannelOnItsOwn)
{
    Workspace ws;
    const int64_t frames = 3 * kRate;
    Audio in;
    in.channels = 2;
    in.format = WavPcm16Format();
    in.samples = Interleave({Sine(440.0, kRate, frames, 0.5), Sine(660.0, kRate, frames, 0.4)});
    WriteAudio(ws / "stereo.wav", in);

    const auto run = ws.Tool("stereo.wav out.wav -p 5 --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto summary = ParseJson(run.out);
    ASSERT_TRUE(summary);
    EXPECT_EQ((*summary)["host"]["instances"].number, 2);
    EXPECT_EQ((*summary)["output"]["channels"].number, 2);

    const Audio out = ReadAudio(ws / "out.wav");
    ASSERT_EQ(out.channels, 2);
    EXPECT_EQ(out.Frames(), frames);
    const double ratio = std::exp2(5.0 / 12.0);
    for (int c = 0; c < 2; ++c) {
        const double expected = (c == 0 ? 440.0 : 660.0) * ratio;
        const double measured = PeakFrequency(out.Channel(c), kRate, 300.0, 1500.0);
        EXPECT_NEAR(Cents(measured, expected), 0.0, 2.0) << "channel " << c << ": " << measured << " Hz";
    }
}

} // namespace
