/*
 * Keeps one INI file's parsed document in step with the file on disk. Reads go through Current,
 * whose Reload parses again only when the ProfileCache reports a possible change. Writes go
 * through Update, which reloads first, edits doc_, replaces the file when the revision moved, and
 * hands the written bytes to the cache.
 */
#include "platform/profile.h"

#include <utility>

namespace kestra::platform {

IniFile::IniFile(std::string path, SectionCase sectionCase)
    : IniFile(std::move(path), sectionCase, AtomicFileWriter()) {}

// doc_ starts empty in the chosen case mode, and the first call's Reload fills it.
IniFile::IniFile(std::string path, SectionCase sectionCase, AtomicFileWriter writer)
    : path_(std::move(path)),
      sectionCase_(sectionCase),
      writer_(std::move(writer)),
      cache_(path_),
      doc_(sectionCase) {}

const IniDocument& IniFile::Current() {
    Reload();
    return doc_;
}

std::vector<std::string> IniFile::Sections() {
    return Current().Sections();
}

std::vector<std::string> IniFile::Keys(const std::string& section) {
    return Current().Keys(section);
}

bool IniFile::SectionExists(const std::string& section) {
    return Current().SectionExists(section);
}

std::optional<std::string> IniFile::Read(const std::string& section, const std::string& key) {
    return Current().Read(section, key);
}

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) {
    return Read(section, key).value_or(def);
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) {
    std::optional<std::string> text = Read(section, key);
    // A missing key and text that ParseIniInteger rejects both give def.
    return text ? ParseIniInteger(*text).value_or(def) : def;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    Update([&](IniDocument& doc) { doc.Write(section, key, value); });
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::EraseSection(const std::string& section) {
    Update([&](IniDocument& doc) { doc.EraseSection(section); });
}

void IniFile::EraseKey(const std::string& section, const std::string& key) {
    Update([&](IniDocument& doc) { doc.EraseKey(section, key); });
}

void IniFile::Update(const std::function<void(IniDocument&)>& edit) {
    Reload();
    if (cache_.Current() == ProfileCache::State::Unreadable) {
        // Rewriting a file we could not read would throw away everything in it.
        throw ProfileWriteError(path_, "the file exists but cannot be read");
    }
    // An edit that leaves the revision as it was writes nothing to disk.
    std::size_t revision = doc_.Revision();
    try {
        edit(doc_);
        if (doc_.Revision() != revision) {
            std::string content = doc_.Serialize();
            FileIdentity written = writer_.Replace(path_, content);
            // The cache takes the bytes that were just written, which match doc_, so the next
            // Reload neither reads nor parses them.
            cache_.Wrote(std::move(content), written);
        }
    } catch (...) {
        // Forget makes the next Reload parse the file again, which drops these edits from doc_.
        if (doc_.Revision() != revision) {
            cache_.Forget();  // doc_ holds edits that never reached the file
        }
        throw;
    }
}

void IniFile::Reload() {
    if (!opened_) {
        // This runs once per object, before its first look at the file.
        RemoveStaleTemporaries(path_);
        opened_ = true;
    }
    // When there is no change, doc_ already matches the file and is kept.
    if (!cache_.Refresh()) {
        return;
    }
    if (cache_.Current() == ProfileCache::State::Readable) {
        doc_ = IniDocument::Parse(cache_.Bytes(), sectionCase_);
    } else {
        doc_ = IniDocument(sectionCase_);
    }
}

}  // namespace kestra::platform
