#pragma once

#include <QString>
#include <QStringList>

namespace kestra {

// What a disc's names say beyond the rows' names (from its CD-Text, a CDDB entry or a MusicBrainz
// release), kept for tagging the files later.
struct TDiscInfo {
    QString artist;      // the album's artist, trimmed
    QString album;       // the album's title (a CDDB DTITLE after " / ", all of it without one)
    QString year;        // a CDDB DYEAR or a release's year; CD-Text has none
    QString genre;       // a CDDB DGENRE or the CD-Text genre
    QStringList titles;  // one per track of the table, trimmed
};

}  // namespace kestra
