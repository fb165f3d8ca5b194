#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

#include "disc/akrip32.h"

namespace kestra {

// The texts of one row of the track list; row k describes TocEntry k, and row k + 1 is the track
// number the ripper and the CD player use.
struct TrackRow {
    QString id, masterName, subName, length, fileSize;
};

// "mm:ss,ff" of minutes, seconds and frames (75 a second); minutes widen past 99.
QString FormatTrackLength(qint64 sectors);

// Megabytes of 2352-byte sectors, "%8.2f M": ASCII digits with the default locale's decimal separator.
QString FormatFileSize(qint64 sectors);

// The entry's start address as a sector number (the table must have been read after ModifyCDParms 36/0).
quint32 TocStartSector(const TocEntry& entry);

// One row per track from first to last; none when the last is below the first.
std::vector<TrackRow> TrackRowsFromToc(const TocRecord& toc);

}  // namespace kestra
