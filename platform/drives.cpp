#include "platform/drives.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/paths.h"

namespace fs = std::filesystem;

namespace kestra::platform {
namespace {

std::mutex overrideMutex;
std::optional<std::vector<DriveInfo>> overrideList;

std::string Clip(std::string text) {
    if (text.size() > 64) {
        text.resize(64);
    }
    return text;
}

std::string RealDriveIdentification(const char* device) {
    std::string id;
    CdioPtr cdio(cdio_open(device, DRIVER_DEVICE));
    cdio_hwinfo_t hw{};
    if (cdio && cdio_get_hwinfo(cdio.get(), &hw)) {
        id = std::string(hw.psz_vendor) + " " + hw.psz_model + " " + hw.psz_revision;
    }
    id.erase(std::unique(id.begin(), id.end(), [](char a, char b) { return a == ' ' && b == ' '; }), id.end());
    if (id.empty() || id == " ") {
        id = "CD drive";
    }
    return Clip(id + " (" + device + ")");
}

void AddRealDrives(std::vector<DriveInfo>& drives) {
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    if (!devices) {
        return;
    }
    for (char** d = devices; *d && drives.size() < kMaxDrives; ++d) {
        drives.push_back({*d, RealDriveIdentification(*d), false});
    }
    cdio_free_device_list(devices);
}

DriveInfo ImageEntry(const fs::path& file) {
    return {file.string(), Clip("Disc image " + file.filename().string()), true};
}

void AddImages(std::vector<DriveInfo>& drives) {
    std::error_code ec;
    fs::path folder = fs::path(DataFolder()) / "discs";
    std::vector<fs::path> images;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (entry.is_regular_file(ec) && (ext == ".cue" || ext == ".toc")) {
            images.push_back(entry.path());
        }
    }
    std::sort(images.begin(), images.end());
    for (const auto& image : images) {
        if (drives.size() >= kMaxDrives) {
            break;
        }
        drives.push_back(ImageEntry(image));
    }
}

}  // namespace

std::vector<DriveInfo> ListDrives() {
    {
        std::lock_guard lock(overrideMutex);
        if (overrideList) {
            return *overrideList;
        }
    }
    std::vector<DriveInfo> drives;
    AddRealDrives(drives);
    AddImages(drives);
    return drives;
}

void OverrideDriveList(std::optional<std::vector<DriveInfo>> drives) {
    std::lock_guard lock(overrideMutex);
    overrideList = std::move(drives);
}

std::optional<DriveInfo> ResolveDrive(const std::string& indexOrPath) {
    if (!indexOrPath.empty() && std::all_of(indexOrPath.begin(), indexOrPath.end(), ::isdigit)) {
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

CdioPtr OpenDrive(const DriveInfo& drive) {
    if (!drive.image) {
        return CdioPtr(cdio_open(drive.source.c_str(), DRIVER_DEVICE));
    }
    std::string ext = fs::path(drive.source).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return CdioPtr(cdio_open(drive.source.c_str(), ext == ".toc" ? DRIVER_CDRDAO : DRIVER_BINCUE));
}

}  // namespace kestra::platform
