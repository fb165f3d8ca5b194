#pragma once

#include <cdio/cdio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/disc_toc.h"
#include "platform/image_open.h"

namespace kestra::platform {

// One entry of the drive list that every CD layer shares: index i is the same drive for the
// ripping layer, the CD-access layer and the CD-audio device.
struct DriveInfo {
    std::string source;          // device node (/dev/sr0) or image file (.cue, .toc)
    std::string identification;  // at most 64 characters; names the image file for an image
    bool image = false;
};

inline constexpr std::size_t kMaxDrives = 8;

// Real drives that libcdio finds, then the images in the data folder's `discs` that can be opened,
// then those that cannot (each kind in name order); at most kMaxDrives entries, so a broken image
// never takes the place of a disc that plays. The list is read on first use and kept for the run:
// every layer asks here and sees the same entries.
std::vector<DriveInfo> ListDrives();

// How many drives and images did not fit into the list ListDrives returns (0 for a list that
// OverrideDriveList gave), so that the user can be told that some are missing.
int DrivesLeftOut();

// Reads the list again (a test that has changed the discs folder of the run).
void RefreshDriveList();

// Replaces what ListDrives returns (kestra-cli given an image path, tests); nullopt restores the
// snapshot.
void OverrideDriveList(std::optional<std::vector<DriveInfo>> drives);

// The entry for a command-line argument: an index into ListDrives, or the path of an image.
std::optional<DriveInfo> ResolveDrive(const std::string& indexOrPath);

struct CdioDeleter {
    // An image's files, which libcdio reads until the handle is destroyed.
    std::shared_ptr<image::PreparedImage> image;
    void operator()(CdIo_t* cdio) const { cdio_destroy(cdio); }
};
using CdioPtr = std::unique_ptr<CdIo_t, CdioDeleter>;

// Opens a drive or image for reading; null when it cannot be opened, with the reason in `why` when
// one is known ("x.cue: x.bin is missing").
CdioPtr OpenDrive(const DriveInfo& drive, std::string* why = nullptr);

// The image behind an opened handle; null for a drive.
const image::PreparedImage* ImageOf(const CdioPtr& cdio);

// The table of an opened drive or image: an image's is the one its sheet gives (so a data file cut
// short keeps its track lengths), a drive's the one libcdio reads.
std::optional<DiscToc> ReadDriveToc(const CdioPtr& cdio);

}  // namespace kestra::platform
