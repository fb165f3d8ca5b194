#include "encode/Mp3Tags.h"

#include <fcntl.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/error.h"

namespace kestra {
namespace {

TagLib::String Utf8(const QString& text) {
    return TagLib::String(text.toUtf8().toStdString(), TagLib::String::UTF8);
}

void SetText(TagLib::ID3v2::Tag& tag, const char* id, const QString& text) {
    tag.removeFrames(id);
    if (text.isEmpty())
        return;
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(Utf8(text));
    tag.addFrame(frame);  // the tag owns its frames
}

QString TrackText(const TTagValues& values) {
    if (values.track <= 0)
        return {};
    return values.total > 0 ? QStringLiteral("%1/%2").arg(values.track).arg(values.total)
                            : QString::number(values.track);
}

void Fill(TagLib::ID3v2::Tag& tag, const TTagValues& values) {
    SetText(tag, "TIT2", values.title);
    SetText(tag, "TPE1", values.artist);
    SetText(tag, "TALB", values.album);
    SetText(tag, "TDRC", values.year);  // ID3v2.4's recording time; a year alone is a valid one
    SetText(tag, "TCON", values.genre);
    SetText(tag, "TRCK", TrackText(values));
}

[[noreturn]] void Fail(const QString& fileName, const std::string& reason) {
    throw EKestraError("Write error \"" + fileName.toStdString() + "\". " + reason);
}

}  // namespace

bool TTagValues::IsEmpty() const {
    return title.isEmpty() && artist.isEmpty() && album.isEmpty() && year.isEmpty() && genre.isEmpty() &&
           track <= 0;
}

QByteArray Mp3TagRoom(const TTagValues& values) {
    if (values.IsEmpty())
        return {};
    TagLib::ID3v2::Tag tag;
    Fill(tag, values);
    // The rendered tag includes TagLib's own padding; saved over a room of this size, TagLib keeps
    // that padding and so the size (it only shrinks padding beyond 1 % of the file or 1 MB).
    const unsigned int size = tag.render(TagLib::ID3v2::v4).size();
    TagLib::ID3v2::Header header;
    header.setMajorVersion(4);
    header.setTagSize(size - TagLib::ID3v2::Header::size());
    const TagLib::ByteVector head = header.render();
    QByteArray room(static_cast<qsizetype>(size), '\0');
    std::memcpy(room.data(), head.data(), head.size());
    return room;
}

void WriteMp3Tag(const QString& fileName, const TTagValues& values) {
    WriteMp3Tag(fileName, values, fileName);
}

void WriteMp3Tag(const QString& fileName, const TTagValues& values, const QString& shownName) {
    // Opened here rather than by TagLib, which falls back to reading only and says not why.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        Fail(shownName, errno == ELOOP ? std::string("It is a symbolic link") : std::strerror(errno));
    TagLib::FileStream stream(fd);  // owns fd once open
    if (!stream.isOpen()) {
        ::close(fd);
        Fail(shownName, "The file cannot be opened for writing");
    }
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid())
        Fail(shownName, "TagLib cannot read it as an MP3 file");
    Fill(*file.ID3v2Tag(true), values);
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                   TagLib::File::DoNotDuplicate))
        Fail(shownName, "TagLib could not save the tag");
}

}  // namespace kestra
