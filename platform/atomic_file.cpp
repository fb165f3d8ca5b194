#include "platform/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace kestra::platform {
namespace {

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
    return "it is a symbolic link to \"" + to + "\", which cannot be reached: " + std::strerror(ec.value());
}

// The writer's own write call under the output file's other system calls.
class CallWrites : public IFileWrites {
public:
    explicit CallWrites(const AtomicFileWriter::WriteCall& write) : write_(write) {}
    long Write(int fd, const void* data, std::size_t size) override { return write_(fd, data, size); }
    long WriteAt(int fd, const void* data, std::size_t size, long long offset) override {
        return ::pwrite(fd, data, size, static_cast<off_t>(offset));
    }
    int Close(int fd) override { return ::close(fd); }

private:
    const AtomicFileWriter::WriteCall& write_;
};

}  // namespace

AtomicFileWriter::AtomicFileWriter() : AtomicFileWriter(&::write) {}

AtomicFileWriter::AtomicFileWriter(WriteCall write) : write_(std::move(write)) {}

FileIdentity AtomicFileWriter::Replace(const std::string& path, std::string_view content) const {
    using Step = FileWriteError::Step;
    const Target link = TargetOf(path);
    if (link.unreachable) {
        throw FileWriteError(path, UnreachableLink(path, link.unreachable), Step::Create);
    }
    const std::string target = link.path.string();
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && (old.st_mode & 0222) == 0) {
        throw FileWriteError(path, "the file is read-only", Step::Create);
    }
    CallWrites writes(write_);
    try {
        OutputFile file(target, writes);
        if (replacing) {
            file.SetMode(old.st_mode);
        }
        file.Write(content.data(), content.size());
        file.CommitOver(target);
        return file.Identity();
    } catch (const FileWriteError& e) {
        // Named as the caller named it, not by the link's target.
        throw FileWriteError(path, e.Reason(), e.FailedStep());
    }
}

void RemoveStaleTemporaries(const std::string& path) {
    RemoveStaleTemporariesOf(TargetOf(path).path.string());
}

}  // namespace kestra::platform
