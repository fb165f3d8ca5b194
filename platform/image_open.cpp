/*
 * Checks a disc image and prepares it for libcdio. CheckImage reads the sheet up to
 * kMaxSheetBytes, parses it, opens its data file once it has been found to be a regular file, and
 * checks the sheet against that file's size. PrepareImage then writes a normalized cue sheet into
 * a private folder for the process, next to a symbolic link to the data descriptor that was
 * already opened and checked. PreparedImage unlinks both names when it is destroyed, while the
 * descriptor it holds keeps the link's target valid until then.
 */
#include "platform/image_open.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace kestra::platform::image {
namespace {

// One folder per process, readable by its owner only, gone when the process ends normally.
class PrivateFolder {
public:
    // A folder that was never made leaves path_ empty, and then nothing is removed.
    ~PrivateFolder() {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    const std::string& Path() {
        // The folder is made on first use, once even across threads. If every base fails, path_
        // stays empty, and PrepareImage reports that.
        std::call_once(made_, [this] { Make(); });
        return path_;
    }
    // Each prepared image gets its own base name in the folder: 1, 2, 3 and so on.
    std::string NextName() { return std::to_string(++counter_); }

private:
    void Make() {
        // An unset or empty variable is skipped; /tmp is the last resort.
        for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
            const char* base = std::getenv(variable);
            if (base && *base && TryIn(base)) {
                return;
            }
        }
        TryIn("/tmp");
    }
    bool TryIn(const std::string& base) {
        std::string pattern = base + "/kestra-images-XXXXXX";
        // mkdtemp overwrites the X's in place, so `pattern` becomes the new folder's path.
        if (!mkdtemp(pattern.data())) {  // mkdtemp makes it mode 0700
            return false;
        }
        path_ = pattern;
        return true;
    }

    std::once_flag made_;
    std::string path_;
    std::atomic<unsigned> counter_{0};
};

PrivateFolder& Folder() {
    static PrivateFolder folder;
    return folder;
}

std::string Reason(int error) {
    switch (error) {
        case ENOENT:
            return "is missing";
        case EACCES:
        case EPERM:
            return "cannot be read (permission denied)";
        default:
            return std::string("cannot be opened (") + std::strerror(error) + ")";
    }
}

// Opens `path` for reading only when it is a regular file; a FIFO or device would block or never end.
UniqueFd OpenRegular(const std::string& path, std::string& why) {
    struct stat info {};
    // The path is checked with stat before open, so a FIFO or device is refused before opening it
    // could block.
    if (::stat(path.c_str(), &info) != 0) {
        why = Reason(errno);
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        why = "is not a regular file";
        return {};
    }
    // O_NONBLOCK lets open return at once even if the path was swapped for a FIFO after the stat
    // above.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.IsOpen()) {
        why = Reason(errno);
        return {};
    }
    // The descriptor itself is checked again, because the name may have been replaced between stat
    // and open.
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "is not a regular file";
        return {};
    }
    return fd;
}

bool ReadSheet(const std::string& path, std::string& text, std::string& why) {
    UniqueFd fd = OpenRegular(path, why);
    if (!fd.IsOpen()) {
        return false;
    }
    struct stat info {};
    ::fstat(fd.Get(), &info);
    // The size is checked first. One byte more than the limit is then read, so that a sheet that
    // has grown since the fstat is still refused.
    if (info.st_size > static_cast<off_t>(kMaxSheetBytes)) {
        why = "larger than 1 MiB";
        return false;
    }
    text.resize(kMaxSheetBytes + 1);
    text.resize(fd.Read(text.data(), text.size()));
    if (text.size() > kMaxSheetBytes) {
        why = "larger than 1 MiB";
        return false;
    }
    return true;
}

}  // namespace

std::optional<CheckedImage> CheckImage(const std::string& sheetPath, std::string& error) {
    const fs::path sheetFile(sheetPath);
    const std::string name = sheetFile.filename().string();
    std::string text, why;
    if (!ReadSheet(sheetPath, text, why)) {
        error = name + ": " + why;
        return std::nullopt;
    }
    ParseResult parsed = ParseSheet(name, text);
    if (!parsed.sheet) {
        error = name + ": " + parsed.error;
        return std::nullopt;
    }
    CheckedImage image;
    image.sheet = std::move(*parsed.sheet);
    fs::path data(image.sheet.dataFile);
    // A relative data name is resolved against the sheet's folder, not the working directory.
    image.dataPath = (data.is_absolute() ? data : sheetFile.parent_path() / data).string();
    const std::string dataName = data.filename().string();
    image.data = OpenRegular(image.dataPath, why);
    if (!image.data.IsOpen()) {
        error = name + ": " + dataName + " " + why;
        return std::nullopt;
    }
    struct stat info {};
    ::fstat(image.data.Get(), &info);
    // An empty result means the sheet fits the data file's size; any other result is the reason it
    // does not.
    why = CheckAgainstData(image.sheet, info.st_size);
    if (!why.empty()) {
        error = name + ": " + why;
        return std::nullopt;
    }
    // Only whole sectors count: ten sectors plus 100 bytes gives 10.
    image.dataSectors = info.st_size / kSectorBytes;
    return image;
}

PreparedImage::PreparedImage(CheckedImage image, std::string cuePath, std::string binPath)
    : image_(std::move(image)), cuePath_(std::move(cuePath)), binPath_(std::move(binPath)) {}

// Each name is unlinked whether or not PrepareImage got as far as creating it.
PreparedImage::~PreparedImage() {
    ::unlink(cuePath_.c_str());
    ::unlink(binPath_.c_str());
}

std::shared_ptr<PreparedImage> PrepareImage(const std::string& sheetPath, std::string& error) {
    std::optional<CheckedImage> image = CheckImage(sheetPath, error);
    if (!image) {
        return nullptr;
    }
    const std::string& folder = Folder().Path();
    const std::string name = fs::path(sheetPath).filename().string();
    if (folder.empty()) {
        error = name + ": no private folder for the image";
        return nullptr;
    }
    const std::string base = folder + "/" + Folder().NextName();
    // The link leads to the very file we checked, even if its name is replaced meanwhile.
    const std::string target = "/proc/self/fd/" + std::to_string(image->data.Get());
    // The normalized cue names the link, not the original data path, so libcdio reads through the
    // checked descriptor.
    const std::string cue = NormalizedCue(image->sheet, base + ".bin", image->dataSectors);
    // The object is made before either file, so that on any failure below dropping it unlinks
    // whatever was created; the descriptor moves into it with the image.
    auto prepared = std::make_shared<PreparedImage>(std::move(*image), base + ".cue", base + ".bin");
    // O_EXCL fails rather than write into a name that already exists.
    UniqueFd out(::open(prepared->CuePath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    // A failure of the link, the open, a short write or the close all give the same error.
    if (::symlink(target.c_str(), (base + ".bin").c_str()) != 0 || !out.IsOpen() ||
        out.Write(cue.data(), cue.size()) != cue.size() || out.Close() != 0) {
        error = name + ": cannot prepare the image for reading";
        return nullptr;
    }
    return prepared;
}

}  // namespace kestra::platform::image
