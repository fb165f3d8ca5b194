#pragma once

// A drive with faults, put under real paranoia through the ripping layer's read hook: reads shifted
// by a few samples (jitter), whole frames dropped or duplicated inside a read, reads that fail now
// and then, sectors that never read, and a disc that goes away. Deterministic for a given seed.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "platform/cdrip.h"

namespace kestra::testing {

struct FaultPlan {
    double jitterRate = 0;              // share of reads shifted by 1..8 frames either way
    double dropRate = 0;                // share of reads that lose 1..8 frames somewhere inside
    double dupRate = 0;                 // share of reads that repeat 1..8 frames somewhere inside
    double failRate = 0;                // share of reads that fail outright (and succeed when retried)
    std::set<std::int32_t> badSectors;  // every read touching one of these fails
    int goneAfterReads = -1;            // after this many reads the disc is taken out
    std::uint32_t seed = 1;
};

class FaultyDrive : public platform::cdrip::ReadAudioHook {
public:
    FaultyDrive(FaultPlan plan, std::int32_t discSectors)
        : plan_(std::move(plan)), discSectors_(discSectors), rng_(plan_.seed) {}

    long ReadAudio(void* buffer, std::int32_t begin, long sectors,
                   const platform::cdrip::RawRead& drive) override {
        std::lock_guard lock(mutex_);
        const std::int32_t end = begin + static_cast<std::int32_t>(sectors);  // exclusive
        if (plan_.goneAfterReads >= 0 && reads_++ >= plan_.goneAfterReads) {
            gone_ = true;
        }
        if (gone_) {
            return -1;
        }
        for (std::int32_t bad : plan_.badSectors) {
            if (bad >= begin && bad < end) {
                ++failures;
                return -1;
            }
        }
        if (!buffer) {
            return drive(buffer, begin, sectors);  // paranoia's cache-busting read: nothing is kept
        }
        if (Chance(plan_.failRate)) {
            ++failures;
            return -1;
        }
        // One sector either side, so that shifted or stretched data still comes from the disc.
        const bool inner = begin >= 1 && end + 1 <= discSectors_;
        if (!inner) {
            return drive(buffer, begin, sectors);
        }
        const std::size_t bytes = static_cast<std::size_t>(sectors) * platform::cdrip::kSectorBytes;
        std::vector<std::uint8_t> wide(bytes + 2 * platform::cdrip::kSectorBytes);
        if (!ReadAll(drive, wide.data(), begin - 1, sectors + 2)) {
            return -1;
        }
        std::uint8_t* exact = wide.data() + platform::cdrip::kSectorBytes;
        std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
        if (Chance(plan_.jitterRate)) {
            ++jitters;
            long shift = Frames() * (Chance(0.5) ? 1 : -1) * 4;
            std::memcpy(out, exact + shift, bytes);
        } else if (Chance(plan_.dropRate)) {
            ++drops;
            std::size_t at = Position(bytes);
            std::size_t lost = static_cast<std::size_t>(Frames()) * 4;
            std::memcpy(out, exact, at);
            std::memcpy(out + at, exact + at + lost, bytes - at);
        } else if (Chance(plan_.dupRate)) {
            ++dups;
            std::size_t at = Position(bytes);
            std::size_t repeated = static_cast<std::size_t>(Frames()) * 4;
            std::memcpy(out, exact, at);
            std::memcpy(out + at, exact + at - repeated, bytes - at);
        } else {
            std::memcpy(out, exact, bytes);
        }
        return sectors;
    }

    bool MediumPresent() override {
        std::lock_guard lock(mutex_);
        return !gone_;
    }

    std::atomic<int> jitters{0};
    std::atomic<int> drops{0};
    std::atomic<int> dups{0};
    std::atomic<int> failures{0};

private:
    // A drive reads at most its own transfer size at once.
    static bool ReadAll(const platform::cdrip::RawRead& drive, std::uint8_t* into, std::int32_t from,
                        long count) {
        while (count > 0) {
            long got = drive(into, from, count);
            if (got <= 0) {
                return false;
            }
            into += got * platform::cdrip::kSectorBytes;
            from += static_cast<std::int32_t>(got);
            count -= got;
        }
        return true;
    }

    bool Chance(double rate) { return rate > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < rate; }
    long Frames() { return std::uniform_int_distribution<long>(1, 8)(rng_); }
    // A frame boundary well inside the read.
    std::size_t Position(std::size_t bytes) {
        return static_cast<std::size_t>(
                   std::uniform_int_distribution<std::size_t>(64, bytes / 4 - 64)(rng_)) *
               4;
    }

    FaultPlan plan_;
    std::int32_t discSectors_;
    std::mutex mutex_;
    std::mt19937 rng_;
    bool gone_ = false;
    int reads_ = 0;
};

}  // namespace kestra::testing
