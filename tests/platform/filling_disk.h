#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>

#include "platform/atomic_file.h"

namespace kestra::testing {

// The write call of a disk that fills up: once a file holds `room` bytes, a write stores what still
// fits and the next one fails with ENOSPC, as ::write does on a full file system. Without room set,
// writes go through untouched. The room can change between writes of the same writer.
class FillingDisk {
public:
    void SetRoom(std::optional<std::size_t> bytes) { room_->value = bytes; }

    platform::AtomicFileWriter Writer() const { return platform::AtomicFileWriter(Call()); }

    platform::AtomicFileWriter::WriteCall Call() const {
        return [room = room_](int fd, const void* data, std::size_t size) -> ssize_t {
            if (room->value) {
                off_t held = ::lseek(fd, 0, SEEK_CUR);
                std::size_t left = *room->value - std::min<std::size_t>(*room->value, held);
                if (left == 0) {
                    errno = ENOSPC;
                    return -1;
                }
                size = std::min(size, left);
            }
            return ::write(fd, data, size);
        };
    }

private:
    struct Room {
        std::optional<std::size_t> value;
    };
    std::shared_ptr<Room> room_ = std::make_shared<Room>();
};

}  // namespace kestra::testing
