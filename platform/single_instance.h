#pragma once

#include <string>

namespace kestra::platform {

// Takes the lock `name` for this user: an flock on a file of that name in $XDG_RUNTIME_DIR, else in
// the user's own folder "kestra-UID" (mode 0700) of the temporary folder. Returns false when another
// process of the same user holds it. The lock is never released by the program: the system drops it
// when the process ends.
bool AcquireSingleInstance(const std::string& name);

}  // namespace kestra::platform
