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

// An enhanced CD's data track lies in a second session, after the first session's lead-out (6750
// sectors), the second session's lead-in (4500) and the data track's pregap (150).
inline constexpr std::int32_t kSessionGapSectors = 11400;

// The sector just past track `k` (an index into toc.tracks): the next track's start, or the lead-out
// after the last track. An audio track that a data track follows ends kSessionGapSectors before the
// data starts, as MusicBrainz, AccurateRip and the drive's own session table count it; the gap holds
// no audio. (A data track closer than that is read as lying in the same session.)
std::int32_t TrackEnd(const DiscToc& toc, std::size_t k);

// The disc as its audio session shows it: without the data tracks after the last audio track, the
// lead-out where that audio track ends. A table with no data track there is returned unchanged.
DiscToc AudioSession(const DiscToc& toc);

}  // namespace kestra::platform
