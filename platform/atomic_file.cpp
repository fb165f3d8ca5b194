#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>

#include "platform/unique_fd.h"

namespace kestra::platform {
namespace {

constexpr std::string_view kTempSuffix = ".tmp";

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// The file a link at `path` points to, for a path that is a link whose target can be found; the
// path itself for anything else. Replacing the link instead would lose it and put a stray file in
// its folder.
struct Target {
    std::filesystem::path path;
    std::error_code unreachable;  // set for a link whose target cannot be found
};

Target TargetOf(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) {
        return {path, {}};
    }
    std::filesystem::path real = std::filesystem::canonical(path, ec);
    return ec ? Target{path, ec} : Target{real, {}};
}

// Why a link's target cannot be written, in the user's terms.
std::string UnreachableLink(const std::string& path, const std::error_code& ec) {
    std::error_code readEc;
    std::string to = std::filesystem::read_symlink(path, readEc).string();
    return "it is a symbolic link to \"" + to + "\", which cannot be reached: " + ErrnoText(ec.value());
}

std::string FolderOf(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path().string() : ".";
}

std::string TempPrefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".";
}

// The names of the temporary files this process is filling now. Names are unique within the process
// (the counter), so the folder need not be part of them.
class InFlight {
public:
    void Add(const std::string& name) {
        std::lock_guard lock(mutex_);
        names_.insert(name);
    }
    void Remove(const std::string& name) {
        std::lock_guard lock(mutex_);
        names_.erase(name);
    }
    bool Contains(const std::string& name) {
        std::lock_guard lock(mutex_);
        return names_.count(name) != 0;
    }

private:
    std::mutex mutex_;
    std::unordered_set<std::string> names_;
};

InFlight& TempsInFlight() {
    static InFlight temps;
    return temps;
}

// A temporary file being filled: removed unless the rename took it, and known as in flight meanwhile.
class TempFile {
public:
    TempFile(std::string folder, std::string name) : name_(std::move(name)), path_(folder + "/" + name_) {
        TempsInFlight().Add(name_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!renamed_) {
            ::unlink(path_.c_str());
        }
        TempsInFlight().Remove(name_);
    }

    const std::string& Path() const { return path_; }
    void Renamed() { renamed_ = true; }

private:
    std::string name_;
    std::string path_;
    bool renamed_ = false;
};

bool AllDigits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The PID in ".NAME.PID.N.tmp", given the part between ".NAME." and ".tmp".
std::optional<pid_t> TempPid(std::string_view middle) {
    std::size_t dot = middle.find('.');
    if (dot == std::string_view::npos || !AllDigits(middle.substr(0, dot)) ||
        !AllDigits(middle.substr(dot + 1))) {
        return std::nullopt;
    }
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(middle.data(), middle.data() + dot, pid);
    if (ec != std::errc() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

bool IsStale(const std::string& name, pid_t pid) {
    if (pid == ::getpid()) {
        return !TempsInFlight().Contains(name);
    }
    // EPERM: the process runs under another user, so it is alive.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

FileWriteError::FileWriteError(std::string path, std::string reason, Step step)
    : EKestraError("Unable to write to " + path + " (" + reason + ")"),
      path_(std::move(path)),
      reason_(std::move(reason)),
      step_(step) {}

AtomicFileWriter::AtomicFileWriter() : AtomicFileWriter(&::write) {}

AtomicFileWriter::AtomicFileWriter(WriteCall write) : write_(std::move(write)) {}

FileIdentity AtomicFileWriter::Replace(const std::string& path, std::string_view content) const {
    using Step = FileWriteError::Step;
    const Target link = TargetOf(path);
    if (link.unreachable) {
        throw FileWriteError(path, UnreachableLink(path, link.unreachable), Step::Create);
    }
    const std::filesystem::path& target = link.path;
    struct stat old {};
    bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && (old.st_mode & 0222) == 0) {
        throw FileWriteError(path, "the file is read-only", Step::Create);
    }
    const std::string folder = FolderOf(target);
    const std::string prefix = TempPrefix(target) + std::to_string(::getpid()) + ".";

    static std::atomic<unsigned> counter{0};
    std::optional<TempFile> temp;
    UniqueFd file;
    for (int attempt = 0; !file.IsOpen() && attempt < 100; ++attempt) {
        std::string name = prefix + std::to_string(counter++) + std::string(kTempSuffix);
        file = UniqueFd(::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!file.IsOpen() && errno != EEXIST) {
            throw FileWriteError(path, ErrnoText(errno), Step::Create);
        }
        if (file.IsOpen()) {
            temp.emplace(folder, std::move(name));
        }
    }
    if (!file.IsOpen()) {
        throw FileWriteError(path, "no free name for a temporary file", Step::Create);
    }
    if (replacing) {
        ::fchmod(file.Get(), old.st_mode & 07777);
    }
    std::size_t written = 0;
    while (written < content.size()) {
        ssize_t got = write_(file.Get(), content.data() + written, content.size() - written);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw FileWriteError(path, ErrnoText(errno));
        }
        if (got == 0) {
            throw FileWriteError(path, "the file system took no more bytes");
        }
        written += static_cast<std::size_t>(got);
    }
    struct stat mine {};
    if (::fsync(file.Get()) != 0 || ::fstat(file.Get(), &mine) != 0) {
        throw FileWriteError(path, ErrnoText(errno));
    }
    // close() reports delayed write errors (NFS, some full disks).
    if (file.Close() != 0) {
        throw FileWriteError(path, ErrnoText(errno));
    }
    if (::rename(temp->Path().c_str(), target.c_str()) != 0) {
        throw FileWriteError(path, ErrnoText(errno));
    }
    temp->Renamed();
    // The rename itself reaches the disk only with the folder. Some file systems refuse to flush a
    // folder; the content is safe either way.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsOpen()) {
        ::fsync(dir.Get());
    }
    return FileIdentity{mine.st_dev, mine.st_ino};
}

void RemoveStaleTemporaries(const std::string& path) {
    const std::filesystem::path target = TargetOf(path).path;
    const std::string folder = FolderOf(target);
    const std::string prefix = TempPrefix(target);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() + kTempSuffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(kTempSuffix)) {
            continue;
        }
        std::string_view middle =
            name.substr(prefix.size(), name.size() - prefix.size() - kTempSuffix.size());
        std::optional<pid_t> pid = TempPid(middle);
        if (pid && IsStale(std::string(name), *pid)) {
            // Another program opening the same file may have removed it first.
            ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
        }
    }
}

}  // namespace kestra::platform
