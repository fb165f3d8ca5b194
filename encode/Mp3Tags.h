#pragma once

// The ID3v2.4 tag of a ripped MP3, written through TagLib. The file starts with room for the tag
// (an empty tag of the size the finished one takes) and the tag is written into that room once the
// audio is complete, so that writing it never moves or touches a byte of audio.

#include <QByteArray>
#include <QString>

namespace kestra {

// What the tag says; an empty text writes no frame.
struct TTagValues {
    QString title;
    QString artist;
    QString album;
    QString year;
    QString genre;
    int track = 0;  // 1-based; 0 writes no track frame
    int total = 0;  // tracks on the disc; 0 writes the number alone
    bool IsEmpty() const;
};

// The bytes an MP3 file begins with when it is to carry `values`: a valid ID3v2.4 tag holding only
// padding, as long as the tag WriteMp3Tag writes for the same values. Empty for empty values.
QByteArray Mp3TagRoom(const TTagValues& values);

// Writes `values` as the file's ID3v2.4 tag (text frames in UTF-8), filling the room made by
// Mp3TagRoom in place. Raises EKestraError "Write error "<file>". <reason>" when the file cannot be
// opened for writing or TagLib cannot save the tag; the audio stays as it was.
void WriteMp3Tag(const QString& fileName, const TTagValues& values);
// The same for a file not yet under its name: messages name it `shownName`.
void WriteMp3Tag(const QString& fileName, const TTagValues& values, const QString& shownName);

}  // namespace kestra
