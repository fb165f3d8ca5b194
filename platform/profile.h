#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/ini_text.h"
#include "platform/profile_cache.h"

// The INI layer behind every file the program keeps ("90zo.ini", "90v.ini", "90zc.ini", "90zd.ini").
// The text model is in ini_text.h, the crash-safe replacement in atomic_file.h.

namespace kestra::platform {

// A write or erase that the file system refused. The message names the file and the reason.
using ProfileWriteError = FileWriteError;

// One INI file on disk. Every call sees the file as it is now (two IniFile objects on one path see
// each other's writes at their next call), but a file unchanged since the last call is not parsed
// again. Every write reaches the file before the call returns and replaces it whole and crash-safe.
// A missing file reads as empty; the first write creates it. The first look at the file removes the
// temporary files that killed writers left beside it. Not thread-safe; use one object per thread.
class IniFile {
public:
    explicit IniFile(std::string path, SectionCase sectionCase = SectionCase::Insensitive);
    IniFile(std::string path, SectionCase sectionCase, AtomicFileWriter writer);

    const std::string& Path() const { return path_; }

    std::vector<std::string> Sections();  // file order; only sections holding at least one key
    std::vector<std::string> Keys(const std::string& section);  // file order, each key once
    bool SectionExists(const std::string& section);             // holds at least one key
    std::optional<std::string> Read(const std::string& section, const std::string& key);
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def = "");
    // Decimal, or hexadecimal after "0x"/"0X"; anything else, or a number outside int, gives def.
    int ReadInteger(const std::string& section, const std::string& key, int def);

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void EraseSection(const std::string& section);
    void EraseKey(const std::string& section, const std::string& key);

    // Several edits written to the file as one replacement: either all of them reach it or none.
    void Update(const std::function<void(IniDocument&)>& edit);

    // The document as the file holds it now; valid until the next call on this object.
    const IniDocument& Current();

private:
    void Reload();

    std::string path_;
    SectionCase sectionCase_;
    AtomicFileWriter writer_;
    ProfileCache cache_;
    IniDocument doc_;
    bool opened_ = false;  // stale temporary files have been cleared away
};

}  // namespace kestra::platform
