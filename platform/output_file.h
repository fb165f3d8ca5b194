#pragma once

// Every file the program writes (ripped tracks, their logs, copies, playlists, the INI files) is
// made here, by one rule: it is filled under a hidden temporary name in its own folder
// (".NAME.PID.N.tmp", naming the process that writes it), flushed, and only then given its name. A
// name therefore never holds a cut file, whatever ends the process; a temporary left by a killed
// process is recognised by its PID and swept at the next write into that folder. Nothing is opened
// through a symbolic link, and a file the program replaces or deletes goes to the desktop Trash.

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/error.h"

namespace kestra::platform {

// A write that did not happen; whatever had the name before is untouched. The message names the
// path as the caller gave it and the reason, for a system error its own text ("No space left on
// device").
class FileWriteError : public EKestraError {
public:
    // Create: no temporary file could be made (or the target may not be replaced); Write: one was
    // made, but filling, flushing or naming it failed.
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

// Which file a name held, so that it can be found again: a name may be taken over by another file
// meanwhile, and that one is never touched.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
    bool operator==(const FileIdentity& other) const = default;
};
FileIdentity IdentityOf(int fd);
// The file at `path` itself (a link, not what it points to); unknown when there is none.
FileIdentity IdentityAt(const std::string& path);
// The file a path reaches, through links and hard links alike; unknown when there is none.
FileIdentity FileReachedBy(const std::string& path);
// Removes `path` when it still names `file`; true when it did.
bool RemoveIfStill(const FileIdentity& file, const std::string& path);

// What became of a file the program took out of the way.
struct TrashResult {
    enum class Outcome {
        Nothing,  // no file had the name
        Trashed,  // in the desktop Trash, where the user can restore it
        Deleted,  // the Trash could not take it (a file system without a trash folder): deleted
        Failed,   // still there; `reason` says why
    };
    Outcome outcome = Outcome::Nothing;
    std::string reason;
};
// Moves `path` (a link itself, never its target) to the freedesktop Trash of its file system;
// where no Trash can take it, deletes it and says so.
TrashResult MoveToTrash(const std::string& path);

// How an output file stores its bytes: the system calls in the program, a disk that fills up or
// fails in tests. Each call answers as its system call does (−1 and errno). Stateless, so one
// object serves every thread.
class IFileWrites {
public:
    virtual ~IFileWrites() = default;
    virtual long Write(int fd, const void* data, std::size_t size) = 0;
    virtual long WriteAt(int fd, const void* data, std::size_t size, long long offset) = 0;
    virtual int Close(int fd) = 0;
};
IFileWrites& SystemFileWrites();

// One file being made for `path`. Until it is committed it is only a temporary beside `path`,
// removed when the object goes; committed, it has its name and is left alone.
class OutputFile {
public:
    // Creates an empty temporary file in `path`'s folder, mode 0666 less the umask. Raises
    // FileWriteError (Step::Create) naming `path`.
    explicit OutputFile(std::string path, IFileWrites& writes = SystemFileWrites());
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Every byte, or FileWriteError naming the path and the reason.
    void Write(const void* data, std::size_t size);
    void WriteAt(off_t offset, const void* data, std::size_t size);
    // Flushes the bytes to the disk and closes the file; a late write error of the file system
    // (a full disk, NFS) shows here as FileWriteError.
    void Close();

    const std::string& Path() const { return path_; }
    // Where the bytes are until the commit: for a library that fills in the closed file by name.
    const std::string& TempPath() const { return tempPath_; }
    FileIdentity Identity() const { return identity_; }
    void SetMode(mode_t mode);

    // After Close: the file takes `path`. A file already there goes to the Trash first, and what
    // became of it is returned. Raises FileWriteError when the old file cannot be taken away or
    // the rename fails; the new file then stays uncommitted.
    TrashResult CommitReplacing();
    // After Close: the file takes `name` (in the same folder) only when no file has that name;
    // false when one has, and the file stays uncommitted for another try.
    bool CommitIfFree(const std::string& name);
    // After Close: the file takes `target` (in the same folder), over whatever had that name. For
    // stores whose new content supersedes the old one.
    void CommitOver(const std::string& target);

private:
    template <class Step>
    void Fully(std::size_t size, Step step);
    void Committed(const std::string& name);

    std::string path_;
    std::string folder_;
    std::string tempName_;
    std::string tempPath_;
    IFileWrites& writes_;
    int fd_ = -1;
    FileIdentity identity_;
    bool closed_ = false;
    bool committed_ = false;
};

// Renames `from` to `to` only when no file has that name: false with errno EEXIST when one has, or
// with the system's errno when the rename fails. Never replaces, so nothing is lost to a file that
// appears at the name meanwhile.
bool RenameIfFree(const std::string& from, const std::string& to);

// Copies the regular file `from` to `to` through an OutputFile: `to` holds the whole copy or what
// it held before. A file at `to` goes to the Trash (returned). Raises FileWriteError naming `to`
// when `from` cannot be read, is not a regular file, or is the file `to` names.
TrashResult CopyFileReplacing(const std::string& from, const std::string& to);

// Removes the temporaries in `folder` that killed writers left: those of a process that no longer
// runs, and those of this process that it is not writing now. Another running process's files
// stay, however old. Only this user's files, named as this module names them, are touched.
void RemoveStaleTemporariesIn(const std::string& folder);
// The same, for the temporaries of one target name only.
void RemoveStaleTemporariesOf(const std::string& path);

}  // namespace kestra::platform
