// The window's side of the rip job: the marked rows as the job's tracks, its events on the controls,
// its question as a dialog.
#include <QBrush>
#include <QColor>
#include <QComboBox>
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
#include "rip/RipJob.h"
#include "rip/TrackTags.h"
#include "ui/dialogs.h"
#include "ui/error_display.h"
#include "ui/track_icons.h"

namespace kestra {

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
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(ripJobRunning_);
    StopRequested = false;
    BtnStop->setEnabled(true);
    (mp3 ? BtnToWAV : BtnToMP3)->setEnabled(false);
    try {
        Ripper();
        RipJob1->Run(CDROMList->currentIndex(), MarkedTracks(mp3), mp3);
    } catch (const ETrackUnreadable& e) {
        EndJobOnError(QString::fromUtf8(e.what()));
        throw;
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        const int track = RipJob1 ? RipJob1->CurrentTrack() : 0;
        EndJobOnError(track > 0 ? QStringLiteral("Track%1 failed: %2").arg(track).arg(message) : message);
        throw;
    }
    ProgressBar1->setValue(0);
    ReportJobEnd();
    RememberSaveToFolder(FullFolderPath(CboDir->currentText()));
    SetIdleButtons();
}

// Row k is track k + 1; each file is named and tagged from its row's names as the job starts.
std::vector<TJobTrack> TFrmMain::MarkedTracks(bool mp3) const {
    const QString folder = FullFolderPath(CboDir->currentText());
    const QString extension = mp3 ? Mp3Extension() : QStringLiteral(".wav");
    std::vector<TJobTrack> tracks;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = ListView1->topLevelItem(i);
        if (IsMarked(row)) {
            const QString master = row->text(kColMasterName);
            const QString sub = row->text(kColSubName);
            tracks.push_back({i + 1, TrackOutputPath(folder, master, sub, extension),
                              TrackTagValues(master, sub, i + 1, ListView1->topLevelItemCount(), discInfo_),
                              master});
        }
    }
    return tracks;
}

// The error display shows the message once the handler gives up; the window must not stay stuck
// mid-job.
void TFrmMain::EndJobOnError(const QString& status) {
    SetIdleButtons();
    ProgressBar1->setValue(0);
    LblMSG->setText(status);
    ReportJobEnd();
}

void TFrmMain::SetIdleButtons() {
    BtnToMP3->setEnabled(true);
    BtnToWAV->setEnabled(true);
    BtnStop->setEnabled(false);
}

void TFrmMain::ReportJobEnd() {
    if (!RipJob1) {
        return;
    }
    for (const QString& text : {RipJob1->UnrecordedReport(), RipJob1->DamagedReport()}) {
        if (!text.isEmpty()) {
            ui::Dialogs().ShowMessage(this, text);
        }
    }
}

void TFrmMain::ConnectRipJob(TRipJob& job) {
    job.Record = [this](const QString& file) {
        if (!history_) {
            // Opening the history file failed at start-up; that error was shown then.
            throw EHistoryStoreError(platform::DataFile(kHistoryFileName));
        }
        history_->AddHistoryRecord(file, CBoCategory->currentText());
    };
    job.AskReplace = [this](const QString& path, const QString& numbered) {
        const QString question =
            QStringLiteral(
                "%1 already exists.\nReplace it, keep both (the new file as %2), or skip this track?")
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
    };
    job.OnBeginTrack = [this](int track) { CDRIP1BeginTrack(track); };
    job.OnEndTrack = [this](int track) { CDRIP1EndTrack(track); };
    job.OnProgress = [this](int percent) { ProgressBar1->setValue(percent); };
    job.OnMessage = [this](const QString& text) { LblMSG->setText(text); };
    job.OnTrackFile = [this](int track, const QString& file, TTrackEnd end) {
        RipJobTrackFile(track, file, end);
    };
    job.OnVerify = [this] {
        BtnToMP3->setEnabled(false);
        BtnToWAV->setEnabled(false);
    };
    // A track with read errors or a checksum the database does not know looks different.
    job.OnTrackProof = [this](int track, const QString& result, bool problem) {
        if (QTreeWidgetItem* row = ListView1->topLevelItem(track - 1)) {
            for (int column = 0; column < ListView1->columnCount(); ++column) {
                row->setForeground(column, problem ? QBrush(QColor(0xb0, 0x1c, 0x1c)) : QBrush());
                row->setToolTip(column, result);
            }
        }
    };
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
