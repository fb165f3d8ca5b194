// The rip job: every marked row of the track list, in list order, into a named file, each produced
// file recorded in the history.
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <exception>

#include "app/Frm_Main.h"
#include "app/TrackListView.h"
#include "encode/OutputName.h"
#include "history/HistoryStore.h"
#include "rip/CDRIP.h"
#include "rip/OutputPath.h"
#include "ui/track_icons.h"

namespace kestra {

void TFrmMain::BtnToMP3Click() { StartRipJob(true); }

void TFrmMain::BtnToWAVClick() { StartRipJob(false); }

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
    StopRequested = false;
    BtnStop->setEnabled(true);
    (mp3 ? BtnToWAV : BtnToMP3)->setEnabled(false);
    try {
        TCDRIP& ripper = Ripper();
        ripper.SetEncode(mp3);
        ripper.SetWriteWAV(!mp3);
        RunRipJob();
    } catch (const std::exception& e) {
        // The error display shows the message; the window must not stay stuck mid-job.
        SetIdleButtons();
        ProgressBar1->setValue(0);
        LblMSG->setText(ripTrack_ > 0 ? QStringLiteral("Track%1 failed: %2").arg(ripTrack_).arg(QString::fromUtf8(e.what()))
                                      : QString::fromUtf8(e.what()));
        throw;
    }
    RememberSaveToFolder(CboDir->currentText());
    SetIdleButtons();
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
    const QString path =
        TrackOutputPath(CboDir->currentText(), row->text(kColMasterName), row->text(kColSubName), extension);

    ripTrack_ = i + 1;
    const TRipOutcome outcome = ripper.RipTrack(i + 1, path);
    if (outcome.result == TRipResult::NotOpened) {
        LblMSG->setText(QStringLiteral("Track%1 could not be read").arg(i + 1));
        return;
    }
    // A stopped track keeps what was read, so it is recorded like a completed one.
    history_->AddHistoryRecord(outcome.fileName, CBoCategory->currentText());
    RefreshFileList();
    // The list may have been rebuilt while the track was read.
    if (QTreeWidgetItem* done = ListView1->topLevelItem(i)) {
        done->setIcon(kColId, ui::TrackIcon(1));
        SetMarked(done, false);
    }
}

void TFrmMain::CDRIP1BeginTrack(int trackNum) {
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
    ProgressBar1->setValue(percent);
}

}  // namespace kestra
