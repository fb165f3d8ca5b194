#pragma once

// The table of contents of the disc behind a libcdio handle, read once for every layer that shows
// one (the ripping layer's entries, the CD-access layer's record), and the track control flags.

#include <cstdint>
#include <optional>
#include <vector>

// libcdio's handle, declared as libcdio does, so that the records of the layers need no libcdio header.
typedef struct _CdIo CdIo_t;

namespace kestra::platform {

// Control nibble of a track, as the sub-channel Q carries it.
inline constexpr std::uint8_t kTrackPreEmphasis = 0x01;
inline constexpr std::uint8_t kTrackCopyPermitted = 0x02;
inline constexpr std::uint8_t kTrackData = 0x04;
inline constexpr std::uint8_t kTrackFourChannel = 0x08;

// The track number that tables give the lead-out.
inline constexpr std::uint8_t kLeadOutTrack = 0xAA;

std::uint8_t TrackControlFlags(CdIo_t* cdio, std::uint8_t track);

struct DiscTrack {
    std::int32_t lsn;     // start sector; track 1 of a normal disc starts at 0
    std::uint8_t number;  // 1..99
    std::uint8_t control;
};

struct DiscToc {
    std::vector<DiscTrack> tracks;  // first track first, numbers consecutive
    std::int32_t leadOut = 0;       // sector just past the last track
};

// nullopt when the disc has no readable table (no disc, no tracks, more than 99, a bad address).
std::optional<DiscToc> ReadDiscToc(CdIo_t* cdio);

}  // namespace kestra::platform
