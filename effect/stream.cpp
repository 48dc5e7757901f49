// Process: the host's block in, hop by hop through the analysis queue, the
// shifted block out.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "dsp/float_env.h"
#include "dsp/vector.h"
#include "effect/frame_engine.h"
#include "effect/plugin.h"
#include "effect/sample_format.h"
#include "host/guard.h"

namespace {

int32_t CountOf(const PinFormat *pin) { return pin->count > 0 ? pin->count : 0; }

void *SampleAt(void *data, const SampleCodec &codec, int32_t index)
{
    return static_cast<uint8_t *>(data) + static_cast<size_t>(codec.bytes) * static_cast<size_t>(index);
}

bool HasNonFinite(const double *x, int32_t n)
{
    double probe = 0.0;
    for (int32_t i = 0; i < n; ++i)
        probe += x[i] * 0.0; // stays 0 unless some x[i] is NaN or infinite
    return probe != 0.0 || probe != probe;
}

} // namespace

int32_t PlugIn::Process(PinFormat **inputs, PinFormat **outputs, int32_t)
{
    return Guarded(1, [&] {
        if (!inputs || !outputs || !inputs[0] || !outputs[0])
            return 1;
        std::lock_guard<std::mutex> guard(stateLock);
        if (!started || !pinIn)
            return 1;
        dsp::ScopedFlushDenormals flushDenormals;
        ProcessBlock(inputs[0], inputs[1], outputs[0]);
        return 1;
    });
}

// The control value first, then the block in pieces of at most the pin
// buffers' length; output positions that the input did not reach are
// written as silence.
void PlugIn::ProcessBlock(const PinFormat *input, const PinFormat *control, const PinFormat *output)
{
    if (control && control->data) {
        double value;
        std::memcpy(&value, control->data, sizeof value);
        if (std::isfinite(value))
            pitch = std::min(std::max(value, pitchMin), pitchMax);
    }
    const int32_t inCount = CountOf(input);
    const int32_t outCount = CountOf(output);
    const SampleCodec *inCodec = CodecFor(input->flags);
    const SampleCodec *outCodec = output->data ? CodecFor(output->flags) : nullptr;

    int32_t written = 0;
    for (int32_t offset = 0; offset < inCount; offset += pinLength) {
        const int32_t piece = std::min(pinLength, inCount - offset);
        if (!input->data)
            dsp::Set(0.0, pinIn, piece);
        else if (inCodec)
            inCodec->read(SampleAt(input->data, *inCodec, offset), pinIn, piece);
        RunHops(piece);
        if (outCodec && offset < outCount) {
            const int32_t n = std::min(piece, outCount - offset);
            outCodec->write(pinOut, SampleAt(output->data, *outCodec, offset), n);
            written = offset + n;
        }
    }
    if (outCodec && written < outCount) {
        dsp::Set(0.0, pinOut, std::min(pinLength, outCount - written));
        for (int32_t at = written; at < outCount; at += pinLength)
            outCodec->write(pinOut, SampleAt(output->data, *outCodec, at), std::min(pinLength, outCount - at));
    }
}

// Walks `count` samples of pinIn into the analysis queue and the same number
// of samples of outHop into pinOut, completing a hop whenever one is full.
void PlugIn::RunHops(int32_t count)
{
    const int32_t n = fftLength;
    const int32_t hop = hopSize;
    double *fifo = transform.inFifo;
    while (blockPos < count) {
        const int32_t chunk = std::min(count - blockPos, hop - hopFill);
        dsp::MulC(pinIn + blockPos, inputScale, fifo + (n - hop + hopFill), chunk);
        dsp::MulC(outHop + hopFill, outputScale, pinOut + blockPos, chunk);
        blockPos += chunk;
        hopFill += chunk;
        if (hopFill == hop) {
            hopFill = 0;
            NextHop();
        }
    }
    blockPos = 0;
}

// The next hop of output by bypass, mute or a frame; then the queue moves
// down by one hop.
void PlugIn::NextHop()
{
    const int32_t n = fftLength;
    const int32_t hop = hopSize;
    double *fifo = transform.inFifo;
    if (bypass == 1)
        std::memcpy(outHop, fifo + (n - hop), sizeof(double) * static_cast<size_t>(hop));
    else if (mute == 1)
        dsp::Set(0.0, outHop, hop);
    else
        ProcessFrame();
    std::memmove(fifo, fifo + hop, sizeof(double) * static_cast<size_t>(n - hop));
}

void PlugIn::ProcessFrame()
{
    const FrameSettings settings{pitch, gainLinear, mix, sampleRate, fftLength, hopSize, overlap};
    ::ProcessFrame(settings, transform, outHop);
    frameControlWord = dsp::FloatControlWord();
    if (HasNonFinite(outHop, hopSize)) {
        // An overflow somewhere in the frame: start the frame state afresh
        // rather than carry a poisoned phase or accumulator forever.
        dsp::Set(0.0, outHop, hopSize);
        std::memset(transform.outAccum, 0, sizeof(double) * static_cast<size_t>(fftLength));
        ClearPhaseState(transform);
    }
}
