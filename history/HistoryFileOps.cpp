#include "history/HistoryFileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "history/HistoryStore.h"
#include "platform/unique_fd.h"

namespace kestra {
namespace {

namespace fs = std::filesystem;
using platform::FileIdentity;
using platform::TrashResult;

std::string Std(const QString& path) {
    return path.toStdString();
}

class RealFiles final : public IHistoryFiles {
public:
    bool FileExists(const QString& path) override {
        std::error_code error;
        const fs::file_status status = fs::status(Std(path), error);
        return fs::exists(status) && !fs::is_directory(status);
    }
    bool NameTaken(const QString& path) override {
        std::error_code error;
        return fs::exists(fs::symlink_status(Std(path), error));
    }
    FileIdentity Identity(const QString& path) override { return platform::IdentityAt(Std(path)); }
    bool Copy(const QString& from, const QString& to, TrashResult& replaced, QString& reason) override {
        try {
            replaced = platform::CopyFileReplacing(Std(from), Std(to));
            return true;
        } catch (const platform::FileWriteError& failure) {
            reason = QString::fromStdString(failure.Reason());
            return false;
        }
    }
    TrashResult Trash(const QString& path) override { return platform::MoveToTrash(Std(path)); }
    bool RemoveIfStill(const FileIdentity& file, const QString& path) override {
        return platform::RemoveIfStill(file, Std(path));
    }
    // A file that appears at the new name after the window checked it is never replaced.
    bool Rename(const QString& from, const QString& to, QString& reason) override {
        if (platform::RenameIfFree(Std(from), Std(to))) {
            return true;
        }
        reason = QString::fromUtf8(std::strerror(errno));
        return false;
    }
};

// A new file name that would put the file elsewhere, or that no file system can hold.
bool LeavesItsFolder(const QString& name) {
    return name.contains(u'/') || name.contains(QChar(u'\0'));
}

// Runs the operation's one store write; false with the store's message when it was refused.
template <typename Write>
bool Stored(HistoryOpResult& result, Write&& write) {
    try {
        write();
        return true;
    } catch (const EHistoryStoreError& error) {
        result.storeError = QString::fromStdString(error.what());
        return false;
    }
}

// Says which files are gone without a way back, because no Trash could take them.
QString GoneForGood(const QStringList& paths, const QString& how) {
    const bool one = paths.size() == 1;
    return (one ? QStringLiteral("1 file was ") : QString::number(paths.size()) + " files were ") + how +
           " for good: the Trash could not take " + (one ? "it" : "them") + ".\n" + paths.join(u'\n');
}

// The chosen folder of one Copy or Move and what the operation has written there. A name holding
// a file this operation wrote is never overwritten: two rows of one name (Track 01.mp3 of two discs)
// would otherwise leave one file, and a Move would then delete both originals.
class Destination {
public:
    Destination(IHistoryFiles& files, const QString& chosenFolder)
        : files_(files), prefix_(chosenFolder + u'/') {}

    // Where the file of `key` goes: the folder and the file's own name.
    QString PathFor(const QString& key) const { return prefix_ + SplitHistoryKey(key).fileName; }

    // False when the copy failed or would overwrite a file this operation wrote.
    bool CopyIn(const QString& from, const QString& to) {
        if (writtenNames_.count(to) != 0 || Wrote(files_.Identity(to))) {
            return false;
        }
        TrashResult replaced;
        QString reason;
        if (!files_.Copy(from, to, replaced, reason)) {
            return false;
        }
        writtenNames_.insert(to);
        const FileIdentity written = files_.Identity(to);
        if (written.known) {
            writtenFiles_.insert({written.dev, written.ino});
        }
        if (replaced.outcome == TrashResult::Outcome::Deleted) {
            replacedForGood_ << to;
        }
        return true;
    }

    // The closing message, after a word on any file overwritten without a way back.
    void Finish(QStringList& messages, const QString& done) const {
        if (!replacedForGood_.isEmpty()) {
            messages << GoneForGood(replacedForGood_, QStringLiteral("overwritten"));
        }
        messages << done;
    }

private:
    // A name taken over by another path to the same file (a folder reached by two paths, a file
    // system that ignores letter case) is caught by the file, not the name.
    bool Wrote(const FileIdentity& file) const {
        return file.known && writtenFiles_.count({file.dev, file.ino}) != 0;
    }

    IHistoryFiles& files_;
    QString prefix_;
    std::set<QString> writtenNames_;
    std::set<std::pair<dev_t, ino_t>> writtenFiles_;
    QStringList replacedForGood_;
};

}  // namespace

IHistoryFiles& RealHistoryFiles() {
    static RealFiles files;
    return files;
}

THistoryFileOps::THistoryFileOps(THistoryStore& store, IHistoryFiles& files) : store_(store), files_(files) {}

HistoryOpResult THistoryFileOps::Delete(const std::vector<HistoryRow>& rows) {
    HistoryOpResult result;
    QStringList erased;
    std::vector<int> removed;
    QStringList kept;
    QStringList deleted;
    for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
        const QString& path = rows[i].key;
        if (!rows[i].marked || !files_.FileExists(path)) {
            continue;
        }
        const TrashResult trashed = files_.Trash(path);
        // Dropping the record of a file still on disk would lose track of it for good.
        if (trashed.outcome == TrashResult::Outcome::Failed && files_.FileExists(path)) {
            kept << path + " (" + QString::fromStdString(trashed.reason) + ")";
            continue;
        }
        if (trashed.outcome == TrashResult::Outcome::Deleted) {
            deleted << path;
        }
        erased << path;
        removed.push_back(i);
    }
    if (Stored(result, [&] { store_.EraseHistoryRecords(erased); })) {
        result.removedRows = std::move(removed);
    }
    if (!deleted.isEmpty()) {
        result.messages << GoneForGood(deleted, QStringLiteral("deleted"));
    }
    if (!kept.isEmpty()) {
        result.messages << "These files could not be deleted and stay in the list:\n" + kept.join(u'\n');
    }
    return result;
}

HistoryOpResult THistoryFileOps::Copy(const std::vector<HistoryRow>& rows, const QString& chosenFolder) {
    HistoryOpResult result;
    Destination destination(files_, chosenFolder);
    for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
        const QString& path = rows[i].key;
        if (rows[i].marked && files_.FileExists(path)) {
            destination.CopyIn(path, destination.PathFor(path));
        }
    }
    destination.Finish(result.messages, QStringLiteral("Copy OK."));
    return result;
}

HistoryOpResult THistoryFileOps::Move(const std::vector<HistoryRow>& rows, const QString& chosenFolder) {
    HistoryOpResult result;
    Destination destination(files_, chosenFolder);
    std::vector<HistoryRekey> moves;
    std::vector<FileIdentity> originals;
    for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
        const QString& path = rows[i].key;
        if (!rows[i].marked || !files_.FileExists(path)) {
            continue;
        }
        const FileIdentity original = files_.Identity(path);
        const QString newPath = destination.PathFor(path);
        if (!destination.CopyIn(path, newPath)) {
            result.messages << path + " Move to " + newPath + " Error!";
            continue;
        }
        moves.push_back({path, newPath});
        originals.push_back(original);
    }
    // The old files go only once the store follows them: a refused write leaves every record with
    // its file.
    if (!Stored(result, [&] { store_.RekeyHistoryRecords(moves); })) {
        return result;
    }
    for (std::size_t i = 0; i < moves.size(); ++i) {
        // A later copy of this operation may have taken the old name over: that file stays.
        files_.RemoveIfStill(originals[i], moves[i].from);
    }
    destination.Finish(result.messages, QStringLiteral("Move OK."));
    return result;
}

HistoryRenameResult THistoryFileOps::Rename(const HistoryRow& row, const QString& enteredName) {
    HistoryRenameResult result;
    const HistoryKeyParts parts = SplitHistoryKey(row.key);
    result.newName = TrimBlanks(enteredName);
    // The name offered for editing is the trimmed one: taking it unchanged renames nothing.
    if (result.newName == TrimBlanks(parts.fileName)) {
        return result;
    }
    const QString newPath = parts.dir + result.newName;
    if (LeavesItsFolder(result.newName)) {
        result.message = result.newName + " file rename error.";
        return result;
    }
    if (files_.NameTaken(newPath)) {
        result.message = result.newName + " file exist.";
        return result;
    }
    QString reason;
    if (!files_.Rename(row.key, newPath, reason)) {
        result.message = result.newName + " file rename error.";
        return result;
    }
    result.renamed = true;
    result.newKey = newPath;
    try {
        store_.RekeyHistoryRecord(row.key, newPath);
    } catch (const EHistoryStoreError& error) {
        result.storeError = QString::fromStdString(error.what());
    }
    return result;
}

HistoryOpResult THistoryFileOps::Check(const std::vector<HistoryRow>& rows) {
    HistoryOpResult result;
    QStringList erased;
    std::vector<int> removed;
    for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
        const QString& path = rows[i].key;
        if (files_.FileExists(path) || !store_.HistoryRecordExists(path)) {
            continue;
        }
        erased << path;
        removed.push_back(i);
    }
    if (!Stored(result, [&] { store_.EraseHistoryRecords(erased); })) {
        return result;
    }
    result.removedRows = std::move(removed);
    result.messages << QStringLiteral("Check OK.");
    return result;
}

QString M3uFileName(const QString& chosenName) {
    return TrimBlanks(chosenName) + ".m3u";
}

namespace {

// The playlist as it is before an export appends to it.
struct EarlierList {
    bool exists = false;
    mode_t mode = 0;
    std::string content;
};

QString CannotRead(const std::string& path, int error) {
    return QString::fromStdString("Unable to read " + path + " (" + std::strerror(error) + ")");
}

QString CannotWrite(const std::string& path, const std::string& reason) {
    return QString::fromStdString("Unable to write to " + path + " (" + reason + ")");
}

// Reads what the chosen name holds, never through a link: the playlist is a file of its own, and
// appending through a link would put the new lines into whatever file it points to. Returns the
// error to show, or an empty text.
QString ReadEarlierList(const std::string& path, EarlierList& earlier) {
    struct stat there {};
    if (::lstat(path.c_str(), &there) != 0) {
        return errno == ENOENT ? QString() : CannotRead(path, errno);
    }
    if (S_ISLNK(there.st_mode)) {
        return CannotWrite(path, "it is a symbolic link; choose the playlist itself, not a link to it");
    }
    if (S_ISDIR(there.st_mode)) {
        return CannotRead(path, EISDIR);
    }
    platform::UniqueFd in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.IsOpen()) {
        return CannotRead(path, errno);
    }
    if (::fstat(in.Get(), &there) != 0 || !S_ISREG(there.st_mode)) {
        return CannotWrite(path, "it is not a regular file");
    }
    if ((there.st_mode & 0222) == 0) {
        return CannotWrite(path, "the file is read-only");
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return CannotRead(path, errno);
        }
        if (got == 0) {
            break;
        }
        earlier.content.append(buffer, static_cast<std::size_t>(got));
    }
    earlier.exists = true;
    earlier.mode = there.st_mode & 07777;
    return QString();
}

}  // namespace

QString ExportM3u(const std::vector<HistoryRow>& rows, const QString& fileName) {
    const std::string path = Std(fileName);
    std::string lines;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        lines += Std(row->dir + row->fileName) + "\r\n";
    }
    // A playlist another program makes meanwhile is appended to as well, never overwritten.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EarlierList earlier;
        if (const QString error = ReadEarlierList(path, earlier); !error.isEmpty()) {
            return error;
        }
        try {
            platform::OutputFile out(path);
            if (earlier.exists) {
                out.SetMode(earlier.mode);
            }
            out.Write(earlier.content.data(), earlier.content.size());
            out.Write(lines.data(), lines.size());
            // The new list holds the whole earlier one, so that one is superseded, not lost.
            if (earlier.exists) {
                out.CommitOver(path);
                return QString();
            }
            if (out.CommitIfFree(path)) {
                return QString();
            }
        } catch (const platform::FileWriteError& failure) {
            return QString::fromStdString(failure.what());
        }
    }
    return CannotWrite(path, "another program keeps writing a file of that name");
}

}  // namespace kestra
