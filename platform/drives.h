#pragma once

#include <cdio/cdio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestra::platform {

// One entry of the drive list that every CD layer shares: index i is the same drive for the
// ripping layer, the CD-access layer and the CD-audio device.
struct DriveInfo {
    std::string source;          // device node (/dev/sr0) or image file (.cue, .toc)
    std::string identification;  // at most 64 characters; names the image file for an image
    bool image = false;
};

inline constexpr std::size_t kMaxDrives = 8;

// Real drives that libcdio finds, then the images in the data folder's `discs`, in name order;
// at most kMaxDrives entries. The list is read on first use and kept for the run: every layer asks
// here and sees the same entries.
std::vector<DriveInfo> ListDrives();

// Reads the list again (a test that has changed the discs folder of the run).
void RefreshDriveList();

// Replaces what ListDrives returns (kestra-cli given an image path, tests); nullopt restores the
// snapshot.
void OverrideDriveList(std::optional<std::vector<DriveInfo>> drives);

// The entry for a command-line argument: an index into ListDrives, or the path of an image.
std::optional<DriveInfo> ResolveDrive(const std::string& indexOrPath);

struct CdioDeleter {
    void operator()(CdIo_t* cdio) const { cdio_destroy(cdio); }
};
using CdioPtr = std::unique_ptr<CdIo_t, CdioDeleter>;

// Opens a drive or image for reading; null when it cannot be opened.
CdioPtr OpenDrive(const DriveInfo& drive);

}  // namespace kestra::platform
