#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.h"

// The text of an INI file as the program reads and writes it. Text is UTF-8 bytes. Names match
// without regard to letter case, folding ASCII letters only ("É" and "é" are different names).
// Values are stored verbatim: no quotes, no trimming.
//
// File format as written: "[name]" opens a section, "key=value" belongs to the section above it.
// Read leniently: blanks around a header or a key are skipped, a header's name runs to the LAST "]"
// on its line (so section names may hold "]", ";", "=" or "["), CRLF and LF may be mixed, lines
// starting with ";" and lines without "=" are ignored, and so are key lines before the first header
// or under a header with no closing "]". Whatever is not understood is kept as it was on rewrite.

namespace kestra::platform {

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

// A value as an integer: decimal, or hexadecimal after "0x"/"0X", blanks around it allowed; anything
// else, or a number outside int, gives nothing.
std::optional<int> ParseIniInteger(std::string_view text);

}  // namespace kestra::platform
