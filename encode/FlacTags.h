#pragma once

// The Vorbis comments of a ripped FLAC file, written through TagLib. The encoder leaves a PADDING
// block of FlacTagRoom's size after its own metadata; the comments are written once the audio is
// complete and take that room, so that TagLib rewrites the metadata in place and never moves the
// audio frames.

#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>

#include "encode/Mp3Tags.h"

namespace kestra {

// What a FLAC file's comments say: the MP3 tag's names, and the proof of the rip.
struct TFlacComments {
    TTagValues tag;
    // The disc's AccurateRip identifier, "NNN-XXXXXXXX-XXXXXXXX-XXXXXXXX" as in the database's entry
    // name; empty writes none.
    QString accurateRipDiscId;
    // The CRC32 of the track's audio as the disc holds it, 8 hex digits; empty writes none (a
    // stopped rip has none).
    QString crc32;
};

// ARTIST, TITLE, ALBUM, DATE, GENRE, TRACKNUMBER, TRACKTOTAL, ACCURATERIPDISCID, CRC32, in that
// order, each only when it has a value.
QList<QPair<QString, QString>> FlacCommentFields(const TFlacComments& comments);

// Bytes of padding the encoder reserves so that the comments of `comments`, with or without a
// CRC32, fit in place.
std::uint32_t FlacTagRoom(const TFlacComments& comments);

// Writes `comments` as the file's Vorbis comments (the encoder's vendor string stays). Raises
// EKestraError "Write error "<shownName>". <reason>" when the file cannot be opened for writing or
// TagLib cannot read or save it; the audio stays as it was.
void WriteFlacTags(const QString& fileName, const TFlacComments& comments, const QString& shownName);

}  // namespace kestra
