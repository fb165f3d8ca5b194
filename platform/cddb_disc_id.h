#pragma once

// The CDDB disc ID of a table of contents and the arguments of its `cddb query`.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disc_toc.h"

namespace kestra::platform::cddb {

struct DiscFrames {
    std::vector<std::int32_t> offsets;  // each track's start in frames, with the 150-frame pregap
    std::int32_t leadOut = 0;           // the lead-out's start in frames, with the pregap
};

DiscFrames FramesOf(const DiscToc& toc);

// The classic disc ID: the digit sums of every track's start second, modulo 255, in the top byte;
// the seconds from the first track to the lead-out in the middle 16 bits; the track count below.
std::uint32_t DiscId(const DiscFrames& disc);

// "ID NTRACKS OFFSET... SECONDS", ID in eight lower-case hex digits.
std::string QueryArguments(const DiscFrames& disc);

}  // namespace kestra::platform::cddb
