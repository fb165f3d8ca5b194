#include "platform/drives.h"

#include <cdio/logging.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/paths.h"

namespace fs = std::filesystem;

namespace kestra::platform {
namespace {

// The list every layer uses: taken once per run, so that an image added later, or a drive plugged
// in, never shifts what an index opens.
struct DriveListing {
    std::vector<DriveInfo> drives;
    int leftOut = 0;  // drives and images found that did not fit
};

std::mutex listMutex;
std::optional<DriveListing> snapshot;
std::optional<std::vector<DriveInfo>> overrideList;

cdio_log_handler_t previousLogHandler = nullptr;

// libcdio warns on stderr about every device without a disc and every image it cannot parse; the
// callers report those cases themselves. KESTRA_CDIO_LOG=1 brings the messages back for debugging.
void QuietLogHandler(cdio_log_level_t level, const char message[]) {
    if (level >= CDIO_LOG_ASSERT && previousLogHandler) {
        previousLogHandler(level, message);
    }
}

void QuietLibcdio() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* wanted = std::getenv("KESTRA_CDIO_LOG");
        if (!wanted || std::string(wanted) != "1") {
            previousLogHandler = cdio_log_set_handler(QuietLogHandler);
        }
    });
}

// At most 64 bytes, cut before a UTF-8 continuation byte so no character is split.
std::string Clip(std::string text) {
    if (text.size() > 64) {
        std::size_t end = 64;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        text.resize(end);
    }
    return text;
}

std::string LowerExtension(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return ext;
}

bool IsIndex(const std::string& text) {
    return !text.empty() && text.size() <= 3 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string RealDriveIdentification(const char* device) {
    std::string id;
    CdioPtr cdio(cdio_open(device, DRIVER_DEVICE));
    cdio_hwinfo_t hw{};
    if (cdio && cdio_get_hwinfo(cdio.get(), &hw)) {
        id = std::string(hw.psz_vendor) + " " + hw.psz_model + " " + hw.psz_revision;
    }
    id.erase(std::unique(id.begin(), id.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
             id.end());
    if (id.empty() || id == " ") {
        id = "CD drive";
    }
    return Clip(id + " (" + device + ")");
}

// Asking a drive for its hardware identity means opening it (and may spin the disc up), so each
// device is asked once per run, even when the list is taken again.
std::string CachedDriveIdentification(const char* device) {
    static std::mutex mutex;
    static std::map<std::string, std::string> known;
    std::lock_guard lock(mutex);
    auto found = known.find(device);
    if (found == known.end()) {
        found = known.emplace(device, RealDriveIdentification(device)).first;
    }
    return found->second;
}

void AddRealDrives(DriveListing& listing) {
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    if (!devices) {
        return;
    }
    for (char** d = devices; *d; ++d) {
        if (listing.drives.size() < kMaxDrives) {
            listing.drives.push_back({*d, CachedDriveIdentification(*d), false});
        } else {
            ++listing.leftOut;
        }
    }
    cdio_free_device_list(devices);
}

// An image that cannot be used is still listed, its identification saying why, so that a bad file
// in discs/ explains itself; it is never handed to libcdio.
DriveInfo ImageEntry(const fs::path& file, bool* usable = nullptr) {
    DriveInfo drive{file.string(), Clip("Disc image " + file.filename().string()), true};
    std::string error;
    const bool checked = image::CheckImage(drive.source, error).has_value();
    if (!checked) {
        drive.identification = Clip(error);
    }
    if (usable) {
        *usable = checked;
    }
    return drive;
}

std::vector<fs::path> ImageFiles() {
    std::error_code ec;
    fs::path folder = fs::path(DataFolder()) / "discs";
    std::vector<fs::path> images;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string ext = LowerExtension(entry.path());
        if (entry.is_regular_file(ec) && (ext == ".cue" || ext == ".toc")) {
            images.push_back(entry.path());
        }
    }
    std::sort(images.begin(), images.end());
    return images;
}

// Working images take the room first; a broken one only gets what they leave. Checking stops once
// the room is full of working images, as what follows is left out either way.
void AddImages(DriveListing& listing) {
    const std::vector<fs::path> images = ImageFiles();
    const std::size_t room = kMaxDrives - std::min(kMaxDrives, listing.drives.size());
    std::vector<DriveInfo> working;
    std::vector<DriveInfo> broken;
    for (std::size_t i = 0; i < images.size() && working.size() < room; ++i) {
        bool usable = false;
        DriveInfo drive = ImageEntry(images[i], &usable);
        (usable ? working : broken).push_back(std::move(drive));
    }
    broken.resize(std::min(broken.size(), room - working.size()));
    listing.drives.insert(listing.drives.end(), working.begin(), working.end());
    listing.drives.insert(listing.drives.end(), broken.begin(), broken.end());
    listing.leftOut += static_cast<int>(images.size() - working.size() - broken.size());
}

DriveListing ReadDrives() {
    DriveListing listing;
    AddRealDrives(listing);
    AddImages(listing);
    return listing;
}

}  // namespace

std::vector<DriveInfo> ListDrives() {
    QuietLibcdio();
    std::lock_guard lock(listMutex);
    if (overrideList) {
        return *overrideList;
    }
    if (!snapshot) {
        snapshot = ReadDrives();
    }
    return snapshot->drives;
}

int DrivesLeftOut() {
    QuietLibcdio();
    std::lock_guard lock(listMutex);
    if (overrideList) {
        return 0;
    }
    if (!snapshot) {
        snapshot = ReadDrives();
    }
    return snapshot->leftOut;
}

void RefreshDriveList() {
    QuietLibcdio();
    DriveListing listing = ReadDrives();
    std::lock_guard lock(listMutex);
    snapshot = std::move(listing);
}

void OverrideDriveList(std::optional<std::vector<DriveInfo>> drives) {
    std::lock_guard lock(listMutex);
    overrideList = std::move(drives);
}

std::optional<DriveInfo> ResolveDrive(const std::string& indexOrPath) {
    // More than three digits cannot name one of at most eight drives (and could overflow).
    if (IsIndex(indexOrPath)) {
        auto drives = ListDrives();
        std::size_t index = std::stoul(indexOrPath);
        if (index < drives.size()) {
            return drives[index];
        }
        return std::nullopt;
    }
    std::error_code ec;
    if (fs::is_regular_file(indexOrPath, ec)) {
        return ImageEntry(fs::absolute(indexOrPath));
    }
    return std::nullopt;
}

CdioPtr OpenDrive(const DriveInfo& drive, std::string* why) {
    QuietLibcdio();
    if (!drive.image) {
        return CdioPtr(cdio_open(drive.source.c_str(), DRIVER_DEVICE));
    }
    std::string error;
    std::shared_ptr<image::PreparedImage> prepared = image::PrepareImage(drive.source, error);
    if (!prepared) {
        if (why) {
            *why = error;
        }
        return nullptr;
    }
    // Straight to the cue-sheet driver (a cdrdao table is given to it as a cue sheet too): cdio_open
    // would parse the sheet once more only to check it.
    CdioPtr cdio(cdio_open_cue(prepared->CuePath().c_str()), CdioDeleter{prepared});
    if (!cdio && why) {
        *why = fs::path(drive.source).filename().string() + ": the image cannot be read";
    }
    return cdio;
}

const image::PreparedImage* ImageOf(const CdioPtr& cdio) {
    return cdio ? cdio.get_deleter().image.get() : nullptr;
}

std::optional<DiscToc> ReadDriveToc(const CdioPtr& cdio) {
    const image::PreparedImage* prepared = ImageOf(cdio);
    if (!prepared) {
        return ReadDiscToc(cdio.get());
    }
    DiscToc toc;
    for (const image::SheetTrack& track : prepared->GetSheet().tracks) {
        std::uint8_t control = track.audio ? 0 : kTrackData;
        control |= (track.preEmphasis ? kTrackPreEmphasis : 0) |
                   (track.copyPermitted ? kTrackCopyPermitted : 0) |
                   (track.fourChannel ? kTrackFourChannel : 0);
        toc.tracks.push_back(
            {static_cast<std::int32_t>(track.Start()), static_cast<std::uint8_t>(track.number), control});
    }
    toc.leadOut = static_cast<std::int32_t>(prepared->End());
    return toc;
}

}  // namespace kestra::platform
