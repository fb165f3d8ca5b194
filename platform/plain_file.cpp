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

}  // namespace kestra::platform
