/*
 * Serves an in-memory byte string to a TMPEGPlayer through the stream callbacks that Attach
 * installs, and can stall the decoder's reads the way a network source stalls. Every callback
 * except the size query takes mutex_, so the counters, the read position and the gate state stay
 * consistent between the decoding thread and the test thread. A test calls Attach before playing.
 * It then calls Arm to let a number of bytes through, WaitBlocked to learn that a read is parked,
 * and Release to let that read finish. Closing the stream also frees a parked read while
 * releaseOnClose is true.
 */
#pragma once

// An MP3 served to TMPEGPlayer through its six stream events from memory, with a gate that holds
// the decoding thread in a read: as a network stream that stalls.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "player/MPEGPlay.h"

namespace kestra::testing {

class GatedStream {
public:
    GatedStream(std::string bytes, bool nonseekable) : bytes_(std::move(bytes)), nonseekable_(nonseekable) {}

    void Attach(TMPEGPlayer& player) {
        player.SetFromStream(true);
        // Each open rewinds to the start and hands back this object as the context; OnCloseStream
        // checks whether the same pointer comes back and stores the answer in contextSeen.
        player.OnOpenStream = [this](bool& nonseekable, void*& context) {
            std::lock_guard lock(mutex_);
            ++opens;
            nonseekable = nonseekable_;
            context = this;
            pos_ = 0;
        };
        player.OnCloseStream = [this](void* context) {
            std::lock_guard lock(mutex_);
            ++closes;
            contextSeen = context == this;
            // A close while a read is parked sets released_ and notifies, so the decoding thread
            // wakes in Read; with releaseOnClose false the read stays parked until Release.
            if (releaseOnClose)
                released_ = true;
            changed_.notify_all();
        };
        player.OnRestartStream = [this](void*, bool& res) {
            std::lock_guard lock(mutex_);
            ++restarts;
            pos_ = 0;
            res = true;
        };
        player.OnReadStream = [this](void*, void* buffer, std::int32_t toRead, std::int32_t& read,
                                     bool& res) { Read(buffer, toRead, read, res); };
        player.OnSeekStream = [this](void*, std::int32_t numbytes, std::int32_t method, std::int32_t& res) {
            std::lock_guard lock(mutex_);
            // method 0 counts from the start, 1 from the current position and any other value from
            // the end. For example, with 100 bytes, pos_ 40, method 1 and numbytes -50, the target
            // is -10 and is refused.
            const long base = method == 0   ? 0
                              : method == 1 ? static_cast<long>(pos_)
                                            : static_cast<long>(bytes_.size());
            const long to = base + numbytes;
            // A target outside 0..size leaves pos_ unchanged and does not set res, so res keeps
            // whatever value the caller passed in.
            if (to < 0 || to > static_cast<long>(bytes_.size()))
                return;
            pos_ = static_cast<std::size_t>(to);
            res = static_cast<std::int32_t>(to);
        };
        player.OnGetStreamSize = [this](void*, std::int32_t& res) {
            // Takes no lock: bytes_ is only set in the constructor.
            res = static_cast<std::int32_t>(bytes_.size());
        };
    }

    // Reads wait at the gate once `bytes` more have been served, until Release().
    void Arm(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        armed_ = true;
        allowance_ = bytes;
        // Cleared so that a Release made before this Arm cannot let the next stalled read through.
        released_ = false;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool WaitBlocked() {
        std::unique_lock lock(mutex_);
        // Gives false if no read reaches the gate within 20 seconds, and true as soon as one is
        // parked.
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return blocked_; });
    }

    // The callbacks write these under mutex_; the test reads them directly once the player is
    // idle.
    bool releaseOnClose = true;
    int opens = 0;
    int closes = 0;
    int restarts = 0;
    bool contextSeen = false;

private:
    void Read(void* buffer, std::int32_t toRead, std::int32_t& read, bool& res) {
        std::unique_lock lock(mutex_);
        // Clamped to the bytes left after pos_, so a read at the end gives read = 0 with res still
        // true.
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(toRead), bytes_.size() - pos_);
        if (armed_) {
            // With the allowance spent, the read parks here. After Release it serves its whole
            // request and disarms, so later reads pass ungated until the next Arm.
            if (allowance_ == 0) {
                blocked_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
                blocked_ = false;
                armed_ = false;
            } else {
                // Example: with an allowance of 1000 and a request of 4096, 1000 bytes are served
                // and the allowance drops to 0, so the next read parks.
                n = std::min(n, allowance_);
                allowance_ -= n;
            }
        }
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        read = static_cast<std::int32_t>(n);
        res = true;
    }

    std::string bytes_;
    bool nonseekable_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t pos_ = 0;
    bool armed_ = false;
    std::size_t allowance_ = 0;
    bool released_ = false;
    bool blocked_ = false;
};

}  // namespace kestra::testing
