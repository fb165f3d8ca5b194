#include "history/HistoryFileOps.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "history/HistoryStore.h"
#include "platform/atomic_file.h"

namespace kestra {
namespace {

namespace fs = std::filesystem;

fs::path FsPath(const QString& path) {
    return fs::path(path.toStdString());
}

QString Reason(const std::error_code& error) {
    return QString::fromStdString(error.message());
}

class RealFiles final : public IHistoryFiles {
public:
    bool FileExists(const QString& path) override {
        std::error_code error;
        const fs::file_status status = fs::status(FsPath(path), error);
        return fs::exists(status) && !fs::is_directory(status);
    }
    bool NameTaken(const QString& path) override {
        std::error_code error;
        return fs::exists(fs::symlink_status(FsPath(path), error));
    }
    bool Copy(const QString& from, const QString& to, QString& reason) override {
        std::error_code error;
        fs::copy_file(FsPath(from), FsPath(to), fs::copy_options::overwrite_existing, error);
        reason = Reason(error);
        return !error;
    }
    bool Remove(const QString& path, QString& reason) override {
        std::error_code error;
        fs::remove(FsPath(path), error);
        reason = Reason(error);
        return !error;
    }
    bool Rename(const QString& from, const QString& to, QString& reason) override {
        std::error_code error;
        fs::rename(FsPath(from), FsPath(to), error);
        reason = Reason(error);
        return !error;
    }
};

// A new file name that would put the file elsewhere, or that no file system can hold.
bool LeavesItsFolder(const QString& name) {
    return name.contains(u'/') || name.contains(QChar(u'\0'));
}

// Runs one store write; a refusal ends the walk with the store's message.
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

}  // namespace

IHistoryFiles& RealHistoryFiles() {
    static RealFiles files;
    return files;
}

THistoryFileOps::THistoryFileOps(THistoryStore& store, IHistoryFiles& files) : store_(store), files_(files) {}

HistoryOpResult THistoryFileOps::Delete(const std::vector<HistoryRow>& rows) {
    HistoryOpResult result;
    QStringList kept;
    for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
        const QString path = HistoryRowPath(rows[i]);
        if (!rows[i].marked || !files_.FileExists(path)) {
            continue;
        }
        // Dropping the record of a file still on disk would lose track of it for good.
        QString reason;
        if (!files_.Remove(path, reason) && files_.FileExists(path)) {
            kept << path + " (" + reason + ")";
            continue;
        }
        if (!Stored(result, [&] { store_.EraseHistoryRecord(path); })) {
            break;
        }
        result.removedRows.push_back(i);
    }
    if (!kept.isEmpty()) {
        result.messages << "These files could not be deleted and stay in the list:\n" + kept.join(u'\n');
    }
    return result;
}

HistoryOpResult THistoryFileOps::Copy(const std::vector<HistoryRow>& rows, const QString& chosenFolder) {
    HistoryOpResult result;
    const QString target = chosenFolder + u'/';
    for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
        const QString path = HistoryRowPath(rows[i]);
        if (rows[i].marked && files_.FileExists(path)) {
            QString reason;
            files_.Copy(path, target + TrimBlanks(rows[i].fileName), reason);
        }
    }
    result.messages << QStringLiteral("Copy OK.");
    return result;
}

HistoryOpResult THistoryFileOps::Move(const std::vector<HistoryRow>& rows, const QString& chosenFolder) {
    HistoryOpResult result;
    const QString target = chosenFolder + u'/';
    for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
        const QString path = HistoryRowPath(rows[i]);
        if (!rows[i].marked || !files_.FileExists(path)) {
            continue;
        }
        const QString name = TrimBlanks(rows[i].fileName);
        const QString newPath = target + name;
        QString reason;
        if (!files_.Copy(path, newPath, reason)) {
            result.messages << path + " Move to " + target + name + " Error!";
            continue;
        }
        files_.Remove(path, reason);
        if (!Stored(result, [&] { store_.RekeyHistoryRecord(path, newPath); })) {
            return result;
        }
    }
    result.messages << QStringLiteral("Move OK.");
    return result;
}

HistoryRenameResult THistoryFileOps::Rename(const HistoryRow& row, const QString& enteredName) {
    HistoryRenameResult result;
    const QString name = TrimBlanks(row.fileName);
    result.newName = TrimBlanks(enteredName);
    if (result.newName == name) {
        return result;
    }
    const QString oldPath = HistoryRowPath(row);
    const QString folder = SplitHistoryKey(oldPath).dir;
    const QString newPath = folder + result.newName;
    if (LeavesItsFolder(result.newName)) {
        result.message = result.newName + " file rename error.";
        return result;
    }
    if (files_.NameTaken(newPath)) {
        result.message = result.newName + " file exist.";
        return result;
    }
    QString reason;
    if (!files_.Rename(oldPath, newPath, reason)) {
        result.message = result.newName + " file rename error.";
        return result;
    }
    result.renamed = true;
    try {
        store_.RekeyHistoryRecord(oldPath, newPath);
    } catch (const EHistoryStoreError& error) {
        result.storeError = QString::fromStdString(error.what());
    }
    return result;
}

HistoryOpResult THistoryFileOps::Check(const std::vector<HistoryRow>& rows) {
    HistoryOpResult result;
    for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
        const QString path = HistoryRowPath(rows[i]);
        if (files_.FileExists(path) || !store_.HistoryRecordExists(path)) {
            continue;
        }
        if (!Stored(result, [&] { store_.EraseHistoryRecord(path); })) {
            return result;
        }
        result.removedRows.push_back(i);
    }
    result.messages << QStringLiteral("Check OK.");
    return result;
}

QString M3uFileName(const QString& chosenName) {
    return TrimBlanks(chosenName) + ".m3u";
}

QString ExportM3u(const std::vector<HistoryRow>& rows, const QString& fileName) {
    const std::string path = fileName.toStdString();
    std::string content;
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error))) {
        // What the list held before is read whole first: without it nothing is written.
        auto unreadable = [&](const std::string& reason) {
            return QString::fromStdString("Unable to read " + path + " (" + reason + ")");
        };
        if (fs::is_directory(path, error)) {
            return unreadable(std::strerror(EISDIR));
        }
        errno = 0;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return unreadable(std::strerror(errno != 0 ? errno : EIO));
        }
        std::ostringstream earlier;
        earlier << in.rdbuf();
        if (in.bad()) {
            return unreadable(std::strerror(EIO));
        }
        content = earlier.str();
    }
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        content += (row->dir + row->fileName).toStdString() + "\r\n";
    }
    try {
        platform::AtomicFileWriter().Replace(path, content);
    } catch (const platform::FileWriteError& failure) {
        return QString::fromStdString(failure.what());
    }
    return QString();
}

}  // namespace kestra
