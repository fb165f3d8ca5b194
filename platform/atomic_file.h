#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/output_file.h"

// Crash-safe replacement of a whole file that the program keeps (its INI files): whatever happens (a
// full disk, a kill, a power cut), the path holds either the old content or the new, never a mix.
// The new content is an OutputFile renamed over the target; the old content is superseded, not
// the user's to keep, so it does not go to the Trash.

namespace kestra::platform {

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
