#pragma once

// A FIFO for the tests of inputs that must be refused: a reader that waits in open() for a writer
// (as a player that opens the FIFO would) is freed after a while by opening the writing end and
// closing it at once, so that such a test ends and fails instead of hanging.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kestra::testing {

class FifoRescue {
public:
    explicit FifoRescue(std::string path) : path_(std::move(path)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        thread_ = std::thread([this] { Watch(); });
    }
    ~FifoRescue() { Done(); }
    FifoRescue(const FifoRescue&) = delete;
    FifoRescue& operator=(const FifoRescue&) = delete;

    bool Made() const { return made_; }
    const std::string& Path() const { return path_; }
    // The call under test has returned; true when it had to be freed (it waited in open()).
    bool Done() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return rescued_;
    }

private:
    // A refused FIFO is opened and closed again within microseconds, so a reader still there after
    // two seconds is one held in open().
    void Watch() {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::seconds(2), [this] { return done_; }))
            return;
        rescued_ = true;
        while (!done_) {
            // Opens only while a reader has the FIFO open (ENXIO otherwise).
            const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
            changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; });
        }
    }

    std::string path_;
    bool made_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool rescued_ = false;
    std::thread thread_;
};

}  // namespace kestra::testing
