#include "platform/accuraterip.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/cddb_disc_id.h"

namespace kestra::platform::accuraterip {
namespace {

// The samples each end of the disc that the sums leave out: 5 sectors (the first track keeps the
// last sample of its fifth sector).
constexpr std::int64_t kExcludedSamples = 5 * kSamplesPerSector;

// A pressing: its track count and three identifiers; then per track a confidence and two checksums.
constexpr std::uint32_t kPressingHeaderBytes = 13;
constexpr std::uint32_t kEntryTrackBytes = 9;

std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

}  // namespace

TrackChecksummer::TrackChecksummer(std::int64_t totalSamples, TrackPlace place)
    : checkFrom_(place.first ? kExcludedSamples : 1),
      checkTo_(place.last ? totalSamples - kExcludedSamples : totalSamples),
      crc_(0) {}

// Peak and sums in separate plain loops over whole samples, free of per-sample branches and with
// 32-bit positions, so that the compiler turns them into vector code: they run on the thread that
// reads the disc, and a fast drive must not wait for them.
__attribute__((optimize("O3"))) void TrackChecksummer::FeedSamples(const std::uint8_t* data,
                                                                   std::size_t count) {
    std::int16_t highest = 0;
    std::int16_t lowest = 0;
    for (std::size_t k = 0; k < count * 2; ++k) {
        std::int16_t value;
        std::memcpy(&value, data + 2 * k, sizeof value);
        highest = value > highest ? value : highest;
        lowest = value < lowest ? value : lowest;
    }
    peak_ = std::max(
        {peak_, static_cast<std::uint32_t>(highest), static_cast<std::uint32_t>(-std::int32_t{lowest})});
    // 1-based positions of these samples: position_ + 1 .. position_ + count.
    const std::int64_t first = std::max(position_ + 1, checkFrom_);
    const std::int64_t last = std::min(position_ + static_cast<std::int64_t>(count), checkTo_);
    if (first <= last) {
        const std::uint8_t* samples = data + (first - position_ - 1) * 4;
        const auto n = static_cast<std::uint32_t>(last - first + 1);
        // A track's positions fit in 32 bits (a day of audio would not).
        const auto base = static_cast<std::uint32_t>(first);
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t sample;
            std::memcpy(&sample, samples + std::size_t{i} * 4, sizeof sample);
            const std::uint64_t product = std::uint64_t{sample} * std::uint64_t{base + i};
            low += static_cast<std::uint32_t>(product);
            high += static_cast<std::uint32_t>(product >> 32);
        }
        v1_ += low;
        v2_ += low + high;
    }
    position_ += static_cast<std::int64_t>(count);
}

void TrackChecksummer::Feed(const std::uint8_t* data, std::size_t bytes) {
    if (bytes == 0) {
        return;
    }
    crc_ = libdeflate_crc32(crc_, data, bytes);
    std::size_t i = 0;
    while (partialBytes_ > 0 && partialBytes_ < 4 && i < bytes) {
        partial_[partialBytes_++] = data[i++];
    }
    if (partialBytes_ == 4) {
        FeedSamples(partial_, 1);
        partialBytes_ = 0;
    }
    const std::size_t whole = (bytes - i) / 4;
    FeedSamples(data + i, whole);
    i += whole * 4;
    while (i < bytes) {
        partial_[partialBytes_++] = data[i++];
    }
}

TrackChecksums TrackChecksummer::Result() const {
    TrackChecksums sums;
    sums.v1 = v1_;
    sums.v2 = v2_;
    sums.crc32 = crc_;
    sums.peak = peak_;
    sums.samples = position_;
    return sums;
}

DiscIds IdsOf(const DiscToc& toc) {
    DiscIds ids;
    ids.cddb = cddb::DiscId(cddb::FramesOf(toc));
    for (const DiscTrack& track : toc.tracks) {
        if (track.control & kTrackData) {
            continue;
        }
        if (ids.trackCount == 0) {
            ids.firstTrack = track.number;
        }
        const auto start = static_cast<std::uint32_t>(track.lsn);
        ++ids.trackCount;
        ids.id1 += start;
        ids.id2 += std::max<std::uint32_t>(start, 1) * static_cast<std::uint32_t>(ids.trackCount);
    }
    // The lead-out of the whole disc, even past a data track (as the database's own programs
    // compute it for an enhanced CD).
    const auto leadOut = static_cast<std::uint32_t>(toc.leadOut);
    ids.id1 += leadOut;
    ids.id2 += leadOut * static_cast<std::uint32_t>(ids.trackCount + 1);
    return ids;
}

std::string EntryPath(const DiscIds& ids) {
    char path[64];
    std::snprintf(path, sizeof path, "%x/%x/%x/dBAR-%03d-%08x-%08x-%08x.bin", ids.id1 & 0xf,
                  ids.id1 >> 4 & 0xf, ids.id1 >> 8 & 0xf, ids.trackCount, ids.id1, ids.id2, ids.cddb);
    return path;
}

std::vector<Pressing> ParseEntry(const std::string& reply, const DiscIds& disc) {
    std::vector<Pressing> pressings;
    const auto* p = reinterpret_cast<const unsigned char*>(reply.data());
    const std::size_t size = reply.size();
    std::size_t at = 0;
    while (size - at >= kPressingHeaderBytes) {
        Pressing pressing;
        pressing.ids.trackCount = p[at];
        pressing.ids.id1 = Le32(p + at + 1);
        pressing.ids.id2 = Le32(p + at + 5);
        pressing.ids.cddb = Le32(p + at + 9);
        at += kPressingHeaderBytes;
        const std::size_t tracksBytes = std::size_t{kEntryTrackBytes} * pressing.ids.trackCount;
        if (size - at < tracksBytes) {
            break;  // cut short: the pressing is not whole
        }
        for (int t = 0; t < pressing.ids.trackCount; ++t, at += kEntryTrackBytes) {
            pressing.tracks.push_back({p[at], Le32(p + at + 1)});
        }
        if (pressing.ids.trackCount == disc.trackCount && pressing.ids.id1 == disc.id1 &&
            pressing.ids.id2 == disc.id2 && pressing.ids.cddb == disc.cddb) {
            pressing.ids.firstTrack = disc.firstTrack;
            pressings.push_back(std::move(pressing));
        }
    }
    return pressings;
}

// Many entries keep an empty slot for a track no submitter had (checksum 0, confidence 0): it
// matches any silent or unread rip, so it proves nothing. A checksum of 0 is that of silence too.
bool Usable(const EntryTrack& slot) {
    return slot.confidence > 0 && slot.checksum != 0;
}

int SlotOf(const Pressing& pressing, int track) {
    const int slot = track - pressing.ids.firstTrack;
    return slot >= 0 && slot < static_cast<int>(pressing.tracks.size()) ? slot : -1;
}

TrackVerdict Judge(const std::vector<Pressing>& entry, int track, const TrackChecksums& sums) {
    TrackVerdict best;
    bool anySlot = false;
    for (std::size_t k = 0; k < entry.size(); ++k) {
        const int slot = SlotOf(entry[k], track);
        if (slot < 0) {
            continue;
        }
        const EntryTrack& expected = entry[k].tracks[static_cast<std::size_t>(slot)];
        if (!Usable(expected)) {
            continue;
        }
        anySlot = true;
        const bool v2 = expected.checksum == sums.v2;
        if ((v2 || expected.checksum == sums.v1) &&
            (best.verdict != Verdict::Accurate || expected.confidence > best.confidence)) {
            best = {Verdict::Accurate, expected.confidence, static_cast<int>(k) + 1, v2};
        }
    }
    if (best.verdict != Verdict::Accurate) {
        best.verdict = anySlot ? Verdict::Differs : Verdict::NotInDatabase;
    }
    return best;
}

}  // namespace kestra::platform::accuraterip
