#pragma once

// The BladeEnc-style stream interface of the LAME encoder, over libmp3lame. One stream per
// successful beInitStream; streams are independent and may be used from one thread each.

#include <cstddef>
#include <cstdint>

namespace kestra::platform {

using BE_ERR = std::uint32_t;
using HBE_STREAM = std::uint32_t;  // 0 never names an open stream

constexpr BE_ERR BE_ERR_SUCCESSFUL = 0;
constexpr BE_ERR BE_ERR_INVALID_FORMAT = 1;             // configuration kind or record size not ours
constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 2;  // a field out of range, or libmp3lame refused
constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 3;
constexpr BE_ERR BE_ERR_INVALID_HANDLE = 4;
constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 5;  // more values in one call than a stream takes

constexpr std::uint32_t BE_CONFIG_LAME = 256;
constexpr std::uint32_t BE_CONFIG_VERSION = 1;
constexpr std::size_t BE_CONFIG_SIZE = 331;

// Largest count of 16-bit values one beEncodeChunk call accepts. A caller that reads 16-bit-limited
// chunks of bytes never passes more than 32767.
constexpr std::uint32_t BE_MAX_VALUES_PER_CALL = 32768;

#pragma pack(push, 1)
// The LAME variant of the configuration record: 32-bit little-endian fields, the rest of the 331
// bytes reserved and zero.
struct BE_CONFIG {
    std::uint32_t dwConfig;         // BE_CONFIG_LAME
    std::uint32_t dwStructVersion;  // BE_CONFIG_VERSION
    std::uint32_t dwStructSize;     // BE_CONFIG_SIZE
    std::uint32_t dwSampleRate;     // rate of the PCM handed in
    std::uint32_t dwReSampleRate;   // rate of the MP3 frames; 0 = libmp3lame picks one
    std::int32_t nMode;             // of the frames: 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    std::uint32_t dwBitrate;        // kbit/s: the constant rate, or the lowest with VBR
    std::uint32_t dwMaxBitrate;     // kbit/s, VBR only
    std::int32_t nPreset;           // 0 normal, 1 low, 2 high, 3 voice
    std::uint32_t dwMpegVersion;    // 0 MPEG-2, 1 MPEG-1; the frames' version follows the output rate
    std::uint32_t dwPsyModel;       // accepted; libmp3lame has one model
    std::uint32_t dwEmphasis;       // 0..3
    std::uint32_t bPrivate;
    std::uint32_t bCRC;
    std::uint32_t bCopyright;
    std::uint32_t bOriginal;
    std::uint32_t bWriteVBRHeader;  // reserve the first frame for a Xing/Info header
    std::uint32_t bEnableVBR;
    std::int32_t nVBRQuality;  // 0 best .. 9
    // Interleaved channels of the PCM handed in: 1 or 2; 0 (an older caller's zeroed reserve) means
    // 1 for mono frames, 2 otherwise. Two channels into mono frames are mixed down; one channel
    // makes mono frames whatever nMode says.
    std::uint32_t nInputChannels;
    // Reserve the first frame for the Info frame (a Xing header with LAME's tag), which beInfoFrame
    // hands over after beDeinitStream for the caller to write over the stream's first frame.
    // bWriteVBRHeader reserves the same frame (libmp3lame has one switch); a caller that sets only
    // that one and never fetches the frame leaves it empty, a frame of silence to a decoder.
    std::uint32_t bWriteInfoFrame;
    std::uint8_t btReserved[BE_CONFIG_SIZE - 21 * 4];
};

struct BE_VERSION {
    std::uint8_t byDLLMajorVersion;  // this interface layer
    std::uint8_t byDLLMinorVersion;
    std::uint8_t byMajorVersion;  // libmp3lame
    std::uint8_t byMinorVersion;
    std::uint8_t byDay;  // build date of the layer
    std::uint8_t byMonth;
    std::uint16_t wYear;
    char zHomepage[129];
    std::uint8_t byAlphaLevel;
    std::uint8_t byBetaLevel;
    std::uint8_t byMMXEnabled;
    std::uint8_t btReserved[125];
};
#pragma pack(pop)

static_assert(sizeof(BE_CONFIG) == BE_CONFIG_SIZE);

void beVersion(BE_VERSION* version);

// Opens a stream. On success *samples is the count of 16-bit values (all channels together) that one
// MP3 frame takes, *bufferSize the output bytes any beEncodeChunk call of up to BE_MAX_VALUES_PER_CALL
// values (and beDeinitStream) may produce, *stream the new handle. On failure nothing is opened and
// the outputs are left alone.
BE_ERR beInitStream(const BE_CONFIG* config, std::uint32_t* samples, std::uint32_t* bufferSize,
                    HBE_STREAM* stream);

// Encodes `count` interleaved values (an odd value left over in a two-channel stream is dropped);
// `out` holds at least the stream's buffer size. *outBytes may be 0 while the encoder fills a frame.
BE_ERR beEncodeChunk(HBE_STREAM stream, std::uint32_t count, const std::int16_t* samples, std::uint8_t* out,
                     std::uint32_t* outBytes);

// The frames the encoder still holds, padding the last one.
BE_ERR beDeinitStream(HBE_STREAM stream, std::uint8_t* out, std::uint32_t* outBytes);

// After beDeinitStream: the Info frame that belongs in place of the stream's first frame (the encoder's
// delay and padding, the frame count, the music's length and CRC), so that a decoder plays exactly
// the samples handed in. *outBytes is 0 when the stream reserved no frame. `out` holds at least the
// stream's buffer size.
BE_ERR beInfoFrame(HBE_STREAM stream, std::uint8_t* out, std::uint32_t* outBytes);

BE_ERR beCloseStream(HBE_STREAM stream);

}  // namespace kestra::platform
