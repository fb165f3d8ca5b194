#include "rip/RipJob.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <utility>

#include "encode/OutputName.h"
#include "platform/disc_image_files.h"
#include "platform/drives.h"
#include "platform/output_file.h"
#include "rip/EncoderPool.h"
#include "rip/OutputPath.h"
#include "rip/ReadOffsets.h"

namespace kestra {
namespace {

// How long the running thread waits for the workers before it serves the window again; well inside
// the 50 ms a window may go without its events.
constexpr std::chrono::milliseconds kServeInterval{10};

}  // namespace

// A track of a job with workers, from the moment the reader reaches it until its effects are out.
struct TRipJob::Item {
    int track = 0;
    QString masterName;
    bool skipped = false;
    QString skippedPath;
    int poolIndex = -1;
    bool started = false;  // the ripper began reading it
    bool begun = false;    // its begin event went out
    bool read = false;     // the reader is done with it
    int percent = 0;       // of the track, as far as it was read
    TRipOutcome outcome;
    std::exception_ptr error;  // of the reading
};

// The reader's side of the pool: at the bound of PCM in flight it stops reading and serves the
// window until a worker has taken some, unless the job is stopping anyway.
class TRipJob::PcmSink : public IPcmSink {
public:
    PcmSink(TRipJob& job, int index) : job_(job), index_(index) {}
    void Take(const std::uint8_t* pcm, std::size_t bytes) override {
        while (!job_.pool_->HasRoom() && !job_.stopRequested_ && !job_.error_) {
            job_.ServeWhileWaiting();
        }
        job_.pool_->Push(index_, pcm, bytes);
    }

private:
    TRipJob& job_;
    int index_;
};

TRipJob::TRipJob(QObject* owner, TCDRIP& ripper) : QObject(owner), ripper_(ripper) {
    ripper_.OnBeginTrack = [this](QObject*, std::uint16_t track) { RipperBegins(track); };
    ripper_.OnEndTrack = [this](QObject*, std::uint16_t track) { RipperEnds(track); };
    ripper_.OnProgress = [this](QObject*, std::uint16_t percent) { RipperProgress(percent); };
}

TRipJob::~TRipJob() = default;

void TRipJob::Run(int drive, const std::vector<TJobTrack>& tracks, bool mp3) {
    if (running_) {
        throw EKestraError("A rip job is already running");
    }
    running_ = true;
    const auto done = qScopeGuard([this] {
        pool_.reset();
        items_.clear();
        reading_ = nullptr;
        running_ = false;
    });
    stopRequested_ = false;
    currentTrack_ = 0;
    trackPercent_ = 0;
    doneSectors_ = 0;
    lastPercent_ = -1;
    jobFiles_.clear();
    unrecordedFiles_.clear();
    unrecordedReason_.clear();
    damagedTracks_.clear();
    error_ = nullptr;
    delivered_ = 0;
    ripper_.SetEncode(mp3);
    ripper_.SetWriteWAV(!mp3);
    if (tracks.empty()) {
        return;
    }
    const int workers = mp3 ? EncoderWorkers() : 0;
    imageSheet_ = ImageSheetOf(drive);
    RemoveLeftovers(tracks);
    ripper_.ReadDriveTable(drive);
    ripper_.SetReadOffset(TReadOffsets::LoadForDrive(drive));
    report_ = TRipJobReport();
    report_.Begin(TRipJobReport::SettingsOf(ripper_, drive), ripper_.Toc());
    logMasterName_.clear();
    jobSectors_ = 0;
    for (const TJobTrack& track : tracks) {
        jobSectors_ += TrackSectors(track.trackNum);
    }
    if (workers > 0) {
        RunWithWorkers(tracks, workers);
    } else {
        RunInOrder(tracks);
    }
    FinishReport(QFileInfo(tracks.front().path).path());
}

// The proof of the tracks, its log and the summary. A stopped job keeps its "stopped" line and asks
// no server: the user wants it to end.
void TRipJob::FinishReport(const QString& folder) {
    if (report_.Empty()) {
        return;
    }
    if (!stopRequested_) {
        OnVerify();
        report_.Verify([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    }
    QString status = stopRequested_ ? QString() : report_.StatusLine();
    try {
        report_.WriteLog(TRipJobReport::LogPath(folder, logMasterName_));
    } catch (const EKestraError& e) {
        status = QStringLiteral("%1 (%2)").arg(status, QString::fromUtf8(e.what())).trimmed();
    }
    if (!status.isEmpty()) {
        OnMessage(status);
    }
    for (const TTrackEntry& entry : report_.Tracks()) {
        OnTrackProof(entry.span.TrackNum, report_.TrackResult(entry), report_.HasProblem(entry));
    }
}

void TRipJob::Stop() {
    stopRequested_ = true;
    ripper_.StopRip();
}

// ---- Each track as it is read ----

void TRipJob::RunInOrder(const std::vector<TJobTrack>& tracks) {
    for (const TJobTrack& track : tracks) {
        if (stopRequested_) {
            return;
        }
        const std::optional<QString> file = ChooseOutputFile(track.trackNum, track.path);
        if (!file) {
            OnMessage(QStringLiteral("Track%1 skipped: %2 exists").arg(track.trackNum).arg(track.path));
            doneSectors_ += TrackSectors(track.trackNum);
            continue;
        }
        currentTrack_ = track.trackNum;
        trackPercent_ = 0;
        ripper_.SetTagValues(track.tag);
        const TRipOutcome outcome = ripper_.RipTrack(track.trackNum, *file);
        if (outcome.result == TRipResult::NotOpened) {
            throw ETrackUnreadable(
                QStringLiteral("Track%1 could not be read from the disc").arg(track.trackNum).toStdString());
        }
        FinishTrack(track.trackNum, outcome, track.masterName);
        doneSectors_ += TrackSectors(track.trackNum);
        if (outcome.result == TRipResult::Stopped) {
            return;
        }
    }
}

// ---- Read in order, encoded by the workers ----

void TRipJob::RunWithWorkers(const std::vector<TJobTrack>& tracks, int workers) {
    if (!ripper_.Coder()) {
        throw ECDRIPError("Encoder initialization failure");
    }
    const TOutputFormat format = ripper_.OutputFormat();
    bytesPerSector_ = TCDRIP::BytesPerSector(format);
    const TPcmInput input{static_cast<std::uint32_t>(TCDRIP::SampleRate(format)), TCDRIP::Channels(format)};
    pool_ =
        std::make_unique<TEncoderPool>(workers, *ripper_.Coder(), input, ripper_.OutputWrites(),
                                       maxPcmBytes_ > 0 ? maxPcmBytes_ : TEncoderPool::kDefaultMaxPcmBytes);
    for (const TJobTrack& track : tracks) {
        if (stopRequested_ || error_) {
            break;
        }
        ReadIntoPool(track);
        const Item& last = *items_.back();
        if (last.error || last.outcome.result == TRipResult::Stopped) {
            break;
        }
    }
    DeliverEverything();
    // Joins the workers; a track cut by an error has its file removed by then.
    pool_.reset();
    if (error_) {
        std::rethrow_exception(error_);
    }
}

void TRipJob::ReadIntoPool(const TJobTrack& track) {
    auto made = std::make_unique<Item>();
    Item& item = *made;
    item.track = track.trackNum;
    item.masterName = track.masterName;
    const std::optional<QString> file = ChooseOutputFile(track.trackNum, track.path);
    if (!file) {
        item.skipped = true;
        item.skippedPath = track.path;
        item.read = true;
        doneSectors_ += TrackSectors(track.trackNum);
        items_.push_back(std::move(made));
        Deliver();
        return;
    }
    const QString mp3 = Mp3FileName(*file);
    jobFiles_.insert(mp3);
    item.poolIndex = pool_->AddTrack(QFile::encodeName(mp3).toStdString(), track.tag);
    items_.push_back(std::move(made));
    reading_ = &item;
    PcmSink sink(*this, item.poolIndex);
    try {
        item.outcome = ripper_.RipTrack(track.trackNum, *file, sink);
        if (item.outcome.result == TRipResult::NotOpened) {
            throw ETrackUnreadable(
                QStringLiteral("Track%1 could not be read from the disc").arg(track.trackNum).toStdString());
        }
    } catch (...) {
        item.error = std::current_exception();
        pool_->CancelFrom(item.poolIndex);
    }
    pool_->EndTrack(item.poolIndex);
    item.read = true;
    reading_ = nullptr;
    Deliver();
}

void TRipJob::Deliver() {
    while (!error_ && delivered_ < items_.size()) {
        if (!DeliverHead(*items_[delivered_])) {
            return;
        }
        ++delivered_;
    }
}

// The next track's effects, once its file is complete; false while they must wait.
bool TRipJob::DeliverHead(Item& item) {
    if (item.skipped) {
        OnMessage(QStringLiteral("Track%1 skipped: %2 exists").arg(item.track).arg(item.skippedPath));
        return true;
    }
    if (item.started && !item.begun) {
        item.begun = true;
        currentTrack_ = item.track;
        OnBeginTrack(item.track);
    }
    if (item.error) {
        Fail(item, item.error);
        return false;
    }
    if (!item.read) {
        return false;
    }
    switch (pool_->State(item.poolIndex)) {
        case TEncoderPool::TState::Working:
        case TEncoderPool::TState::Cancelled:
            return false;
        case TEncoderPool::TState::Failed:
            Fail(item, pool_->Error(item.poolIndex));
            return false;
        case TEncoderPool::TState::Done:
            break;
    }
    try {
        pool_->Commit(item.poolIndex);
    } catch (...) {
        Fail(item, std::current_exception());
        return false;
    }
    ReportJobProgress();
    OnProgress(std::max(lastPercent_, 0));
    if (item.outcome.result == TRipResult::Completed) {
        OnEndTrack(item.track);
    }
    trackPercent_ = item.percent;
    FinishTrack(item.track, item.outcome, item.masterName);
    return true;
}

// The job ends at `item`: reading stops, later tracks are cut; the error is raised once the workers
// are gone.
void TRipJob::Fail(Item& item, std::exception_ptr error) {
    error_ = std::move(error);
    currentTrack_ = item.track;
    pool_->CancelFrom(item.poolIndex);
    ripper_.StopRip();
}

void TRipJob::ServeWhileWaiting() {
    pool_->WaitForChange(kServeInterval);
    Deliver();
    ReportJobProgress();
    QCoreApplication::processEvents();
}

void TRipJob::DeliverEverything() {
    for (;;) {
        Deliver();
        if (error_ || delivered_ == items_.size()) {
            return;
        }
        ServeWhileWaiting();
    }
}

// ---- Shared by both ways ----

int TRipJob::EncoderWorkers() const {
    return encoderWorkers_ >= 0 ? encoderWorkers_ : TEncoderPool::DefaultWorkers();
}

std::string TRipJob::ImageSheetOf(int drive) {
    const std::vector<platform::DriveInfo> drives = platform::ListDrives();
    if (drive < 0 || static_cast<std::size_t>(drive) >= drives.size() || !drives[drive].image) {
        return {};
    }
    return drives[drive].source;
}

// Files of a job that a killed run left half written, under their hidden temporary names, go
// before this run writes beside them.
void TRipJob::RemoveLeftovers(const std::vector<TJobTrack>& tracks) {
    QSet<QString> folders;
    for (const TJobTrack& track : tracks) {
        folders.insert(QFileInfo(track.path).path());
    }
    for (const QString& folder : folders) {
        platform::RemoveStaleTemporariesIn(QFile::encodeName(folder).toStdString());
    }
}

// Replacing a file of the disc image being read would destroy the disc, whatever the user answers.
void TRipJob::RefuseImageFile(int track, const QString& path) {
    if (imageSheet_.empty()) {
        return;
    }
    const std::string name = QFile::encodeName(path).toStdString();
    if (const std::optional<std::string> file = platform::DiscImageFileAt(name, imageSheet_)) {
        currentTrack_ = track;
        throw EKestraError("Cannot create file \"" + name + "\". " + platform::DiscImageFileRefusal(*file));
    }
}

// The file a track is ripped into when `path` may already be in use. A second track of the job with
// the same name gets the next free number without a question: the user asked for both tracks, and
// replacing would only lose the first. A file the job did not write is the user's, so the user
// decides; no answer skips, which changes nothing.
std::optional<QString> TRipJob::ChooseOutputFile(int track, const QString& path) {
    auto taken = [this](const QString& name) { return jobFiles_.contains(name) || QFileInfo::exists(name); };
    if (jobFiles_.contains(path)) {
        return FirstFreeNumberedFileName(path, taken);
    }
    if (!QFileInfo::exists(path)) {
        return path;
    }
    if (pool_) {
        // The question comes where it would in a job that encodes as it reads: after every
        // earlier track's effects.
        DeliverEverything();
        if (error_) {
            return std::nullopt;
        }
    }
    RefuseImageFile(track, path);
    const QString numbered = FirstFreeNumberedFileName(path, taken);
    switch (AskReplace ? AskReplace(path, numbered) : TReplaceAnswer::Skip) {
        case TReplaceAnswer::Replace:
            return path;
        case TReplaceAnswer::KeepBoth:
            return numbered;
        case TReplaceAnswer::Skip:
            break;
    }
    return std::nullopt;
}

void TRipJob::FinishTrack(int track, const TRipOutcome& outcome, const QString& masterName) {
    jobFiles_.insert(outcome.fileName);
    if (report_.Empty()) {
        logMasterName_ = masterName;
    }
    report_.Add(ripper_.TrackTable().At(track - 1), outcome);
    // A stopped track keeps what was read, so it is recorded like a completed one.
    RecordFile(track, outcome.fileName);
    const bool stopped = outcome.result == TRipResult::Stopped;
    OnTrackFile(track, outcome.fileName, stopped ? TTrackEnd::Stopped : TTrackEnd::Done);
    if (stopped) {
        OnMessage(QStringLiteral("Track%1 stopped at %2%").arg(track).arg(trackPercent_));
        return;
    }
    if (outcome.jitterErrors > 0) {
        // The file has the track's full length, but not all of it is the disc's audio: the user
        // must hear of that, not only find a log file beside it.
        const QString log = QFileInfo(ReplaceExtension(outcome.fileName, QStringLiteral("jitt"))).fileName();
        damagedTracks_ << QStringLiteral("Track%1 (%2)").arg(track).arg(log);
        OnMessage(QStringLiteral("End ripping Track%1: parts could not be read, see %2").arg(track).arg(log));
    }
}

// A history that refuses the record does not undo the rip: the file is there and the track counts
// as done; the user hears which files the history lacks when the job ends.
void TRipJob::RecordFile(int track, const QString& file) {
    if (!Record) {
        return;
    }
    try {
        Record(file);
    } catch (const EKestraError& e) {
        unrecordedFiles_ << file;
        unrecordedReason_ = QString::fromUtf8(e.what());
        OnMessage(QStringLiteral("Track%1 made but not recorded in the history").arg(track));
    }
}

QString TRipJob::UnrecordedReport() const {
    if (unrecordedFiles_.isEmpty()) {
        return {};
    }
    return unrecordedFiles_.size() == 1
               ? QStringLiteral("%1 was made but not recorded in the history: %2.")
                     .arg(unrecordedFiles_[0], unrecordedReason_)
               : QStringLiteral("These files were made but not recorded in the history: %1.\n%2")
                     .arg(unrecordedReason_, unrecordedFiles_.join('\n'));
}

QString TRipJob::DamagedReport() const {
    if (damagedTracks_.isEmpty()) {
        return {};
    }
    return QStringLiteral(
               "Some sectors of these tracks could not be read or verified; the files keep the track's "
               "length with what could be read, and the logs name the sectors:\n%1")
        .arg(damagedTracks_.join('\n'));
}

// ---- The ripper's events ----

void TRipJob::RipperBegins(int track) {
    if (pool_) {
        // Its begin goes out in order, once the tracks before it are finished.
        if (reading_) {
            reading_->started = true;
        }
        Deliver();
        return;
    }
    trackPercent_ = 0;
    OnBeginTrack(track);
}

void TRipJob::RipperProgress(int percent) {
    if (pool_) {
        if (reading_) {
            reading_->percent = percent;
        }
        Deliver();
    } else {
        trackPercent_ = percent;
    }
    ReportJobProgress();
}

void TRipJob::RipperEnds(int track) {
    if (!pool_) {
        OnEndTrack(track);
    }
}

void TRipJob::ReportJobProgress() {
    if (jobSectors_ <= 0) {
        return;
    }
    std::int64_t done = doneSectors_;
    if (pool_) {
        done += static_cast<std::int64_t>(pool_->EncodedBytes()) / std::max(bytesPerSector_, 1);
    } else {
        done += trackPercent_ * TrackSectors(currentTrack_) / 100;
    }
    const int percent = static_cast<int>(std::clamp<std::int64_t>(done * 100 / jobSectors_, 0, 100));
    // Encodes as it reads: after every chunk, as the ripper reports. With workers: when it changes.
    if (pool_ && percent == lastPercent_) {
        return;
    }
    lastPercent_ = percent;
    OnProgress(percent);
}

std::int64_t TRipJob::TrackSectors(int track) const {
    const TTrackTable& table = ripper_.TrackTable();
    if (track < 1 || track > table.Count()) {
        return 0;
    }
    const TTrack& entry = table.At(track - 1);
    return std::max<std::int64_t>(0, std::int64_t{entry.EndSector} - entry.StartSector + 1);
}

}  // namespace kestra
