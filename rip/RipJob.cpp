#include "rip/RipJob.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

#include "encode/FlacEncoder.h"
#include "encode/OutputName.h"
#include "platform/disc_image_files.h"
#include "platform/drives.h"
#include "platform/output_file.h"
#include "rip/EncoderPool.h"
#include "rip/OutputPath.h"
#include "rip/ReadOffsets.h"

namespace kestra {
namespace {

// How long the reading thread waits for the workers before it looks at the pool again: a Stop or a
// failed worker is seen within it.
constexpr std::chrono::milliseconds kServeInterval{10};

// How often a question's wait looks whether the job was abandoned meanwhile.
constexpr std::chrono::milliseconds kAnswerPoll{20};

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

// The reader's side of the pool: at the bound of PCM in flight it stops reading until a worker has
// taken some, unless the job is stopping anyway.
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

// The observer of a started job, seen from the job's thread: each call goes to the real observer
// on the thread that started the job, in order. A question waits for its answer, or gives up with
// a safe one when the job is abandoned (its owner is going away and waits for the thread).
class TRipJob::QueuedObserver : public IRipJobObserver {
public:
    QueuedObserver(TRipJob& job, IRipJobObserver& target, std::shared_ptr<std::atomic<bool>> abandoned)
        : job_(job), target_(target), abandoned_(std::move(abandoned)) {}

    TTrackChoice TrackToRip(TJobTrack& track) override {
        auto [choice, now] = Ask<std::pair<TTrackChoice, TJobTrack>>(
            [&target = target_, track]() mutable {
                const TTrackChoice c = target.TrackToRip(track);
                return std::pair{c, track};
            },
            {TTrackChoice::End, track});
        track = now;
        return choice;
    }
    TReplaceAnswer AskReplace(const QString& path, const QString& numbered) override {
        return Ask<TReplaceAnswer>(
            [&target = target_, path, numbered] { return target.AskReplace(path, numbered); },
            TReplaceAnswer::Skip);
    }
    void Record(const QString& file) override {
        // A refusal is the history's message, carried back to the job.
        const std::optional<std::string> refused = Ask<std::optional<std::string>>(
            [&target = target_, file]() -> std::optional<std::string> {
                try {
                    target.Record(file);
                    return std::nullopt;
                } catch (const EKestraError& e) {
                    return std::string(e.what());
                }
            },
            std::string("The program was closed before the record was made"));
        if (refused) {
            throw EKestraError(*refused);
        }
    }
    void BeginTrack(int track) override {
        Post([&target = target_, track] { target.BeginTrack(track); });
    }
    void Progress(int percent) override {
        Post([&target = target_, percent] { target.Progress(percent); });
    }
    void EndTrack(int track) override {
        Post([&target = target_, track] { target.EndTrack(track); });
    }
    void TrackFile(int track, const QString& file, TTrackEnd end) override {
        Post([&target = target_, track, file, end] { target.TrackFile(track, file, end); });
    }
    void Message(const QString& text) override {
        Post([&target = target_, text] { target.Message(text); });
    }
    void Verifying() override {
        Post([&target = target_] { target.Verifying(); });
    }
    void TrackProof(int track, const QString& result, bool problem) override {
        Post([&target = target_, track, result, problem] { target.TrackProof(track, result, problem); });
    }
    void Finished(const TJobEnd& end) override {
        Post([&job = job_, &target = target_, end] { job.Ended(target, end); });
    }

private:
    template <class Call>
    void Post(Call call) {
        QMetaObject::invokeMethod(&job_, std::move(call), Qt::QueuedConnection);
    }

    template <class T, class Call>
    T Ask(Call call, T fallback) {
        auto answer = std::make_shared<std::promise<T>>();
        std::future<T> future = answer->get_future();
        Post([answer, call = std::move(call), abandoned = abandoned_]() mutable {
            if (*abandoned) {
                return;
            }
            try {
                answer->set_value(call());
            } catch (...) {
                answer->set_exception(std::current_exception());
            }
        });
        while (future.wait_for(kAnswerPoll) != std::future_status::ready) {
            if (*abandoned_) {
                return fallback;
            }
        }
        return future.get();
    }

    TRipJob& job_;
    IRipJobObserver& target_;
    std::shared_ptr<std::atomic<bool>> abandoned_;
};

TRipJob::~TRipJob() {
    Abandon();
}

void TRipJob::Abandon() {
    if (!thread_.joinable()) {
        return;
    }
    *abandoned_ = true;
    Stop();
    thread_.join();
    running_ = false;
}

TJobEnd TRipJob::Run(int drive, const std::vector<TJobTrack>& tracks, TJobFormat format,
                     IRipJobObserver& observer) {
    if (running_.exchange(true)) {
        throw EKestraError("A rip job is already running");
    }
    stopRequested_ = false;
    const TJobEnd end = RunJob(drive, tracks, format, observer);
    running_ = false;
    observer.Finished(end);
    return end;
}

bool TRipJob::Start(int drive, std::vector<TJobTrack> tracks, TJobFormat format, IRipJobObserver& observer) {
    if (running_.exchange(true)) {
        return false;
    }
    stopRequested_ = false;
    abandoned_ = std::make_shared<std::atomic<bool>>(false);
    thread_ =
        std::thread([this, drive, tracks = std::move(tracks), format, &observer, abandoned = abandoned_] {
            QueuedObserver queued(*this, observer, abandoned);
            queued.Finished(RunJob(drive, tracks, format, queued));
        });
    return true;
}

// On the starting thread, once the job's thread has said its last.
void TRipJob::Ended(IRipJobObserver& observer, const TJobEnd& end) {
    if (thread_.joinable()) {
        thread_.join();
    }
    running_ = false;
    observer.Finished(end);
}

TJobEnd TRipJob::RunJob(int drive, const std::vector<TJobTrack>& tracks, TJobFormat format,
                        IRipJobObserver& observer) {
    observer_ = &observer;
    TJobEnd end;
    try {
        RunTracks(drive, tracks, format);
    } catch (const std::exception& e) {
        end = Failure(e);
    }
    pool_.reset();
    items_.clear();
    reading_ = nullptr;
    end.unrecorded = UnrecordedReport();
    end.damaged = DamagedReport();
    observer_ = nullptr;
    return end;
}

// The failure as the user reads it: the track it ended, unless the message names the track itself.
TJobEnd TRipJob::Failure(const std::exception& error) const {
    TJobEnd end;
    end.failed = true;
    end.error = QString::fromUtf8(error.what());
    const bool named = currentTrack_ > 0 && !dynamic_cast<const ETrackUnreadable*>(&error);
    end.status = named ? QStringLiteral("Track%1 failed: %2").arg(currentTrack_).arg(end.error) : end.error;
    return end;
}

void TRipJob::RunTracks(int drive, const std::vector<TJobTrack>& tracks, TJobFormat format) {
    currentTrack_ = 0;
    trackPercent_ = 0;
    doneSectors_ = 0;
    lastPercent_ = -1;
    rowsEnded_ = false;
    jobFiles_.clear();
    unrecordedFiles_.clear();
    unrecordedReason_.clear();
    damagedTracks_.clear();
    error_ = nullptr;
    delivered_ = 0;
    format_ = format;
    ripper_.SetEncode(format == TJobFormat::Mp3);
    ripper_.SetWriteWAV(format == TJobFormat::Wav);
    ripper_.SetWriteFLAC(format == TJobFormat::Flac);
    if (tracks.empty()) {
        return;
    }
    const int workers = format != TJobFormat::Wav ? EncoderWorkers() : 0;
    imageSheet_ = ImageSheetOf(drive);
    RemoveLeftovers(tracks);
    ripper_.ReadDriveTable(drive);
    ripper_.SetReadOffset(TReadOffsets::LoadForDrive(drive));
    discId_ = ripper_.AccurateRipDiscId();
    report_ = TRipJobReport();
    report_.Begin(TRipJobReport::SettingsOf(ripper_, drive), ripper_.Toc());
    logMasterName_.clear();
    jobSectors_ = 0;
    for (const TJobTrack& track : tracks) {
        if (track.wanted) {
            jobSectors_ += TrackSectors(track.trackNum);
        }
    }
    if (workers > 0) {
        RunWithWorkers(tracks, workers);
    } else {
        RunInOrder(tracks);
    }
    FinishReport(QFileInfo(tracks.front().path).path());
}

// The track as the observer wants it when the job gets there. A track marked meanwhile joins the
// job's progress; one unmarked counts as done.
std::optional<TJobTrack> TRipJob::Reach(const TJobTrack& track) {
    TJobTrack now = track;
    switch (observer_->TrackToRip(now)) {
        case TTrackChoice::Rip:
            if (!track.wanted) {
                jobSectors_ += TrackSectors(track.trackNum);
            }
            return now;
        case TTrackChoice::Skip:
            if (track.wanted) {
                doneSectors_ += TrackSectors(track.trackNum);
            }
            return std::nullopt;
        case TTrackChoice::End:
            rowsEnded_ = true;
            return std::nullopt;
    }
    return std::nullopt;
}

// The proof of the tracks, its log and the summary. A stopped job keeps its "stopped" line and asks
// no server: the user wants it to end.
void TRipJob::FinishReport(const QString& folder) {
    if (report_.Empty()) {
        return;
    }
    if (!stopRequested_) {
        observer_->Verifying();
        report_.Verify();
    }
    QString status = stopRequested_ ? QString() : report_.StatusLine();
    try {
        const QString wanted = TRipJobReport::LogPath(folder, logMasterName_);
        const QString written = report_.WriteLog(wanted);
        if (written != wanted) {
            // A file of the log's name was there already and stays: the user must find the new log.
            status = QStringLiteral("%1 (log: %2)").arg(status, QFileInfo(written).fileName()).trimmed();
        }
    } catch (const EKestraError& e) {
        status = QStringLiteral("%1 (%2)").arg(status, QString::fromUtf8(e.what())).trimmed();
    }
    if (!status.isEmpty()) {
        observer_->Message(status);
    }
    for (const TTrackEntry& entry : report_.Tracks()) {
        observer_->TrackProof(entry.span.TrackNum, report_.TrackResult(entry), report_.HasProblem(entry));
    }
}

void TRipJob::Stop() {
    stopRequested_ = true;
    ripper_.StopRip();
}

// ---- Each track as it is read ----

void TRipJob::RunInOrder(const std::vector<TJobTrack>& tracks) {
    for (const TJobTrack& row : tracks) {
        if (stopRequested_) {
            return;
        }
        const std::optional<TJobTrack> reached = Reach(row);
        if (rowsEnded_) {
            return;
        }
        if (!reached) {
            continue;
        }
        const TJobTrack& track = *reached;
        const std::optional<QString> file = ChooseOutputFile(track.trackNum, track.path);
        if (!file) {
            observer_->Message(
                QStringLiteral("Track%1 skipped: %2 exists").arg(track.trackNum).arg(track.path));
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
    const bool mp3 = format_ == TJobFormat::Mp3;
    if (mp3 && !ripper_.Coder()) {
        throw ECDRIPError("Encoder initialization failure");
    }
    const TOutputFormat format = ripper_.OutputFormat();
    bytesPerSector_ = TCDRIP::BytesPerSector(format);
    const TPcmInput input{static_cast<std::uint32_t>(TCDRIP::SampleRate(format)), TCDRIP::Channels(format)};
    pool_ = std::make_unique<TEncoderPool>(
        workers, mp3 ? ripper_.Coder() : nullptr, input, ripper_.OutputWrites(),
        maxPcmBytes_ > 0 ? maxPcmBytes_ : TEncoderPool::kDefaultMaxPcmBytes);
    for (const TJobTrack& row : tracks) {
        if (stopRequested_ || error_) {
            break;
        }
        const std::optional<TJobTrack> track = Reach(row);
        if (rowsEnded_) {
            break;
        }
        if (!track) {
            continue;
        }
        ReadIntoPool(*track);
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
    item.poolIndex = AddToPool(track, *file);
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
    std::optional<std::uint32_t> crc32;
    if (item.outcome.result == TRipResult::Completed && item.outcome.checksums) {
        crc32 = item.outcome.checksums->crc32;
    }
    pool_->EndTrack(item.poolIndex, crc32);
    item.read = true;
    reading_ = nullptr;
    Deliver();
}

int TRipJob::AddToPool(const TJobTrack& track, const QString& file) {
    if (format_ == TJobFormat::Flac) {
        const QString flac = FlacFileName(file);
        jobFiles_.insert(flac);
        const std::uint64_t samples = static_cast<std::uint64_t>(TrackSectors(track.trackNum)) *
                                      static_cast<std::uint64_t>(bytesPerSector_) /
                                      (2u * static_cast<unsigned>(TCDRIP::Channels(ripper_.OutputFormat())));
        return pool_->AddFlacTrack(QFile::encodeName(flac).toStdString(),
                                   TFlacComments{track.tag, discId_, {}}, samples, ripper_.FlacSettings());
    }
    const QString mp3 = Mp3FileName(file);
    jobFiles_.insert(mp3);
    return pool_->AddTrack(QFile::encodeName(mp3).toStdString(), track.tag);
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
        observer_->Message(
            QStringLiteral("Track%1 skipped: %2 exists").arg(item.track).arg(item.skippedPath));
        return true;
    }
    if (item.started && !item.begun) {
        item.begun = true;
        currentTrack_ = item.track;
        observer_->BeginTrack(item.track);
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
    observer_->Progress(std::max(lastPercent_, 0));
    if (item.outcome.result == TRipResult::Completed) {
        observer_->EndTrack(item.track);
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
    switch (observer_->AskReplace(path, numbered)) {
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
    observer_->TrackFile(track, outcome.fileName, stopped ? TTrackEnd::Stopped : TTrackEnd::Done);
    if (stopped) {
        observer_->Message(QStringLiteral("Track%1 stopped at %2%").arg(track).arg(trackPercent_));
        return;
    }
    if (outcome.jitterErrors > 0) {
        // The file has the track's full length, but not all of it is the disc's audio: the user
        // must hear of that, not only find a log file beside it.
        const QString log = QFileInfo(ReplaceExtension(outcome.fileName, QStringLiteral("jitt"))).fileName();
        damagedTracks_ << QStringLiteral("Track%1 (%2)").arg(track).arg(log);
        observer_->Message(
            QStringLiteral("End ripping Track%1: parts could not be read, see %2").arg(track).arg(log));
    }
}

// A history that refuses the record does not undo the rip: the file is there and the track counts
// as done; the user hears which files the history lacks when the job ends.
void TRipJob::RecordFile(int track, const QString& file) {
    try {
        observer_->Record(file);
    } catch (const EKestraError& e) {
        unrecordedFiles_ << file;
        unrecordedReason_ = QString::fromUtf8(e.what());
        observer_->Message(QStringLiteral("Track%1 made but not recorded in the history").arg(track));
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
    observer_->BeginTrack(track);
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
        observer_->EndTrack(track);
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
    // Only a change is news: the observer may be a window that each report costs an event.
    if (percent == lastPercent_) {
        return;
    }
    lastPercent_ = percent;
    observer_->Progress(percent);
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
