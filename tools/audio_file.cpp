#include "tools/audio_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "tools/errors.h"

namespace {

std::string Quoted(const std::string &path) { return "'" + path + "'"; }

std::string LibraryMessage(SNDFILE *file)
{
    std::string text = sf_strerror(file);
    while (!text.empty() && (text.back() == '.' || text.back() == '\n'))
        text.pop_back();
    return text;
}

std::string FormatName(int format)
{
    SF_FORMAT_INFO info = {};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) != 0 || !info.name)
        return "unknown";
    return info.name;
}

int IntegerBitsOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
    }
}

// Interrupts: remove the temporary output before the default action runs.
// One writer at a time is open, so one path is enough.
char pendingOutput[PATH_MAX] = {};

extern "C" void RemovePendingOutput(int signal)
{
    if (pendingOutput[0])
        unlink(pendingOutput);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void WatchPendingOutput(const std::string &temporary)
{
    std::strncpy(pendingOutput, temporary.c_str(), sizeof(pendingOutput) - 1);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, RemovePendingOutput);
}

void ForgetPendingOutput() { pendingOutput[0] = 0; }

std::string FolderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// WAV and AIFF readers note a data chunk longer than the file as
// "data : 88200 (should be 49956)" in their log; the frame count they report
// is already the shorter one, so the log is the only trace of truncation.
std::string TruncationNote(SNDFILE *file)
{
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof(log));
    for (const char *chunk : {"data : ", "SSND : "}) {
        const char *line = std::strstr(log, chunk);
        if (!line)
            continue;
        const char *end = std::strchr(line, '\n');
        std::string text(line, end ? end : line + std::strlen(line));
        const size_t should = text.find("(should be ");
        if (should == std::string::npos)
            continue;
        const std::string declared = text.substr(std::strlen(chunk), should - std::strlen(chunk) - 1);
        const std::string actual = text.substr(should + 11, text.find(')', should) - should - 11);
        return "its header declares " + declared + " bytes of samples, the file holds " + actual;
    }
    return {};
}

} // namespace

struct AudioReader::Handle {
    SNDFILE *file = nullptr;
    ~Handle()
    {
        if (file)
            sf_close(file);
    }
};

struct AudioWriter::Handle {
    SNDFILE *file = nullptr;
    ~Handle()
    {
        if (file)
            sf_close(file);
    }
};

AudioFormat WavPcm16(int channels, int sampleRate) { return {SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, sampleRate}; }

std::string DescribeFormat(int format)
{
    return FormatName(format & SF_FORMAT_TYPEMASK) + ", " +
           FormatName(format & SF_FORMAT_SUBMASK);
}

std::string OtherContainerNamedBy(const std::string &path, int format)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return {};
    std::string extension = path.substr(dot + 1);
    for (char &c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info = {};
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info));
        if (info.extension && extension == info.extension)
            return (info.format & SF_FORMAT_TYPEMASK) == (format & SF_FORMAT_TYPEMASK) ? std::string() : info.name;
    }
    return {};
}

bool IsFloatFormat(int format)
{
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

int ChooseOutputFormat(const AudioFormat &input, OutputEncoding encoding)
{
    int subtype = input.format & SF_FORMAT_SUBMASK;
    switch (encoding) {
    case OutputEncoding::KeepInput: break;
    case OutputEncoding::Pcm16: subtype = SF_FORMAT_PCM_16; break;
    case OutputEncoding::Pcm24: subtype = SF_FORMAT_PCM_24; break;
    case OutputEncoding::Pcm32: subtype = SF_FORMAT_PCM_32; break;
    case OutputEncoding::Float: subtype = SF_FORMAT_FLOAT; break;
    }
    SF_INFO info = {};
    info.format = (input.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_ENDMASK)) | subtype;
    info.channels = input.channels;
    info.samplerate = input.sampleRate;
    if (!sf_format_check(&info))
        throw FileError("cannot write " + DescribeFormat(info.format) + " with " + std::to_string(input.channels) +
                        " channels at " + std::to_string(input.sampleRate) + " Hz; choose another --format");
    return info.format;
}

AudioReader::AudioReader(const std::string &filePath) : path(filePath), handle(std::make_unique<Handle>())
{
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0)
        throw FileError("cannot open " + Quoted(path) + ": " + std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        throw FileError("cannot read " + Quoted(path) + ": it is a folder");
    if (status.st_size == 0)
        throw FileError("cannot read " + Quoted(path) + ": the file is empty");

    SF_INFO info = {};
    handle->file = sf_open(path.c_str(), SFM_READ, &info);
    if (!handle->file)
        throw FileError(Quoted(path) + " is not a readable audio file (" + LibraryMessage(nullptr) + ")");
    format = {info.format, info.channels, info.samplerate};
    frames = info.frames;

    const std::string truncation = TruncationNote(handle->file);
    if (!truncation.empty())
        throw FileError(Quoted(path) + " is truncated: " + truncation);
    if (frames <= 0)
        throw FileError(Quoted(path) + " holds no audio samples");
    if (info.channels <= 0 || info.samplerate <= 0)
        throw FileError(Quoted(path) + " has an unusable format (" + std::to_string(info.channels) + " channels, " +
                        std::to_string(info.samplerate) + " Hz)");
}

AudioReader::~AudioReader() = default;

int64_t AudioReader::Read(double *interleaved, int64_t count)
{
    const int64_t wanted = std::min(count, frames - framesRead);
    if (wanted <= 0)
        return 0;
    const sf_count_t got = sf_readf_double(handle->file, interleaved, wanted);
    if (got < 0 || sf_error(handle->file) != SF_ERR_NO_ERROR)
        throw FileError("cannot read " + Quoted(path) + ": " + LibraryMessage(handle->file));
    for (sf_count_t i = 0; i < got * format.channels; ++i)
        if (!std::isfinite(interleaved[i]))
            throw FileError(Quoted(path) + " holds a sample that is not a finite number (frame " +
                            std::to_string(framesRead + i / format.channels) + ")");
    framesRead += got;
    if (got < wanted)
        throw FileError(Quoted(path) + " is truncated: its header promises " + std::to_string(frames) +
                        " frames, the file ends after " + std::to_string(framesRead));
    return got;
}

AudioWriter::AudioWriter(const std::string &filePath, const AudioFormat &outputFormat)
    : path(filePath), handle(std::make_unique<Handle>()), format(outputFormat), integerBits(IntegerBitsOf(outputFormat.format))
{
    struct stat status = {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw FileError("cannot write " + Quoted(path) + ": it is a folder");

    std::string pattern = FolderOf(path) + "/." + NameOf(path) + ".tmp-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw FileError("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    temporaryPath = pattern;
    WatchPendingOutput(temporaryPath);
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask); // what a plain create would have given

    SF_INFO info = {};
    info.format = format.format;
    info.channels = format.channels;
    info.samplerate = format.sampleRate;
    handle->file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!handle->file) {
        close(fd);
        const std::string reason = LibraryMessage(nullptr);
        Discard();
        throw FileError("cannot write " + Quoted(path) + ": " + reason);
    }
    if (integerBits == 0 && !IsFloatFormat(format.format))
        sf_command(handle->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() { Discard(); }

void AudioWriter::Discard()
{
    handle.reset();
    if (!temporaryPath.empty()) {
        unlink(temporaryPath.c_str());
        temporaryPath.clear();
        ForgetPendingOutput();
    }
}

void AudioWriter::Write(const double *interleaved, int64_t count)
{
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(format.channels);
    sf_count_t written = 0;
    if (integerBits > 0) {
        // Round to the format's own step, clamp to its range, and hand the
        // library left-justified 32-bit words, which it stores exactly.
        const double scale = std::ldexp(1.0, integerBits - 1);
        const double highest = scale - 1.0;
        const int shift = 32 - integerBits;
        quantised.resize(samples);
        for (size_t i = 0; i < samples; ++i) {
            double q = std::nearbyint(interleaved[i] * scale);
            if (q > highest || q < -scale) {
                ++clipped;
                q = q > highest ? highest : -scale;
            }
            quantised[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(q)) << shift);
        }
        written = sf_writef_int(handle->file, quantised.data(), count);
    } else if (IsFloatFormat(format.format)) {
        written = sf_writef_double(handle->file, interleaved, count);
    } else {
        // Companded and compressed formats: full scale is 1.0.
        limited.assign(interleaved, interleaved + samples);
        for (double &x : limited)
            if (std::fabs(x) > 1.0) {
                ++clipped;
                x = x > 0.0 ? 1.0 : -1.0;
            }
        written = sf_writef_double(handle->file, limited.data(), count);
    }
    if (written != count)
        throw FileError("cannot write " + Quoted(path) + ": " + LibraryMessage(handle->file));
}

void AudioWriter::Commit()
{
    sf_write_sync(handle->file);
    const int closed = sf_close(handle->file);
    handle->file = nullptr;
    if (closed != 0)
        throw FileError("cannot write " + Quoted(path) + ": " + sf_error_number(closed));
    if (rename(temporaryPath.c_str(), path.c_str()) != 0)
        throw FileError("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    temporaryPath.clear();
    ForgetPendingOutput();
}

void WriteAudioFile(const std::string &path, const AudioFormat &format, const double *interleaved, int64_t frames)
{
    AudioWriter writer(path, format);
    writer.Write(interleaved, frames);
    writer.Commit();
}
