// Audio files on disk, in every format the sound-file library reads.
//
// AudioReader checks what it opens and throws a FileError (exit code 2) with
// one line naming the file and the reason: missing, empty, not audio, no
// samples, truncated, a sample that is not a finite number. AudioWriter writes to a temporary file in the target's
// folder and renames it over the target only on Commit, so a failure (or an
// interrupt) never leaves a partial output file behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/options.h"

struct AudioFormat {
    int format = 0;      // major type, subtype and endianness bits
    int channels = 0;
    int sampleRate = 0;
};

// A 16-bit PCM WAV file's format.
AudioFormat WavPcm16(int channels, int sampleRate);
// "WAV (Microsoft), Signed 16 bit PCM".
std::string DescribeFormat(int format);
// The input's format, or the input's container with the sample encoding the
// user asked for. Throws a FileError when the library cannot write it.
int ChooseOutputFormat(const AudioFormat &input, OutputEncoding encoding);
// When the file name's extension belongs to another container than
// `format` ("out.flac" for a WAV file): that container's name; else empty.
std::string OtherContainerNamedBy(const std::string &path, int format);
// True for formats that store floating-point samples (nothing clips there).
bool IsFloatFormat(int format);

class AudioReader {
public:
    explicit AudioReader(const std::string &path);
    ~AudioReader();
    AudioReader(const AudioReader &) = delete;
    AudioReader &operator=(const AudioReader &) = delete;

    const AudioFormat &Format() const { return format; }
    int64_t Frames() const { return frames; }
    const std::string &Path() const { return path; }

    // Up to `count` interleaved frames at full scale 1.0; fewer only at the
    // end. Throws a FileError when the file ends before its header said.
    int64_t Read(double *interleaved, int64_t count);

private:
    struct Handle;
    std::string path;
    std::unique_ptr<Handle> handle;
    AudioFormat format;
    int64_t frames = 0;
    int64_t framesRead = 0;
};

class AudioWriter {
public:
    AudioWriter(const std::string &path, const AudioFormat &format);
    ~AudioWriter(); // without Commit: the temporary file is removed
    AudioWriter(const AudioWriter &) = delete;
    AudioWriter &operator=(const AudioWriter &) = delete;

    // Interleaved frames at full scale 1.0. Integer formats are rounded to
    // their resolution; samples beyond full scale are clamped and counted.
    void Write(const double *interleaved, int64_t count);
    // Closes the file and moves it into place.
    void Commit();

    int64_t Clipped() const { return clipped; }

private:
    struct Handle;
    void Discard();

    std::string path;
    std::string temporaryPath;
    std::unique_ptr<Handle> handle;
    AudioFormat format;
    int integerBits = 0; // 8..32 for plain PCM; 0 otherwise
    int64_t clipped = 0;
    std::vector<int32_t> quantised;
    std::vector<double> limited;
};

// Writes a whole signal (the example's input) through an AudioWriter.
void WriteAudioFile(const std::string &path, const AudioFormat &format, const double *interleaved, int64_t frames);
