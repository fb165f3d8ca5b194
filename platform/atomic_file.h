#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"

// Crash-safe replacement of a whole file: whatever happens (a full disk, a kill, a power cut), the
// path holds either the old content or the new, never a mix. The new content goes into a temporary
// file beside the target (".NAME.PID.N.tmp", in the same folder so that the rename stays on one file
// system), is flushed to disk, renamed over the target, and the folder is flushed so the rename lasts.

namespace kestra::platform {

// A replacement that did not happen; the old file, if any, is untouched. The message names the path
// as the caller gave it and the reason, for a system error its own text ("No space left on device").
class FileWriteError : public EKestraError {
public:
    // Create: no temporary file could be made (or the target may not be replaced); Write: one was
    // made, but filling, flushing or renaming it failed.
    enum class Step { Create, Write };

    FileWriteError(std::string path, std::string reason, Step step = Step::Write);
    const std::string& Path() const { return path_; }
    const std::string& Reason() const { return reason_; }
    Step FailedStep() const { return step_; }

private:
    std::string path_;
    std::string reason_;
    Step step_;
};

// Which file a replacement left at the path, so that a caller can tell later whether it is still there.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
};

class AtomicFileWriter {
public:
    // Stores bytes in the temporary file as ::write does: a count, or -1 with errno set.
    using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

    AtomicFileWriter();
    // For tests that need a disk that fills up or fails part way.
    explicit AtomicFileWriter(WriteCall write);

    // Replaces the file at path (the file a link points to, not the link) with content. A replaced
    // file keeps its permissions; a new one gets 0666 less the umask. A read-only file is refused, and
    // so is a link whose target cannot be found (dangling, a loop): the link stays as it is.
    FileIdentity Replace(const std::string& path, std::string_view content) const;

private:
    WriteCall write_;
};

// Removes the temporary files that writers killed during a replacement of path left beside it: those
// named for a process that no longer runs, and those named for this process that it is not writing
// now (a restarted program in a container often gets the same PID again). Another running process's
// files are kept, however old: that process may still be writing them.
void RemoveStaleTemporaries(const std::string& path);

}  // namespace kestra::platform
