// The pitch transposer: the one effect class of the library.
//
// Threads. The host calls Process on its processing thread and may write
// parameters (SetParameter, the panel's handlers) or call Stop on other
// threads at the same time. `stateLock` serialises them:
//   - Process holds it for its whole call;
//   - every other operation holds it only while it reads or changes state:
//     new buffers are allocated before it is taken, swapped in under it and
//     the old ones freed after it is released;
//   - it is never held while the host callback or the editor panel is called
//     (the panel's updates are delivered synchronously to the panel's thread,
//     whose handlers call these same setters; holding the lock across them
//     would deadlock).
// If a new buffer cannot be allocated the old state stays and nothing is
// reported, so Process never meets a missing buffer.
#pragma once

#include <cstdint>
#include <mutex>

#include "effect/transform_set.h"
#include "host/qel_effect.h"

struct EditorPanel;
struct RangeSpec;

class PlugIn final : public QelEffect {
public:
    PlugIn(QelHostCallback callback, intptr_t hostContext, void *parentWindow);

    // True when construction obtained every buffer; LoadEffect destroys the
    // object and answers 0 otherwise.
    bool IsComplete() const { return complete; }

    // Table operations.
    QelEffect *QEL_METHOD Destroy(uint32_t flags) override;
    void QEL_METHOD GetName(char *name) override;
    void QEL_METHOD Start() override;
    int32_t QEL_METHOD Process(PinFormat **inputs, PinFormat **outputs, int32_t unused) override;
    void QEL_METHOD Stop() override;
    uint8_t QEL_METHOD GetPinName(int32_t pin, int32_t direction, char *name) override;
    int32_t QEL_METHOD RequestOpen(int32_t a, int32_t b) override;
    int32_t QEL_METHOD RequestClose(int32_t a, int32_t b) override;
    void QEL_METHOD SetParameter(int32_t index, void *value, int32_t silent) override;
    int32_t QEL_METHOD GetParameter(int32_t index, void *value) override;
    int32_t QEL_METHOD GetPinInfo(int32_t pin, int32_t direction, PinInfo *info) override;
    void *QEL_METHOD GetEditorWindow() override;
    void QEL_METHOD SetSampleRate(int32_t value, int32_t selector) override;
    void QEL_METHOD SetPinSetting(int32_t value, int32_t selector) override;
    int32_t QEL_METHOD StepParameter(int32_t a, int32_t b, int32_t index, double *value) override;
    void QEL_METHOD RegisterParameters() override;

    // Setters, shared by SetParameter and the editor panel.
    void SetPinType(const PinFormat &format);
    void SetMute(int32_t value);
    void SetBypass(int32_t value);
    void SetPitch(double value);
    void SetPitchRange(double *range);
    void SetGain(double value);
    void SetGainRange(double *range);
    void SetJointGain(int32_t value);
    void SetMix(double value);
    void SetLevel12(double value);
    int32_t ResizeFft(int32_t value);
    int32_t ResizeHop(int32_t value);
    int32_t ResizeOverlap(int32_t value);

    // Consistent reads for other threads (the panel's value reports).
    double CurrentPitch();
    int32_t CurrentBypass();

    // Fields, in declaration order. Integers are signed 32-bit.
    int32_t pinSetting = 0;
    int32_t sampleRate = 0;
    int32_t mute = 0;
    int32_t bypass = 0;
    double pitch = 0.0;
    double pitchMin = -1.0;
    double pitchMax = 1.0;
    double gainLinear = 0.0;
    double gainDb = -3.0;
    double gainMinDb = -12.0;
    double gainMaxDb = 0.0;
    int32_t jointGain = 0;
    int32_t fftLength = 1024;
    int32_t hopSize = 256;
    int32_t started = 0;
    int32_t blockPos = 0;
    int32_t hopFill = 0;
    int32_t overlap = 4;
    double outputScale = 32768.0;
    double inputScale = 1.0 / 32768.0;
    double mix = 0.0;
    double level12 = 0.0;
    EditorPanel *editor = nullptr;
    int32_t choiceValues[10] = {1, 2, 4, 8, 16, 32, 64, 1024, 2048, 4096};
    double *pinIn = nullptr;
    double *pinOut = nullptr;
    int32_t pinLength = 0;  // doubles in pinIn and pinOut
    TransformSet transform; // fftSpec, fftBuffer and the frame buffers
    double *outHop = nullptr;

    // The SSE control word seen by the latest frame, for checking the
    // denormal policy from outside.
    uint32_t frameControlWord = 0;

private:
    ~PlugIn();

    static int32_t PinCapacity(int32_t count);

    void ProcessFrame();
    void ProcessBlock(const PinFormat *input, const PinFormat *control, const PinFormat *output);
    void RunHops(int32_t count);
    void NextHop();
    void ApplyGain(double db);
    double JointGain() const;
    bool UpdateRange(double *range, const RangeSpec &fields);
    void InstallHop(double *&fresh, int32_t hop);

    std::mutex stateLock;
    bool complete = false;
};

#if QEL_IS_WIN32_ABI
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(PlugIn, pinSetting) == 44, "the effect's fields follow the base part");
#pragma GCC diagnostic pop
#endif
