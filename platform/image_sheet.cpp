/*
 * Parses cue sheets and cdrdao tables of contents into a Sheet, checks a parsed sheet against the
 * size of its data file, and writes the sheet back out as a cue sheet for libcdio. Both formats
 * are first split into tokens by Tokenize. Cue text is then handled one line at a time by CueLine
 * and its helpers, while a table's tokens are joined into one stream that TocReader walks with a
 * cursor. Both paths build tracks through AddTrack and AddIndex, which enforce numbering and
 * rising positions, and finish with CheckTracks. NormalizedCue and SheetEnd take the parsed Sheet
 * together with the data file's sector count.
 */
#include "platform/image_sheet.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/utf8_text.h"

namespace kestra::platform::image {
namespace {

constexpr int kMaxTracks = 99;
constexpr int kMaxIndex = 99;
// Frames per second in mm:ss:ff times; one frame is one sector, so kMaxSectors comes to 450000.
constexpr std::int64_t kSectorsPerSecond = 75;
// No disc holds more than 99 minutes; anything past that is a broken or hostile sheet.
constexpr std::int64_t kMaxSectors = 100 * 60 * kSectorsPerSecond;

// One word or quoted string, with the line it began on. `quoted` keeps a quoted "TRACK" from being
// read as a keyword, and keeps an empty quoted string as a token.
struct Token {
    std::string text;
    bool quoted = false;
    int line = 0;
};

// ASCII-only: bytes outside a–z, UTF-8 included, pass through unchanged, so keywords compare
// case-blind without any locale.
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string LineError(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

// A quoted string of a cdrdao table, from just past its opening quote: `\"` and `\\` stand for
// themselves and `\ooo` (octal) for a byte, as cdrdao writes them. False when no quote closes it
// on its line.
bool TocString(const std::string& text, std::size_t& i, std::string& value) {
    // Reaching a newline or the end of the text before a closing quote falls out of the loop and
    // reports the string as open.
    while (i < text.size() && text[i] != '\n') {
        char c = text[i++];
        if (c == '"') {
            return true;
        }
        // A backslash at the very end or just before a newline is kept as a plain byte.
        if (c != '\\' || i >= text.size() || text[i] == '\n') {
            value += c;
            continue;
        }
        // Up to three octal digits are read: `\101` gives 65, and `\777` gives 511, cut to 255 by
        // the mask.
        int digits = 0, code = 0;
        while (digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7') {
            code = code * 8 + (text[i++] - '0');
            ++digits;
        }
        // With no digits, the escaped byte is taken as it stands, so `\"` adds a quote without
        // closing the string.
        value += digits > 0 ? static_cast<char>(code & 0xFF) : text[i++];
    }
    return false;
}

// Splits text into words and quoted strings; `//` starts a comment, braces stand alone and quoted
// strings take escapes when `tocFile`. False (with `error`) on a quote left open or a control byte.
bool Tokenize(const std::string& text, bool tocFile, std::vector<std::vector<Token>>& lines,
              std::string& error) {
    std::size_t i = 0;
    // A byte-order mark some editors put at the start of a UTF-8 file.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        i = 3;
    }
    int line = 1;
    // Starts with one empty line so lines.back() is valid at once; lines[k] holds the tokens of
    // line k+1, and blank lines stay as empty entries.
    lines.assign(1, {});
    // A quote ends a word, so `abc"def"` gives the word abc followed by the quoted def.
    auto wordEnd = [&](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' ||
               (tocFile && (c == '{' || c == '}'));
    };
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            ++line;
            lines.emplace_back();
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (tocFile && c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            // Stops on the newline without taking it, so the newline branch still counts the line.
            while (i < text.size() && text[i] != '\n') {
                ++i;
            }
        } else if (tocFile && (c == '{' || c == '}')) {
            lines.back().push_back({std::string(1, c), false, line});
            ++i;
        } else if (c == '"' && tocFile) {
            std::string value;
            ++i;
            if (!TocString(text, i, value)) {
                error = LineError(line, "a quote is not closed");
                return false;
            }
            lines.back().push_back({value, true, line});
        } else if (c == '"') {
            // Cue strings take no escapes and must close on their own line; when there is no
            // newline, eol is npos and any closing quote passes.
            std::size_t close = text.find('"', i + 1);
            std::size_t eol = text.find('\n', i + 1);
            if (close == std::string::npos || close > eol) {
                error = LineError(line, "a quote is not closed");
                return false;
            }
            lines.back().push_back({text.substr(i + 1, close - i - 1), true, line});
            i = close + 1;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            error = LineError(line, "holds a control character");
            return false;
        } else {
            std::size_t start = i;
            while (i < text.size() && !wordEnd(text[i])) {
                ++i;
            }
            lines.back().push_back({text.substr(start, i - start), false, line});
        }
    }
    return true;
}

// The length bound keeps every later std::stoi or std::stoll well inside its range.
bool Digits(const std::string& text, std::size_t maxLength) {
    return !text.empty() && text.size() <= maxLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// mm:ss:ff, at most 99 minutes.
std::optional<std::int64_t> ParseMsf(const std::string& text) {
    // Both colons are needed; a third colon stays in the frames part and fails Digits. "03:20:10"
    // gives (3*60+20)*75+10 = 15010.
    std::size_t a = text.find(':');
    std::size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos) {
        return std::nullopt;
    }
    std::string m = text.substr(0, a), s = text.substr(a + 1, b - a - 1), f = text.substr(b + 1);
    if (!Digits(m, 2) || !Digits(s, 2) || !Digits(f, 2)) {
        return std::nullopt;
    }
    int mi = std::stoi(m), si = std::stoi(s), fi = std::stoi(f);
    if (si >= 60 || fi >= kSectorsPerSecond) {
        return std::nullopt;
    }
    return (std::int64_t{mi} * 60 + si) * kSectorsPerSecond + fi;
}

// The inverse of ParseMsf: 15010 gives 15010/4500 = 3, 15010/75 % 60 = 20 and 15010 % 75 = 10, so
// "03:20:10".
std::string MsfText(std::int64_t sectors) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld",
                  static_cast<long long>(sectors / (60 * kSectorsPerSecond)),
                  static_cast<long long>(sectors / kSectorsPerSecond % 60),
                  static_cast<long long>(sectors % kSectorsPerSecond));
    return text;
}

// Adds a track numbered `number`, which must follow the last one.
std::string AddTrack(Sheet& sheet, int number, bool audio) {
    // Numbers must run 1, 2, 3 with no gap: on an empty sheet, 2 gives "track 2 follows no track
    // 1". Like all helpers here, it returns an empty string on success.
    int expected = static_cast<int>(sheet.tracks.size()) + 1;
    if (number > kMaxTracks) {
        return "track " + std::to_string(number) + " is more than 99";
    }
    if (number != expected) {
        return "track " + std::to_string(number) + " follows no track " + std::to_string(number - 1);
    }
    SheetTrack track;
    track.number = number;
    track.audio = audio;
    sheet.tracks.push_back(track);
    return {};
}

// Adds an index to the last track: numbers rising, 00 or 01 first, positions rising.
std::string AddIndex(Sheet& sheet, int number, std::int64_t sector) {
    // Requires at least one track; callers check this first.
    SheetTrack& track = sheet.tracks.back();
    const std::string name = "track " + std::to_string(track.number) + " index " + std::to_string(number);
    // A track's first index must be 00 or 01, and every later one must be the previous number plus
    // one. A track that opens with INDEX 02 expects 1 and fails.
    int expected = track.indexes.empty() ? (number == 0 ? 0 : 1) : track.indexes.back().number + 1;
    if (number != expected) {
        return name + " is out of order";
    }
    // Positions rise strictly across the whole disc, compared with this track's last index or else
    // the previous track's last one. For example, track 2's INDEX 01 at 00:00:00 after track 1's
    // at 00:00:00 fails.
    std::optional<std::int64_t> previous;
    if (!track.indexes.empty()) {
        previous = track.indexes.back().sector;
    } else if (sheet.tracks.size() > 1) {
        const SheetTrack& before = sheet.tracks[sheet.tracks.size() - 2];
        previous = before.indexes.back().sector;
    }
    if (previous && sector <= *previous) {
        return name + " at " + MsfText(sector) + " does not come after " + MsfText(*previous);
    }
    if (sector >= kMaxSectors) {
        return name + " lies past 99 minutes";
    }
    track.indexes.push_back({number, sector});
    return {};
}

// Runs after every line has been read: a sheet with no tracks fails, and so does the first track
// that lacks INDEX 01.
std::string CheckTracks(const Sheet& sheet) {
    if (sheet.tracks.empty()) {
        return "no tracks";
    }
    for (const SheetTrack& track : sheet.tracks) {
        bool hasStart = std::any_of(track.indexes.begin(), track.indexes.end(),
                                    [](const SheetIndex& index) { return index.number == 1; });
        if (!hasStart) {
            return "track " + std::to_string(track.number) + " has no INDEX 01";
        }
    }
    return {};
}

// FILE "name" TYPE
std::string CueFile(Sheet& sheet, const std::vector<Token>& words) {
    // A second FILE line fails even when it names the same file.
    if (!sheet.dataFile.empty()) {
        return "several FILE lines are not supported (one data file only)";
    }
    // Needs exactly the keyword, a non-empty name and a type. Text from the sheet is cut to 16
    // bytes wherever it is echoed in a message.
    if (words.size() != 3 || words[1].text.empty()) {
        return "FILE needs a name and a type";
    }
    std::string type = Upper(words[2].text);
    if (type == "WAVE") {
        return "FILE type WAVE is not supported (BINARY only)";
    }
    if (type != "BINARY") {
        return "FILE type " + words[2].text.substr(0, 16) + " is not supported (BINARY only)";
    }
    sheet.dataFile = words[1].text;
    return {};
}

std::string CueTrack(Sheet& sheet, const std::vector<Token>& words) {
    if (sheet.dataFile.empty()) {
        return "TRACK before FILE";
    }
    // Three digits are let through here so that 100 reaches AddTrack and gets its "more than 99"
    // message.
    if (words.size() != 3 || !Digits(words[1].text, 3)) {
        return "TRACK needs a number and a mode";
    }
    std::string mode = Upper(words[2].text);
    // Both accepted data modes are kept only as "not audio"; NormalizedCue writes every data track
    // as MODE1/2352.
    bool audio = mode == "AUDIO";
    if (!audio && mode != "MODE1/2352" && mode != "MODE2/2352") {
        return "track mode " + words[2].text.substr(0, 16) + " is not supported";
    }
    return AddTrack(sheet, std::stoi(words[1].text), audio);
}

std::string CueIndex(Sheet& sheet, const std::vector<Token>& words) {
    if (sheet.tracks.empty()) {
        return "INDEX before TRACK";
    }
    if (words.size() != 3 || !Digits(words[1].text, 2)) {
        return "INDEX needs a number and a time";
    }
    std::optional<std::int64_t> sector = ParseMsf(words[2].text);
    if (!sector) {
        return "INDEX time " + words[2].text.substr(0, 16) + " is not mm:ss:ff";
    }
    int number = std::stoi(words[1].text);
    if (number > kMaxIndex) {
        return "INDEX number is more than 99";
    }
    return AddIndex(sheet, number, *sector);
}

std::string CueFlags(Sheet& sheet, const std::vector<Token>& words) {
    if (sheet.tracks.empty()) {
        return "FLAGS before TRACK";
    }
    SheetTrack& track = sheet.tracks.back();
    // FLAGS with no words is accepted; SCMS is recognised but not kept.
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string flag = Upper(words[i].text);
        if (flag == "PRE") {
            track.preEmphasis = true;
        } else if (flag == "DCP") {
            track.copyPermitted = true;
        } else if (flag == "4CH") {
            track.fourChannel = true;
        } else if (flag != "SCMS") {
            return "unknown flag " + words[i].text.substr(0, 16);
        }
    }
    return {};
}

// The CD-TEXT keywords whose values are kept in a SheetText, for cue sheets and tables alike.
bool IsTextKeyword(const std::string& keyword) {
    static const char* const kKeywords[] = {"TITLE",   "PERFORMER", "SONGWRITER", "COMPOSER", "ARRANGER",
                                            "MESSAGE", "GENRE",     "DISC_ID",    "UPC_EAN"};
    return std::find(std::begin(kKeywords), std::end(kKeywords), keyword) != std::end(kKeywords);
}

// KEYWORD "value", or an unquoted value of one or more words: the disc's before the first TRACK,
// else the last track's. A later line of the same keyword replaces an earlier one.
void CueText(Sheet& sheet, const std::string& keyword, const std::vector<Token>& words) {
    std::string value;
    // A quoted first value is taken alone and any words after it are dropped. Unquoted words are
    // joined with single spaces, so `TITLE My   Song` gives "My Song".
    if (words.size() > 1 && words[1].quoted) {
        value = words[1].text;
    } else {
        for (std::size_t i = 1; i < words.size(); ++i) {
            value += (i > 1 ? " " : "") + words[i].text;
        }
    }
    SheetText& text = sheet.tracks.empty() ? sheet.text : sheet.tracks.back().text;
    text[keyword] = value;
}

std::string CueLine(Sheet& sheet, const std::vector<Token>& words) {
    // A quoted first word gives an empty keyword, which matches nothing and ends as "unknown
    // keyword".
    const std::string keyword = words[0].quoted ? std::string() : Upper(words[0].text);
    if (keyword == "REM" || keyword == "CDTEXTFILE" || keyword == "PREGAP" || keyword == "POSTGAP") {
        return {};  // remarks and gaps the rip does not use
    }
    // ISRC is kept only inside a track and CATALOG only before the first track; elsewhere the next
    // check drops them.
    if (IsTextKeyword(keyword) || (keyword == "ISRC" && !sheet.tracks.empty()) ||
        (keyword == "CATALOG" && sheet.tracks.empty())) {
        CueText(sheet, keyword, words);
        return {};
    }
    if (keyword == "ISRC" || keyword == "CATALOG") {
        return {};  // out of place: ignored, as before
    }
    if (keyword == "FILE") {
        return CueFile(sheet, words);
    }
    if (keyword == "TRACK") {
        return CueTrack(sheet, words);
    }
    if (keyword == "INDEX") {
        return CueIndex(sheet, words);
    }
    if (keyword == "FLAGS") {
        return CueFlags(sheet, words);
    }
    return "unknown keyword " + words[0].text.substr(0, 16);
}

// ---- cdrdao tables of contents

class TocReader {
public:
    // Holds every token of the table in one vector with the cursor at_. Each statement method
    // starts with at_ on its keyword and leaves it past what it used. Word is empty at the end and
    // on quoted tokens, so comparing it needs no bounds check.
    explicit TocReader(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}
    ParseResult Read();

private:
    bool More() const { return at_ < tokens_.size(); }
    const Token& Peek() const { return tokens_[at_]; }
    std::string Word() const { return More() && !Peek().quoted ? Upper(Peek().text) : std::string(); }
    std::string Fail(const std::string& what) const {
        return LineError(More() ? Peek().line : (tokens_.empty() ? 1 : tokens_.back().line), what);
    }
    std::string Statement();
    std::string SkipBlock();
    std::string CdText();
    std::string CdTextLanguage(SheetText* into);
    std::string Track();
    std::string File(bool data);
    std::string Start();
    std::string Index();
    std::optional<std::int64_t> Position();

    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    Sheet sheet_;
    // Set to -1 by a FILE that gives no length, after which Statement refuses any further FILE.
    std::int64_t filePosition_ = 0;  // where the next track's data begins in the file
    // Where the current track's data begins; START places INDEX 00 and 01 from it.
    std::int64_t trackFileStart_ = 0;
    // Whether the current track has had its FILE yet. A new TRACK, or the end of input, without
    // one fails.
    bool trackHasData_ = false;
};

// Takes mm:ss:ff, "0", or a count of samples. A sector is 588 samples (44100/75), so 1176 gives 2
// sectors, while 1000 gives nothing. The token is used up only when it reads, which lets callers
// treat a position as optional.
std::optional<std::int64_t> TocReader::Position() {
    if (!More() || Peek().quoted) {
        return std::nullopt;
    }
    const std::string& text = Peek().text;
    std::optional<std::int64_t> sectors;
    if (text.find(':') != std::string::npos) {
        sectors = ParseMsf(text);
    } else if (text == "0") {
        sectors = 0;
    } else if (Digits(text, 9)) {
        // Samples of 1/44100 s; only whole sectors address a track.
        std::int64_t samples = std::stoll(text);
        if (samples % 588 == 0) {
            sectors = samples / 588;
        }
    }
    if (sectors) {
        ++at_;
    }
    return sectors;
}

std::string TocReader::SkipBlock() {
    // Expects at_ on a `{` and moves past its matching `}`, counting nested braces; quoted braces
    // do not count.
    int depth = 0;
    do {
        if (!More()) {
            return Fail("a { block is not closed");
        }
        if (!Peek().quoted && Peek().text == "{") {
            ++depth;
        } else if (!Peek().quoted && Peek().text == "}") {
            --depth;
        }
        ++at_;
    } while (depth > 0);
    return {};
}

// CD_TEXT { LANGUAGE_MAP { ... } LANGUAGE n { KEYWORD "value" ... } ... }: the disc's block before
// the first TRACK, else the last track's. A cue sheet holds one language, so the first LANGUAGE
// block gives the texts (block 0, the disc's default); binary values ({ 1, 2, ... }) are skipped.
std::string TocReader::CdText() {
    // Moves past the CD_TEXT word itself.
    ++at_;
    if (!More() || Peek().quoted || Peek().text != "{") {
        return Fail("CD_TEXT needs a { block");
    }
    ++at_;
    SheetText* into = sheet_.tracks.empty() ? &sheet_.text : &sheet_.tracks.back().text;
    while (More() && !(!Peek().quoted && Peek().text == "}")) {
        const std::string word = Word();
        if (word == "LANGUAGE") {
            // Moves past LANGUAGE and the token after it without checking that token.
            at_ += 2;  // the block's number
            std::string error = CdTextLanguage(into);
            if (!error.empty()) {
                return error;
            }
            // Later LANGUAGE blocks are still parsed for their syntax, but with a null target
            // their values are dropped.
            into = nullptr;
        } else if (word == "LANGUAGE_MAP") {
            ++at_;
            std::string error = SkipBlock();
            if (!error.empty()) {
                return error;
            }
        } else {
            return Fail("unknown CD_TEXT item " + (More() ? Peek().text.substr(0, 16) : std::string()));
        }
    }
    if (!More()) {
        return Fail("a { block is not closed");
    }
    ++at_;
    return {};
}

// One LANGUAGE block, kept in `into` unless that is null.
std::string TocReader::CdTextLanguage(SheetText* into) {
    if (!More() || Peek().quoted || Peek().text != "{") {
        return Fail("LANGUAGE needs a { block");
    }
    ++at_;
    while (More() && !(!Peek().quoted && Peek().text == "}")) {
        // The keyword may be empty when quoted; the cursor moves past it either way.
        const std::string keyword = Word();
        ++at_;
        if (More() && !Peek().quoted && Peek().text == "{") {
            std::string error = SkipBlock();
            if (!error.empty()) {
                return error;
            }
            continue;
        }
        if (!More() || !Peek().quoted) {
            return Fail("CD_TEXT " + keyword.substr(0, 16) + " needs a quoted value");
        }
        // Unknown keywords are read and dropped, and a repeated keyword replaces the earlier
        // value.
        if (into && IsTextKeyword(keyword)) {
            (*into)[keyword] = Peek().text;
        }
        ++at_;
    }
    if (!More()) {
        return Fail("a { block is not closed");
    }
    ++at_;
    return {};
}

std::string TocReader::Track() {
    ++at_;
    std::string mode = Word();
    bool audio = mode == "AUDIO";
    if (!audio && mode != "MODE1_RAW" && mode != "MODE2_RAW") {
        // The cursor still rests on the mode, so the message shows the mode as written.
        return Fail("track mode " + (More() ? Peek().text.substr(0, 16) : std::string()) +
                    " is not supported");
    }
    ++at_;
    // An optional subchannel mode is skipped.
    if (Word() == "RW" || Word() == "RW_RAW") {
        ++at_;
    }
    // The previous track must have had a FILE before a new TRACK starts.
    if (!sheet_.tracks.empty() && !trackHasData_) {
        return Fail("track " + std::to_string(sheet_.tracks.size()) + " has no FILE");
    }
    // Tables do not number their tracks, so each one takes the next number.
    std::string error = AddTrack(sheet_, static_cast<int>(sheet_.tracks.size()) + 1, audio);
    trackHasData_ = false;
    return error.empty() ? error : Fail(error);
}

std::string TocReader::File(bool data) {
    // A DATAFILE (`data`) gives no start and begins where the previous track ended; AUDIOFILE and
    // FILE must give one.
    ++at_;
    if (sheet_.tracks.empty()) {
        return Fail("FILE before TRACK");
    }
    if (trackHasData_) {
        return Fail("several FILE lines in one track are not supported");
    }
    if (!More() || !Peek().quoted || Peek().text.empty()) {
        return Fail("FILE needs a quoted name");
    }
    std::string name = Peek().text;
    ++at_;
    // The same name may repeat from track to track; only a different name fails.
    if (!sheet_.dataFile.empty() && name != sheet_.dataFile) {
        return Fail("several data files are not supported (one data file only)");
    }
    sheet_.dataFile = name;
    if (More() && !Peek().quoted && Peek().text.rfind('#', 0) == 0) {
        return Fail("a byte offset (#) is not supported");
    }
    std::int64_t start = filePosition_;
    if (!data) {
        std::optional<std::int64_t> given = Position();
        if (!given) {
            return Fail("FILE needs a start position");
        }
        start = *given;
    }
    // Tracks must sit one after another in the file. If track 1 starts at 0 and is 15000 sectors
    // long, the next FILE must start at 15000 (03:20:00).
    if (start != filePosition_) {
        return Fail("track " + std::to_string(sheet_.tracks.size()) +
                    " does not follow the previous one in the file (not supported)");
    }
    std::optional<std::int64_t> length = Position();
    trackFileStart_ = start;
    trackHasData_ = true;
    // Each FILE gives its track INDEX 01 at its start; a later START can add INDEX 00 in front of
    // it.
    std::string error = AddIndex(sheet_, 1, start);
    if (!error.empty()) {
        return Fail(error);
    }
    if (length) {
        filePosition_ = start + *length;
        // sheet_.end follows the end of the last track that has a length.
        sheet_.end = filePosition_;
        if (*length == 0 || filePosition_ > kMaxSectors) {
            return Fail("track length out of range");
        }
    } else {
        filePosition_ = -1;  // to the end of the file: no track may follow
        // The end is then unknown and is left to the data file's size, as SheetEnd shows.
        sheet_.end.reset();
    }
    return {};
}

// START [msf]: the track's INDEX 01 lies that far into its data, which begins with the pregap.
std::string TocReader::Start() {
    ++at_;
    if (!trackHasData_) {
        return Fail("START before FILE");
    }
    // A missing or unreadable position counts as 0, which changes nothing.
    std::int64_t offset = Position().value_or(0);
    SheetTrack& track = sheet_.tracks.back();
    if (offset == 0) {
        return {};
    }
    // Allowed only while the track has just its FILE index, and only when the offset falls inside
    // the track's known end.
    if (track.indexes.size() != 1 || (sheet_.end && trackFileStart_ + offset >= *sheet_.end)) {
        return Fail("START out of place");
    }
    // With data at 15000 and START 00:02:00 (150 sectors), INDEX 00 lands at 15000 and INDEX 01 at
    // 15150.
    track.indexes = {{0, trackFileStart_}, {1, trackFileStart_ + offset}};
    return {};
}

std::string TocReader::Index() {
    ++at_;
    std::optional<std::int64_t> offset = Position();
    if (!trackHasData_ || !offset) {
        return Fail("INDEX needs a FILE and a time");
    }
    SheetTrack& track = sheet_.tracks.back();
    // The time counts from the track's INDEX 01 and takes the next number: with INDEX 01 at 15150,
    // INDEX 00:01:00 becomes INDEX 02 at 15225.
    std::string error = AddIndex(sheet_, track.indexes.back().number + 1, track.Start() + *offset);
    return error.empty() ? error : Fail(error);
}

std::string TocReader::Statement() {
    const std::string word = Word();
    // Statements with no effect on the sheet are used up and ignored.
    if (word == "CD_DA" || word == "CD_ROM" || word == "CD_ROM_XA" || word == "COPY" ||
        word == "TWO_CHANNEL_AUDIO") {
        ++at_;
        return {};
    }
    if (word == "CATALOG" || word == "ISRC") {
        ++at_;
        // The value is kept only when quoted, CATALOG only before the first track and ISRC only
        // inside one; two tokens are used up either way.
        if (More() && Peek().quoted && (word == "CATALOG") == sheet_.tracks.empty()) {
            (sheet_.tracks.empty() ? sheet_.text : sheet_.tracks.back().text)[word] = Peek().text;
        }
        ++at_;
        return {};
    }
    if (word == "CD_TEXT") {
        return CdText();
    }
    // NO COPY and NO PRE_EMPHASIS are accepted and change nothing.
    if (word == "NO") {
        ++at_;
        std::string what = Word();
        if (what != "COPY" && what != "PRE_EMPHASIS") {
            return Fail("unknown NO " + (More() ? Peek().text.substr(0, 16) : std::string()));
        }
        ++at_;
        return {};
    }
    if (word == "PRE_EMPHASIS" || word == "FOUR_CHANNEL_AUDIO") {
        ++at_;
        if (sheet_.tracks.empty()) {
            return Fail(word + " before TRACK");
        }
        (word == "PRE_EMPHASIS" ? sheet_.tracks.back().preEmphasis : sheet_.tracks.back().fourChannel) = true;
        return {};
    }
    if (word == "TRACK") {
        return Track();
    }
    if (word == "FILE" || word == "AUDIOFILE" || word == "DATAFILE") {
        if (filePosition_ < 0) {
            return Fail("a FILE follows one that runs to the end of the file (not supported)");
        }
        return File(word == "DATAFILE");
    }
    if (word == "START") {
        return Start();
    }
    if (word == "INDEX") {
        return Index();
    }
    if (word == "SILENCE" || word == "PREGAP" || word == "ZERO") {
        return Fail(word + " is not supported");
    }
    // Peek is valid here because Read calls Statement only while tokens remain.
    return Fail("unknown keyword " + Peek().text.substr(0, 16));
}

ParseResult TocReader::Read() {
    // The first statement to fail ends the read and returns its message.
    while (More()) {
        std::string error = Statement();
        if (!error.empty()) {
            return {std::nullopt, error};
        }
    }
    // The loop checks each track for a FILE only when the next TRACK comes, so the last one is
    // checked here.
    if (!sheet_.tracks.empty() && !trackHasData_) {
        return {std::nullopt, Fail("track " + std::to_string(sheet_.tracks.size()) + " has no FILE")};
    }
    std::string error = CheckTracks(sheet_);
    if (!error.empty()) {
        return {std::nullopt, error};
    }
    return {sheet_, {}};
}

}  // namespace

// The position of INDEX 01, falling back to the first index and then to 0 for a track without
// indexes.
std::int64_t SheetTrack::Start() const {
    for (const SheetIndex& index : indexes) {
        if (index.number == 1) {
            return index.sector;
        }
    }
    return indexes.empty() ? 0 : indexes.front().sector;
}

ParseResult ParseCueSheet(const std::string& text) {
    // The size limit is checked before any tokenizing.
    if (text.size() > kMaxSheetBytes) {
        return {std::nullopt, "larger than 1 MiB"};
    }
    std::vector<std::vector<Token>> lines;
    std::string error;
    if (!Tokenize(text, false, lines, error)) {
        return {std::nullopt, error};
    }
    Sheet sheet;
    for (const auto& words : lines) {
        if (words.empty()) {
            continue;
        }
        // Each line's keyword decides the handler, so one Sheet collects every line in order.
        error = CueLine(sheet, words);
        // A message that names its track or FILE line is found without a line number.
        if (!error.empty()) {
            // Messages beginning "several", "FILE type" or "track " are returned bare; all others
            // get the line of their first word.
            return {std::nullopt, error.rfind("several", 0) == 0 || error.rfind("FILE type", 0) == 0 ||
                                          error.rfind("track ", 0) == 0
                                      ? error
                                      : LineError(words[0].line, error)};
        }
    }
    error = CheckTracks(sheet);
    if (!error.empty()) {
        return {std::nullopt, error};
    }
    // Recorded so NormalizedCue cuts text values on UTF-8 character boundaries.
    sheet.textUtf8 = IsValidUtf8(text);
    return {sheet, {}};
}

ParseResult ParseTocFile(const std::string& text) {
    if (text.size() > kMaxSheetBytes) {
        return {std::nullopt, "larger than 1 MiB"};
    }
    std::vector<std::vector<Token>> lines;
    std::string error;
    if (!Tokenize(text, true, lines, error)) {
        return {std::nullopt, error};
    }
    std::vector<Token> tokens;
    // Table statements may span lines, so the lines are joined into one stream; each token keeps
    // its own line for messages.
    for (auto& words : lines) {
        tokens.insert(tokens.end(), words.begin(), words.end());
    }
    ParseResult result = TocReader(std::move(tokens)).Read();
    if (result.sheet) {
        result.sheet->textUtf8 = IsValidUtf8(text);
    }
    return result;
}

ParseResult ParseSheet(const std::string& fileName, const std::string& text) {
    // The last four bytes are uppercased, so "disc.toc" and "disc.TOC" both read as tables; every
    // other name, short ones included, is read as a cue sheet.
    std::string lower = fileName.size() >= 4 ? Upper(fileName.substr(fileName.size() - 4)) : std::string();
    return lower == ".TOC" ? ParseTocFile(text) : ParseCueSheet(text);
}

std::string CheckAgainstData(const Sheet& sheet, std::int64_t dataBytes) {
    // A partial sector left at the end of the data is not counted.
    std::int64_t sectors = dataBytes / kSectorBytes;
    if (sectors > kMaxSectors) {
        return sheet.dataFile + " holds more than a CD (over 100 minutes)";
    }
    const SheetTrack& first = sheet.tracks.front();
    // Expects a sheet from a successful parse, which has at least one track. Only the first track
    // is checked here; NormalizedCue drops later tracks that start past the data.
    if (first.Start() >= sectors) {
        return sheet.dataFile + " ends (at " + MsfText(sectors) + ") before track 1 starts";
    }
    return {};
}

// A value as libcdio's cue reader takes it whole: it ends a value at a quote, tab, CR or LF, and
// reads lines of at most 4095 bytes.
std::string CueValue(const std::string& value, bool utf8) {
    // NULs are dropped, quotes become apostrophes and tab, CR or LF become spaces, so `say "hi"`
    // gives `say 'hi'`. The result is cut to kMaxTextBytes, on a character boundary when the sheet
    // is UTF-8.
    std::string out;
    for (char c : value) {
        if (c == '\0') {
            continue;
        }
        out += c == '"' ? '\'' : (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
    }
    return utf8 ? CutUtf8(out, kMaxTextBytes) : out.substr(0, kMaxTextBytes);
}

// Exactly `length` characters, each a digit, or also an ASCII letter when `letters`: 13 digits for
// CATALOG, 12 letters or digits for ISRC.
bool IsCode(const std::string& value, std::size_t length, bool letters) {
    return value.size() == length && std::all_of(value.begin(), value.end(), [letters](char c) {
               return (c >= '0' && c <= '9') ||
                      (letters && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')));
           });
}

// Keywords come out in the SheetText's own order; a code of the wrong shape is left out and never
// changed.
void AppendText(std::string& cue, const SheetText& text, const char* indent, bool utf8) {
    for (const auto& [keyword, value] : text) {
        if (keyword == "CATALOG" || keyword == "ISRC") {
            // libcdio refuses the whole sheet for a catalog number that is not 13 digits.
            if (keyword == "CATALOG" ? IsCode(value, 13, false) : IsCode(value, 12, true)) {
                cue += indent + keyword + ' ' + value + '\n';
            }
            continue;
        }
        const std::string quoted = CueValue(value, utf8);
        // A value that comes out empty after cleaning writes no line.
        if (!quoted.empty()) {
            cue += indent + keyword + " \"" + quoted + "\"\n";
        }
    }
}

std::string NormalizedCue(const Sheet& sheet, const std::string& binPath, std::int64_t dataSectors) {
    std::string cue;
    AppendText(cue, sheet.text, "", sheet.textUtf8);
    // Names `binPath` rather than the sheet's own FILE, so libcdio reads the file given here.
    cue += "FILE \"" + binPath + "\" BINARY\n";
    for (const SheetTrack& track : sheet.tracks) {
        // Positions rise from track to track, so once one track starts past the data, none after
        // it can be inside.
        if (track.Start() >= dataSectors) {
            break;
        }
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02d %s\n", track.number,
                      track.audio ? "AUDIO" : "MODE1/2352");
        cue += line;
        AppendText(cue, track.text, "    ", sheet.textUtf8);
        std::string flags = std::string(track.preEmphasis ? " PRE" : "") +
                            (track.copyPermitted ? " DCP" : "") + (track.fourChannel ? " 4CH" : "");
        if (!flags.empty()) {
            cue += "    FLAGS" + flags + "\n";
        }
        for (const SheetIndex& index : track.indexes) {
            // Indexes past the data are left out: with 15000 sectors of data, a track with INDEX
            // 01 at 14000 and INDEX 02 at 15100 keeps only INDEX 01.
            if (index.sector < dataSectors) {
                std::snprintf(line, sizeof line, "    INDEX %02d %s\n", index.number,
                              MsfText(index.sector).c_str());
                cue += line;
            }
        }
    }
    return cue;
}

std::int64_t SheetEnd(const Sheet& sheet, std::int64_t dataSectors) {
    // Expects a parsed sheet, so the last track has at least one index.
    std::int64_t last = sheet.tracks.back().indexes.back().sector;
    // The end from a table's lengths, else the data size, but never before the last index. With no
    // end, 15000 data sectors and a last index at 20000, this gives 20001, so Cut() is true.
    return std::max(sheet.end.value_or(dataSectors), last + 1);
}

}  // namespace kestra::platform::image
