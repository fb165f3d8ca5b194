#pragma once

// The MusicBrainz lookup without widgets: the disc's ID from its table, the releases the service
// lists for it as plain data, and a lookup object that runs beside the window and reports back.
// Replies are untrusted: anything but the expected JSON gives a message and no release.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "disc/DiscInfo.h"
#include "disc/TrackRows.h"
#include "disc/akrip32.h"

namespace kestra {

struct TMbTrack {
    QString title;
    QString artist;  // the track's own credit; the album's where it has none
};

// One release that holds this disc, as a chooser lists it.
struct TMbRelease {
    QString id;
    QString artist;  // the album's credit, its names joined as MusicBrainz joins them
    QString title;
    QString year;     // four digits, or empty
    QString country;  // ISO 3166 code, or empty
    QString label;
    QString format;          // of the medium that is this disc ("CD", "Enhanced CD", ...)
    QList<TMbTrack> tracks;  // the medium's tracks in order, one per audio track of the disc
};

struct TMbResult {
    QString discId;
    QList<TMbRelease> releases;  // first the service's first; empty with `error` when none
    QString error;               // what went wrong, or why no release is offered
};

// More releases than this for one disc is no answer to trust.
inline constexpr int kMaxMbReleases = 200;

// The releases of a discid reply whose medium of this disc (the one listing `discId`, else the
// first with as many tracks) has `audioTracks` tracks; a release whose medium has another count
// is not offered. Names are trimmed of blanks and control characters at their ends and have no NUL;
// otherwise they are the service's text.
TMbResult ParseMbDiscIdReply(const QByteArray& json, const QString& discId, int audioTracks);

// The disc's details for tagging, from a release.
TDiscInfo DiscInfoFromRelease(const TMbRelease& release);

// The audio tracks of a table read with sector addresses (ModifyCDParms 36/0): tracks before the
// first data track after the audio, as the disc ID counts them.
int AudioTrackCount(const TocRecord& toc);

// The whole lookup of the disc whose table is `toc` (read with sector addresses): ID, request,
// reply. Blocks for up to the time limits; may run on any thread.
TMbResult LookUpMusicBrainz(const TocRecord& toc);

// Runs LookUpMusicBrainz on a thread of its own and hands the result to Finished on this object's
// thread (a queued signal), so a window stays responsive. An object that goes before its lookup
// ends simply never reports; the thread finishes on its own.
class TMusicBrainzLookup : public QObject {
    Q_OBJECT
public:
    explicit TMusicBrainzLookup(QObject* parent = nullptr);
    ~TMusicBrainzLookup() override;

    void Start(const TocRecord& toc);

signals:
    void Finished(const kestra::TMbResult& result);

private:
    struct Link;
    std::shared_ptr<Link> link_;
};

}  // namespace kestra
