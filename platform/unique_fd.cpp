/*
 * Owns one descriptor and repeats read, write and pwrite through Fully until the whole size is
 * done. A move hands the descriptor over and leaves the source at -1.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace kestra::platform {
namespace {

// Repeats `step` until `size` bytes are done, it fails, or it moves nothing.
template <class Step>
std::size_t Fully(std::size_t size, Step step) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means end of file or a write that moved nothing, and looping on it would never end.
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int UniqueFd::Close() {
    if (fd_ < 0) {
        return 0;
    }
    const int rc = ::close(fd_);
    // fd_ is cleared even when close fails, so the destructor does not close that number again.
    fd_ = -1;
    return rc;
}

std::size_t UniqueFd::Read(void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    return Fully(size, [&](std::size_t done) { return ::read(fd_, bytes + done, size - done); });
}

std::size_t UniqueFd::Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    return Fully(size, [&](std::size_t done) { return ::write(fd_, bytes + done, size - done); });
}

std::size_t UniqueFd::WriteAt(off_t offset, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    // Each retry writes at offset plus the bytes already done, so a short pwrite continues where
    // it stopped.
    return Fully(size, [&](std::size_t done) {
        return ::pwrite(fd_, bytes + done, size - done, offset + static_cast<off_t>(done));
    });
}

}  // namespace kestra::platform
