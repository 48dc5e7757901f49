#include "tools/options.h"

#include <cmath>
#include <functional>
#include <set>
#include <string_view>

#include "tools/errors.h"
#include "tools/numbers.h"

namespace {

constexpr int32_t kMaxBlock = 1 << 20;
constexpr double kGainLimitDb = 48.0; // the plug-in's widest gain range

struct PitchUnit {
    const char *option;
    double minimum;
    double maximum;
    double (*toOctaves)(double);
};

const PitchUnit kSemitones = {"--semitones", -12.0, 12.0, [](double x) { return x / kSemitonesPerOctave; }};
const PitchUnit kCents = {"--cents", -1200.0, 1200.0, [](double x) { return x / 1200.0; }};
const PitchUnit kOctaves = {"--octaves", -1.0, 1.0, [](double x) { return x; }};
const PitchUnit kRatio = {"--ratio", 0.5, 2.0, [](double x) { return std::log2(x); }};

std::string Range(double minimum, double maximum) { return FormatReal(minimum) + ".." + FormatReal(maximum); }

double RealIn(const std::string &option, const std::string &text, double minimum, double maximum)
{
    std::optional<double> value = ParseReal(text);
    if (!value)
        throw UsageError(option + ": '" + text + "' is not a number");
    if (*value < minimum || *value > maximum)
        throw UsageError(option + ": " + text + " is outside " + Range(minimum, maximum));
    return *value;
}

int64_t IntegerIn(const std::string &option, const std::string &text, int64_t minimum, int64_t maximum)
{
    std::optional<int64_t> value = ParseInteger(text);
    if (!value)
        throw UsageError(option + ": '" + text + "' is not a whole number");
    if (*value < minimum || *value > maximum)
        throw UsageError(option + ": " + text + " is outside " + std::to_string(minimum) + ".." + std::to_string(maximum));
    return *value;
}

void SetPitch(Options &options, const PitchUnit &unit, const std::string &text)
{
    if (options.pitchGiven)
        throw UsageError(std::string(unit.option) + ": the pitch is already given; use one of --semitones, --cents, --octaves, --ratio");
    options.effect.octaves = unit.toOctaves(RealIn(unit.option, text, unit.minimum, unit.maximum));
    options.pitchGiven = true;
}

void SetFft(Options &options, const std::string &text)
{
    std::optional<int64_t> value = ParseInteger(text);
    if (!value || (*value != 1024 && *value != 2048 && *value != 4096))
        throw UsageError("--fft: '" + text + "' is not one of 1024, 2048, 4096");
    options.effect.fftLength = static_cast<int32_t>(*value);
}

void SetGainRange(Options &options, const std::string &text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        throw UsageError("--gain-range: '" + text + "' is not MIN:MAX (in dB, e.g. -24:6)");
    const double minimum = RealIn("--gain-range", text.substr(0, colon), -kGainLimitDb, kGainLimitDb);
    const double maximum = RealIn("--gain-range", text.substr(colon + 1), -kGainLimitDb, kGainLimitDb);
    if (minimum > maximum)
        throw UsageError("--gain-range: the minimum " + FormatReal(minimum) + " is above the maximum " + FormatReal(maximum));
    options.effect.gainMinDb = minimum;
    options.effect.gainMaxDb = maximum;
}

void SetBlocks(Options &options, const std::string &text)
{
    const std::string_view prefix = "random:";
    if (std::string_view(text).substr(0, prefix.size()) == prefix) {
        options.blocks.random = true;
        options.blocks.length = static_cast<int32_t>(IntegerIn("--block", text.substr(prefix.size()), 1, kMaxBlock));
    } else {
        options.blocks.length = static_cast<int32_t>(IntegerIn("--block", text, 1, kMaxBlock));
    }
}

void SetEncoding(Options &options, const std::string &text)
{
    if (text == "pcm16")
        options.encoding = OutputEncoding::Pcm16;
    else if (text == "pcm24")
        options.encoding = OutputEncoding::Pcm24;
    else if (text == "pcm32")
        options.encoding = OutputEncoding::Pcm32;
    else if (text == "float")
        options.encoding = OutputEncoding::Float;
    else
        throw UsageError("--format: '" + text + "' is not one of pcm16, pcm24, pcm32, float");
}

void SetPin(Options &options, const std::string &text)
{
    std::optional<PinType> type = PinTypeByName(text);
    if (!type)
        throw UsageError("--pin: '" + text + "' is not one of f64, f32, s32, s16");
    options.pin = *type;
}

std::string NonEmpty(const std::string &option, const std::string &text)
{
    if (text.empty())
        throw UsageError(option + ": the path is empty");
    return text;
}

using ValueHandler = std::function<void(Options &, const std::string &)>;
using FlagHandler = std::function<void(Options &)>;

struct OptionSpec {
    const char *longName;
    char shortName;        // 0: none
    ValueHandler withValue; // set for options that take a value
    FlagHandler flag;       // set for switches
};

const std::vector<OptionSpec> &Specs()
{
    static const std::vector<OptionSpec> specs = {
        {"semitones", 'p', [](Options &o, const std::string &v) { SetPitch(o, kSemitones, v); }, nullptr},
        {"cents", 0, [](Options &o, const std::string &v) { SetPitch(o, kCents, v); }, nullptr},
        {"octaves", 0, [](Options &o, const std::string &v) { SetPitch(o, kOctaves, v); }, nullptr},
        {"ratio", 'f', [](Options &o, const std::string &v) { SetPitch(o, kRatio, v); }, nullptr},
        {"fft", 0, SetFft, nullptr},
        {"overlap", 0, [](Options &o, const std::string &v) { o.effect.overlap = static_cast<int32_t>(IntegerIn("--overlap", v, 1, 64)); }, nullptr},
        {"gain", 0, [](Options &o, const std::string &v) { o.effect.gainDb = RealIn("--gain", v, -kGainLimitDb, kGainLimitDb); }, nullptr},
        {"gain-range", 0, SetGainRange, nullptr},
        {"mix", 0, [](Options &o, const std::string &v) { o.effect.mix = RealIn("--mix", v, 0.0, 1.0); }, nullptr},
        {"joint-gain", 0, nullptr, [](Options &o) { o.effect.jointGain = true; }},
        {"bypass", 0, nullptr, [](Options &o) { o.effect.bypass = true; }},
        {"mute", 0, nullptr, [](Options &o) { o.effect.mute = true; }},
        {"block", 0, SetBlocks, nullptr},
        {"seed", 0, [](Options &o, const std::string &v) { o.blocks.seed = static_cast<uint32_t>(IntegerIn("--seed", v, 0, UINT32_MAX)); }, nullptr},
        {"pin", 0, SetPin, nullptr},
        {"format", 0, SetEncoding, nullptr},
        {"keep-latency", 0, nullptr, [](Options &o) { o.keepLatency = true; }},
        {"plugin", 0, [](Options &o, const std::string &v) { o.pluginPath = NonEmpty("--plugin", v); }, nullptr},
        {"demo-dir", 0, [](Options &o, const std::string &v) { o.demoDir = NonEmpty("--demo-dir", v); }, nullptr},
        {"spectrogram", 0, nullptr, [](Options &o) { o.spectrogram = true; }},
        {"json", 0, nullptr, [](Options &o) { o.json = true; }},
        {"quiet", 'q', nullptr, [](Options &o) { o.quiet = true; }},
        {"help", 'h', nullptr, [](Options &o) { o.action = Options::Action::Help; }},
        {"version", 0, nullptr, [](Options &o) { o.action = Options::Action::Version; }},
    };
    return specs;
}

const OptionSpec *FindLong(std::string_view name)
{
    for (const OptionSpec &entry : Specs())
        if (name == entry.longName)
            return &entry;
    return nullptr;
}

const OptionSpec *FindShort(char name)
{
    for (const OptionSpec &entry : Specs())
        if (entry.shortName == name)
            return &entry;
    return nullptr;
}

// Walks the arguments; options and the two file names may come in any order.
class Parser {
public:
    explicit Parser(const std::vector<std::string> &arguments) : args(arguments) {}

    Options Run()
    {
        bool onlyFiles = false;
        for (index = 0; index < args.size(); ++index) {
            const std::string &arg = args[index];
            if (onlyFiles || arg.size() < 2 || arg[0] != '-')
                files.push_back(arg);
            else if (arg == "--")
                onlyFiles = true;
            else if (arg[1] == '-')
                LongOption(arg.substr(2));
            else
                ShortOption(arg);
        }
        if (options.action == Options::Action::Help || options.action == Options::Action::Version)
            return options;
        AssignFiles();
        CheckCombinations();
        return options;
    }

private:
    void LongOption(const std::string &body)
    {
        const size_t equals = body.find('=');
        const std::string name = body.substr(0, equals);
        const OptionSpec *entry = FindLong(name);
        if (!entry)
            throw UsageError("unknown option --" + name + " (see --help)");
        if (entry->flag) {
            if (equals != std::string::npos)
                throw UsageError("--" + name + " takes no value");
            entry->flag(options);
            return;
        }
        Apply(*entry, equals != std::string::npos ? std::optional<std::string>(body.substr(equals + 1)) : std::nullopt);
    }

    void ShortOption(const std::string &arg)
    {
        const OptionSpec *entry = FindShort(arg[1]);
        if (!entry)
            throw UsageError("unknown option " + arg.substr(0, 2) + " (see --help)");
        if (entry->flag) {
            if (arg.size() > 2)
                throw UsageError("-" + std::string(1, arg[1]) + " takes no value: '" + arg + "'");
            entry->flag(options);
            return;
        }
        Apply(*entry, arg.size() > 2 ? std::optional<std::string>(arg.substr(2)) : std::nullopt);
    }

    void Apply(const OptionSpec &entry, std::optional<std::string> value)
    {
        const std::string name = std::string("--") + entry.longName;
        if (!value) {
            if (index + 1 >= args.size())
                throw UsageError(name + " needs a value (see --help)");
            value = args[++index];
        }
        if (!seen.insert(entry.longName).second && !IsPitch(entry))
            throw UsageError(name + " is given twice");
        entry.withValue(options, *value);
    }

    static bool IsPitch(const OptionSpec &entry) { return entry.shortName == 'p' || entry.shortName == 'f' || std::string_view(entry.longName) == "cents" || std::string_view(entry.longName) == "octaves"; }

    void AssignFiles()
    {
        if (files.size() > 2)
            throw UsageError("unexpected argument '" + files[2] + "' (give INPUT OUTPUT)");
        if (files.size() == 1)
            throw UsageError("missing OUTPUT after '" + files[0] + "' (give INPUT OUTPUT, or neither for the built-in example)");
        if (files.empty()) {
            options.action = Options::Action::Demo;
            if (!options.pitchGiven)
                options.effect.octaves = 7.0 / kSemitonesPerOctave;
            return;
        }
        options.input = files[0];
        options.output = files[1];
        if (seen.count("demo-dir"))
            throw UsageError("--demo-dir is for the built-in example, which runs without INPUT and OUTPUT");
    }

    void CheckCombinations() const
    {
        const EffectSettings &fx = options.effect;
        if (seen.count("seed") && !options.blocks.random)
            throw UsageError("--seed needs --block random:MAX");
        if (fx.jointGain && seen.count("gain"))
            throw UsageError("--gain and --joint-gain exclude each other: with --joint-gain the gain follows the pitch across --gain-range");
        if (!fx.jointGain && (fx.gainDb < fx.gainMinDb || fx.gainDb > fx.gainMaxDb)) {
            const std::string which = seen.count("gain") ? "--gain " + FormatReal(fx.gainDb) : "the default gain " + FormatReal(fx.gainDb) + " dB";
            throw UsageError(which + " is outside the gain range " + Range(fx.gainMinDb, fx.gainMaxDb) +
                             " dB; widen it with --gain-range or give a --gain inside it");
        }
    }

    const std::vector<std::string> &args;
    size_t index = 0;
    std::vector<std::string> files;
    std::set<std::string> seen;
    Options options;
};

} // namespace

Options ParseOptions(const std::vector<std::string> &args) { return Parser(args).Run(); }

double OctavesToRatio(double octaves) { return std::exp2(octaves); }

std::string HelpText()
{
    return R"(Usage: tornavelite [options] INPUT OUTPUT
       tornavelite [options]            the built-in example

Shifts the pitch of an audio file without changing its length, by running it
through the Tornavelite plug-in exactly as an audio host would.

Pitch (one of them; default 0, or +7 semitones for the example):
  -p, --semitones X      -12..12
      --cents X          -1200..1200
      --octaves X        -1..1 (the plug-in's own unit)
  -f, --ratio X          frequency ratio 0.5..2

The plug-in's other settings (its defaults in brackets):
      --fft N            transform length 1024, 2048 or 4096 [1024]
      --overlap N        frames per transform length, 1..64 [4]
      --gain DB          output gain inside the gain range [-3]
      --gain-range MIN:MAX   gain range in dB, -48..48 [-12:0]
      --joint-gain       the gain follows the pitch across the gain range
      --mix X            dry signal mixed in, 0..1 [0]
      --bypass           pass the input through
      --mute             silence the output

Host simulation:
      --block N          block length 1..1048576 [512]
      --block random:MAX random block lengths 1..MAX
      --seed N           seed for random block lengths [1]
      --pin TYPE         pin sample format f64, f32, s32 or s16 [f64]
                         (integer pins wrap samples beyond full scale inside
                         the plug-in; use a float pin for loud material)
      --plugin PATH      the plug-in library [the one built beside this program]

Output:
      --keep-latency     keep the plug-in's delay (the raw stream) instead of
                         aligning the output with the input
      --format F         pcm16, pcm24, pcm32 or float [the input's format]
      --spectrogram      also write before/after spectrogram PNGs
      --demo-dir DIR     folder for the example [./tornavelite-demo]
      --json             print the summary as JSON on standard output
  -q, --quiet            no progress line and no text summary
  -h, --help             this text
      --version          the version

Exit codes: 0 success (warnings allowed), 1 bad command line, 2 a file could
not be opened, read or written, or its format is unsupported, 3 processing
failed.
)";
}
