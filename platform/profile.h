#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.h"

// The INI layer behind every file the program keeps ("90zo.ini", "90v.ini", "90zc.ini", "90zd.ini").
// Text is UTF-8 bytes. Names match without regard to letter case, folding ASCII letters only
// ("É" and "é" are different names). Values are stored verbatim: no quotes, no trimming.
//
// File format as written: "[name]" opens a section, "key=value" belongs to the section above it.
// Read leniently: blanks around a header or a key are skipped, a header's name runs to the LAST "]"
// on its line (so section names may hold "]", ";", "=" or "["), CRLF and LF may be mixed, lines
// starting with ";" and lines without "=" are ignored, and so are key lines before the first header
// or under a header with no closing "]". Whatever is not understood is kept as it was on rewrite.

namespace kestra::platform {

// A write or erase that the file system refused. The message names the file and the reason.
class ProfileWriteError : public EKestraError {
public:
    ProfileWriteError(std::string path, const std::string& reason);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A section name, key or value that cannot be stored so that it reads back the same: a line break
// or NUL anywhere; for a key also an empty key, "=" anywhere, a leading ";" or "[", or blanks at
// either end (a reader skips them). Nothing is written when this is raised.
class ProfileNameError : public EKestraError {
public:
    using EKestraError::EKestraError;
};

// How section names are compared. Keys always match without regard to case.
enum class SectionCase { Insensitive, Sensitive };

// The parsed content of one INI file, editable in memory and written back line for line: lines
// the edit did not touch come out byte for byte as they came in.
class IniDocument {
public:
    explicit IniDocument(SectionCase sectionCase = SectionCase::Insensitive);
    static IniDocument Parse(std::string_view text, SectionCase sectionCase = SectionCase::Insensitive);
    std::string Serialize() const;

    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;
    bool SectionExists(std::string_view section) const;
    std::optional<std::string> Read(std::string_view section, std::string_view key) const;

    // Edits report whether the text changed, so that a caller can skip a pointless rewrite.
    bool Write(std::string_view section, std::string_view key, std::string_view value);
    bool EraseSection(std::string_view section);
    bool EraseKey(std::string_view section, std::string_view key);

    // Counts the edits that changed the text.
    std::size_t Revision() const { return revision_; }

private:
    enum class Kind { Other, Header, BadHeader, Key };
    struct Line {
        Kind kind = Kind::Other;
        std::string text;         // without its line ending
        std::string eol;          // "\n", "\r\n"; "\r" or "" on a last line
        std::string name;         // section name or key, as in the file
        std::string fold;         // name as compared
        std::size_t valueAt = 0;  // where a key line's value starts in text
    };
    // One header and the lines up to the next header. Block 0 holds what precedes the first header.
    struct Block {
        std::vector<Line> lines;
        bool erased = false;
    };

    std::string FoldSection(std::string_view name) const;
    void AddLine(std::string text, std::string eol);
    void Reindex();
    const std::vector<std::size_t>* BlocksOf(std::string_view section) const;
    const Line* FindKey(std::string_view section, std::string_view key) const;
    void Compact();

    SectionCase sectionCase_;
    std::vector<Block> blocks_;
    std::unordered_map<std::string, std::vector<std::size_t>> index_;  // folded name -> blocks
    std::size_t erasedBlocks_ = 0;
    std::string bom_;
    std::size_t revision_ = 0;
    mutable std::optional<std::vector<std::string>> sections_;  // Sections() until the next edit
};

// One INI file on disk. Every call sees the file as it is now (two IniFile objects on one path see
// each other's writes at their next call), but a file unchanged since the last call is not parsed
// again. Every write reaches the file before the call returns and replaces it whole and crash-safe:
// a temporary file in the same folder, flushed to disk, renamed over the old one. A missing file
// reads as empty; the first write creates it. Not thread-safe; use one object per thread.
class IniFile {
public:
    explicit IniFile(std::string path, SectionCase sectionCase = SectionCase::Insensitive);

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

    // Test seam: the next writes of the temporary file fail with "No space left on device" once
    // this many bytes are in it; nullopt ends the simulation.
    void SimulateFullDiskAfter(std::optional<std::size_t> bytes) { fullDiskAfter_ = bytes; }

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
    void Reload();
    std::optional<Stamp> ReadBytes(std::string& bytes) const;
    void WriteFile(const std::string& content);
    std::string TargetPath() const;

    std::string path_;
    SectionCase sectionCase_;
    IniDocument doc_;
    bool cached_ = false;  // doc_ mirrors the file described by stamp_ (or a missing file)
    bool exists_ = false;
    bool unreadable_ = false;  // it exists but could not be read: writes are refused
    bool settled_ = false;     // a later change is bound to alter stamp_
    Stamp stamp_;
    std::string bytes_;
    std::optional<std::size_t> fullDiskAfter_;
};

}  // namespace kestra::platform
