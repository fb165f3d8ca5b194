#include "platform/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestra::platform {
namespace {

// O_NONBLOCK only guarded the open; reads and writes of the regular file or device wait as usual.
void Blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

OpenedFile OpenRegularInput(const std::string& path) {
    OpenedFile opened;
    opened.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!opened.fd.IsOpen()) {
        opened.error = errno;
        return opened;
    }
    struct stat info {};
    if (::fstat(opened.fd.Get(), &info) != 0) {
        opened.error = errno;
        opened.fd.Close();
        return opened;
    }
    if (!S_ISREG(info.st_mode)) {
        opened.notRegular = true;
        opened.fd.Close();
        return opened;
    }
    Blocking(opened.fd.Get());
    return opened;
}

OpenedFile CreateOutput(const std::string& path) {
    OpenedFile opened;
    opened.fd = UniqueFd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (!opened.fd.IsOpen()) {
        opened.error = errno;
        struct stat info {};
        opened.symlink = errno == ELOOP && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        return opened;
    }
    Blocking(opened.fd.Get());
    return opened;
}

FileIdentity IdentityOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return {};
    return {info.st_dev, info.st_ino, S_ISREG(info.st_mode)};
}

void RemoveIfStill(const FileIdentity& file, const std::string& path) {
    struct stat named {};
    if (file.regular && ::lstat(path.c_str(), &named) == 0 && named.st_dev == file.device &&
        named.st_ino == file.inode) {
        ::unlink(path.c_str());
    }
}

}  // namespace kestra::platform
