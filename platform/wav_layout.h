#pragma once

// Where the audio of a RIFF/WAVE file lies and what its format chunk says, from the file's first
// bytes alone. No I/O: the caller hands in a prefix of the file and the file's size.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestra::platform {

inline constexpr std::uint16_t kWaveFormatPcm = 0x0001;
inline constexpr std::uint16_t kWaveFormatFloat = 0x0003;
inline constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

struct WavLayout {
    bool isWave = false;  // "WAVE" at bytes 8-11: the file claims to be a WAV
    std::string problem;  // why its audio cannot be found; empty when both chunks were
    // The format chunk. For WAVE_FORMAT_EXTENSIBLE, formatTag is the sub-format's tag.
    std::uint16_t formatTag = 0;
    bool extensible = false;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bits = 0;
    // The data chunk's body, cut to the bytes the file holds.
    std::uint64_t dataOffset = 0;
    std::uint64_t dataLength = 0;
};

// Walks the chunks after the 12-byte RIFF header until both "fmt " and "data" are found. Chunk
// headers must lie inside `head`; the data chunk's body may run on past it up to `fileSize`. Never
// reads outside `head`, whatever the sizes in it say.
WavLayout WalkWav(std::string_view head, std::uint64_t fileSize);

}  // namespace kestra::platform
