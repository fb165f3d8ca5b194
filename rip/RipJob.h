#pragma once

// TRipJob: the tracks a user marked, in disc order, each into its named file, every file made
// recorded in the history. The window and kestra-cli run the same job and differ only in how they
// show its events and answer its question.
//
// An MP3 job reads the tracks in order on the thread that runs it and hands each track's PCM to
// encoder workers (TEncoderPool), one track a worker. Whatever the workers do, the job's events
// come on the running thread in the order a job that encodes as it reads gives them: a track's
// begin, its progress, its end and its file, then the next track's begin. What the user sees of a
// track therefore happens when its file is complete. A WAV job, and an MP3 job of 0 workers, write
// each track as it is read.

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encode/Mp3Tags.h"
#include "platform/error.h"
#include "rip/CDRIP.h"
#include "rip/RipJobReport.h"

namespace kestra {

class TEncoderPool;

// The library refused to open a track: the disc went, or the drive cannot read that part of it.
class ETrackUnreadable : public EKestraError {
public:
    using EKestraError::EKestraError;
};

struct TJobTrack {
    int trackNum = 0;    // 1-based, as the ripper counts
    QString path;        // the file wanted, extension included
    TTagValues tag;      // of an MP3 file; empty values write none
    QString masterName;  // the job's log is named after the first ripped track's
};

enum class TReplaceAnswer : std::uint8_t { Replace, KeepBoth, Skip };

// How a track whose file was made ended.
enum class TTrackEnd : std::uint8_t {
    Done,     // the whole track is in the file
    Stopped,  // "Stop": the file holds the start of the track, its header saying so
};

class TRipJob : public QObject {
    Q_OBJECT

public:
    // Takes over the ripper's events for as long as the job lives. The ripper's coder gives an MP3
    // job its settings.
    TRipJob(QObject* owner, TCDRIP& ripper);
    ~TRipJob() override;

    // Encoder workers of an MP3 job: 0 encodes as the ripper reads, on the running thread. Until
    // set, KESTRA_JOBS or one a core (TEncoderPool::DefaultWorkers, which raises for a bad value).
    int EncoderWorkers() const;
    void SetEncoderWorkers(int workers) { encoderWorkers_ = std::max(workers, 0); }
    // Most bytes of PCM read but not yet encoded; at the bound the reading waits.
    void SetMaxPcmBytes(std::size_t bytes) { maxPcmBytes_ = bytes; }

    // Records a made file in the history; raises EKestraError when the history refuses it.
    std::function<void(const QString& file)> Record;
    // Asked when a track's file is already there and the job did not write it; unassigned skips.
    std::function<TReplaceAnswer(const QString& path, const QString& numbered)> AskReplace;

    // Events, all on the thread that runs Run.
    std::function<void(int track)> OnBeginTrack = [](int) {};
    std::function<void(int percent)> OnProgress = [](int) {};  // of the whole job, 0..100
    std::function<void(int track)> OnEndTrack = [](int) {};    // a completed track, before its record
    // The track's file is complete and recorded (or said to be unrecorded).
    std::function<void(int track, const QString& file, TTrackEnd end)> OnTrackFile = [](int, const QString&,
                                                                                        TTrackEnd) {};
    std::function<void(const QString& text)> OnMessage = [](const QString&) {};  // a status line
    // The job's tracks are done and the AccurateRip database is asked next (not after a stop).
    std::function<void()> OnVerify = [] {};
    // After the database's answer: a track's verdict, and whether it has a problem (read errors, a
    // checksum the database does not know, stopped).
    std::function<void(int track, const QString& result, bool problem)> OnTrackProof = [](int, const QString&,
                                                                                          bool) {};

    // Reads drive `drive`'s table afresh (track k must be the disc's track k now), takes the
    // drive's read offset from the options file, then rips `tracks` in their order. A job that
    // ends without an error then proves its tracks (the database is not asked after a stop),
    // writes its log beside the files and says its summary in the status line; a log that cannot
    // be written is named there too. Raises what ended the job (ETrackUnreadable, ECDRIPError, a file
    // error) once no worker runs and every file of a later track is removed; the tracks before it
    // keep their files and records.
    void Run(int drive, const std::vector<TJobTrack>& tracks, bool mp3);
    // Reading stops after the current chunk; the track being read keeps what was read (Stopped),
    // the tracks read before it are finished, no later track is begun.
    void Stop();
    bool Running() const { return running_; }
    // The track the job was at when it ended on an error; 0 when it ended before the first.
    int CurrentTrack() const { return currentTrack_; }

    // The tracks ripped by the last job, their checksums and verdicts.
    const TRipJobReport& Report() const { return report_; }
    // What the user must hear of when the job ends; empty when there is nothing.
    QString UnrecordedReport() const;
    QString DamagedReport() const;

private:
    struct Item;
    class PcmSink;

    void RunInOrder(const std::vector<TJobTrack>& tracks);
    void RunWithWorkers(const std::vector<TJobTrack>& tracks, int workers);
    void ReadIntoPool(const TJobTrack& track);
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
    bool running_ = false;
    bool stopRequested_ = false;
    int currentTrack_ = 0;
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

    // Only while an MP3 job runs with workers.
    std::unique_ptr<TEncoderPool> pool_;
    std::vector<std::unique_ptr<Item>> items_;
    std::size_t delivered_ = 0;
    Item* reading_ = nullptr;
    std::exception_ptr error_;
    int bytesPerSector_ = 0;
};

}  // namespace kestra
