#pragma once

// A drive's read offset from one read of any disc the AccurateRip database knows. Each track the
// search uses is read once, without any offset, together with the samples either side that an
// offset within reach would take in. The track's v1 checksum is a weighted sum, so its value at
// every offset follows from one sum by a recurrence; the offsets at which the entry holds it are
// the candidates, and v2 is checked directly at those few. An offset counts when two tracks agree.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accuraterip.h"
#include "platform/cdrip.h"
#include "platform/disc_toc.h"
#include "platform/drives.h"

namespace kestra::platform::accuraterip {

// How far either way the search looks, in samples: ten sectors, the ripper's own limit
// (cdrip::kMaxReadOffset).
inline constexpr int kOffsetReach = 5880;

// One track as the search reads it: its samples without any offset, with `reach` samples each side
// (silence beyond the disc's run of audio tracks, as a drive reading there gives the database
// nothing), 16-bit little-endian stereo.
struct PaddedTrack {
    int number = 0;  // the disc's track number
    TrackPlace place;
    std::int64_t samples = 0;  // the track's own
    int reach = kOffsetReach;
    std::vector<std::uint8_t> pcm;  // (samples + 2 × reach) × 4 bytes
    bool damaged = false;           // the drive could not read all of it cleanly
};

// The track's v1 checksum as a rip with each read offset from −reach to +reach would give it
// (index offset + reach), in a few passes over the samples.
std::vector<std::uint32_t> V1AtEveryOffset(const PaddedTrack& track);

// Every checksum of the track as a rip with read offset `offset` (within reach) would give it,
// computed directly by the rip's own checksummer.
TrackChecksums ChecksumsAt(const PaddedTrack& track, int offset);

struct OffsetMatch {
    int offset = 0;
    int confidence = 0;  // the best of the pressings whose slot holds the track's v1 or v2 there
};

// The offsets at which some pressing of the entry holds the track's checksum in the track's slot,
// in ascending order. The candidates come from v1 alone (v2, the low and high halves of each
// product summed, has no such recurrence), so a slot that only a v2 checksum fills counts only
// where a v1 slot of the track matched too. Empty slots match nothing.
std::vector<OffsetMatch> MatchTrack(const PaddedTrack& track, const std::vector<Pressing>& entry);

struct FoundOffset {
    int offset = 0;
    std::vector<int> tracks;  // the disc's numbers of the tracks that match at it, ascending
    int confidence = 0;       // the least of those tracks' confidences at it
};

enum class OffsetStatus : std::uint8_t {
    Found,          // at least one offset is reported (`taken` says whether one is proven)
    NoneFound,      // the tracks tried match at no offset (or at one in a single track only)
    NotInDatabase,  // the database has no entry for the disc
    LookupFailed,   // the database could not be asked
    ReadFailed,     // no audio disc, a track could not be read, or a rip holds the drive
    Stopped,        // stopped on request
};

struct OffsetSearch {
    OffsetStatus status = OffsetStatus::NoneFound;
    // Offsets matched in two tracks or more (or in the only track of a one-track disc), the best
    // confirmed first: most confidence, then most tracks, then the smallest.
    std::vector<FoundOffset> offsets;
    // The first of them when two tracks or more prove it; several pressings of one disc may each
    // give their own offset, and the one most submitters had is taken.
    std::optional<int> taken;
    std::vector<int> tried;    // the disc's numbers of the tracks read, in reading order
    std::vector<int> damaged;  // those of them the drive did not read cleanly
    bool oneTrackDisc = false;
    std::string error;  // why it failed
};

// The reported offsets and the one taken, from each track's matches (the disc's number of the
// track, its matches).
OffsetSearch CombineMatches(const std::vector<std::pair<int, std::vector<OffsetMatch>>>& tracks,
                            bool oneTrackDisc);

// The tracks a search reads, in order: those the entry has a checksum for, tracks between the
// first and last audio track first (their checksums cover them whole), then the first, then the
// last. Indexes into toc.tracks.
std::vector<std::size_t> SearchOrder(const DiscToc& toc, const std::vector<Pressing>& entry);

struct SearchControl {
    std::function<bool()> stopped;           // asked between chunks of a read
    std::function<void(int track)> reading;  // told the disc's number of each track before its read
    // Test seam: every drive read goes through it, as the ripping layer's (cdrip::SetReadAudioHook).
    std::shared_ptr<cdrip::ReadAudioHook> hook;
};

// Reads track `k` (an index into toc.tracks) for the search; nullopt when it cannot be read or the
// search was stopped, with the reason in `why`.
std::optional<PaddedTrack> ReadPadded(const DriveInfo& drive, const DiscToc& toc, std::size_t k,
                                      const SearchControl& control, std::string* why);

// The whole search on the disc in `drive`: its entry (the database at ServerAddress()), then the
// tracks in SearchOrder until two tracks confirm every offset found, two tracks find none, or four
// have been read. Holds the drive as a rip does, so the CD player leaves it alone meanwhile; a drive
// that a rip holds is left alone.
OffsetSearch FindReadOffset(const DriveInfo& drive, const SearchControl& control = {});

}  // namespace kestra::platform::accuraterip
