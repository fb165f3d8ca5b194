#pragma once

// Which names a ripped track's tag carries.

#include <QString>

#include "disc/CddbLookup.h"
#include "encode/Mp3Tags.h"

namespace kestra {

// The tag of track `track` of `total` (the tracks on the disc): the row's Sub Name as the title and
// its Master Name as the artist, trimmed; album, year and genre from `disc`, the CDDB lookup of
// this disc (pass an empty one when the lookup was for another disc or found nothing). A year that
// is not four digits is left out, as CDDB entries often hold 0 or text there.
TTagValues TrackTagValues(const QString& masterName, const QString& subName, int track, int total,
                          const TDiscInfo& disc);

}  // namespace kestra
