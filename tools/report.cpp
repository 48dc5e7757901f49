#include "tools/report.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "tools/json_writer.h"
#include "tools/numbers.h"

namespace {

double PeakDb(double peak) { return peak > 0.0 ? 20.0 * std::log10(peak) : -INFINITY; }

double Seconds(int64_t frames, int sampleRate) { return static_cast<double>(frames) / sampleRate; }

// A gain setting that would bring the peak just under full scale.
std::string GainAdvice(const RunSummary &s)
{
    const EffectSettings &fx = s.options->effect;
    if (fx.bypass)
        return "; the input itself exceeds full scale: keep it with --format float";
    if (fx.mute)
        return "";
    const double over = PeakDb(s.result.peak);
    if (fx.jointGain) {
        const double step = std::ceil(over);
        return "; try --gain-range " + FormatReal(fx.gainMinDb - step) + ":" + FormatReal(fx.gainMaxDb - step);
    }
    const double gain = std::floor(s.result.effect.gainDb - over);
    std::string advice = "; try --gain " + FormatReal(gain);
    if (gain < fx.gainMinDb)
        advice += " --gain-range " + FormatReal(gain) + ":" + FormatReal(fx.gainMaxDb);
    return advice;
}

std::string PitchText(double octaves)
{
    return FormatSigned(octaves * kSemitonesPerOctave, 2) + " semitones (" + FormatSigned(octaves, 6) + " octaves, ratio " +
           FormatFixed(OctavesToRatio(octaves), 6) + ")";
}

std::string FileLine(const std::string &path, const AudioFormat &format, int64_t frames)
{
    return path + "  (" + DescribeFormat(format.format) + "; " + std::to_string(format.channels) + " ch, " +
           std::to_string(format.sampleRate) + " Hz, " + FormatFixed(Seconds(frames, format.sampleRate), 3) + " s)";
}

std::string BlocksText(const BlockPlan &plan)
{
    if (plan.random)
        return "random blocks of 1.." + std::to_string(plan.length) + " (seed " + std::to_string(plan.seed) + ")";
    return "blocks of " + std::to_string(plan.length);
}

void JsonFile(JsonWriter &json, const char *key, const std::string &path, const AudioFormat &format, int64_t frames)
{
    json.BeginObject(key)
        .Field("path", path)
        .Field("format", DescribeFormat(format.format))
        .Field("channels", format.channels)
        .Field("sample_rate", format.sampleRate)
        .Field("frames", frames)
        .Field("seconds", Seconds(frames, format.sampleRate));
}

void JsonEffect(JsonWriter &json, const RunSummary &s)
{
    const EffectSettings &fx = s.options->effect;
    const EffectReadback &held = s.result.effect;
    json.BeginObject("effect")
        .Field("semitones", held.octaves * kSemitonesPerOctave)
        .Field("octaves", held.octaves)
        .Field("ratio", OctavesToRatio(held.octaves))
        .Field("fft_length", held.fftLength)
        .Field("overlap", held.overlap)
        .Field("hop_size", held.hopSize)
        .Field("gain_db", held.gainDb)
        .BeginArray("gain_range_db")
        .Item(fx.gainMinDb)
        .Item(fx.gainMaxDb)
        .EndArray()
        .Field("joint_gain", fx.jointGain)
        .Field("mix", held.mix)
        .Field("mute", fx.mute)
        .Field("bypass", fx.bypass)
        .EndObject();
}

void JsonHost(JsonWriter &json, const RunSummary &s)
{
    const Options &o = *s.options;
    json.BeginObject("host")
        .Field("plugin", s.pluginPath)
        .Field("plugin_name", s.pluginName)
        .Field("instances", s.result.instances)
        .Field("pin", InfoOf(o.pin).name)
        .Field("block", o.blocks.random ? "random" : "fixed")
        .Field("block_max", o.blocks.length)
        .Field("process_calls", s.result.hostBlocks);
    if (o.blocks.random)
        json.Field("seed", static_cast<int64_t>(o.blocks.seed));
    else
        json.Null("seed");
    json.EndObject();
}

} // namespace

std::string DecibelsFullScale(double peak)
{
    const double db = PeakDb(peak);
    return std::isfinite(db) ? FormatSigned(db, 1) + " dBFS" : "-inf dBFS";
}

std::vector<std::string> Warnings(const RunSummary &s)
{
    std::vector<std::string> warnings = s.result.warnings;
    const std::string named = OtherContainerNamedBy(s.outputPath, s.outputFormat.format);
    if (!named.empty())
        warnings.push_back("'" + s.outputPath + "' is written as " + DescribeFormat(s.outputFormat.format) +
                           " (the input's format), not as " + named + " as its name suggests");
    if (s.result.inputClamped > 0)
        warnings.push_back(std::to_string(s.result.inputClamped) + " input samples beyond full scale clamped to fit the " +
                           InfoOf(s.options->pin).name + " pin; use --pin f64");
    if (s.result.clipped > 0)
        warnings.push_back(std::to_string(s.result.clipped) + " samples clipped (peak " + DecibelsFullScale(s.result.peak) + ")" +
                           GainAdvice(s));
    return warnings;
}

std::string TextSummary(const RunSummary &s)
{
    const Options &o = *s.options;
    const EffectSettings &fx = o.effect;
    const RenderResult &r = s.result;
    const EffectReadback &held = r.effect;
    const int rate = s.inputFormat.sampleRate;

    std::string effect = "pitch " + PitchText(held.octaves) + "; FFT " + std::to_string(held.fftLength) + ", overlap " +
                         std::to_string(held.overlap) + " (hop " + std::to_string(held.hopSize) + "); gain " +
                         FormatFixed(held.gainDb, 2) + " dB (range " + FormatReal(fx.gainMinDb) + ".." + FormatReal(fx.gainMaxDb) +
                         (fx.jointGain ? ", joint with the pitch" : "") + "); mix " + FormatReal(held.mix);
    if (fx.bypass)
        effect += "; bypass";
    if (fx.mute)
        effect += "; mute";

    std::string text;
    text += "input    " + FileLine(s.inputPath, s.inputFormat, s.inputFrames) + "\n";
    text += "effect   " + effect + "\n";
    text += "host     " + s.pluginName + " from " + s.pluginPath + "; " + std::to_string(r.instances) +
            (r.instances == 1 ? " instance" : " instances (one per channel)") + "; " + InfoOf(o.pin).name + " pins; " +
            BlocksText(o.blocks) + ", " + std::to_string(r.hostBlocks) + " calls each\n";
    text += "latency  " + std::to_string(r.latency) + " samples (" + FormatFixed(1000.0 * r.latency / rate, 1) + " ms), " +
            (o.keepLatency ? "kept in the output" : "removed: the output is aligned with the input") + "\n";
    text += "output   " + FileLine(s.outputPath, s.outputFormat, r.frames) + "; peak " + DecibelsFullScale(r.peak) + ", " +
            std::to_string(r.clipped) + " samples clipped\n";
    for (const std::string &file : s.extraFiles)
        text += "wrote    " + file + "\n";
    const double audio = Seconds(r.frames, rate);
    text += "time     " + FormatFixed(r.seconds, 3) + " s, " + FormatFixed(r.seconds > 0.0 ? audio / r.seconds : 0.0, 1) +
            "x real time\n";
    return text;
}

std::string JsonSummary(const RunSummary &s)
{
    const RenderResult &r = s.result;
    const double audio = Seconds(r.frames, s.inputFormat.sampleRate);
    JsonWriter json;
    json.BeginObject();
    JsonFile(json, "input", s.inputPath, s.inputFormat, s.inputFrames);
    json.EndObject();
    JsonEffect(json, s);
    JsonHost(json, s);
    json.BeginObject("latency")
        .Field("samples", r.latency)
        .Field("seconds", static_cast<double>(r.latency) / s.inputFormat.sampleRate)
        .Field("removed", !s.options->keepLatency)
        .EndObject();
    JsonFile(json, "output", s.outputPath, s.outputFormat, r.frames);
    json.Field("peak", r.peak).Field("peak_dbfs", PeakDb(r.peak)).Field("clipped", r.clipped).EndObject();
    json.BeginArray("files");
    for (const std::string &file : s.extraFiles)
        json.Item(file);
    json.EndArray();
    json.BeginObject("time").Field("seconds", r.seconds).Field("realtime_factor", r.seconds > 0.0 ? audio / r.seconds : 0.0).EndObject();
    json.BeginArray("warnings");
    for (const std::string &warning : Warnings(s))
        json.Item(warning);
    json.EndArray();
    json.EndObject();
    return json.Text();
}

ProgressLine::ProgressLine(bool on) : enabled(on) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Update(int64_t done, int64_t total)
{
    if (!enabled || total <= 0)
        return;
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (now - lastDrawMs < 100 && done < total)
        return;
    lastDrawMs = now;
    std::fprintf(stderr, "\rtornavelite: %3d%%", static_cast<int>(100 * done / total));
    std::fflush(stderr);
    drawn = true;
}

void ProgressLine::Clear()
{
    if (drawn)
        std::fprintf(stderr, "\r%*s\r", 20, "");
    drawn = false;
}
