#pragma once

// Opening the files a converter or player reads so that no special file can hang it: a FIFO, a
// folder or a device as input. Output files are platform/output_file's.

#include <sys/types.h>

#include <string>

#include "platform/unique_fd.h"

namespace kestra::platform {

struct OpenedFile {
    UniqueFd fd;
    int error = 0;            // errno of the failed open; 0 when it opened
    bool notRegular = false;  // opened, but it is not a regular file (and fd is closed)
};

// Opens for reading a file that must be a regular file; anything else is closed again at once. A
// FIFO is opened without waiting for a writer.
OpenedFile OpenRegularInput(const std::string& path);

}  // namespace kestra::platform
