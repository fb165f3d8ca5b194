/*
 * Turns a disc's table into a MusicBrainz disc ID, fetches the service's discid reply and reduces
 * its JSON to plain release records. LookUpMusicBrainz chains DiscTocOf, the platform ID and fetch
 * calls, and ParseMbDiscIdReply, which keeps through ReleaseOf and MediumOf only releases whose
 * medium for this disc has as many tracks as the disc has audio tracks. TMusicBrainzLookup runs
 * that chain on a detached thread and shares a mutex-guarded Link with it, so its destructor can
 * cut the thread off before a result is posted back.
 */
#include "disc/MusicBrainzLookup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMetaObject>
#include <QRegularExpression>
#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "disc/TrackList.h"
#include "platform/disc_toc.h"
#include "platform/musicbrainz.h"

namespace kestra {
namespace {

// Every text taken from the reply passes here: a non-string value becomes empty, NULs are removed,
// and codes 0 to 32 are trimmed from both ends.
QString Text(const QJsonValue& value) {
    QString text = value.toString();
    text.remove(QChar(u'\0'));
    return TrimControls(text);
}

// "Name1 & Name2 feat. Name3": each credited name followed by its join phrase.
QString Credit(const QJsonValue& value) {
    QString credit;
    for (const QJsonValue& part : value.toArray()) {
        const QJsonObject name = part.toObject();
        QString shown = name.value(QStringLiteral("name")).toString();
        if (shown.isEmpty()) {
            // A part without its own shown name falls back to the name of its artist object.
            shown = name.value(QStringLiteral("artist")).toObject().value(QStringLiteral("name")).toString();
        }
        // Parts [{name "A", joinphrase " & "}, {name "B"}] give "A & B".
        credit += shown + name.value(QStringLiteral("joinphrase")).toString();
    }
    // Trimming the whole credit also drops a join phrase's trailing blanks after the last name.
    return Text(credit);
}

QString Year(const QString& date) {
    // Only four leading digits count: "1994-05-02" gives "1994", while "94" or "c. 1994" give
    // empty.
    static const QRegularExpression kYear(QStringLiteral("^[0-9]{4}"));
    const QRegularExpressionMatch match = kYear.match(date);
    return match.hasMatch() ? match.captured() : QString();
}

QString Country(const QJsonObject& release) {
    const QString country = Text(release.value(QStringLiteral("country")));
    // The release's own country wins; otherwise the first ISO code of the first release event's
    // area is used.
    if (!country.isEmpty()) {
        return country;
    }
    const QJsonArray events = release.value(QStringLiteral("release-events")).toArray();
    const QJsonArray codes = events.first()
                                 .toObject()
                                 .value(QStringLiteral("area"))
                                 .toObject()
                                 .value(QStringLiteral("iso-3166-1-codes"))
                                 .toArray();
    return Text(codes.first());
}

bool ListsDisc(const QJsonObject& medium, const QString& discId) {
    for (const QJsonValue& disc : medium.value(QStringLiteral("discs")).toArray()) {
        if (disc.toObject().value(QStringLiteral("id")).toString() == discId) {
            return true;
        }
    }
    return false;
}

QJsonArray TracksOf(const QJsonObject& medium) {
    QJsonArray tracks = medium.value(QStringLiteral("tracks")).toArray();
    // The tracks are sorted as plain values in a vector; the stable sort keeps reply order for
    // equal positions, including missing ones, which read as 0.
    std::vector<QJsonValue> sorted(tracks.begin(), tracks.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const QJsonValue& a, const QJsonValue& b) {
        return a.toObject().value(QStringLiteral("position")).toInt() <
               b.toObject().value(QStringLiteral("position")).toInt();
    });
    QJsonArray ordered;
    for (const QJsonValue& track : sorted) {
        ordered.append(track);
    }
    return ordered;
}

// The medium that is this disc: the one that lists its ID, else the first with as many tracks.
std::optional<QJsonObject> MediumOf(const QJsonObject& release, const QString& discId, int audioTracks) {
    const QJsonArray media = release.value(QStringLiteral("media")).toArray();
    for (const QJsonValue& medium : media) {
        if (ListsDisc(medium.toObject(), discId)) {
            return medium.toObject();
        }
    }
    // This second pass runs only when no medium lists the disc ID; the first medium with a
    // matching track count is taken.
    for (const QJsonValue& medium : media) {
        if (TracksOf(medium.toObject()).size() == audioTracks) {
            return medium.toObject();
        }
    }
    return std::nullopt;
}

std::optional<TMbRelease> ReleaseOf(const QJsonObject& release, const QString& discId, int audioTracks) {
    const std::optional<QJsonObject> medium = MediumOf(release, discId, audioTracks);
    if (!medium) {
        return std::nullopt;
    }
    const QJsonArray tracks = TracksOf(*medium);
    // A medium found by its ID may still have another track count, so the count is checked again
    // here.
    if (tracks.size() != audioTracks) {
        return std::nullopt;
    }
    TMbRelease found;
    found.id = Text(release.value(QStringLiteral("id")));
    found.artist = Credit(release.value(QStringLiteral("artist-credit")));
    found.title = Text(release.value(QStringLiteral("title")));
    found.year = Year(Text(release.value(QStringLiteral("date"))));
    found.country = Country(release);
    const QJsonArray labels = release.value(QStringLiteral("label-info")).toArray();
    // The label is the name from the first label-info entry, or empty when there is none.
    found.label = Text(
        labels.first().toObject().value(QStringLiteral("label")).toObject().value(QStringLiteral("name")));
    found.format = Text(medium->value(QStringLiteral("format")));
    for (const QJsonValue& value : tracks) {
        const QJsonObject track = value.toObject();
        const QJsonObject recording = track.value(QStringLiteral("recording")).toObject();
        QString title = Text(track.value(QStringLiteral("title")));
        // A track's own title wins over its recording's; the artist likewise falls back to the
        // recording's credit and then to the album's.
        if (title.isEmpty()) {
            title = Text(recording.value(QStringLiteral("title")));
        }
        QString artist = Credit(track.value(QStringLiteral("artist-credit")));
        if (artist.isEmpty()) {
            artist = Credit(recording.value(QStringLiteral("artist-credit")));
        }
        found.tracks.append({title, artist.isEmpty() ? found.artist : artist});
    }
    return found;
}

platform::DiscToc DiscTocOf(const TocRecord& toc) {
    platform::DiscToc disc;
    // A table whose last track precedes its first yields a table with no tracks.
    if (toc.lastTrack < toc.firstTrack) {
        return disc;
    }
    // The count is capped one below the entry array's size so entries[count], the lead-out, stays
    // inside it: tracks 1 to 12 use entries 0 to 11 and the lead-out is entries[12].
    const int count = std::min<int>(toc.lastTrack - toc.firstTrack + 1, std::size(toc.entries) - 1);
    for (int k = 0; k < count; ++k) {
        disc.tracks.push_back({static_cast<std::int32_t>(TocStartSector(toc.entries[k])),
                               toc.entries[k].trackNumber,
                               static_cast<std::uint8_t>(toc.entries[k].adrControl & 0x0F)});
    }
    disc.leadOut = static_cast<std::int32_t>(TocStartSector(toc.entries[count]));
    return disc;
}

QString HttpFailure(const platform::cddb::HttpReply& reply) {
    // Not found and busy get their own messages; any other failure carries the transport's error
    // text.
    switch (reply.status) {
        case 404:
            return QStringLiteral("The disc is not in the MusicBrainz database.");
        case 503:
            return QStringLiteral("MusicBrainz is busy (HTTP 503); try again in a moment.");
        default:
            return QStringLiteral("MusicBrainz lookup failed: ") + QString::fromStdString(reply.error);
    }
}

}  // namespace

TMbResult ParseMbDiscIdReply(const QByteArray& json, const QString& discId, int audioTracks) {
    TMbResult result;
    result.discId = discId;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const QJsonValue releases = document.object().value(QStringLiteral("releases"));
    // A parse error, a non-object document or a missing or non-array "releases" all end in the
    // same message.
    if (error.error != QJsonParseError::NoError || !document.isObject() || !releases.isArray()) {
        result.error = QStringLiteral("MusicBrainz sent no release list (not the expected JSON).");
        return result;
    }
    const QJsonArray list = releases.toArray();
    // An oversized list is refused whole rather than cut to the limit.
    if (list.size() > kMaxMbReleases) {
        result.error =
            QStringLiteral("MusicBrainz lists %1 releases for this disc, more than %2: none is taken.")
                .arg(list.size())
                .arg(kMaxMbReleases);
        return result;
    }
    for (const QJsonValue& release : list) {
        // Releases with no medium matching this disc are dropped without a message of their own.
        if (auto found = ReleaseOf(release.toObject(), discId, audioTracks)) {
            result.releases.append(std::move(*found));
        }
    }
    // The message tells an empty list apart from one whose every release was dropped for its track
    // count.
    if (result.releases.isEmpty()) {
        result.error =
            list.isEmpty()
                ? QStringLiteral("The disc is not in the MusicBrainz database.")
                : QStringLiteral("No release in MusicBrainz has this disc with %1 tracks.").arg(audioTracks);
    }
    return result;
}

// Genre is left empty; country, label and format are not carried over.
TDiscInfo DiscInfoFromRelease(const TMbRelease& release) {
    TDiscInfo disc;
    disc.artist = release.artist;
    disc.album = release.title;
    disc.year = release.year;
    for (const TMbTrack& track : release.tracks) {
        disc.titles << track.title;
    }
    return disc;
}

int AudioTrackCount(const TocRecord& toc) {
    // Only the tracks of platform::AudioSession's table are counted, and of those only the ones
    // without the data flag.
    const platform::DiscToc disc = platform::AudioSession(DiscTocOf(toc));
    return static_cast<int>(
        std::count_if(disc.tracks.begin(), disc.tracks.end(),
                      [](const platform::DiscTrack& t) { return !(t.control & platform::kTrackData); }));
}

TMbResult LookUpMusicBrainz(const TocRecord& toc) {
    TMbResult result;
    std::string why;
    // On failure `why` holds the platform's reason, which becomes part of the message.
    const std::optional<std::string> id = platform::musicbrainz::DiscIdOf(DiscTocOf(toc), &why);
    if (!id) {
        result.error = QStringLiteral("No MusicBrainz disc ID: ") + QString::fromStdString(why);
        return result;
    }
    result.discId = QString::fromStdString(*id);
    const platform::cddb::HttpReply reply = platform::musicbrainz::FetchDiscId(*id);
    if (!reply.ok) {
        result.error = HttpFailure(reply);
        return result;
    }
    // The audio track count comes from the same table the ID was computed from.
    return ParseMbDiscIdReply(QByteArray::fromStdString(reply.body), result.discId, AudioTrackCount(toc));
}

// What the worker and the object share: the object, until it goes.
struct TMusicBrainzLookup::Link {
    std::mutex mutex;
    TMusicBrainzLookup* lookup = nullptr;
};

// The link points back at this object until the destructor clears it.
TMusicBrainzLookup::TMusicBrainzLookup(QObject* parent) : QObject(parent), link_(std::make_shared<Link>()) {
    link_->lookup = this;
}

TMusicBrainzLookup::~TMusicBrainzLookup() {
    // Clearing under the mutex means a worker already holding it finishes posting first, and any
    // later worker sees null and posts nothing.
    std::lock_guard lock(link_->mutex);
    link_->lookup = nullptr;
}

void TMusicBrainzLookup::Start(const TocRecord& toc) {
    // The lambda holds its own copy of the table and a share of the link, so the link outlives the
    // object while the thread runs.
    std::thread([link = link_, toc] {
        TMbResult result = LookUpMusicBrainz(toc);
        std::lock_guard lock(link->mutex);
        if (TMusicBrainzLookup* lookup = link->lookup) {
            // Posted, not called: the signal is emitted on the object's own thread, and a posted call
            // to an object deleted meanwhile is dropped with it.
            QMetaObject::invokeMethod(
                lookup, [lookup, result] { emit lookup->Finished(result); }, Qt::QueuedConnection);
        }
    }).detach();
}

}  // namespace kestra
