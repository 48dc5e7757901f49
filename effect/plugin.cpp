// The effect object: construction, start and stop, pins, destruction.
#include "effect/plugin.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "editor/editor_panel.h"
#include "host/guard.h"

namespace {

// Full scales of the host's integer samples. 2^31 - 256 rather than 2^31:
// the largest double below 2^31 that a float sample scaled back up cannot
// round past the 32-bit range.
constexpr double kFullScale32 = 2147483392.0;
constexpr double kFullScale16 = 32768.0;
constexpr int32_t kResolution32 = 2; // host's answer to opcode 17 for 32-bit samples

const char *const kInputPinNames[] = {"Input", "Ext Val"};
const char *const kOutputPinName = "Output";

} // namespace

// Pin buffers hold at least this many doubles, so a host that announced an
// empty (or negative) block and then sends samples is still served, in pieces.
int32_t PlugIn::PinCapacity(int32_t count)
{
    constexpr int32_t kMinPinCapacity = 256;
    return count > kMinPinCapacity ? count : kMinPinCapacity;
}

PlugIn::PlugIn(QelHostCallback callback, intptr_t context, void *parent) : QelEffect(callback, context, parent)
{
    pinSetting = CallHost(QEL_OP_GET_SETTING, 0, 1);
    sampleRate = CallHost(QEL_OP_GET_SETTING, 1, 1);
    gainLinear = std::pow(10.0, -0.15);
    if (!AllocTransform(transform, fftLength))
        return;
    outHop = AllocDoubles(hopSize);
    if (!outHop)
        return;
    editor = CreateEditorPanel(this, parentWindow);
    complete = true;
}

PlugIn::~PlugIn()
{
    FreeDoubles(pinIn);
    FreeDoubles(pinOut);
    pinIn = pinOut = nullptr;
    FreeTransform(transform);
    FreeDoubles(outHop);
    outHop = nullptr;
    if (editor)
        DestroyEditorPanel(editor);
    editor = nullptr;
}

QelEffect *PlugIn::Destroy(uint32_t flags)
{
    this->~PlugIn();
    if (flags & 1u)
        ::operator delete(this);
    return this;
}

void PlugIn::GetName(char *name)
{
    if (name)
        std::memcpy(name, QEL_DISPLAY_NAME, QEL_DISPLAY_NAME_SIZE);
}

void PlugIn::Start()
{
    Guarded([&] {
        PinFormat format{};
        CallHost(QEL_OP_GET_PIN_FORMAT, 0, &format);
        const int32_t length = PinCapacity(format.count);
        double *in = AllocDoubles(length);
        double *out = AllocDoubles(length);
        if (!in || !out) {
            FreeDoubles(in); // no memory: stay stopped
            FreeDoubles(out);
            return;
        }
        const double scale = CallHost(QEL_OP_GET_RESOLUTION, 1, 0) == kResolution32 ? kFullScale32 : kFullScale16;
        {
            std::lock_guard<std::mutex> guard(stateLock);
            std::swap(pinIn, in);
            std::swap(pinOut, out);
            pinLength = length;
            outputScale = scale;
            inputScale = 1.0 / scale;
            ClearTransformState(transform);
            std::memset(outHop, 0, sizeof(double) * static_cast<size_t>(hopSize));
            blockPos = 0;
            hopFill = 0;
            started = 1;
        }
        FreeDoubles(in);
        FreeDoubles(out);
    });
}

void PlugIn::Stop()
{
    Guarded([&] {
        double *in = nullptr;
        double *out = nullptr;
        {
            std::lock_guard<std::mutex> guard(stateLock);
            std::swap(pinIn, in);
            std::swap(pinOut, out);
            pinLength = 0;
            started = 0;
        }
        FreeDoubles(in);
        FreeDoubles(out);
    });
}

uint8_t PlugIn::GetPinName(int32_t pin, int32_t direction, char *name)
{
    if (!name)
        return 1;
    const char *text = nullptr;
    if (direction == 0 && (pin == 0 || pin == 1))
        text = kInputPinNames[pin];
    else if (direction == 1 && pin == 0)
        text = kOutputPinName;
    if (text)
        std::memcpy(name, text, std::strlen(text) + 1);
    return 1;
}

int32_t PlugIn::GetPinInfo(int32_t pin, int32_t direction, PinInfo *info)
{
    constexpr int32_t kAudioPin = 0x02;
    constexpr int32_t kValuePin = 0x140;
    int32_t result = -1;
    int32_t type = kAudioPin;
    int32_t setting = 1;
    if (direction == 1) {
        result = 1;
    } else if (direction == 0 && pin == 0) {
        result = 0;
    } else if (direction == 0 && pin == 1) {
        result = 1;
        type = kValuePin;
    }
    if (result == -1 || !info)
        return result;
    if (type == kAudioPin) {
        std::lock_guard<std::mutex> guard(stateLock);
        setting = pinSetting;
    }
    info->typeBits = type;
    info->flag = 0;
    info->settingA = setting;
    info->settingB = setting;
    return result;
}

int32_t PlugIn::RequestOpen(int32_t, int32_t) { return NotifyOpen(); }
int32_t PlugIn::RequestClose(int32_t, int32_t) { return NotifyClose(); }

void *PlugIn::GetEditorWindow() { return PanelWindow(editor); }

void PlugIn::SetSampleRate(int32_t value, int32_t selector)
{
    if (selector != 1)
        return;
    Guarded([&] {
        std::lock_guard<std::mutex> guard(stateLock);
        sampleRate = value;
    });
}

void PlugIn::SetPinSetting(int32_t value, int32_t selector)
{
    if (selector != 1)
        return;
    Guarded([&] {
        {
            std::lock_guard<std::mutex> guard(stateLock);
            if (value == pinSetting)
                return;
            pinSetting = value;
        }
        CallHost(QEL_OP_PARAM_CHANGED, QEL_PARAM_PIN_TYPE, 0);
    });
}

double PlugIn::CurrentPitch()
{
    std::lock_guard<std::mutex> guard(stateLock);
    return pitch;
}

int32_t PlugIn::CurrentBypass()
{
    std::lock_guard<std::mutex> guard(stateLock);
    return bypass;
}
