/*
 * Turns a disc's table into CDDB frame offsets, then into the disc ID and the `cddb query`
 * argument string. FramesOf must run first, since DiscId and QueryArguments both expect its
 * pregap-shifted frames.
 */
#include "platform/cddb_disc_id.h"

#include <cstdio>

namespace kestra::platform::cddb {
namespace {

constexpr std::int32_t kFramesPerSecond = 75;
constexpr std::int32_t kPregapFrames = 150;

// Adds the decimal digits; zero or a negative number gives 0, and 123 gives 1 + 2 + 3 = 6.
std::uint32_t DigitSum(std::int32_t n) {
    std::uint32_t sum = 0;
    for (; n > 0; n /= 10) {
        sum += static_cast<std::uint32_t>(n % 10);
    }
    return sum;
}

}  // namespace

DiscFrames FramesOf(const DiscToc& toc) {
    DiscFrames disc;
    for (const DiscTrack& track : toc.tracks) {
        disc.offsets.push_back(track.lsn + kPregapFrames);
    }
    disc.leadOut = toc.leadOut + kPregapFrames;
    return disc;
}

std::uint32_t DiscId(const DiscFrames& disc) {
    // A table with no tracks gives ID 0 instead of reading front() of an empty list.
    if (disc.offsets.empty()) {
        return 0;
    }
    std::uint32_t sum = 0;
    for (std::int32_t offset : disc.offsets) {
        sum += DigitSum(offset / kFramesPerSecond);
    }
    // Each position is cut to whole seconds before subtracting: a lead-out at 15150 and a first
    // track at 150 give 202 - 2 = 200.
    std::int32_t seconds = disc.leadOut / kFramesPerSecond - disc.offsets.front() / kFramesPerSecond;
    return (sum % 0xff) << 24 | (static_cast<std::uint32_t>(seconds) & 0xffff) << 8 |
           static_cast<std::uint32_t>(disc.offsets.size() & 0xff);
}

std::string QueryArguments(const DiscFrames& disc) {
    char id[16];
    std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(DiscId(disc)));
    std::string args = std::string(id) + ' ' + std::to_string(disc.offsets.size());
    for (std::int32_t offset : disc.offsets) {
        args += ' ' + std::to_string(offset);
    }
    return args + ' ' + std::to_string(disc.leadOut / kFramesPerSecond);
}

}  // namespace kestra::platform::cddb
