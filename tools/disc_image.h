#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestra::discimage {

// 75 sectors a second; one audio sector holds 588 stereo frames of 16-bit little-endian PCM.
inline constexpr int kSectorBytes = 2352;
inline constexpr int kSectorsPerSecond = 75;

enum class Content { Tone, Chord, Noise, Silence, Sweep, Music };

struct TrackSpec {
    int sectors = 0;
    Content content = Content::Music;
};

struct Image {
    std::string cuePath;
    std::string binPath;
    std::vector<int> starts;  // start sector of each track, then the lead-out
};

// Deterministic PCM of one track: the same layout and track index always give the same bytes.
std::vector<std::uint8_t> TrackAudio(const TrackSpec& layout, int trackIndex);

// Writes folder/baseName.bin and folder/baseName.cue (one BINARY file, AUDIO tracks back to back,
// track 1 at sector 0) and returns where each track starts.
Image WriteCueBin(const std::string& folder, const std::string& baseName, const std::vector<TrackSpec>& tracks);

// The bytes of one track (0-based) as they stand in the image's BIN file.
std::vector<std::uint8_t> ReadTrackBytes(const Image& image, int trackIndex);

}  // namespace kestra::discimage
