#include "platform/accuraterip_offset.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/accuraterip_db.h"
#include "platform/cdrip_session.h"
#include "platform/drive_use.h"

namespace kestra::platform::accuraterip {
namespace {

// The first and last 1-based sample positions the sums count, as TrackChecksummer counts them.
struct CountedSpan {
    std::int64_t from = 0;
    std::int64_t to = 0;
};

CountedSpan CountedOf(const PaddedTrack& track) {
    constexpr std::int64_t kExcluded = 5 * kSamplesPerSector;
    return {track.place.first ? kExcluded : 1, track.place.last ? track.samples - kExcluded : track.samples};
}

// Sample `index` of the padded read: its two channels as one 32-bit word, as the sums take it.
std::uint32_t WordAt(const PaddedTrack& track, std::int64_t index) {
    std::uint32_t word;
    std::memcpy(&word, track.pcm.data() + index * 4, sizeof word);
    return word;
}

// The words of `count` samples added up modulo 2^32, in a loop the compiler makes vector code of.
__attribute__((optimize("O3"))) std::uint32_t PlainSum(const std::uint8_t* samples, std::int64_t count) {
    std::uint32_t sum = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint32_t word;
        std::memcpy(&word, samples + i * 4, sizeof word);
        sum += word;
    }
    return sum;
}

// A read whose size does not fit its track and reach (never one ReadPadded makes) sums to nothing
// rather than past its end.
bool Whole(const PaddedTrack& track) {
    return track.samples >= 0 && track.reach >= 0 &&
           static_cast<std::int64_t>(track.pcm.size()) == (track.samples + 2 * std::int64_t{track.reach}) * 4;
}

}  // namespace

// With x(p) the word at the track's 1-based position p of the read and [a, b] the counted span, the
// checksum at offset o is C(o) = Σ_{i=a..b} i·x(i+o) and the plain sum S(o) = Σ_{i=a..b} x(i+o);
// one sample further
//   C(o+1) = C(o) − S(o) − (a−1)·x(a+o) + b·x(b+1+o),   S(o+1) = S(o) − x(a+o) + x(b+1+o),
// all modulo 2^32 as the sums are. Position p lies at index p − 1 + reach of the read.
std::vector<std::uint32_t> V1AtEveryOffset(const PaddedTrack& track) {
    const int reach = track.reach;
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(2 * reach + 1), 0);
    const CountedSpan span = CountedOf(track);
    if (!Whole(track) || span.from > span.to) {
        return sums;  // nothing counted: every offset gives 0
    }
    sums[0] = ChecksumsAt(track, -reach).v1;
    std::uint32_t plain = PlainSum(track.pcm.data() + (span.from - 1) * 4, span.to - span.from + 1);
    const auto a = static_cast<std::uint32_t>(span.from);
    const auto b = static_cast<std::uint32_t>(span.to);
    // At offset o the word leaving the span is at index a − 1 + o + reach, the one entering at
    // b + o + reach; for o = −reach those are a − 1 and b.
    std::int64_t leaving = span.from - 1;
    std::int64_t entering = span.to;
    for (std::size_t k = 1; k < sums.size(); ++k, ++leaving, ++entering) {
        const std::uint32_t out = WordAt(track, leaving);
        const std::uint32_t in = WordAt(track, entering);
        sums[k] = sums[k - 1] - plain - (a - 1) * out + b * in;
        plain = plain - out + in;
    }
    return sums;
}

TrackChecksums ChecksumsAt(const PaddedTrack& track, int offset) {
    TrackChecksummer summer(track.samples, track.place);
    if (Whole(track) && offset >= -track.reach && offset <= track.reach) {
        summer.Feed(track.pcm.data() + (std::int64_t{offset} + track.reach) * 4,
                    static_cast<std::size_t>(track.samples) * 4);
    }
    return summer.Result();
}

std::vector<OffsetMatch> MatchTrack(const PaddedTrack& track, const std::vector<Pressing>& entry) {
    std::vector<EntryTrack> usable;
    for (const Pressing& pressing : entry) {
        const int slot = SlotOf(pressing, track.number);
        if (slot >= 0 && Usable(pressing.tracks[static_cast<std::size_t>(slot)])) {
            usable.push_back(pressing.tracks[static_cast<std::size_t>(slot)]);
        }
    }
    std::vector<OffsetMatch> matches;
    if (usable.empty()) {
        return matches;
    }
    const std::vector<std::uint32_t> v1 = V1AtEveryOffset(track);
    for (std::size_t k = 0; k < v1.size(); ++k) {
        const auto known = [&](const EntryTrack& slot) { return slot.checksum == v1[k]; };
        if (std::none_of(usable.begin(), usable.end(), known)) {
            continue;
        }
        const int offset = static_cast<int>(k) - track.reach;
        const TrackChecksums sums = ChecksumsAt(track, offset);
        OffsetMatch match{offset, 0};
        for (const EntryTrack& slot : usable) {
            if (slot.checksum == sums.v1 || slot.checksum == sums.v2) {
                match.confidence = std::max(match.confidence, slot.confidence);
            }
        }
        matches.push_back(match);
    }
    return matches;
}

OffsetSearch CombineMatches(const std::vector<std::pair<int, std::vector<OffsetMatch>>>& tracks,
                            bool oneTrackDisc) {
    OffsetSearch result;
    result.oneTrackDisc = oneTrackDisc;
    std::map<int, FoundOffset> byOffset;
    for (const auto& [number, matches] : tracks) {
        result.tried.push_back(number);
        for (const OffsetMatch& match : matches) {
            FoundOffset& found = byOffset[match.offset];
            found.offset = match.offset;
            found.confidence =
                found.tracks.empty() ? match.confidence : std::min(found.confidence, match.confidence);
            found.tracks.push_back(number);
        }
    }
    const std::size_t needed = oneTrackDisc ? 1 : 2;
    for (auto& [offset, found] : byOffset) {
        if (found.tracks.size() >= needed) {
            std::sort(found.tracks.begin(), found.tracks.end());
            result.offsets.push_back(found);
        }
    }
    std::stable_sort(result.offsets.begin(), result.offsets.end(),
                     [](const FoundOffset& x, const FoundOffset& y) {
                         if (x.confidence != y.confidence) {
                             return x.confidence > y.confidence;
                         }
                         if (x.tracks.size() != y.tracks.size()) {
                             return x.tracks.size() > y.tracks.size();
                         }
                         return std::abs(x.offset) < std::abs(y.offset);
                     });
    result.status = result.offsets.empty() ? OffsetStatus::NoneFound : OffsetStatus::Found;
    if (!result.offsets.empty() && result.offsets.front().tracks.size() >= 2) {
        result.taken = result.offsets.front().offset;
    }
    return result;
}

namespace {

std::vector<std::size_t> AudioTracks(const DiscToc& toc) {
    std::vector<std::size_t> audio;
    for (std::size_t k = 0; k < toc.tracks.size(); ++k) {
        if (!(toc.tracks[k].control & kTrackData)) {
            audio.push_back(k);
        }
    }
    return audio;
}

bool HasChecksum(const std::vector<Pressing>& entry, int number) {
    return std::any_of(entry.begin(), entry.end(), [&](const Pressing& pressing) {
        const int slot = SlotOf(pressing, number);
        return slot >= 0 && Usable(pressing.tracks[static_cast<std::size_t>(slot)]);
    });
}

}  // namespace

std::vector<std::size_t> SearchOrder(const DiscToc& toc, const std::vector<Pressing>& entry) {
    const std::vector<std::size_t> audio = AudioTracks(toc);
    std::vector<std::size_t> order;
    if (audio.empty()) {
        return order;
    }
    for (std::size_t i = 1; i + 1 < audio.size(); ++i) {
        order.push_back(audio[i]);
    }
    order.push_back(audio.front());
    if (audio.size() > 1) {
        order.push_back(audio.back());
    }
    std::erase_if(order, [&](std::size_t k) { return !HasChecksum(entry, toc.tracks[k].number); });
    return order;
}

namespace {

// The first and last sector of the run of audio tracks that holds track `k`: what a drive with a
// read offset may read of the disc around it, as the ripper reads it (the gap before an enhanced
// CD's data track, and the data itself, hold no audio).
std::pair<std::int32_t, std::int32_t> AudioRun(const DiscToc& toc, std::size_t k) {
    std::size_t first = k;
    while (first > 0 && !(toc.tracks[first - 1].control & kTrackData)) {
        --first;
    }
    std::size_t last = k;
    while (last + 1 < toc.tracks.size() && !(toc.tracks[last + 1].control & kTrackData)) {
        ++last;
    }
    return {toc.tracks[first].lsn, TrackEnd(toc, last) - 1};
}

TrackPlace PlaceOf(const DiscToc& toc, std::size_t k) {
    const std::vector<std::size_t> audio = AudioTracks(toc);
    return {!audio.empty() && audio.front() == k, !audio.empty() && audio.back() == k};
}

// The stereo 44100 Hz output of the ripping layer: the disc's own samples.
constexpr int kDiscFormat = 0;

}  // namespace

std::optional<PaddedTrack> ReadPadded(const DriveInfo& drive, const DiscToc& toc, std::size_t k,
                                      const SearchControl& control, std::string* why) {
    constexpr std::int32_t kReachSectors = kOffsetReach / kSamplesPerSector;
    static_assert(kOffsetReach % kSamplesPerSector == 0);
    const std::int32_t start = toc.tracks[k].lsn;
    const std::int32_t end = TrackEnd(toc, k) - 1;
    const auto [audioFirst, audioLast] = AudioRun(toc, k);
    cdrip::RipRequest request;
    request.drive = drive;
    request.outputFormat = kDiscFormat;
    request.correct = true;
    request.start = std::max(start - kReachSectors, audioFirst);
    request.end = std::min(end + kReachSectors, audioLast);
    request.checksums = false;
    request.hook = control.hook;

    PaddedTrack track;
    track.number = toc.tracks[k].number;
    track.place = PlaceOf(toc, k);
    track.samples = (std::int64_t{end} - start + 1) * kSamplesPerSector;
    track.pcm.assign(static_cast<std::size_t>(track.samples + 2 * std::int64_t{kOffsetReach}) * 4, 0);
    std::unique_ptr<cdrip::ParanoiaReader> reader = cdrip::ParanoiaReader::Open(request, why);
    if (!reader) {
        return std::nullopt;
    }
    std::size_t at = static_cast<std::size_t>(request.start - (start - kReachSectors)) * cdrip::kSectorBytes;
    for (;;) {
        if (control.stopped && control.stopped()) {
            if (why) {
                *why = "stopped";
            }
            return std::nullopt;
        }
        const cdrip::RipBlock block = reader->Next();
        const std::size_t n = std::min(block.pcm.size(), track.pcm.size() - at);
        std::memcpy(track.pcm.data() + at, block.pcm.data(), n);
        at += n;
        track.damaged = track.damaged || block.problem.has_value();
        if (block.last) {
            return track;
        }
    }
}

namespace {

constexpr std::size_t kMostTracksRead = 4;

// Two tracks read and every offset either found in two of them or none found at all: a third read
// could only add what two tracks already show.
bool Settled(const std::vector<std::pair<int, std::vector<OffsetMatch>>>& read) {
    if (read.size() < 2) {
        return false;
    }
    std::map<int, int> tracksAt;
    for (const auto& [number, matches] : read) {
        for (const OffsetMatch& match : matches) {
            ++tracksAt[match.offset];
        }
    }
    return std::all_of(tracksAt.begin(), tracksAt.end(), [](const auto& at) { return at.second >= 2; });
}

OffsetSearch Failure(OffsetStatus status, std::string error) {
    OffsetSearch result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

}  // namespace

OffsetSearch FindReadOffset(const DriveInfo& drive, const SearchControl& control) {
    // Two readers of one drive slow each other down, and a rip's reads come first.
    if (drive_use::IsBusy(drive.source)) {
        return Failure(OffsetStatus::ReadFailed, "the drive is being ripped");
    }
    std::string why;
    std::optional<DiscToc> toc;
    {
        CdioPtr cdio = OpenDrive(drive, &why);
        toc = cdio ? ReadDriveToc(cdio) : std::nullopt;
    }
    if (!toc) {
        return Failure(OffsetStatus::ReadFailed, why.empty() ? "no audio disc in the drive" : why);
    }
    const DiscIds ids = IdsOf(*toc);
    const EntryLookup lookup = FetchEntry(ids);
    if (lookup.status == LookupStatus::NotInDatabase) {
        return Failure(OffsetStatus::NotInDatabase, "the disc is not in the AccurateRip database");
    }
    if (lookup.status == LookupStatus::Failed) {
        return Failure(OffsetStatus::LookupFailed, lookup.error);
    }
    std::vector<std::size_t> order = SearchOrder(*toc, lookup.pressings);
    if (order.empty()) {
        return Failure(OffsetStatus::NoneFound, "the database has no checksum of any track of the disc");
    }
    drive_use::RipClaim claim(drive.source);
    std::vector<std::pair<int, std::vector<OffsetMatch>>> read;
    std::vector<int> damaged;
    for (std::size_t k : order) {
        if (read.size() == kMostTracksRead || Settled(read)) {
            break;
        }
        if (control.reading) {
            control.reading(toc->tracks[k].number);
        }
        std::optional<PaddedTrack> track = ReadPadded(drive, *toc, k, control, &why);
        if (!track) {
            const bool stopped = control.stopped && control.stopped();
            return Failure(
                stopped ? OffsetStatus::Stopped : OffsetStatus::ReadFailed,
                why.empty() ? "track " + std::to_string(toc->tracks[k].number) + " cannot be read" : why);
        }
        if (track->damaged) {
            damaged.push_back(track->number);
        }
        read.emplace_back(track->number, MatchTrack(*track, lookup.pressings));
    }
    OffsetSearch result = CombineMatches(read, ids.trackCount == 1);
    result.damaged = std::move(damaged);
    return result;
}

}  // namespace kestra::platform::accuraterip
