#include "platform/profile_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/unique_fd.h"

namespace kestra::platform {
namespace {

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool ProfileCache::Stamp::operator==(const Stamp& other) const {
    return dev == other.dev && ino == other.ino && size == other.size && SameTime(mtime, other.mtime) &&
           SameTime(ctime, other.ctime);
}

ProfileCache::ProfileCache(std::string path) : path_(std::move(path)) {}

ProfileCache::Stamp ProfileCache::StampOf(const struct stat& st) {
    Stamp stamp;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime = st.st_mtim;
    stamp.ctime = st.st_ctim;
    return stamp;
}

// File times come from the same coarse clock.
timespec ProfileCache::Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

// A change made after `before` gets a change time of at least `before`, so once the cached change
// time lies clearly before it, an equal stamp proves an unchanged file. Until then a rewrite within
// the same clock tick, even one that reuses the inode number of a replaced file, could leave the
// stamp as it was: such a "racy" entry is checked by comparing the bytes. File systems that keep
// whole seconds (or FAT's two) get a wider margin.
bool ProfileCache::Settled(const Stamp& stamp, const timespec& before) {
    bool fine = stamp.ctime.tv_nsec % 1000000 != 0;
    long long margin = fine ? 10'000'000LL : 2'000'000'000LL;
    long long changed = stamp.ctime.tv_sec * 1'000'000'000LL + stamp.ctime.tv_nsec;
    long long now = before.tv_sec * 1'000'000'000LL + before.tv_nsec;
    return changed + margin < now;
}

bool ProfileCache::Refresh() {
    const timespec before = Now();
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        bool changed = !cached_ || state_ != State::Missing;
        bytes_.clear();
        cached_ = true;
        state_ = State::Missing;
        return changed;
    }
    if (cached_ && state_ == State::Readable && settled_ && StampOf(st) == stamp_) {
        return false;
    }
    std::string bytes;
    std::optional<Stamp> stamp = ReadBytes(bytes);
    if (!stamp) {
        bytes_.clear();
        cached_ = true;
        state_ = State::Unreadable;
        settled_ = false;
        return true;
    }
    bool changed = !(cached_ && state_ == State::Readable && bytes == bytes_);
    Take(std::move(bytes), *stamp, before);
    return changed;
}

void ProfileCache::Wrote(std::string content, const FileIdentity& written) {
    // Taken before the look at the file: whatever changes it after that look is stamped no earlier.
    const timespec before = Now();
    struct stat now {};
    if (::stat(path_.c_str(), &now) == 0 && now.st_ino == written.ino && now.st_dev == written.dev) {
        Take(std::move(content), StampOf(now), before);
    } else {
        cached_ = false;  // someone replaced it already
    }
}

void ProfileCache::Take(std::string bytes, const Stamp& stamp, const timespec& before) {
    bytes_ = std::move(bytes);
    cached_ = true;
    state_ = State::Readable;
    stamp_ = stamp;
    settled_ = Settled(stamp_, before);
}

std::optional<ProfileCache::Stamp> ProfileCache::ReadBytes(std::string& bytes) const {
    // A writer that edits in place (not ours: ours rename) could change the file while it is read;
    // the stamps before and after tell, and the read is repeated.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // O_NONBLOCK: a FIFO at the path must not hang the program.
        UniqueFd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat first {};
        if (!file.IsOpen() || ::fstat(file.Get(), &first) != 0 || !S_ISREG(first.st_mode)) {
            return std::nullopt;
        }
        bytes.clear();
        bytes.reserve(static_cast<std::size_t>(first.st_size));
        char buffer[65536];
        ssize_t got = 0;
        while ((got = ::read(file.Get(), buffer, sizeof buffer)) != 0) {
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return std::nullopt;
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        struct stat last {};
        if (::fstat(file.Get(), &last) == 0 && StampOf(first) == StampOf(last) &&
            bytes.size() == static_cast<std::size_t>(last.st_size)) {
            return StampOf(first);
        }
    }
    return std::nullopt;
}

}  // namespace kestra::platform
