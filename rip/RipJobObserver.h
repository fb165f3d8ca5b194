#pragma once

// What a rip job tells the one who watches it, and what it asks: the window and kestra-cli each
// implement this once and only show what they are told. The job keeps its rules (which files are
// recorded, the failure text, the damaged-track and unrecorded reports) to itself.
//
// A job started with TRipJob::Start runs on its own thread and calls its observer on the thread
// that started it, in order; a question waits for its answer there while the reading may go on.
// A job run with TRipJob::Run calls it directly.

#include <QString>
#include <cstdint>

#include "encode/Mp3Tags.h"

namespace kestra {

struct TJobTrack {
    int trackNum = 0;    // 1-based, as the ripper counts
    QString path;        // the file wanted, extension included
    TTagValues tag;      // of an MP3 file; empty values write none
    QString masterName;  // the job's log is named after the first ripped track's
    bool wanted = true;  // marked as the job starts; the job asks again when it reaches the track
};

enum class TReplaceAnswer : std::uint8_t { Replace, KeepBoth, Skip };

// Whether a track the job reaches is ripped.
enum class TTrackChoice : std::uint8_t {
    Rip,   // as the track now says
    Skip,  // its mark was taken away
    End,   // its row is gone (the list was emptied or shortened): the job ends here
};

// How a track whose file was made ended.
enum class TTrackEnd : std::uint8_t {
    Done,     // the whole track is in the file
    Stopped,  // "Stop": the file holds the start of the track, its header saying so
};

// How the job ended, for the status line and the messages of its end.
struct TJobEnd {
    bool failed = false;
    QString error;       // the error's own message, for the error display
    QString status;      // the status line's text of the failure: "Track3 failed: …"
    QString unrecorded;  // files made but not recorded in the history; empty when none
    QString damaged;     // tracks with unreadable sectors; empty when none
};

class IRipJobObserver {
public:
    virtual ~IRipJobObserver() = default;

    // Asked when the job reaches `track`: the observer may bring its names, file and tag up to
    // date (a mark or a name changed during the job counts).
    virtual TTrackChoice TrackToRip(TJobTrack& track) {
        return track.wanted ? TTrackChoice::Rip : TTrackChoice::Skip;
    }
    // Asked when a track's file is already there and the job did not write it.
    virtual TReplaceAnswer AskReplace(const QString& path, const QString& numbered) = 0;
    // Records a made file in the history; raises EKestraError when the history refuses it.
    virtual void Record(const QString& file) = 0;

    virtual void BeginTrack(int track) { (void)track; }
    virtual void Progress(int percent) { (void)percent; }  // of the whole job, 0..100
    virtual void EndTrack(int track) { (void)track; }      // a completed track, before its record
    // The track's file is complete and recorded (or said to be unrecorded).
    virtual void TrackFile(int track, const QString& file, TTrackEnd end) {
        (void)track, (void)file, (void)end;
    }
    virtual void Message(const QString& text) { (void)text; }  // a status line
    // The job's tracks are done and the AccurateRip database is asked next (not after a stop).
    virtual void Verifying() {}
    // A track's verdict, and whether it has a problem (read errors, a checksum the database does
    // not know, stopped).
    virtual void TrackProof(int track, const QString& result, bool problem) {
        (void)track, (void)result, (void)problem;
    }
    // The last call of a job.
    virtual void Finished(const TJobEnd& end) { (void)end; }
};

}  // namespace kestra
