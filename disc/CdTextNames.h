#pragma once

// The names a disc's CD-Text gives the track rows and the disc's details.

#include <vector>

#include "disc/DiscInfo.h"
#include "disc/TrackRows.h"
#include "disc/akrip32.h"
#include "platform/cdtext.h"

namespace kestra {

// Gives each audio row whose track (or the disc) has CD-Text its names: Master Name = the track's
// performer, else the album's; Sub Name = the track's title. A name the disc lacks keeps the row's
// default; data rows keep theirs. Names are trimmed of blanks and control characters at their ends
// and otherwise kept as the disc has them. Returns the album, artist and genre with one title per
// row (empty where the track has none).
TDiscInfo ApplyCdText(const platform::cdtext::DiscText& text, const TocRecord& toc,
                      std::vector<TrackRow>& rows);

}  // namespace kestra
