#pragma once

#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <vector>

#include "disc/DiscInfo.h"
#include "disc/TrackRows.h"
#include "disc/akrip32.h"

namespace kestra {

// The main window's drive state without its widgets: the drive list, the one open drive handle
// (0 = none) and the last table of contents read, which the CDDB lookup reads later.
class TDriveToc {
public:
    // `akrip` is the CD-access library: TRealAkrip in the program, a fake in tests.
    explicit TDriveToc(std::shared_ptr<IAkrip> akrip);
    // Leaves the handle open: the window closes it when it is asked to close.
    ~TDriveToc();

    // The drives' identification texts in list order; empty when there is none (CurrentDriveIndex is
    // then left alone), else CurrentDriveIndex becomes 0.
    QStringList LoadDriveList();

    struct TocResult {
        bool opened = false;
        bool tocRead = false;
        std::vector<TrackRow> rows;
        // Why nothing was opened or read, or what is amiss with what was ("x.cue: x.bin is missing").
        QString reason;
        // The disc carries CD-Text: the rows have its names (CdTextNames.h) and `disc` its album,
        // artist, genre and titles.
        bool cdText = false;
        TDiscInfo disc;
    };
    // Closes the open drive, opens entry driveIndex of the drive list (-1 or any index outside it
    // opens nothing and leaves DriveHandle 0), and reads its table into rows, named by the disc's
    // CD-Text where it has some, else "Track" and the track number.
    TocResult LoadDiscToc(int driveIndex);

    // Closes DriveHandle when it is not 0; the value itself is kept.
    void CloseDrive();

    quint32 DriveHandle() const { return driveHandle_; }
    int CurrentDriveIndex() const { return currentDriveIndex_; }
    const DriveListRecord& DriveList() const { return driveList_; }
    const TocRecord& Toc() const { return toc_; }
    HandleRequest& Request() { return request_; }

private:
    bool OpenDrive(int driveIndex);

    std::shared_ptr<IAkrip> akrip_;
    DriveListRecord driveList_{};
    HandleRequest request_{};
    TocRecord toc_{};
    quint32 driveHandle_ = 0;
    int currentDriveIndex_ = 0;
};

}  // namespace kestra
