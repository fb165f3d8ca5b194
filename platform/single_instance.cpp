#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace kestra::platform {
namespace {

bool OwnedPrivateFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

// The lock must be per user, as a session's mutex is: the shared temporary folder would let one
// user's running copy keep every other user's copy from starting. A folder of our own there, which
// nobody else can have made or replaced with a link, stands in for $XDG_RUNTIME_DIR.
std::optional<std::string> LockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && std::filesystem::is_directory(runtime)) {
        return std::string(runtime);
    }
    std::error_code error;
    std::string folder =
        (std::filesystem::temp_directory_path(error) / "kestra-").string() + std::to_string(geteuid());
    if (error) {
        return std::nullopt;
    }
    mkdir(folder.c_str(), 0700);
    if (!OwnedPrivateFolder(folder)) {
        return std::nullopt;
    }
    return folder;
}

}  // namespace

std::string SingleInstanceChannel(const std::string& name) {
    std::optional<std::string> folder = LockFolder();
    return folder ? *folder + "/" + name + ".socket" : std::string();
}

bool AcquireSingleInstance(const std::string& name) {
    std::optional<std::string> folder = LockFolder();
    if (!folder) {
        // Without a lock file we cannot tell; starting is better than refusing to start.
        return true;
    }
    std::string path = *folder + "/" + name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return errno != EWOULDBLOCK;
    }
    // fd stays open on purpose: the lock lives as long as the process.
    return true;
}

}  // namespace kestra::platform
