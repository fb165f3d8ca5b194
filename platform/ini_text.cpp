/*
 * Parses INI text into blocks: block 0 holds the lines before the first header, and each later
 * block holds one header and the lines after it. Each line keeps its own text and line ending, so
 * Serialize reproduces untouched lines byte for byte. An index maps each folded section name to
 * its blocks in file order, so a repeated header extends the section, and lookups take the first
 * match in that order. Edits check their input before changing anything, count a revision and drop
 * the cached section list. An erased section is only flagged until Compact rebuilds the blocks and
 * the index.
 */
#include "platform/ini_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <unordered_set>
#include <utility>

namespace kestra::platform {
namespace {

// The UTF-8 byte order mark: kept in bom_ and written back first by Serialize.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Strips spaces, tabs and CRs at both ends; other whitespace, such as a form feed, is kept.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// ASCII folding only: enough for the program's own keys and for the paths it records.
std::string FoldAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Shows a rejected name in a message without the characters that made it unstorable.
std::string Printable(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\0') {
            out += "\\0";
        } else {
            out += c;
        }
    }
    return out;
}

// Always throws, so callers need no return path; Printable keeps the message on one line.
void Refuse(std::string_view what, std::string_view text, std::string_view why) {
    throw ProfileNameError("The " + std::string(what) + " \"" + Printable(text) +
                           "\" cannot be stored in an INI file: " + std::string(why));
}

void CheckNoLineBreak(std::string_view what, std::string_view text) {
    // The explicit length of 3 makes NUL one of the searched characters; a plain literal would end
    // before it.
    if (text.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
        Refuse(what, text, "it holds a line break or NUL");
    }
}

// Each refusal matches how AddLine reads a line back. An "=" would end the key early, a leading
// ";" or "[" would make a comment or header, and trimmed blanks would stop the name from matching.
void CheckKey(std::string_view key) {
    CheckNoLineBreak("key", key);
    if (key.empty()) {
        Refuse("key", key, "it is empty");
    }
    if (key.find('=') != std::string_view::npos) {
        Refuse("key", key, "it holds \"=\"");
    }
    if (key.front() == ';' || key.front() == '[') {
        Refuse("key", key, "it begins with \";\" or \"[\"");
    }
    if (IsBlank(key.front()) || IsBlank(key.back())) {
        Refuse("key", key, "it begins or ends with a blank");
    }
}

}  // namespace

// Example: " 0x1F " trims to "0x1F", switches to base 16 and reads "1F" as 31. "+5" loses its sign
// first because from_chars takes no "+". "0x" alone stays decimal; from_chars stops at "x", so the
// end check refuses it.
std::optional<int> ParseIniInteger(std::string_view text) {
    text = Trim(text);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
        if (!std::isxdigit(static_cast<unsigned char>(text.front()))) {
            // from_chars accepts a minus sign in base 16 too, so without this check "0x-1" would
            // give -1.
            return std::nullopt;  // "0x-1", "0x+1"
        }
    } else if (text.size() > 1 && text.front() == '+') {
        text.remove_prefix(1);
    }
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Block 0 exists from the start so AddLine can always append to blocks_.back(), and header loops
// can start at 1.
IniDocument::IniDocument(SectionCase sectionCase) : sectionCase_(sectionCase) {
    blocks_.emplace_back();
}

std::string IniDocument::FoldSection(std::string_view name) const {
    return sectionCase_ == SectionCase::Sensitive ? std::string(name) : FoldAscii(name);
}

// A CR before the LF moves into eol, so mixed CRLF and LF lines come back as they were. Example:
// "a=1\r\nb" gives "a=1" with "\r\n" and "b" with "". AddLine leaves the index alone, hence the
// Reindex at the end.
IniDocument IniDocument::Parse(std::string_view text, SectionCase sectionCase) {
    IniDocument doc(sectionCase);
    if (text.substr(0, kBom.size()) == kBom) {
        doc.bom_ = kBom;
        text.remove_prefix(kBom.size());
    }
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        std::string eol = nl == std::string_view::npos ? "" : "\n";
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            eol = "\r" + eol;
        }
        doc.AddLine(std::string(line), std::move(eol));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    doc.Reindex();
    return doc;
}

void IniDocument::AddLine(std::string text, std::string eol) {
    Line line;
    line.text = std::move(text);
    line.eol = std::move(eol);
    std::string_view t = Trim(line.text);
    // A "[" opens a new block even without a closing "]". As a BadHeader block it is never
    // indexed, so the keys under it are ignored but still kept.
    if (!t.empty() && t.front() == '[') {
        // The LAST "]" closes the name, so a path holding "]" survives as a section name.
        std::size_t close = t.rfind(']');
        line.kind = close == std::string_view::npos ? Kind::BadHeader : Kind::Header;
        if (line.kind == Kind::Header) {
            // close is at least 1, since t[0] is "[". Example: "[a]b] x" gives the name "a]b";
            // text after the last "]" is dropped from the name.
            line.name = std::string(t.substr(1, close - 1));
            line.fold = FoldSection(line.name);
        }
        blocks_.emplace_back();
    } else if (!t.empty() && t.front() != ';') {
        // The key ends at the first "=", so a value may hold "=". valueAt indexes the untrimmed
        // text, so "k = v" reads as " v". A line such as "=x" has an empty key and stays Other.
        std::size_t eq = line.text.find('=');
        std::string_view key = eq == std::string::npos ? "" : Trim(std::string_view(line.text).substr(0, eq));
        if (!key.empty()) {
            line.kind = Kind::Key;
            line.name = std::string(key);
            line.fold = FoldAscii(key);
            line.valueAt = eq + 1;
        }
    }
    blocks_.back().lines.push_back(std::move(line));
}

// Blocks are pushed in file order, so the first entry for a name is its earliest header. Erased
// and BadHeader blocks are left out.
void IniDocument::Reindex() {
    index_.clear();
    for (std::size_t b = 1; b < blocks_.size(); ++b) {
        const Line& header = blocks_[b].lines.front();
        if (!blocks_[b].erased && header.kind == Kind::Header) {
            index_[header.fold].push_back(b);
        }
    }
    sections_.reset();
}

// Erased blocks are removed and the remaining ones renumbered, so the index must be rebuilt. Block
// 0 is never flagged and stays first.
void IniDocument::Compact() {
    std::vector<Block> kept;
    kept.reserve(blocks_.size() - erasedBlocks_);
    for (Block& block : blocks_) {
        if (!block.erased) {
            kept.push_back(std::move(block));
        }
    }
    blocks_ = std::move(kept);
    erasedBlocks_ = 0;
    Reindex();
}

const std::vector<std::size_t>* IniDocument::BlocksOf(std::string_view section) const {
    auto it = index_.find(FoldSection(section));
    return it == index_.end() ? nullptr : &it->second;
}

const IniDocument::Line* IniDocument::FindKey(std::string_view section, std::string_view key) const {
    const std::vector<std::size_t>* blocks = BlocksOf(section);
    if (!blocks) {
        return nullptr;
    }
    std::string fold = FoldAscii(key);
    for (std::size_t b : *blocks) {
        for (const Line& line : blocks_[b].lines) {
            if (line.kind == Kind::Key && line.fold == fold) {
                return &line;
            }
        }
    }
    return nullptr;
}

// Only a last parsed line can lack an ending. When Write adds a line after it, the "\n" keeps the
// new line from joining it.
std::string IniDocument::Serialize() const {
    std::string out = bom_;
    bool needBreak = false;
    for (const Block& block : blocks_) {
        if (block.erased) {
            continue;
        }
        for (const Line& line : block.lines) {
            if (needBreak) {
                out += '\n';  // a line added after a last line that had no line ending
            }
            out += line.text;
            out += line.eol;
            needBreak = line.eol.empty();
        }
    }
    return out;
}

// Each section is listed once, spelled as its first header and in the order of first headers, and
// only when one of its blocks holds a key. The result is cached until an edit.
std::vector<std::string> IniDocument::Sections() const {
    if (sections_) {
        return *sections_;
    }
    std::vector<std::string> names;
    for (std::size_t b = 1; b < blocks_.size(); ++b) {
        const Line& header = blocks_[b].lines.front();
        if (blocks_[b].erased || header.kind != Kind::Header) {
            continue;
        }
        const std::vector<std::size_t>& same = index_.at(header.fold);
        if (same.front() != b) {
            continue;  // a repeated header adds keys to the section, not a second section
        }
        for (std::size_t s : same) {
            const std::vector<Line>& lines = blocks_[s].lines;
            if (std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.kind == Kind::Key; })) {
                names.push_back(header.name);
                break;
            }
        }
    }
    sections_ = names;
    return names;
}

// Each key is listed once, spelled as it first appears, across all blocks of the section.
std::vector<std::string> IniDocument::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    const std::vector<std::size_t>* blocks = BlocksOf(section);
    if (!blocks) {
        return keys;
    }
    std::unordered_set<std::string> seen;
    for (std::size_t b : *blocks) {
        for (const Line& line : blocks_[b].lines) {
            if (line.kind == Kind::Key && seen.insert(line.fold).second) {
                keys.push_back(line.name);
            }
        }
    }
    return keys;
}

// A section whose headers have no keys counts as absent, as in Sections.
bool IniDocument::SectionExists(std::string_view section) const {
    const std::vector<std::size_t>* blocks = BlocksOf(section);
    if (!blocks) {
        return false;
    }
    for (std::size_t b : *blocks) {
        for (const Line& line : blocks_[b].lines) {
            if (line.kind == Kind::Key) {
                return true;
            }
        }
    }
    return false;
}

std::optional<std::string> IniDocument::Read(std::string_view section, std::string_view key) const {
    const Line* line = FindKey(section, key);
    if (!line) {
        return std::nullopt;
    }
    return line->text.substr(line->valueAt);
}

// All checks run before any change, so a throw leaves the document untouched. An equal value
// returns false without counting a revision.
bool IniDocument::Write(std::string_view section, std::string_view key, std::string_view value) {
    CheckNoLineBreak("section name", section);
    CheckKey(key);
    CheckNoLineBreak("value", value);
    if (const Line* found = FindKey(section, key)) {
        if (std::string_view(found->text).substr(found->valueAt) == value) {
            return false;
        }
        // The Line belongs to blocks_, and this method is non-const.
        Line& line = const_cast<Line&>(*found);
        // The key's spelling and the spacing before the value stay: "Key = old" becomes "Key =new"
        // for the value "new".
        line.text.resize(line.valueAt);
        line.text += value;
        ++revision_;
        return true;
    }
    Line line;
    line.kind = Kind::Key;
    line.name = std::string(key);
    line.fold = FoldAscii(key);
    line.text = line.name + "=" + std::string(value);
    line.valueAt = line.name.size() + 1;
    line.eol = "\n";
    if (const std::vector<std::size_t>* blocks = BlocksOf(section)) {
        // After the section's last key, so that blank lines and comments closing it stay below.
        std::vector<Line>& lines = blocks_[blocks->back()].lines;
        // Stopping at rend() - 1 skips the header. With no key present, the line goes right after
        // the header. With [header, a=1, blank, ;c] it goes before the blank.
        auto lastKey =
            std::find_if(lines.rbegin(), lines.rend() - 1, [](const Line& l) { return l.kind == Kind::Key; });
        lines.insert(lastKey.base(), std::move(line));
    } else {
        // An unknown section becomes a new block at the end, indexed directly rather than by
        // Reindex.
        Line header;
        header.kind = Kind::Header;
        header.name = std::string(section);
        header.fold = FoldSection(section);
        header.text = "[" + header.name + "]";
        header.eol = "\n";
        Block block;
        block.lines.push_back(std::move(header));
        block.lines.push_back(std::move(line));
        blocks_.push_back(std::move(block));
        index_[FoldSection(section)].push_back(blocks_.size() - 1);
    }
    sections_.reset();
    ++revision_;
    return true;
}

bool IniDocument::EraseSection(std::string_view section) {
    auto it = index_.find(FoldSection(section));
    if (it == index_.end()) {
        return false;
    }
    for (std::size_t b : it->second) {
        blocks_[b].erased = true;
        ++erasedBlocks_;
    }
    index_.erase(it);
    sections_.reset();
    ++revision_;
    // Compact runs only when more than 64 blocks are flagged and they make up over half of all
    // blocks; until then, flagged blocks are skipped.
    if (erasedBlocks_ > 64 && erasedBlocks_ * 2 > blocks_.size()) {
        Compact();
    }
    return true;
}

bool IniDocument::EraseKey(std::string_view section, std::string_view key) {
    const std::vector<std::size_t>* blocks = BlocksOf(section);
    if (!blocks) {
        return false;
    }
    std::string fold = FoldAscii(key);
    bool erased = false;
    // Every copy goes: a later duplicate would otherwise surface as the value.
    for (std::size_t b : *blocks) {
        std::erase_if(blocks_[b].lines, [&](const Line& l) {
            bool hit = l.kind == Kind::Key && l.fold == fold;
            erased = erased || hit;
            return hit;
        });
    }
    if (erased) {
        sections_.reset();
        ++revision_;
    }
    return erased;
}

}  // namespace kestra::platform
