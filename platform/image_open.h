#pragma once

// Disc images as libcdio is given them: the user's sheet is read once by us, checked, and written
// out again in a private folder beside a link to its data file, so libcdio never parses the
// user's text and always reads the data file the sheet names.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/image_sheet.h"
#include "platform/unique_fd.h"

namespace kestra::platform::image {

// A sheet that has passed the checks, with its data file open.
struct CheckedImage {
    Sheet sheet;
    std::string dataPath;  // the sheet's FILE, relative to the sheet's folder
    std::int64_t dataSectors = 0;
    UniqueFd data;
};

// The checked image of the sheet at `sheetPath`, or (in `error`) why it cannot be used, starting
// with the sheet's file name ("x.cue: track 66 follows no track 65"). Opens only regular files and
// never blocks on one that is not.
std::optional<CheckedImage> CheckImage(const std::string& sheetPath, std::string& error);

// The files libcdio reads for one open of an image; removed when it goes.
class PreparedImage {
public:
    PreparedImage(CheckedImage image, std::string cuePath, std::string binPath);
    ~PreparedImage();
    PreparedImage(const PreparedImage&) = delete;
    PreparedImage& operator=(const PreparedImage&) = delete;

    const std::string& CuePath() const { return cuePath_; }
    const Sheet& GetSheet() const { return image_.sheet; }
    std::int64_t DataSectors() const { return image_.dataSectors; }
    // The sector past the last track as the sheet has it (may lie past the data).
    std::int64_t End() const { return SheetEnd(image_.sheet, image_.dataSectors); }
    bool Cut() const { return End() > image_.dataSectors; }
    const std::string& DataPath() const { return image_.dataPath; }

private:
    CheckedImage image_;
    std::string cuePath_;
    std::string binPath_;
};

// Checks the image and writes what libcdio is to read; null with `error` when it cannot.
std::shared_ptr<PreparedImage> PrepareImage(const std::string& sheetPath, std::string& error);

}  // namespace kestra::platform::image
