#pragma once

#include <string>

namespace kestra::platform {

// Takes the process-wide lock `name` (an flock on a file of that name in $XDG_RUNTIME_DIR, else the
// temporary folder). Returns false when another process holds it. The lock is never released by
// the program: the system drops it when the process ends.
bool AcquireSingleInstance(const std::string& name);

}  // namespace kestra::platform
