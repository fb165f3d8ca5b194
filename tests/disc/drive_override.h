#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace kestra::testing {

// Pins the shared drive list to the given images (or to no drive at all) for one test, so that real
// drives of the machine do not shift the indexes; the real list comes back when it goes.
class DriveListOverride {
public:
    explicit DriveListOverride(const std::vector<std::string>& imagePaths) {
        std::vector<platform::DriveInfo> drives;
        for (const auto& path : imagePaths) {
            drives.push_back(*platform::ResolveDrive(path));
        }
        platform::OverrideDriveList(drives);
    }
    ~DriveListOverride() { platform::OverrideDriveList(std::nullopt); }
    DriveListOverride(const DriveListOverride&) = delete;
    DriveListOverride& operator=(const DriveListOverride&) = delete;
};

}  // namespace kestra::testing
