#include "platform/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/plain_file.h"
#include "platform/unique_fd.h"

namespace kestra::platform {
namespace {

constexpr std::string_view kTempSuffix = ".tmp";

std::string ErrnoText(int error) {
    return std::strerror(error);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

class TSystemFileWrites : public IFileWrites {
public:
    long Write(int fd, const void* data, std::size_t size) override { return ::write(fd, data, size); }
    long WriteAt(int fd, const void* data, std::size_t size, long long offset) override {
        return ::pwrite(fd, data, size, static_cast<off_t>(offset));
    }
    int Close(int fd) override { return ::close(fd); }
};

// The names of the temporary files this process is filling now. Names are unique within the
// process (the counter), so the folder need not be part of them.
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
    // Never destroyed: a worker thread may still finish a file while the process exits.
    static auto* temps = new InFlight;
    return *temps;
}

bool AllDigits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The PID in ".NAME.PID.N.tmp": the two number fields before the suffix.
std::optional<pid_t> TempPid(std::string_view name) {
    if (name.size() < 2 + kTempSuffix.size() || name[0] != '.' || !name.ends_with(kTempSuffix)) {
        return std::nullopt;
    }
    std::string_view stem = name.substr(0, name.size() - kTempSuffix.size());
    const std::size_t counterDot = stem.rfind('.');
    if (counterDot == std::string_view::npos || !AllDigits(stem.substr(counterDot + 1))) {
        return std::nullopt;
    }
    stem = stem.substr(0, counterDot);
    const std::size_t pidDot = stem.rfind('.');
    if (pidDot == std::string_view::npos || pidDot == 0) {
        return std::nullopt;
    }
    const std::string_view digits = stem.substr(pidDot + 1);
    pid_t pid = 0;
    if (!AllDigits(digits) ||
        std::from_chars(digits.data(), digits.data() + digits.size(), pid).ec != std::errc() || pid <= 0) {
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

void SweepFolder(const std::string& folder, std::string_view prefix) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) {
        return;
    }
    const uid_t me = ::getuid();
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || name.size() <= prefix.size()) {
            continue;
        }
        const std::optional<pid_t> pid = TempPid(name);
        struct stat info {};
        if (!pid || ::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != me || !IsStale(std::string(name), *pid)) {
            continue;
        }
        // Another program sweeping the same folder may have removed it first.
        ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
    }
}

// The folder's own entry must reach the disk for a rename to survive a power cut. Some file
// systems refuse to flush a folder; the content is safe either way.
void FlushFolder(const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsOpen()) {
        ::fsync(dir.Get());
    }
}

}  // namespace

// rename() that never replaces: renameat2 where the file system has it, else a hard link (which
// fails on an existing name) and the source's removal. False with errno EEXIST when taken.
bool RenameIfFree(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    // No hard links either (FAT): look, then rename; the window between is the file system's.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

FileWriteError::FileWriteError(std::string path, std::string reason, Step step)
    : EKestraError("Unable to write to " + path + " (" + reason + ")"),
      path_(std::move(path)),
      reason_(std::move(reason)),
      step_(step) {}

// ---- Identities ----

FileIdentity IdentityOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return {};
    }
    return {info.st_dev, info.st_ino, true};
}

FileIdentity IdentityAt(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    return {info.st_dev, info.st_ino, true};
}

FileIdentity FileReachedBy(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return {info.st_dev, info.st_ino, true};
}

bool RemoveIfStill(const FileIdentity& file, const std::string& path) {
    return file.known && IdentityAt(path) == file && ::unlink(path.c_str()) == 0;
}

// ---- Trash ----

TrashResult MoveToTrash(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? TrashResult{} : TrashResult{TrashResult::Outcome::Failed, ErrnoText(errno)};
    }
    QString ignored;
    if (QFile::moveToTrash(QFile::decodeName(path.c_str()), &ignored)) {
        return {TrashResult::Outcome::Trashed, {}};
    }
    const int error = S_ISDIR(info.st_mode) ? EISDIR : (::unlink(path.c_str()) == 0 ? 0 : errno);
    if (error != 0) {
        return {TrashResult::Outcome::Failed, ErrnoText(error)};
    }
    return {TrashResult::Outcome::Deleted, "the Trash could not take it"};
}

IFileWrites& SystemFileWrites() {
    static TSystemFileWrites writes;
    return writes;
}

// ---- OutputFile ----

OutputFile::OutputFile(std::string path, IFileWrites& writes)
    : path_(std::move(path)), folder_(FolderOf(path_)), writes_(writes) {
    using Step = FileWriteError::Step;
    // Whatever has the name now is replaced only if it is a plain file: never written through a
    // link, never a device, a pipe or a folder sent to the Trash in its place.
    struct stat there {};
    if (::lstat(path_.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
        throw FileWriteError(path_,
                             S_ISLNK(there.st_mode) ? "It is a symbolic link" : "It is not a regular file",
                             Step::Create);
    }
    static std::atomic<unsigned> counter{0};
    const std::string prefix = "." + BaseName(path_) + "." + std::to_string(::getpid()) + ".";
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
        std::string name = prefix + std::to_string(counter++) + std::string(kTempSuffix);
        std::string full = Join(folder_, name);
        // Registered before it exists, so that a sweep of this process never takes it.
        TempsInFlight().Add(name);
        fd_ = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            tempName_ = std::move(name);
            tempPath_ = std::move(full);
            break;
        }
        const int error = errno;
        TempsInFlight().Remove(name);
        if (error != EEXIST) {
            throw FileWriteError(path_, ErrnoText(error), Step::Create);
        }
    }
    if (fd_ < 0) {
        throw FileWriteError(path_, "no free name for a temporary file", Step::Create);
    }
    identity_ = IdentityOf(fd_);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        writes_.Close(fd_);
    }
    if (!committed_) {
        RemoveIfStill(identity_, tempPath_);
    }
    TempsInFlight().Remove(tempName_);
}

void OutputFile::Write(const void* data, std::size_t size) {
    Fully(size, [&](std::size_t done) {
        return writes_.Write(fd_, static_cast<const char*>(data) + done, size - done);
    });
}

void OutputFile::WriteAt(off_t offset, const void* data, std::size_t size) {
    Fully(size, [&](std::size_t done) {
        return writes_.WriteAt(fd_, static_cast<const char*>(data) + done, size - done,
                               offset + static_cast<off_t>(done));
    });
}

template <class Step>
void OutputFile::Fully(std::size_t size, Step step) {
    if (fd_ < 0) {
        throw FileWriteError(path_, "the file is closed");
    }
    std::size_t done = 0;
    while (done < size) {
        const long n = step(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw FileWriteError(path_, ErrnoText(errno));
        }
        if (n == 0) {
            throw FileWriteError(path_, "The file system took no more bytes");
        }
        done += static_cast<std::size_t>(n);
    }
}

void OutputFile::SetMode(mode_t mode) {
    if (fd_ >= 0) {
        ::fchmod(fd_, mode & 07777);
    }
}

void OutputFile::Close() {
    if (closed_) {
        return;
    }
    const int fd = std::exchange(fd_, -1);
    if (::fsync(fd) != 0 && errno != EINVAL) {
        const int error = errno;
        writes_.Close(fd);
        throw FileWriteError(path_, ErrnoText(error));
    }
    // close() reports delayed write errors (NFS, some full disks).
    if (writes_.Close(fd) != 0) {
        throw FileWriteError(path_, ErrnoText(errno));
    }
    closed_ = true;
}

void OutputFile::Committed(const std::string&) {
    committed_ = true;
    FlushFolder(folder_);
}

TrashResult OutputFile::CommitReplacing() {
    Close();
    TrashResult replaced;
    // A file may appear at the name between the two steps: it goes to the Trash as well.
    for (int attempt = 0; attempt < 3; ++attempt) {
        TrashResult moved = MoveToTrash(path_);
        if (moved.outcome == TrashResult::Outcome::Failed) {
            throw FileWriteError(path_, "the file there cannot be moved to the Trash: " + moved.reason);
        }
        if (moved.outcome != TrashResult::Outcome::Nothing) {
            replaced = moved;
        }
        if (RenameIfFree(tempPath_, path_)) {
            Committed(path_);
            return replaced;
        }
        if (errno != EEXIST) {
            throw FileWriteError(path_, ErrnoText(errno));
        }
    }
    throw FileWriteError(path_, "another program keeps writing a file of that name");
}

bool OutputFile::CommitIfFree(const std::string& name) {
    Close();
    if (RenameIfFree(tempPath_, name)) {
        Committed(name);
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    throw FileWriteError(name, ErrnoText(errno));
}

void OutputFile::CommitOver(const std::string& target) {
    Close();
    if (::rename(tempPath_.c_str(), target.c_str()) != 0) {
        throw FileWriteError(path_, ErrnoText(errno));
    }
    Committed(target);
}

// ---- Copies ----

TrashResult CopyFileReplacing(const std::string& from, const std::string& to) {
    using Step = FileWriteError::Step;
    OpenedFile in = OpenRegularInput(from);
    if (in.notRegular) {
        throw FileWriteError(to, "\"" + from + "\" is not a regular file", Step::Create);
    }
    if (!in.fd.IsOpen()) {
        throw FileWriteError(to, "\"" + from + "\": " + ErrnoText(in.error), Step::Create);
    }
    // Replacing the source with its own copy would send the only original to the Trash.
    const FileIdentity source = IdentityOf(in.fd.Get());
    if (FileReachedBy(to) == source) {
        throw FileWriteError(to, "it is the file being copied", Step::Create);
    }
    struct stat info {};
    ::fstat(in.fd.Get(), &info);
    OutputFile out(to);
    out.SetMode(info.st_mode & 0777);
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    for (;;) {
        const ssize_t got = ::read(in.fd.Get(), buffer.get(), 1 << 20);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw FileWriteError(to, "\"" + from + "\": " + ErrnoText(errno));
        }
        if (got == 0) {
            break;
        }
        out.Write(buffer.get(), static_cast<std::size_t>(got));
    }
    return out.CommitReplacing();
}

// ---- Leftovers ----

void RemoveStaleTemporariesIn(const std::string& folder) {
    SweepFolder(folder.empty() ? "." : folder, ".");
}

void RemoveStaleTemporariesOf(const std::string& path) {
    SweepFolder(FolderOf(path), "." + BaseName(path) + ".");
}

}  // namespace kestra::platform
