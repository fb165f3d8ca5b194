#pragma once

// TRipJob: the tracks a user marked, in disc order, each into its named file, every file made
// recorded in the history. The window and kestra-cli run the same job and observe it the same way
// (IRipJobObserver); the window starts it beside itself, on a thread of the job's own, so that
// nothing the user does (a modal window, a dialog) holds it up, and the job holds up nothing.
//
// An MP3 or FLAC job reads the tracks in order and hands each track's PCM to encoder workers
// (TEncoderPool), one track a worker. Whatever the workers do, the observer hears of the tracks in
// the order a job that encodes as it reads gives: a track's begin, its progress, its end and its
// file, then the next track's begin. Files take their names in that order too, so what the user
// sees of a track happens when its file is complete. A WAV job, and an MP3 or FLAC job of 0
// workers, write each track as it is read.

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "encode/Mp3Tags.h"
#include "platform/error.h"
#include "rip/CDRIP.h"
#include "rip/RipJobObserver.h"
#include "rip/RipJobReport.h"

namespace kestra {

class TEncoderPool;

// What a job writes: the ripper's WAV, its MP3 (the ripper's coder's settings) or its FLAC (the
// ripper's FLAC settings). The extension of each track's path is replaced accordingly.
enum class TJobFormat : std::uint8_t { Wav, Mp3, Flac };

// The library refused to open a track: the disc went, or the drive cannot read that part of it.
class ETrackUnreadable : public EKestraError {
public:
    using EKestraError::EKestraError;
};

class TRipJob : public QObject {
    Q_OBJECT

public:
    // Takes over the ripper's events for as long as the job lives. The ripper's coder gives an MP3
    // job its settings.
    TRipJob(QObject* owner, TCDRIP& ripper);
    ~TRipJob() override;

    // Encoder workers of an MP3 or FLAC job: 0 encodes as the ripper reads, on the running thread. Until
    // set, KESTRA_JOBS or one a core (TEncoderPool::DefaultWorkers, which raises for a bad value).
    int EncoderWorkers() const;
    void SetEncoderWorkers(int workers) { encoderWorkers_ = std::max(workers, 0); }
    // Most bytes of PCM read but not yet encoded; at the bound the reading waits.
    void SetMaxPcmBytes(std::size_t bytes) { maxPcmBytes_ = bytes; }

    // Reads drive `drive`'s table afresh (track k must be the disc's track k now), takes the
    // drive's read offset from the options file, then rips `tracks` in their order, asking the
    // observer for each as it gets there. A job that ends without an error then proves its tracks
    // (the database is not asked after a stop), writes its log beside the files and says its
    // summary in the status line. On an error the job ends once no worker runs and every file of a
    // later track is removed; the tracks before it keep their files and records. The observer's
    // last call is Finished, with what Run returns.
    TJobEnd Run(int drive, const std::vector<TJobTrack>& tracks, TJobFormat format,
                IRipJobObserver& observer);
    // The same on a thread of the job's own; `observer` is called on the calling thread's event
    // loop, which must run meanwhile. Refused (false) while a job runs.
    bool Start(int drive, std::vector<TJobTrack> tracks, TJobFormat format, IRipJobObserver& observer);
    // The same, MP3 when `mp3`, else WAV.
    TJobEnd Run(int drive, const std::vector<TJobTrack>& tracks, bool mp3, IRipJobObserver& observer) {
        return Run(drive, tracks, mp3 ? TJobFormat::Mp3 : TJobFormat::Wav, observer);
    }
    bool Start(int drive, std::vector<TJobTrack> tracks, bool mp3, IRipJobObserver& observer) {
        return Start(drive, std::move(tracks), mp3 ? TJobFormat::Mp3 : TJobFormat::Wav, observer);
    }
    // Reading stops after the current chunk; the track being read keeps what was read (Stopped),
    // the tracks read before it are finished, no later track is begun.
    void Stop();
    // From Start until the observer has its Finished call.
    bool Running() const { return running_; }
    // For the owner that goes away: stops a started job and waits for its thread; questions it
    // asks meanwhile get their safe answers (skip, end) and events no longer reach the observer.
    void Abandon();

    // The tracks ripped by the last job, their checksums and verdicts.
    const TRipJobReport& Report() const { return report_; }
    // The track the last job was at when it ended on an error; 0 when it ended before the first.
    int CurrentTrack() const { return currentTrack_; }

private:
    struct Item;
    class PcmSink;
    class QueuedObserver;

    TJobEnd RunJob(int drive, const std::vector<TJobTrack>& tracks, TJobFormat format,
                   IRipJobObserver& observer);
    void RunTracks(int drive, const std::vector<TJobTrack>& tracks, TJobFormat format);
    void Ended(IRipJobObserver& observer, const TJobEnd& end);
    TJobEnd Failure(const std::exception& error) const;
    // What the user must hear of when the job ends; empty when there is nothing.
    QString UnrecordedReport() const;
    QString DamagedReport() const;
    // The track as the observer wants it now; nothing to skip it, or to end (rowsEnded_).
    std::optional<TJobTrack> Reach(const TJobTrack& track);

    void RunInOrder(const std::vector<TJobTrack>& tracks);
    void RunWithWorkers(const std::vector<TJobTrack>& tracks, int workers);
    void ReadIntoPool(const TJobTrack& track);
    // The track's file in the pool, of the job's format; returns its index there.
    int AddToPool(const TJobTrack& track, const QString& file);
    std::optional<QString> ChooseOutputFile(int track, const QString& path);
    static std::string ImageSheetOf(int drive);
    static void RemoveLeftovers(const std::vector<TJobTrack>& tracks);
    void RefuseImageFile(int track, const QString& path);
    void FinishTrack(int track, const TRipOutcome& outcome, const QString& masterName);
    void RecordFile(int track, const QString& file);

    void RipperBegins(int track);
    void RipperProgress(int percent);
    void RipperEnds(int track);

    // With workers: the effects of every track whose file is ready, in order.
    void Deliver();
    bool DeliverHead(Item& item);
    void Fail(Item& item, std::exception_ptr error);
    // Serves the window while the reader or the end of the job waits for the workers.
    void ServeWhileWaiting();
    void DeliverEverything();
    void ReportJobProgress();
    void FinishReport(const QString& folder);
    std::int64_t TrackSectors(int track) const;

    TCDRIP& ripper_;
    int encoderWorkers_ = -1;  // unset
    std::string imageSheet_;   // of the drive read, when it is a disc image
    std::size_t maxPcmBytes_ = 0;
    IRipJobObserver* observer_ = nullptr;  // while Run runs
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::thread thread_;                            // of a started job
    std::shared_ptr<std::atomic<bool>> abandoned_;  // the job object goes: questions get no answer
    std::atomic<int> currentTrack_{0};
    bool rowsEnded_ = false;
    int trackPercent_ = 0;  // how far the track being read got
    std::int64_t jobSectors_ = 0;
    std::int64_t doneSectors_ = 0;  // of tracks delivered or skipped
    int lastPercent_ = -1;
    QSet<QString> jobFiles_;  // every file the job writes, so it never writes one twice
    QStringList unrecordedFiles_;
    QString unrecordedReason_;
    QStringList damagedTracks_;
    TRipJobReport report_;
    QString logMasterName_;  // of the first track ripped

    // Only while an MP3 or FLAC job runs with workers.
    TJobFormat format_ = TJobFormat::Wav;
    QString discId_;  // AccurateRip's, for FLAC comments
    std::unique_ptr<TEncoderPool> pool_;
    std::vector<std::unique_ptr<Item>> items_;
    std::size_t delivered_ = 0;
    Item* reading_ = nullptr;
    std::exception_ptr error_;
    int bytesPerSector_ = 0;
};

}  // namespace kestra
