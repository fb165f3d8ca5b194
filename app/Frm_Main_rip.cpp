// The window's side of the rip job: the marked rows as the job's tracks, its events on the controls,
// its question as a dialog.
#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/Frm_Main.h"
#include "app/Frm_Main_RipJobView.h"
#include "app/TrackListView.h"
#include "encode/OutputName.h"
#include "history/HistoryStore.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "rip/CDRIP.h"
#include "rip/OutputPath.h"
#include "rip/RipJob.h"
#include "rip/RipJobObserver.h"
#include "rip/TrackTags.h"
#include "ui/desktop_notification.h"
#include "ui/dialogs.h"
#include "ui/error_display.h"
#include "ui/track_icons.h"

namespace kestra {
namespace {

// A "Save To:" folder that is not there yet is made with its parents, as a new folder typed into a
// file dialog would be; one that cannot be made stops the job before it reads the disc.
void MakeSaveToFolder(const QString& folder) {
    if (folder.isEmpty() || QFileInfo(folder).isDir()) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (!error && QFileInfo(folder).isDir()) {
        return;
    }
    const QString reason =
        error ? QString::fromLocal8Bit(error.message()) : QStringLiteral("a file of that name is in the way");
    throw EKestraError(QStringLiteral("Cannot make the folder %1 (%2)").arg(folder, reason).toStdString());
}

}  // namespace

void TFrmMain::BtnToMP3Click() {
    StartRipJob(true);
}

void TFrmMain::BtnToWAVClick() {
    StartRipJob(false);
}

void TFrmMain::BtnStopClick() {
    if (RipJob1) {
        RipJob1->Stop();
    }
    StopRequested = true;
}

void TFrmMain::StartRipJob(bool mp3) {
    if (RipJob1 && RipJob1->Running()) {
        return;  // the buttons are disabled while a job reads; a click queued before that is late
    }
    StopRequested = false;
    BtnStop->setEnabled(true);
    (mp3 ? BtnToWAV : BtnToMP3)->setEnabled(false);
    try {
        Ripper();
        jobMp3_ = mp3;
        std::vector<TJobTrack> rows = RowTracks(mp3);
        const bool anyMarked =
            std::any_of(rows.begin(), rows.end(), [](const TJobTrack& t) { return t.wanted; });
        if (!anyMarked) {
            // Nothing to rip, but the folder is remembered as after every job.
            RememberSaveToFolder(FullFolderPath(CboDir->currentText()));
            SetIdleButtons();
            LblMSG->setText(QStringLiteral("No track is marked: mark the tracks to rip first."));
            return;
        }
        MakeSaveToFolder(FullFolderPath(CboDir->currentText()));
        jobDrive_ = CDROMList->currentIndex();
        RipJob1->Start(jobDrive_, std::move(rows), mp3, *ripJobView_);
    } catch (const std::exception& e) {
        EndJobOnError(QString::fromUtf8(e.what()));
        throw;
    }
}

// The title carries the progress too, so that a minimised window or a window behind others still
// shows it in the task bar.
void TFrmMain::ShowJobProgress(int percent) {
    ProgressBar1->setValue(percent);
    setWindowTitle(QStringLiteral("%1 % \u2013 KESTRA").arg(percent));
}

void TFrmMain::RipJobFinished(const TJobEnd& end) {
    setWindowTitle(QStringLiteral("KESTRA"));
    cdNotice_.clear();  // what the job refused is possible again
    NotifyJobEnd(end);
    if (end.failed) {
        EndJobOnError(end.status);
        ReportJobEnd(end);
        ui::ShowApplicationError(end.error);
    } else {
        ProgressBar1->setValue(0);
        ReportJobEnd(end);
        RememberSaveToFolder(FullFolderPath(CboDir->currentText()));
        SetIdleButtons();
    }
    if (closeAfterJob_) {
        close();
    }
}

// A user who minimised the window, or works in another, hears of the end from the desktop; the
// window's own status line and messages say the rest when it is looked at again.
void TFrmMain::NotifyJobEnd(const TJobEnd& end) {
    if (isActiveWindow() && !isMinimized()) {
        return;
    }
    if (end.failed) {
        ui::Notifier().Notify(QStringLiteral("The rip failed"), end.status);
    } else {
        ui::Notifier().Notify(
            StopRequested ? QStringLiteral("The rip was stopped") : QStringLiteral("The rip is done"),
            LblMSG->text());
    }
}

// Every row, row k as track k + 1, named and tagged from its names as the job starts; the job asks
// again for each as it reaches it (RowToRip).
std::vector<TJobTrack> TFrmMain::RowTracks(bool mp3) const {
    std::vector<TJobTrack> tracks;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        TJobTrack track = TrackOfRow(i, mp3);
        track.wanted = IsMarked(ListView1->topLevelItem(i));
        tracks.push_back(track);
    }
    return tracks;
}

TJobTrack TFrmMain::TrackOfRow(int index, bool mp3) const {
    const QTreeWidgetItem* row = ListView1->topLevelItem(index);
    const QString folder = FullFolderPath(CboDir->currentText());
    const QString extension = mp3 ? Mp3Extension() : QStringLiteral(".wav");
    const QString master = row->text(kColMasterName);
    const QString sub = row->text(kColSubName);
    return {index + 1, TrackOutputPath(folder, master, sub, extension),
            TrackTagValues(master, sub, index + 1, ListView1->topLevelItemCount(), discInfo_), master};
}

// The row's mark and names when the job reaches it: what the user changed meanwhile counts.
TTrackChoice TFrmMain::RowToRip(TJobTrack& track) const {
    const int index = track.trackNum - 1;
    const QTreeWidgetItem* row = ListView1->topLevelItem(index);
    if (!row) {
        return TTrackChoice::End;
    }
    if (!IsMarked(row)) {
        return TTrackChoice::Skip;
    }
    track = TrackOfRow(index, jobMp3_);
    return TTrackChoice::Rip;
}

// The error display shows the message once the handler gives up; the window must not stay stuck
// mid-job.
void TFrmMain::EndJobOnError(const QString& status) {
    SetIdleButtons();
    ProgressBar1->setValue(0);
    LblMSG->setText(status);
}

void TFrmMain::SetIdleButtons() {
    BtnToMP3->setEnabled(true);
    BtnToWAV->setEnabled(true);
    BtnStop->setEnabled(false);
}

void TFrmMain::ReportJobEnd(const TJobEnd& end) {
    for (const QString& text : {end.unrecorded, end.damaged}) {
        if (!text.isEmpty()) {
            ui::Dialogs().ShowMessage(this, text);
        }
    }
}

void TFrmMain::RecordRippedFile(const QString& file) {
    if (!history_) {
        // Opening the history file failed at start-up; that error was shown then.
        throw EHistoryStoreError(platform::DataFile(kHistoryFileName));
    }
    history_->AddHistoryRecord(file, CBoCategory->currentText());
}

TReplaceAnswer TFrmMain::AskReplace(const QString& path, const QString& numbered) {
    const QString question =
        QStringLiteral("%1 already exists.\nReplace it, keep both (the new file as %2), or skip this track?")
            .arg(path, QFileInfo(numbered).fileName());
    switch (ui::Dialogs().Choose(
        this, ui::ApplicationTitle(), question,
        {QStringLiteral("Replace"), QStringLiteral("Keep both"), QStringLiteral("Skip")})) {
        case 0:
            return TReplaceAnswer::Replace;
        case 1:
            return TReplaceAnswer::KeepBoth;
        default:
            return TReplaceAnswer::Skip;
    }
}

// A track with read errors or a checksum the database does not know looks different.
void TFrmMain::ShowTrackProof(int track, const QString& result, bool problem) {
    if (QTreeWidgetItem* row = ListView1->topLevelItem(track - 1)) {
        for (int column = 0; column < ListView1->columnCount(); ++column) {
            row->setForeground(column, problem ? QBrush(QColor(0xb0, 0x1c, 0x1c)) : QBrush());
            row->setToolTip(column, result);
        }
    }
}

void TFrmMain::RipJobTrackFile(int track, const QString& file, TTrackEnd end) {
    RefreshFileList(file);
    // The list may have been rebuilt while the track was read.
    QTreeWidgetItem* row = ListView1->topLevelItem(track - 1);
    if (!row) {
        return;
    }
    if (end == TTrackEnd::Stopped) {
        // The file holds only the start of the track: the row keeps its mark, so the next rip takes
        // the track again (asking before it replaces the partial file), and shows the partial
        // picture meanwhile.
        row->setIcon(kColId, ui::TrackIcon(2));
        return;
    }
    row->setIcon(kColId, ui::TrackIcon(1));
    SetMarked(row, false);
}

void TFrmMain::CDRIP1BeginTrack(int trackNum) {
    LblMSG->setText(QStringLiteral("Begin ripping Track%1").arg(trackNum));
    BtnStop->setEnabled(true);
    BtnToWAV->setEnabled(false);
    BtnToMP3->setEnabled(false);
}

void TFrmMain::CDRIP1EndTrack(int trackNum) {
    LblMSG->setText(QStringLiteral("End ripping Track%1").arg(trackNum));
    BtnStop->setEnabled(false);
    BtnToWAV->setEnabled(true);
    BtnToMP3->setEnabled(true);
}

}  // namespace kestra
