#pragma once

// Opening the files a converter reads and writes so that no special file can hang it or be written
// through: a FIFO, a folder or a device as input, a symbolic link or a FIFO as output.

#include <sys/types.h>

#include <string>

#include "platform/unique_fd.h"

namespace kestra::platform {

struct OpenedFile {
    UniqueFd fd;
    int error = 0;            // errno of the failed open; 0 when it opened
    bool notRegular = false;  // opened, but it is not a regular file (and fd is closed)
    bool symlink = false;     // an output name that is a symbolic link (and nothing was opened)
};

// Opens for reading a file that must be a regular file; anything else is closed again at once. A
// FIFO is opened without waiting for a writer.
OpenedFile OpenRegularInput(const std::string& path);

// Creates or empties `path` for writing, never through a symbolic link at that name, and without
// waiting for a reader when the name is a FIFO (that fails with ENXIO).
OpenedFile CreateOutput(const std::string& path);

// Which file an open descriptor is, kept so that it can be found again after it is closed.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false;
};
FileIdentity IdentityOf(int fd);

// Removes `path` when it still names that regular file (and nothing else: never a device, nor a
// file put there meanwhile).
void RemoveIfStill(const FileIdentity& file, const std::string& path);

}  // namespace kestra::platform
