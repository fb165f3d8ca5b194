// The rip job: every marked row of the track list, in list order, into a named file, each produced
// file recorded in the history.
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <exception>

#include "app/Frm_Main.h"
#include "app/TrackListView.h"
#include "encode/OutputName.h"
#include "history/HistoryStore.h"
#include "platform/paths.h"
#include "rip/CDRIP.h"
#include "rip/OutputPath.h"
#include "rip/ReadOffsets.h"
#include "rip/TrackTags.h"
#include "ui/dialogs.h"
#include "ui/error_display.h"
#include "ui/track_icons.h"

namespace kestra {
namespace {

// The library refused to open a track: the disc went, or the drive cannot read that part of it.
class ETrackUnreadable : public EKestraError {
public:
    using EKestraError::EKestraError;
};

}  // namespace

void TFrmMain::BtnToMP3Click() {
    StartRipJob(true);
}

void TFrmMain::BtnToWAVClick() {
    StartRipJob(false);
}

void TFrmMain::BtnStopClick() {
    if (CDRIP1) {
        CDRIP1->StopRip();
    }
    StopRequested = true;
}

void TFrmMain::StartRipJob(bool mp3) {
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(ripJobRunning_);
    ripTrack_ = 0;
    jobFiles_.clear();
    unrecordedFiles_.clear();
    damagedTracks_.clear();
    StopRequested = false;
    BtnStop->setEnabled(true);
    (mp3 ? BtnToWAV : BtnToMP3)->setEnabled(false);
    try {
        TCDRIP& ripper = Ripper();
        ripper.SetEncode(mp3);
        ripper.SetWriteWAV(!mp3);
        RunRipJob();
        FinishJobReport();
    } catch (const ETrackUnreadable& e) {
        EndJobOnError(QString::fromUtf8(e.what()));
        throw;
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        EndJobOnError(ripTrack_ > 0 ? QStringLiteral("Track%1 failed: %2").arg(ripTrack_).arg(message)
                                    : message);
        throw;
    }
    ReportUnrecordedFiles();
    ReportDamagedTracks();
    RememberSaveToFolder(FullFolderPath(CboDir->currentText()));
    SetIdleButtons();
}

// The error display shows the message once the handler gives up; the window must not stay stuck
// mid-job.
void TFrmMain::EndJobOnError(const QString& status) {
    SetIdleButtons();
    ProgressBar1->setValue(0);
    LblMSG->setText(status);
    ReportUnrecordedFiles();
    ReportDamagedTracks();
}

void TFrmMain::SetIdleButtons() {
    BtnToMP3->setEnabled(true);
    BtnToWAV->setEnabled(true);
    BtnStop->setEnabled(false);
}

void TFrmMain::RunRipJob() {
    const int rows = ListView1->topLevelItemCount();
    if (rows == 0) {
        return;
    }
    // Row k must be track k of the disc in the chosen drive, whatever happened since start-up.
    Ripper().ReadDriveTable(CDROMList->currentIndex());
    Ripper().SetReadOffset(TReadOffsets::LoadForDrive(CDROMList->currentIndex()));
    jobReport_.Begin(TRipJobReport::SettingsOf(Ripper(), CDROMList->currentIndex()), Ripper().Toc());
    for (int i = 0; i < rows; ++i) {
        if (StopRequested || i >= ListView1->topLevelItemCount()) {
            return;
        }
        if (IsMarked(ListView1->topLevelItem(i))) {
            RipRow(i);
        }
    }
}

void TFrmMain::RipRow(int i) {
    TCDRIP& ripper = Ripper();
    QTreeWidgetItem* row = ListView1->topLevelItem(i);
    const QString extension = ripper.WriteWAV() ? QStringLiteral(".wav") : Mp3Extension();
    const QString path = TrackOutputPath(FullFolderPath(CboDir->currentText()), row->text(kColMasterName),
                                         row->text(kColSubName), extension);
    const std::optional<QString> file = ChooseOutputFile(path);
    if (!file) {
        // Not ripped, so it stays marked for the next rip.
        LblMSG->setText(QStringLiteral("Track%1 skipped: %2 exists").arg(i + 1).arg(path));
        return;
    }

    ripTrack_ = i + 1;
    ripPercent_ = 0;
    ripper.SetTagValues(TrackTagValues(row->text(kColMasterName), row->text(kColSubName), i + 1,
                                       ripper.TrackTable().Count(), discInfo_));
    const TRipOutcome outcome = ripper.RipTrack(i + 1, *file);
    if (outcome.result == TRipResult::NotOpened) {
        throw ETrackUnreadable(
            QStringLiteral("Track%1 could not be read from the disc").arg(i + 1).toStdString());
    }
    jobFiles_.insert(outcome.fileName);
    jobReport_.Add(ripper.TrackTable().At(i), outcome);
    // A stopped track keeps what was read, so it is recorded like a completed one.
    RecordFile(i + 1, outcome.fileName);
    RefreshFileList(outcome.fileName);
    // The list may have been rebuilt while the track was read.
    QTreeWidgetItem* done = ListView1->topLevelItem(i);
    if (outcome.result == TRipResult::Stopped) {
        LblMSG->setText(QStringLiteral("Track%1 stopped at %2%").arg(i + 1).arg(ripPercent_));
        ProgressBar1->setValue(0);
        // The file holds only the start of the track: the row keeps its mark, so the next rip takes
        // the track again (asking before it replaces the partial file), and shows the partial
        // picture meanwhile.
        if (done) {
            done->setIcon(kColId, ui::TrackIcon(2));
        }
        return;
    }
    if (done) {
        done->setIcon(kColId, ui::TrackIcon(1));
        SetMarked(done, false);
    }
    if (outcome.jitterErrors > 0) {
        // The file has the track's full length, but not all of it is the disc's audio: the user
        // must hear of that, not only find a log file beside it.
        const QString log = QFileInfo(ReplaceExtension(outcome.fileName, QStringLiteral("jitt"))).fileName();
        damagedTracks_ << QStringLiteral("Track%1 (%2)").arg(i + 1).arg(log);
        LblMSG->setText(
            QStringLiteral("End ripping Track%1: parts could not be read, see %2").arg(i + 1).arg(log));
    }
}

// The job's proof: the database's word on each track (asked while the window serves its events),
// the log beside the files, the summary in the status line and a different look for a track with
// read errors or a checksum the database does not know.
void TFrmMain::FinishJobReport() {
    if (jobReport_.Empty()) {
        return;
    }
    // A stopped job keeps its "stopped" line and asks no server: the user wants it to end.
    if (!StopRequested) {
        BtnToMP3->setEnabled(false);
        BtnToWAV->setEnabled(false);
        jobReport_.Verify([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    }
    QString status = StopRequested ? LblMSG->text() : jobReport_.StatusLine();
    const QTreeWidgetItem* first = ListView1->topLevelItem(jobReport_.Tracks().front().span.TrackNum - 1);
    try {
        jobReport_.WriteLog(TRipJobReport::LogPath(FullFolderPath(CboDir->currentText()),
                                                   first ? first->text(kColMasterName) : QString()));
    } catch (const EKestraError& e) {
        status += QStringLiteral(" (%1)").arg(QString::fromUtf8(e.what()));
    }
    LblMSG->setText(status);
    for (const TTrackEntry& entry : jobReport_.Tracks()) {
        if (QTreeWidgetItem* row = ListView1->topLevelItem(entry.span.TrackNum - 1)) {
            const bool problem = jobReport_.HasProblem(entry);
            for (int column = 0; column < ListView1->columnCount(); ++column) {
                row->setForeground(column, problem ? QBrush(QColor(0xb0, 0x1c, 0x1c)) : QBrush());
                row->setToolTip(column, jobReport_.TrackResult(entry));
            }
        }
    }
}

void TFrmMain::ReportDamagedTracks() {
    if (damagedTracks_.isEmpty()) {
        return;
    }
    const QString text = QStringLiteral(
                             "Some sectors of these tracks could not be read or verified; the files "
                             "keep the track's length with what could be read, and the logs name the "
                             "sectors:\n%1")
                             .arg(damagedTracks_.join('\n'));
    damagedTracks_.clear();
    ui::Dialogs().ShowMessage(this, text);
}

// The file a row is ripped into when `path` may already be in use. A second row of the job with
// the same name gets the next free number without a question: the user asked for both tracks, and
// replacing would only lose the first. A file the job did not write is the user's, so the user
// decides; closing the question skips, which changes nothing.
std::optional<QString> TFrmMain::ChooseOutputFile(const QString& path) {
    auto taken = [this](const QString& name) { return jobFiles_.contains(name) || QFileInfo::exists(name); };
    if (jobFiles_.contains(path)) {
        return FirstFreeNumberedFileName(path, taken);
    }
    if (!QFileInfo::exists(path)) {
        return path;
    }
    const QString numbered = FirstFreeNumberedFileName(path, taken);
    const QString question =
        QStringLiteral("%1 already exists.\nReplace it, keep both (the new file as %2), or skip this track?")
            .arg(path, QFileInfo(numbered).fileName());
    switch (ui::Dialogs().Choose(
        this, ui::ApplicationTitle(), question,
        {QStringLiteral("Replace"), QStringLiteral("Keep both"), QStringLiteral("Skip")})) {
        case 0:
            return path;
        case 1:
            return numbered;
        default:
            return std::nullopt;
    }
}

// A history file that refuses the record does not undo the rip: the file is there and the track
// counts as done; the user hears which files the history lacks when the job ends.
void TFrmMain::RecordFile(int track, const QString& file) {
    try {
        if (!history_) {
            // Opening the history file failed at start-up; that error was shown then.
            throw EHistoryStoreError(platform::DataFile(kHistoryFileName));
        }
        history_->AddHistoryRecord(file, CBoCategory->currentText());
    } catch (const EHistoryStoreError& e) {
        unrecordedFiles_ << file;
        unrecordedReason_ = QString::fromUtf8(e.what());
        LblMSG->setText(QStringLiteral("Track%1 made but not recorded in the history").arg(track));
    }
}

void TFrmMain::ReportUnrecordedFiles() {
    if (unrecordedFiles_.isEmpty()) {
        return;
    }
    const QString text =
        unrecordedFiles_.size() == 1
            ? QStringLiteral("%1 was made but not recorded in the history: %2.")
                  .arg(unrecordedFiles_[0], unrecordedReason_)
            : QStringLiteral("These files were made but not recorded in the history: %1.\n%2")
                  .arg(unrecordedReason_, unrecordedFiles_.join('\n'));
    unrecordedFiles_.clear();
    ui::Dialogs().ShowMessage(this, text);
}

void TFrmMain::CDRIP1BeginTrack(int trackNum) {
    ripPercent_ = 0;
    LblMSG->setText(QStringLiteral("Begin ripping Track%1").arg(trackNum));
    BtnStop->setEnabled(true);
    BtnToWAV->setEnabled(false);
    BtnToMP3->setEnabled(false);
}

void TFrmMain::CDRIP1EndTrack(int trackNum) {
    LblMSG->setText(QStringLiteral("End ripping Track%1").arg(trackNum));
    ProgressBar1->setValue(0);
    BtnStop->setEnabled(false);
    BtnToWAV->setEnabled(true);
    BtnToMP3->setEnabled(true);
}

void TFrmMain::CDRIP1Progress(int percent) {
    ripPercent_ = percent;
    ProgressBar1->setValue(percent);
}

}  // namespace kestra
