#pragma once

#include <sys/types.h>

#include <cstddef>

namespace kestra::platform {

// One open file descriptor, closed when it goes. Reads and writes go on until done (a signal does
// not cut them short), so a short count means end of file or a real failure.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Close(); }

    bool IsOpen() const { return fd_ >= 0; }
    int Get() const { return fd_; }

    // close()'s result: it reports delayed write errors (a full disk, NFS), so write paths look at it.
    int Close();

    std::size_t Read(void* buffer, std::size_t size);
    std::size_t Write(const void* data, std::size_t size);
    std::size_t WriteAt(off_t offset, const void* data, std::size_t size);

private:
    int fd_ = -1;
};

}  // namespace kestra::platform
