#pragma once

// The proofs of one ripped track and of a disc in the AccurateRip database: a streaming accumulator
// of a track's checksums (AccurateRip v1 and v2, CRC32, peak level) over the disc's own 44100 Hz
// stereo audio, and the disc identifiers that name the database entry.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disc_toc.h"

namespace kestra::platform::accuraterip {

inline constexpr std::int64_t kSamplesPerSector = 588;  // one stereo sample is 4 bytes

struct TrackChecksums {
    std::uint32_t v1 = 0;
    std::uint32_t v2 = 0;
    std::uint32_t crc32 = 0;   // of the track's bytes as the disc holds them
    std::uint32_t peak = 0;    // the largest magnitude of any sample, 0..32768
    std::int64_t samples = 0;  // stereo samples fed
};

// Where a track sits on the disc decides which samples the database leaves out: the first track's
// first 5 sectors less one sample and the last track's last 5 sectors, which drives with different
// read offsets cannot all read.
struct TrackPlace {
    bool first = false;
    bool last = false;
};

class TrackChecksummer {
public:
    // `totalSamples` is the track's length in stereo samples; bytes fed past it count in the CRC and
    // the peak but never in the AccurateRip sums.
    TrackChecksummer(std::int64_t totalSamples, TrackPlace place);

    // Little-endian 16-bit stereo PCM; a chunk may end inside a sample.
    void Feed(const std::uint8_t* data, std::size_t bytes);
    TrackChecksums Result() const;

private:
    void FeedSamples(const std::uint8_t* data, std::size_t count);

    std::int64_t checkFrom_ = 0;  // 1-based sample positions counted in the sums
    std::int64_t checkTo_ = 0;
    std::int64_t position_ = 0;  // samples fed
    std::uint32_t v1_ = 0;       // the products' low halves, modulo 2^32
    std::uint32_t v2_ = 0;       // both halves of the products, modulo 2^32
    std::uint32_t crc_ = 0;
    std::uint32_t peak_ = 0;
    std::uint8_t partial_[4] = {};
    std::size_t partialBytes_ = 0;
};

// The disc as the database names it: its audio tracks' start sectors (track 1 of a normal disc at 0)
// and the sector just past the last audio track.
struct DiscIds {
    int trackCount = 0;  // audio tracks: the entry's slots
    std::uint32_t id1 = 0;
    std::uint32_t id2 = 0;
    std::uint32_t cddb = 0;
    // The disc's number of the track in the entry's first slot: 2 on a mixed-mode CD, whose data
    // track comes first and has no slot.
    int firstTrack = 1;
};

// Audio tracks only, counted by their place among the audio tracks (the database's own programs
// weigh the second identifier by it, not by the track's number on the disc): a data track after the
// audio (an enhanced CD) ends the audio 11400 sectors before it starts, the gap of its session; a
// data track first (a mixed-mode CD) is left out.
DiscIds IdsOf(const DiscToc& toc);

// "dBAR-NNN-XXXXXXXX-XXXXXXXX-XXXXXXXX.bin" under the three folders of id1's low hex digits.
std::string EntryPath(const DiscIds& ids);

// One track of one pressing in the database.
struct EntryTrack {
    int confidence = 0;
    std::uint32_t checksum = 0;  // v1 or v2: the database keeps both kinds side by side
};

// False for an empty slot (confidence 0 or checksum 0), which is no checksum of its track.
bool Usable(const EntryTrack& slot);

struct Pressing {
    DiscIds ids;
    std::vector<EntryTrack> tracks;
};

// The slot (0-based) of the disc's track `track` in `pressing`; -1 when it has none.
int SlotOf(const Pressing& pressing, int track);

// Every whole pressing of the reply whose identifiers are the disc's, with the disc's first audio
// track number; a reply that is cut short, too long or made of anything else gives what parsed
// before the fault, never reads past the end.
std::vector<Pressing> ParseEntry(const std::string& reply, const DiscIds& disc);

enum class Verdict : std::uint8_t {
    NotChecked,     // no reply: no network, or the server failed
    NotInDatabase,  // the server has no entry for the disc, or no pressing a checksum for the track
    Accurate,       // a pressing has the track's v1 or v2 checksum
    Differs,        // the track's checksums are there, the rip's is not
};

struct TrackVerdict {
    Verdict verdict = Verdict::NotChecked;
    int confidence = 0;  // of the best matching pressing
    int pressing = 0;    // 1-based, of that pressing
    bool v2 = false;     // matched through the v2 checksum
};

// `track` is the disc's track number, whose slot is the one of its place among the audio tracks
// (DiscIds::firstTrack). A slot with confidence 0 or checksum 0 (an empty one, as many entries
// have) is no checksum of the track and is never matched.
TrackVerdict Judge(const std::vector<Pressing>& entry, int track, const TrackChecksums& sums);

}  // namespace kestra::platform::accuraterip
