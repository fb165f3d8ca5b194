/*
 * Wraps the CD-access library's drive calls for the main window. LoadDriveList fills the
 * fixed-size drive list, and LoadDiscToc closes any open handle, opens one entry of that list and
 * reads its table of contents into rows, named from CD-Text when the disc has some. The list,
 * request, handle and table stay in the object, so later readers such as the CDDB lookup see the
 * same state. LoadDriveList must run first, since OpenDrive accepts only indexes below the list's
 * count.
 */
#include "disc/DriveToc.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "disc/CdTextNames.h"

namespace kestra {

TDriveToc::TDriveToc(std::shared_ptr<IAkrip> akrip) : akrip_(std::move(akrip)) {}

TDriveToc::~TDriveToc() = default;

QStringList TDriveToc::LoadDriveList() {
    // The capacity tells the library how many entries the array holds.
    driveList_.capacity = static_cast<std::uint8_t>(std::size(driveList_.drives));
    akrip_->GetCDList(&driveList_);
    QStringList names;
    // The count is clamped to the array's size, in case the library reports more drives than fit.
    int count = std::min<int>(driveList_.count, std::size(driveList_.drives));
    if (count == 0) {
        return names;
    }
    for (int i = 0; i < count; ++i) {
        const char* text = driveList_.drives[i].identification;
        // The identification field need not end in a NUL; strnlen keeps the read inside the field.
        names << QString::fromUtf8(text,
                                   qsizetype(strnlen(text, sizeof driveList_.drives[i].identification)));
    }
    currentDriveIndex_ = 0;
    return names;
}

bool TDriveToc::OpenDrive(int driveIndex) {
    // Without a chosen drive, or one the list does not hold, there is nothing to open.
    if (driveIndex < 0 || driveIndex >= std::min<int>(driveList_.count, std::size(driveList_.drives))) {
        driveHandle_ = 0;
        return false;
    }
    const DriveEntry& entry = driveList_.drives[driveIndex];
    // The request is rebuilt from zero each time, so no field from a previously opened drive
    // survives.
    request_ = HandleRequest{};
    request_.size = sizeof(HandleRequest);
    request_.version = 1;
    request_.hostAdapter = entry.hostAdapter;
    request_.target = entry.target;
    request_.lun = entry.lun;
    driveHandle_ = akrip_->GetCDHandle(&request_);
    return driveHandle_ != 0;
}

TDriveToc::TocResult TDriveToc::LoadDiscToc(int driveIndex) {
    // The index is recorded even when the open below fails.
    currentDriveIndex_ = driveIndex;
    CloseDrive();
    TocResult result;
    result.opened = OpenDrive(driveIndex);
    if (!result.opened) {
        // A reason is given only for an index inside the list; -1 or an out-of-range index leaves
        // it empty.
        if (driveIndex >= 0 && driveIndex < std::min<int>(driveList_.count, std::size(driveList_.drives))) {
            result.reason = akrip_->LastNote();
        }
        return result;
    }
    // The table is read with sector addresses, which is the form the MusicBrainz disc ID and track
    // count expect.
    akrip_->ModifyCDParms(driveHandle_, kCdParmTocAddressing, 0);
    // Only a return value of exactly 1 counts as a table read.
    result.tocRead = akrip_->ReadTOC(driveHandle_, &toc_) == 1;
    result.reason = akrip_->LastNote();
    if (result.tocRead) {
        result.rows = TrackRowsFromToc(toc_);
        // Without CD-Text, cdText stays false and the rows keep their "Track" fallback names.
        if (const auto text = akrip_->ReadCdText(driveHandle_)) {
            result.cdText = true;
            result.disc = ApplyCdText(*text, toc_, result.rows);
        }
    }
    return result;
}

void TDriveToc::CloseDrive() {
    if (driveHandle_ != 0) {
        akrip_->CloseCDHandle(driveHandle_);
    }
}

}  // namespace kestra
