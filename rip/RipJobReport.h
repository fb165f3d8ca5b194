#pragma once

// What a rip job proves about each track: the tracks' outcomes with their checksums and unreadable
// ranges, the AccurateRip verdicts once the disc's entry is looked up, the status line's summary and
// the text of the job's log, written beside the output files.

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

#include "platform/accuraterip.h"
#include "platform/accuraterip_db.h"
#include "platform/disc_toc.h"
#include "rip/CDRIP.h"

namespace kestra {

struct TJobSettings {
    QString program;  // name and version
    QString drive;    // the drive's identification text
    int readOffset = 0;
    bool jitterCorrect = true;
    QString output;  // the output format and encoder settings, as a person reads them
};

struct TTrackEntry {
    TTrack span;
    TRipOutcome outcome;
    platform::accuraterip::TrackVerdict verdict;
};

class TRipJobReport {
public:
    // The settings of `ripper`, whose disc is in entry `drive` of the shared drive list.
    static TJobSettings SettingsOf(const TCDRIP& ripper, int drive);

    void Begin(const TJobSettings& settings, const platform::DiscToc& toc,
               const QDateTime& started = QDateTime::currentDateTime());
    void Add(const TTrack& span, const TRipOutcome& outcome);
    bool Empty() const { return tracks_.empty(); }
    const std::vector<TTrackEntry>& Tracks() const { return tracks_; }

    // Looks the disc up on a worker thread, calling `wait` over and over until the answer is there
    // (the window keeps serving its events), then judges every completed track.
    void Verify(const std::function<void()>& wait = {});
    // Judges the tracks by a lookup made elsewhere.
    void Judge(const platform::accuraterip::EntryLookup& lookup);

    // Read errors, a checksum the database does not have, or stopped.
    bool HasProblem(const TTrackEntry& entry) const;
    QString TrackResult(const TTrackEntry& entry) const;  // "accurately ripped, confidence 12", …
    QString StatusLine() const;
    QString Summary() const;
    QString LogText() const;

    // `folder`/`masterName`.log, the name made safe for a file name.
    static QString LogPath(const QString& folder, const QString& masterName);
    // Writes the log, whole or not at all, under `path`; when any file has that name (the user's,
    // an earlier job's log, a link), under the first free "name (2).log", "name (3).log", …: a log
    // never replaces a file and is never written through a link. Returns the path written; raises
    // EKestraError naming the file and the reason.
    QString WriteLog(const QString& path) const;

private:
    QString TrackBlock(const TTrackEntry& entry) const;
    std::vector<int> DamagedTracks() const;

    TJobSettings settings_;
    platform::DiscToc toc_;
    QDateTime started_;
    std::vector<TTrackEntry> tracks_;
    platform::accuraterip::LookupStatus lookup_ = platform::accuraterip::LookupStatus::Failed;
    QString lookupError_;
    bool looked_ = false;
};

}  // namespace kestra
