/*
 * Keeps the produced files' records, the category list and the "Save To:" folders in three INI
 * files through platform::IniFile. Every write passes through Guarded, which turns a refused write
 * into EHistoryStoreError naming the file. Changes of several keys run inside one Update callback,
 * so the file is replaced once. THistoryStore keeps one IniFile open, while the category and
 * folder functions open their file on each call, and every time stamp comes from MakeHistoryStamp.
 */
#include "history/HistoryStore.h"

#include <utility>

#include "platform/paths.h"

namespace kestra {
namespace {

using platform::IniDocument;
using platform::IniFile;
using platform::SectionCase;

// "date" and "c" are keys inside a record's section; the category file uses "c" as a section name
// instead.
constexpr char kDate[] = "date";
constexpr char kCategory[] = "c";
constexpr char kCategorySection[] = "c";

// QString::toStdString gives UTF-8, so section names are the key's UTF-8 bytes and compare byte
// for byte.
std::string Utf8(const QString& text) {
    return text.toStdString();
}

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

QStringList ToList(const std::vector<std::string>& names) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names) {
        list << FromUtf8(name);
    }
    return list;
}

// The store reports a refused write with its own fixed text.
template <typename Operation>
auto Guarded(IniFile& file, Operation&& operation) {
    // Passes the operation's return value through; only ProfileWriteError is translated, and any
    // other exception leaves unchanged.
    try {
        return operation();
    } catch (const platform::ProfileWriteError&) {
        throw EHistoryStoreError(file.Path());
    }
}

}  // namespace

EHistoryStoreError::EHistoryStoreError(std::string path)
    : EKestraError("Unable to write to " + path), path_(std::move(path)) {}

QString MakeHistoryStamp() {
    return MakeHistoryStamp(QDateTime::currentDateTime());
}

QString MakeHistoryStamp(const QDateTime& now) {
    // The 3 hours go onto the wall-clock reading, not onto the instant: a daylight-saving change in
    // between does not shift the result.
    QDateTime wall = QDateTime(now.date(), now.time(), Qt::UTC).addSecs(3 * 60 * 60);
    const QDate day = wall.date();
    const QTime time = wall.time();
    // Hour 0 shows as 12 AM, 12 as 12 PM and 15 as 3 PM. With the 3 hours added, a local 22:15
    // becomes 01:15 of the next day, shown as "01:15 AM".
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QString::asprintf("%04d-%02d-%02d %02d:%02d %s", day.year(), day.month(), day.day(), hour12,
                             time.minute(), time.hour() < 12 ? "AM" : "PM");
}

// ---------------------------------------------------------------- history records

THistoryStore::THistoryStore() : THistoryStore(platform::DataFile(kHistoryFileName)) {}

// Case-sensitive sections keep paths that differ only in letter case as separate records.
THistoryStore::THistoryStore(std::string path) : file_(std::move(path), SectionCase::Sensitive) {}

void THistoryStore::AddHistoryRecord(const QString& path, const QString& category) {
    AddHistoryRecord(path, category, QDateTime::currentDateTime());
}

void THistoryStore::AddHistoryRecord(const QString& path, const QString& category, const QDateTime& now) {
    const std::string key = Utf8(path);
    const std::string stamp = Utf8(MakeHistoryStamp(now));
    // QString::trimmed drops every Unicode blank, unlike TrimBlanks, which drops only codes 0 to
    // 32.
    const std::string c = Utf8(category.trimmed());
    Guarded(file_, [&] {
        file_.Update([&](IniDocument& doc) {
            doc.Write(key, kDate, stamp);
            doc.Write(key, kCategory, c);
        });
    });
}

QStringList THistoryStore::ListHistoryKeys() {
    return ToList(file_.Sections());
}

// Reading writes nothing, so it needs no Guarded; a missing section or key reads as empty text.
HistoryRecord THistoryStore::ReadHistoryRecord(const QString& key) {
    const IniDocument& doc = file_.Current();
    const std::string section = Utf8(key);
    return {FromUtf8(doc.Read(section, kDate).value_or("")),
            FromUtf8(doc.Read(section, kCategory).value_or(""))};
}

bool THistoryStore::HistoryRecordExists(const QString& key) {
    return file_.SectionExists(Utf8(key));
}

void THistoryStore::RekeyHistoryRecord(const QString& oldKey, const QString& newKey) {
    RekeyHistoryRecords({{oldKey, newKey}});
}

void THistoryStore::RekeyHistoryRecords(const std::vector<HistoryRekey>& moves) {
    Guarded(file_, [&] {
        file_.Update([&](IniDocument& doc) {
            for (const HistoryRekey& move : moves) {
                if (move.from == move.to) {
                    continue;  // writing then erasing the one key would lose the record
                }
                const std::string from = Utf8(move.from);
                const std::string to = Utf8(move.to);
                // Values are read before the erase; when `from` has no record, empty date and
                // category are written under `to`.
                const std::string date = doc.Read(from, kDate).value_or("");
                const std::string c = doc.Read(from, kCategory).value_or("");
                // With the erase first, writing onto an existing `to` replaces its values in place
                // and `from` never remains.
                doc.EraseSection(from);
                doc.Write(to, kDate, date);
                doc.Write(to, kCategory, c);
            }
        });
    });
}

// Writes the category as given, without the trimming AddHistoryRecord applies.
void THistoryStore::SetHistoryCategory(const QString& key, const QString& category) {
    Guarded(file_, [&] { file_.WriteString(Utf8(key), kCategory, Utf8(category)); });
}

void THistoryStore::EraseHistoryRecord(const QString& key) {
    Guarded(file_, [&] { file_.EraseSection(Utf8(key)); });
}

void THistoryStore::EraseHistoryRecords(const QStringList& keys) {
    // Returning early keeps an empty list from rewriting the file.
    if (keys.isEmpty()) {
        return;
    }
    Guarded(file_, [&] {
        file_.Update([&](IniDocument& doc) {
            for (const QString& key : keys) {
                doc.EraseSection(Utf8(key));
            }
        });
    });
}

// ---------------------------------------------------------------- categories

QStringList ListCategories() {
    IniFile file(platform::DataFile(kCategoryFileName));
    const IniDocument& doc = file.Current();
    // The count of keys sets the numbers read: keys "1" and "3" give a count of 2, so "2" reads
    // empty and "3" is never read.
    const std::size_t count = doc.Keys(kCategorySection).size();
    QStringList names;
    for (std::size_t n = 1; n <= count; ++n) {
        names << FromUtf8(doc.Read(kCategorySection, std::to_string(n)).value_or(""));
    }
    return names;
}

void AppendCategory(const QString& name) {
    IniFile file(platform::DataFile(kCategoryFileName));
    const std::string value = Utf8(name);
    Guarded(file, [&] {
        file.Update([&](IniDocument& doc) {
            // With keys "1" and "3", the count is 2, so the new name goes under "3" and replaces
            // that entry.
            const std::size_t count = doc.Keys(kCategorySection).size();
            doc.Write(kCategorySection, std::to_string(count + 1), value);
        });
    });
}

// ---------------------------------------------------------------- "Save To:" folders

QStringList ListSaveToFolders() {
    IniFile file(platform::DataFile(kSaveToFileName), SectionCase::Sensitive);
    return ToList(file.Sections());
}

void RememberSaveToFolder(const QString& folder) {
    RememberSaveToFolder(folder, QDateTime::currentDateTime());
}

void RememberSaveToFolder(const QString& folder, const QDateTime& now) {
    IniFile file(platform::DataFile(kSaveToFileName), SectionCase::Sensitive);
    const QString wanted = folder.trimmed();
    const std::string section = Utf8(wanted);
    const std::string stamp = Utf8(MakeHistoryStamp(now));
    Guarded(file, [&] {
        file.Update([&](IniDocument& doc) {
            const std::vector<std::string> folders = doc.Sections();
            // The last section and the wanted folder are compared after trimming both, so blanks
            // around an older entry still match.
            if (!folders.empty() && FromUtf8(folders.back()).trimmed() == wanted) {
                return;  // already the most recent: the file is not touched
            }
            // Erasing first moves the section to the end; writing alone would leave an existing
            // folder in its old place.
            doc.EraseSection(section);
            doc.Write(section, kDate, stamp);
        });
    });
}

}  // namespace kestra
