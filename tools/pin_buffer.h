// The samples of one pin in the sample format the host chose for the run,
// and the one reader and one writer per format that move them between the
// file's normalised doubles (full scale 1.0) and the plug-in's scale.
//
// The plug-in takes integer-pin samples at its own full scale, which the
// host selects by its answer to the resolution request (opcode 17; see
// QEL_FULL_SCALE_32 in the public header). Floating-point pins are scaled the
// same way, so the host feeds them file samples times 16-bit full scale and
// divides the output back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

enum class PinType { F64, F32, S32, S16 };

struct PinTypeInfo {
    PinType type;
    const char *name;      // as on the command line
    int32_t formatBit;     // PinFormat.flags
    int32_t resolution;    // the answer to opcode 17
    double fullScale;      // the plug-in's full scale for that answer
};

const PinTypeInfo &InfoOf(PinType type);
std::optional<PinType> PinTypeByName(std::string_view name);

class PinBuffer {
public:
    PinBuffer(PinType type, int32_t capacity);

    void *Data() { return storage.data(); }
    PinType Type() const { return type; }

    // File samples in, at the pin's scale, from every `stride`th element
    // (one channel of interleaved frames). Integer pins cannot hold a sample
    // beyond full scale: such samples are clamped, and the count returned.
    int64_t Write(const double *samples, int32_t count, size_t stride = 1);
    // The pin's samples back to the file's scale.
    void Read(double *samples, int32_t count) const;

private:
    PinType type;
    std::vector<double> storage; // 8 bytes a sample: room for every format
};
