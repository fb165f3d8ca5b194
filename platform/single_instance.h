#pragma once

#include <string>

namespace kestra::platform {

// Takes the lock `name` for this user: an flock on a file of that name in $XDG_RUNTIME_DIR, else in
// the user's own folder "kestra-UID" (mode 0700) of the temporary folder. Returns false when another
// process of the same user holds it. The lock is never released by the program: the system drops it
// when the process ends.
bool AcquireSingleInstance(const std::string& name);

// Where the holder of lock `name` listens for later starts: a local socket "NAME.socket" beside the
// lock file, in the same private folder; empty when there is no such folder. Only the lock's holder
// may listen there, so a socket found at that name while the lock is free is a dead run's.
std::string SingleInstanceChannel(const std::string& name);

}  // namespace kestra::platform
