#pragma once

// CD-Text: the names a disc carries itself, read through libcdio from a drive's lead-in or from an
// image's sheet. libcdio decodes each block by its character set (ISO-8859-1, ASCII, MS-JIS) to
// UTF-8; what comes out here is well-formed UTF-8 whatever the disc held, but otherwise the disc's
// own text: blanks, slashes and control characters stay, for the layers above to show and to make
// safe where a name becomes a file name.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/drives.h"

namespace kestra::platform::cdtext {

struct TrackText {
    std::string title;
    std::string performer;
    std::string songwriter;
};

struct DiscText {
    std::string title;  // the album
    std::string performer;
    std::string songwriter;
    std::string genre;
    std::string discId;
    std::map<int, TrackText> tracks;  // by track number; only tracks with some text
};

// The CD-Text of the disc behind `cdio`, in the English block when the disc has one, else in its
// first block; nullopt when it has none (or only empty fields).
std::optional<DiscText> ReadCdText(const CdioPtr& cdio);

// The CD-Text of the disc in the CD-access layer's open drive `handle` (platform/akrip);
// nullopt for a closed handle or a disc without CD-Text.
std::optional<DiscText> CdTextOfHandle(std::uint32_t handle);

}  // namespace kestra::platform::cdtext
