#pragma once

// The table behind the 32-bit handles that the stand-in libraries give out (drive handles, encoder
// streams). Handles count up from 1 and are never reused while the process lives, so a stale handle
// is refused rather than landing on somebody else's object; 0 is never a valid handle.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace kestra::platform {

template <typename T>
class HandleTable {
public:
    // 0 when every handle has been given out once.
    std::uint32_t Add(T value) {
        std::lock_guard lock(mutex_);
        if (next_ == 0) {
            return 0;
        }
        const std::uint32_t handle = next_++;
        entries_.emplace(handle, std::make_shared<T>(std::move(value)));
        return handle;
    }

    bool Remove(std::uint32_t handle) {
        std::lock_guard lock(mutex_);
        return entries_.erase(handle) != 0;
    }

    // The object behind a handle, kept alive for the caller even if the handle is closed meanwhile;
    // null for a handle that is not open.
    std::shared_ptr<T> Find(std::uint32_t handle) {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(handle);
        return found == entries_.end() ? nullptr : found->second;
    }

    // Runs `change` on the object under the table's lock (for short reads and updates that must
    // not race a Remove); false for a handle that is not open.
    template <typename F>
    bool With(std::uint32_t handle, F&& change) {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(handle);
        if (found == entries_.end()) {
            return false;
        }
        change(*found->second);
        return true;
    }

private:
    std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<T>> entries_;
    std::uint32_t next_ = 1;
};

}  // namespace kestra::platform
