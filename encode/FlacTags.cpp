#include "encode/FlacTags.h"

#include <fcntl.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/tfilestream.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/error.h"

namespace kestra {
namespace {

// A Vorbis comment's length field before its "NAME=value" text.
constexpr std::uint32_t kLengthField = 4;
// Beyond the comments' own bytes. TagLib keeps the padding it finds as long as it stays between 1
// byte and max(4096, 1 % of the file): this margin keeps the file's length through the tag write.
constexpr std::uint32_t kMargin = 1024;
const QString kCrc32Placeholder = QStringLiteral("00000000");

TagLib::String Utf8(const QString& text) {
    return TagLib::String(text.toUtf8().toStdString(), TagLib::String::UTF8);
}

[[noreturn]] void Fail(const QString& fileName, const std::string& reason) {
    throw EKestraError("Write error \"" + fileName.toStdString() + "\". " + reason);
}

}  // namespace

QList<QPair<QString, QString>> FlacCommentFields(const TFlacComments& comments) {
    const TTagValues& tag = comments.tag;
    QList<QPair<QString, QString>> fields;
    auto add = [&fields](const char* name, const QString& value) {
        if (!value.isEmpty())
            fields.append({QString::fromLatin1(name), value});
    };
    add("ARTIST", tag.artist);
    add("TITLE", tag.title);
    add("ALBUM", tag.album);
    add("DATE", tag.year);
    add("GENRE", tag.genre);
    add("TRACKNUMBER", tag.track > 0 ? QString::number(tag.track) : QString());
    add("TRACKTOTAL", tag.track > 0 && tag.total > 0 ? QString::number(tag.total) : QString());
    add("ACCURATERIPDISCID", comments.accurateRipDiscId);
    add("CRC32", comments.crc32);
    return fields;
}

std::uint32_t FlacTagRoom(const TFlacComments& comments) {
    TFlacComments widest = comments;
    widest.crc32 = kCrc32Placeholder;
    std::uint32_t bytes = kMargin;
    for (const auto& [name, value] : FlacCommentFields(widest)) {
        bytes += kLengthField + static_cast<std::uint32_t>(name.toUtf8().size() + 1 + value.toUtf8().size());
    }
    return bytes;
}

void WriteFlacTags(const QString& fileName, const TFlacComments& comments, const QString& shownName) {
    // Opened here rather than by TagLib, which falls back to reading only and says not why.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        Fail(shownName, errno == ELOOP ? std::string("It is a symbolic link") : std::strerror(errno));
    TagLib::FileStream stream(fd);  // owns fd once open
    if (!stream.isOpen()) {
        ::close(fd);
        Fail(shownName, "The file cannot be opened for writing");
    }
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid())
        Fail(shownName, "TagLib cannot read it as a FLAC file");
    TagLib::Ogg::XiphComment* xiph = file.xiphComment(true);
    for (const auto& [name, value] : FlacCommentFields(comments)) {
        xiph->addField(Utf8(name), Utf8(value), true);
    }
    if (!file.save())
        Fail(shownName, "TagLib could not save the comments");
}

}  // namespace kestra
