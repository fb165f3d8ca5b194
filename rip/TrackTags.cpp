/*
 * Builds a track's tag from the row's names and the disc's CDDB data, each text trimmed.
 */
#include "rip/TrackTags.h"

#include <QRegularExpression>

namespace kestra {

TTagValues TrackTagValues(const QString& masterName, const QString& subName, int track, int total,
                          const TDiscInfo& disc) {
    static const QRegularExpression kYear(QStringLiteral("^[0-9]{4}$"));
    TTagValues values;
    values.title = subName.trimmed();
    values.artist = masterName.trimmed();
    values.album = disc.album.trimmed();
    const QString year = disc.year.trimmed();
    // " 1999 " gives "1999"; "0", "99" or "0000" leave the year empty.
    if (kYear.match(year).hasMatch() && year != QStringLiteral("0000")) {
        values.year = year;
    }
    values.genre = disc.genre.trimmed();
    values.track = track;
    values.total = total;
    return values;
}

}  // namespace kestra
