#include "platform/lame_enc.h"

#include <lame/lame.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/handle_table.h"

namespace kestra::platform {
namespace {

struct LameCloser {
    void operator()(lame_global_flags* flags) const { lame_close(flags); }
};
using LamePtr = std::unique_ptr<lame_global_flags, LameCloser>;

struct Stream {
    LamePtr flags;
    int channels = 2;
    std::uint32_t bufferSize = 0;
};

HandleTable<Stream>& Streams() {
    static HandleTable<Stream> table;
    return table;
}

// Presets as LAME settings. The user's bit rates and channel mode always stand; a preset only picks
// the algorithm quality (LAME's -q scale, 0 best .. 9 fastest) and, for speech, a lowpass that frees
// bits for the voice band while keeping sibilants (up to about 10 kHz).
struct PresetSettings {
    int algorithmQuality;
    int lowpassHz;  // 0 = LAME's own choice for the bit rate
};

constexpr PresetSettings kPresets[] = {
    {3, 0},      // normal: LAME's own default quality
    {7, 0},      // low: the fast mode (lame -f), no noise shaping
    {2, 0},      // high: lame -h
    {3, 12000},  // voice
};

// The rates an MPEG-1, -2 or -2.5 frame can carry.
bool ValidOutputRate(std::uint32_t rate) {
    static constexpr std::uint32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (std::uint32_t valid : kRates) {
        if (rate == valid)
            return true;
    }
    return false;
}

// libmp3lame quietly replaces much of what it does not like (an input rate of 0 becomes 44100, an
// impossible output rate the input rate), so those are refused here. Input rates are bounded so that
// resampling up stays within a small output buffer. Bit rates it rounds to the nearest legal one
// for the frame's MPEG version.
bool ValidConfig(const BE_CONFIG& c) {
    return c.nMode >= 0 && c.nMode <= 3 && c.nPreset >= 0 && c.nPreset <= 3 && c.dwMpegVersion <= 1 &&
           c.dwEmphasis <= 3 && c.dwSampleRate >= 1000 && c.dwSampleRate <= 384000 &&
           (c.dwReSampleRate == 0 || ValidOutputRate(c.dwReSampleRate)) && c.dwBitrate != 0 &&
           c.nVBRQuality >= 0 && c.nVBRQuality <= 9 && c.nInputChannels <= 2;
}

int InputChannels(const BE_CONFIG& c) {
    if (c.nInputChannels != 0)
        return static_cast<int>(c.nInputChannels);
    return c.nMode == 3 ? 1 : 2;
}

// Gives every field of the record to libmp3lame; false when it refuses one or the whole.
bool Configure(lame_global_flags* gf, const BE_CONFIG& c, int channels) {
    static constexpr MPEG_mode kModes[] = {::STEREO, ::JOINT_STEREO, ::DUAL_CHANNEL, ::MONO};
    const PresetSettings preset = kPresets[c.nPreset];
    bool ok = lame_set_num_channels(gf, channels) == 0;
    ok = ok && lame_set_in_samplerate(gf, static_cast<int>(c.dwSampleRate)) == 0;
    ok = ok && lame_set_out_samplerate(gf, static_cast<int>(c.dwReSampleRate)) == 0;
    ok = ok && lame_set_mode(gf, channels == 1 ? ::MONO : kModes[c.nMode]) == 0;
    ok = ok && lame_set_quality(gf, preset.algorithmQuality) == 0;
    if (preset.lowpassHz != 0)
        ok = ok && lame_set_lowpassfreq(gf, preset.lowpassHz) == 0;
    ok = ok && lame_set_emphasis(gf, static_cast<int>(c.dwEmphasis)) == 0;
    ok = ok && lame_set_extension(gf, c.bPrivate != 0) == 0;
    ok = ok && lame_set_error_protection(gf, c.bCRC != 0) == 0;
    ok = ok && lame_set_copyright(gf, c.bCopyright != 0) == 0;
    ok = ok && lame_set_original(gf, c.bOriginal != 0) == 0;
    ok = ok && lame_set_bWriteVbrTag(gf, c.bWriteVBRHeader != 0 || c.bWriteInfoFrame != 0) == 0;
    if (c.bEnableVBR != 0) {
        ok = ok && lame_set_VBR(gf, vbr_default) == 0;
        ok = ok && lame_set_VBR_q(gf, c.nVBRQuality) == 0;
        ok = ok && lame_set_VBR_min_bitrate_kbps(gf, static_cast<int>(c.dwBitrate)) == 0;
        ok = ok && lame_set_VBR_max_bitrate_kbps(gf, static_cast<int>(c.dwMaxBitrate)) == 0;
    } else {
        ok = ok && lame_set_VBR(gf, vbr_off) == 0;
        ok = ok && lame_set_brate(gf, static_cast<int>(c.dwBitrate)) == 0;
    }
    return ok && lame_init_params(gf) >= 0;
}

// LAME's own bound for the MP3 bytes of n samples per channel is 1.25 n + 7200; resampling up
// multiplies the samples the encoder sees.
std::uint32_t BufferSizeFor(const lame_global_flags* gf) {
    const int in = lame_get_in_samplerate(gf);
    const int out = lame_get_out_samplerate(gf);
    const std::uint64_t ratio = in > 0 ? (static_cast<std::uint64_t>(out) + in - 1) / in : 1;
    const std::uint64_t samples =
        static_cast<std::uint64_t>(BE_MAX_VALUES_PER_CALL) * (ratio == 0 ? 1 : ratio);
    return static_cast<std::uint32_t>(samples * 5 / 4 + 7200);
}

int MonthOfBuildDate(const char* month) {
    static constexpr const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* found = std::strstr(kMonths, month);
    return found == nullptr ? 0 : static_cast<int>((found - kMonths) / 3) + 1;
}

}  // namespace

void beVersion(BE_VERSION* version) {
    if (version == nullptr)
        return;
    std::memset(version, 0, sizeof(*version));
    lame_version_t lame{};
    get_lame_version_numerical(&lame);
    version->byDLLMajorVersion = 1;
    version->byDLLMinorVersion = 0;
    version->byMajorVersion = static_cast<std::uint8_t>(lame.major);
    version->byMinorVersion = static_cast<std::uint8_t>(lame.minor);
    version->byAlphaLevel = static_cast<std::uint8_t>(lame.alpha);
    version->byBetaLevel = static_cast<std::uint8_t>(lame.beta);
    char month[4] = {};
    int day = 0, year = 0;
    if (std::sscanf(__DATE__, "%3s %d %d", month, &day, &year) == 3) {
        version->byDay = static_cast<std::uint8_t>(day);
        version->byMonth = static_cast<std::uint8_t>(MonthOfBuildDate(month));
        version->wYear = static_cast<std::uint16_t>(year);
    }
    std::snprintf(version->zHomepage, sizeof(version->zHomepage), "%s", get_lame_url());
}

BE_ERR beInitStream(const BE_CONFIG* config, std::uint32_t* samples, std::uint32_t* bufferSize,
                    HBE_STREAM* stream) {
    if (config == nullptr || samples == nullptr || bufferSize == nullptr || stream == nullptr) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    if (config->dwConfig != BE_CONFIG_LAME || config->dwStructVersion < BE_CONFIG_VERSION ||
        config->dwStructSize != BE_CONFIG_SIZE) {
        return BE_ERR_INVALID_FORMAT;
    }
    if (!ValidConfig(*config))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    Stream opened;
    opened.flags.reset(lame_init());
    if (!opened.flags)
        return BE_ERR_NO_MORE_HANDLES;
    opened.channels = InputChannels(*config);
    if (!Configure(opened.flags.get(), *config, opened.channels))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    opened.bufferSize = BufferSizeFor(opened.flags.get());
    const std::uint32_t frameValues =
        static_cast<std::uint32_t>(lame_get_framesize(opened.flags.get()) * opened.channels);
    const std::uint32_t size = opened.bufferSize;
    const HBE_STREAM handle = Streams().Add(std::move(opened));
    if (handle == 0)
        return BE_ERR_NO_MORE_HANDLES;
    *samples = frameValues;
    *bufferSize = size;
    *stream = handle;
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beEncodeChunk(HBE_STREAM handle, std::uint32_t count, const std::int16_t* samples, std::uint8_t* out,
                     std::uint32_t* outBytes) {
    std::shared_ptr<Stream> stream = Streams().Find(handle);
    if (stream == nullptr)
        return BE_ERR_INVALID_HANDLE;
    if (count > BE_MAX_VALUES_PER_CALL)
        return BE_ERR_BUFFER_TOO_SMALL;
    if (out == nullptr || outBytes == nullptr || (samples == nullptr && count != 0)) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    const int frames = static_cast<int>(count) / stream->channels;
    // libmp3lame takes non-const pointers but only reads the samples.
    auto* pcm = const_cast<short*>(reinterpret_cast<const short*>(samples));
    const int size = static_cast<int>(stream->bufferSize);
    const int written = stream->channels == 2
                            ? lame_encode_buffer_interleaved(stream->flags.get(), pcm, frames, out, size)
                            : lame_encode_buffer(stream->flags.get(), pcm, pcm, frames, out, size);
    if (written < 0)
        return written == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
    *outBytes = static_cast<std::uint32_t>(written);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beDeinitStream(HBE_STREAM handle, std::uint8_t* out, std::uint32_t* outBytes) {
    std::shared_ptr<Stream> stream = Streams().Find(handle);
    if (stream == nullptr)
        return BE_ERR_INVALID_HANDLE;
    if (out == nullptr || outBytes == nullptr)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const int written = lame_encode_flush(stream->flags.get(), out, static_cast<int>(stream->bufferSize));
    if (written < 0)
        return BE_ERR_BUFFER_TOO_SMALL;
    *outBytes = static_cast<std::uint32_t>(written);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beInfoFrame(HBE_STREAM handle, std::uint8_t* out, std::uint32_t* outBytes) {
    std::shared_ptr<Stream> stream = Streams().Find(handle);
    if (stream == nullptr)
        return BE_ERR_INVALID_HANDLE;
    if (out == nullptr || outBytes == nullptr)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // LAME answers with the size it needs when the buffer is too small; a frame is at most 2881 bytes.
    const std::size_t size = lame_get_lametag_frame(stream->flags.get(), out, stream->bufferSize);
    if (size > stream->bufferSize)
        return BE_ERR_BUFFER_TOO_SMALL;
    *outBytes = static_cast<std::uint32_t>(size);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beCloseStream(HBE_STREAM handle) {
    return Streams().Remove(handle) ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_HANDLE;
}

}  // namespace kestra::platform
