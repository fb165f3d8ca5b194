#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/Frm_Main.h"
#include "rip/RipJobObserver.h"

namespace kestra {

// The window as the rip job's observer: the job runs on its own thread and calls these on the
// window's, in order, so the window stays usable (a modal window or a dialog holds nothing up).
class TFrmMain::RipJobView : public IRipJobObserver {
public:
    explicit RipJobView(TFrmMain& window) : window_(window) {}

    TTrackChoice TrackToRip(TJobTrack& track) override { return window_.RowToRip(track); }
    TReplaceAnswer AskReplace(const QString& path, const QString& numbered) override {
        return window_.AskReplace(path, numbered);
    }
    void Record(const QString& file) override { window_.RecordRippedFile(file); }
    void BeginTrack(int track) override { window_.CDRIP1BeginTrack(track); }
    void Progress(int percent) override { window_.ShowJobProgress(percent); }
    void EndTrack(int track) override { window_.CDRIP1EndTrack(track); }
    void TrackFile(int track, const QString& file, TTrackEnd end) override {
        window_.RipJobTrackFile(track, file, end);
    }
    void Message(const QString& text) override { window_.LblMSG->setText(text); }
    void Verifying() override {
        window_.BtnToMP3->setEnabled(false);
        window_.BtnToWAV->setEnabled(false);
    }
    void TrackProof(int track, const QString& result, bool problem) override {
        window_.ShowTrackProof(track, result, problem);
    }
    void Finished(const TJobEnd& end) override { window_.RipJobFinished(end); }

private:
    TFrmMain& window_;
};

}  // namespace kestra
