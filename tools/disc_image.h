#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestra::discimage {

// 75 sectors a second; one audio sector holds 588 stereo frames of 16-bit little-endian PCM.
inline constexpr int kSectorBytes = 2352;
inline constexpr int kSectorsPerSecond = 75;

// Data: a mode-1 data track (raw 2352-byte sectors: sync, address, 2048 bytes of data), as the
// CD-ROM part of a mixed or enhanced CD.
enum class Content { Tone, Chord, Noise, Silence, Sweep, Music, Data };

// Between an enhanced CD's audio session and its data track: the first session's lead-out (6750
// sectors), the second one's lead-in (4500) and the data track's pregap (150).
inline constexpr int kSessionGapSectors = 11400;

struct TrackSpec {
    int sectors = 0;
    Content content = Content::Music;
    // Sectors of zeros in the BIN before the track's INDEX 01, which the sheet counts to the track
    // before (kSessionGapSectors before an enhanced CD's data track, as a disc lays it out).
    int gapBefore = 0;
};

struct Image {
    std::string cuePath;
    std::string binPath;
    std::vector<int> starts;   // start sector of each track, then the lead-out
    std::vector<int> lengths;  // each track's own sectors, without a gap that follows it
};

// Deterministic PCM of one track: the same layout and track index always give the same bytes. A
// data track's sectors carry their address, so they depend on the sector `start` they lie at.
std::vector<std::uint8_t> TrackAudio(const TrackSpec& layout, int trackIndex, int start = 0);

// Writes folder/baseName.bin and folder/baseName.cue (one BINARY file, the tracks back to back
// after their gaps, track 1 at sector 0) and returns where each track starts.
Image WriteCueBin(const std::string& folder, const std::string& baseName,
                  const std::vector<TrackSpec>& tracks);

// The bytes of one track (0-based) as they stand in the image's BIN file, without a gap after it.
std::vector<std::uint8_t> ReadTrackBytes(const Image& image, int trackIndex);

}  // namespace kestra::discimage
