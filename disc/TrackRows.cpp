#include "disc/TrackRows.h"

#include <QLocale>
#include <algorithm>
#include <iterator>

#include "platform/big_endian.h"
#include "platform/disc_toc.h"

namespace kestra {
namespace {

constexpr qint64 kSectorsPerSecond = 75;
constexpr double kSectorBytes = 2352;

QString TwoDigits(qint64 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString FormatTrackLength(qint64 sectors) {
    sectors = std::max<qint64>(0, sectors);
    qint64 seconds = sectors / kSectorsPerSecond;
    return TwoDigits(seconds / 60) + ':' + TwoDigits(seconds % 60) + ',' +
           TwoDigits(sectors % kSectorsPerSecond);
}

QString FormatFileSize(qint64 sectors) {
    double megabytes = std::max<qint64>(0, sectors) * kSectorBytes / 1024 / 1024;
    // As printf would write it: ASCII digits, no thousands grouping, only the decimal separator
    // taken from the locale (locales with digits of their own keep them out of the column).
    QString number = QString::number(megabytes, 'f', 2);
    number.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return QStringLiteral("%1 M").arg(number, 8);
}

quint32 TocStartSector(const TocEntry& entry) {
    return platform::GetBigEndian32(entry.address);
}

std::vector<TrackRow> TrackRowsFromToc(const TocRecord& toc) {
    std::vector<TrackRow> rows;
    if (toc.lastTrack < toc.firstTrack) {
        return rows;
    }
    // The lead-out needs an entry of its own, so at most 99 tracks fit in the table.
    int count = std::min<int>(toc.lastTrack - toc.firstTrack + 1, std::size(toc.entries) - 1);
    for (int k = 0; k < count; ++k) {
        int track = toc.firstTrack + k;
        // A table out of order must not show a wrapped-round length.
        qint64 sectors = std::max<qint64>(
            0, qint64{TocStartSector(toc.entries[k + 1])} - qint64{TocStartSector(toc.entries[k])});
        // A data track keeps its row (row k + 1 stays the track number) but says what it is.
        bool data = (toc.entries[k].adrControl & platform::kTrackData) != 0;
        rows.push_back({TwoDigits(track), QStringLiteral("Track"),
                        data ? QStringLiteral("Data") : TwoDigits(track), FormatTrackLength(sectors),
                        FormatFileSize(sectors)});
    }
    return rows;
}

}  // namespace kestra
