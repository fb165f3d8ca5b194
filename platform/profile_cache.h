#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

#include "platform/atomic_file.h"

namespace kestra::platform {

// The bytes a file held at the last look, and a cheap way to tell whether it may have changed since:
// a file whose status (inode, size, times) is as before is not read again, unless its last change
// was too recent for the file clock to tell a second change from the first.
class ProfileCache {
public:
    enum class State {
        Missing,
        Unreadable,  // it exists but cannot be read (a folder, no permission): nothing to overwrite
        Readable,
    };

    explicit ProfileCache(std::string path);

    // Looks at the file now. True when its content may differ from what the last call reported (or
    // after Forget), so that whatever was built from Bytes() must be built again.
    bool Refresh();
    State Current() const { return state_; }
    const std::string& Bytes() const { return bytes_; }

    // Our own replacement of the file put content there as the file `written`, so it need not be
    // read back. If someone replaced it again meanwhile, the next Refresh reads it.
    void Wrote(std::string content, const FileIdentity& written);
    // The next Refresh reports a change, whatever the file holds.
    void Forget() { cached_ = false; }

private:
    // What tells one state of the file from another without reading it.
    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{};
        timespec ctime{};
        bool operator==(const Stamp& other) const;
    };

    static Stamp StampOf(const struct stat& st);
    static bool Settled(const Stamp& stamp, const timespec& before);
    static timespec Now();
    std::optional<Stamp> ReadBytes(std::string& bytes) const;
    void Take(std::string bytes, const Stamp& stamp, const timespec& before);

    std::string path_;
    bool cached_ = false;  // state_ and bytes_ describe the file as stamp_ (or a missing file)
    State state_ = State::Missing;
    bool settled_ = false;  // a later change is bound to alter stamp_
    Stamp stamp_;
    std::string bytes_;
};

}  // namespace kestra::platform
