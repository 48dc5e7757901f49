#include "tools/plugin_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "tools/errors.h"

namespace {

bool Exists(const std::string &path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0;
}

std::string ExecutableFolder()
{
    char buffer[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return ".";
    std::string path(buffer, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/'));
}

constexpr int32_t kOn = 1;
constexpr int32_t kOff = 0;
constexpr int32_t kSilent = 1;

} // namespace

std::string DefaultPluginPath()
{
    const std::string folder = ExecutableFolder();
    // The build tree's, the installed one, or a copy beside the program.
    for (const char *relative : {TV_PLUGIN_RELATIVE_DIR, TV_PLUGIN_INSTALL_DIR, "."}) {
        const std::string candidate = (std::filesystem::path(folder) / relative / TV_PLUGIN_FILE_NAME).lexically_normal().string();
        if (Exists(candidate))
            return candidate;
    }
    return (std::filesystem::path(folder) / TV_PLUGIN_INSTALL_DIR / TV_PLUGIN_FILE_NAME).lexically_normal().string();
}

PluginLibrary::PluginLibrary(const std::string &libraryPath) : path(libraryPath), library(libraryPath)
{
    if (!library.IsLoaded()) {
        const bool missing = !Exists(path);
        throw PluginError("cannot load the plug-in '" + path + "': " +
                          (missing ? std::string("no such file (build the target tornavelite, or give --plugin PATH)")
                                   : library.Error()));
    }
    for (const char *name : {QEL_EXPORT_LOAD, QEL_EXPORT_DEFPROPS, QEL_EXPORT_UNLOAD})
        if (!library.ByName(name))
            throw PluginError("'" + path + "' is not the plug-in: it has no export " + name);
    char name[QEL_DISPLAY_NAME_SIZE + 4] = {};
    int32_t value = 0;
    DefaultProps props = {};
    library.defProps(name, &value, &props);
    displayName.assign(name, strnlen(name, QEL_DISPLAY_NAME_SIZE));
    if (props.inputPins != 2 || props.outputPins != 1)
        throw PluginError("'" + path + "' reports " + std::to_string(props.inputPins) + " input and " +
                          std::to_string(props.outputPins) + " output pins, not 2 and 1");
}

QelEffectHandle *PluginLibrary::LoadEffect(hostkit::Host &host) const
{
    return library.loadEffect(hostkit::Host::Callback, host.Context(), nullptr);
}

void PluginLibrary::UnLoadEffect(QelEffectHandle *effect) const { library.unLoadEffect(effect); }

PluginInstance::PluginInstance(const PluginLibrary &pluginLibrary, const HostAnswers &hostAnswers)
    : library(pluginLibrary), answers(hostAnswers)
{
    effect = library.LoadEffect(*this);
    if (!effect)
        throw ProcessingError("the plug-in could not create an instance (LoadEffect answered 0)");
    Table().registerParameters(effect);
}

PluginInstance::~PluginInstance()
{
    if (started)
        Stop();
    library.UnLoadEffect(effect);
}

int32_t PluginInstance::Answer(void *, int32_t opcode, int32_t a, intptr_t b)
{
    switch (opcode) {
    case QEL_OP_GET_PIN_FORMAT:
    case QEL_OP_READ_PIN_TYPE:
        if (b) {
            auto *format = reinterpret_cast<PinFormat *>(b);
            format->flags = answers.pinFlags;
            format->count = answers.blockLength;
        }
        return 0;
    case QEL_OP_GET_SETTING:
        return a == 1 ? answers.sampleRate : answers.pinSetting;
    case QEL_OP_GET_RESOLUTION:
        return answers.resolution;
    case QEL_OP_REGISTER_PARAM:
        if (b)
            registered.insert(reinterpret_cast<const ParamDescriptor *>(b)->index);
        return 0;
    default:
        return 0; // notifications: nothing to do for a host without a user interface
    }
}

const QelEffectTable &PluginInstance::Table() const { return **reinterpret_cast<const QelEffectTable *const *>(effect); }

template <class T> void PluginInstance::Set(int32_t index, T value)
{
    if (!registered.count(index))
        throw ProcessingError("the plug-in does not register parameter " + std::to_string(index));
    Table().setParameter(effect, index, &value, kSilent);
}

template <class T> T PluginInstance::Get(int32_t index) const
{
    T value{};
    if (Table().getParameter(effect, index, &value) != 1)
        throw ProcessingError("the plug-in does not report parameter " + std::to_string(index));
    return value;
}

void PluginInstance::Configure(const EffectSettings &settings)
{
    struct Range {
        double minimum, maximum, value;
    };
    // Transform and hop first (they rebuild buffers), the gain range before
    // the gain it bounds, the pitch before the joint gain that follows it.
    Set<int32_t>(QEL_PARAM_FFT_LENGTH, settings.fftLength);
    Set<int32_t>(QEL_PARAM_OVERLAP, settings.overlap);
    Set<Range>(QEL_PARAM_GAIN_RANGE, {settings.gainMinDb, settings.gainMaxDb, settings.gainDb});
    Set<double>(QEL_PARAM_GAIN, settings.gainDb);
    Set<double>(QEL_PARAM_PITCH, settings.octaves);
    Set<int32_t>(QEL_PARAM_JOINT_GAIN, settings.jointGain ? kOn : kOff);
    Set<double>(QEL_PARAM_MIX, settings.mix);
    Set<int32_t>(QEL_PARAM_MUTE, settings.mute ? kOn : kOff);
    Set<int32_t>(QEL_PARAM_BYPASS, settings.bypass ? kOn : kOff);
}

EffectReadback PluginInstance::Readback() const
{
    EffectReadback r;
    r.octaves = Get<double>(QEL_PARAM_PITCH);
    r.fftLength = Get<int32_t>(QEL_PARAM_FFT_LENGTH);
    r.hopSize = Get<int32_t>(QEL_PARAM_HOP_SIZE);
    r.overlap = Get<int32_t>(QEL_PARAM_OVERLAP);
    r.gainDb = Get<double>(QEL_PARAM_GAIN);
    r.mix = Get<double>(QEL_PARAM_MIX);
    return r;
}

void PluginInstance::Start()
{
    Table().start(effect);
    started = true;
}

void PluginInstance::Stop()
{
    Table().stop(effect);
    started = false;
}

void PluginInstance::Process(PinBuffer &input, PinBuffer &output, int32_t count)
{
    ProcessAs(InfoOf(input.Type()).formatBit, input.Data(), output.Data(), count);
}

void PluginInstance::Process(const void *input, void *output, int32_t count) { ProcessAs(answers.pinFlags, input, output, count); }

void PluginInstance::ProcessAs(int32_t formatBit, const void *input, void *output, int32_t count)
{
    PinFormat audioIn = {};
    audioIn.data = const_cast<void *>(input); // read only
    audioIn.flags = formatBit;
    audioIn.count = count;
    PinFormat control = {}; // no control value: the pitch parameter rules
    PinFormat audioOut = {};
    audioOut.data = output;
    audioOut.flags = formatBit;
    audioOut.count = count;
    PinFormat *inputs[2] = {&audioIn, &control};
    PinFormat *outputs[1] = {&audioOut};
    if (Table().process(effect, inputs, outputs, 0) != 1)
        throw ProcessingError("the plug-in's Process did not answer 1");
}
