#pragma once

// Cue sheets and cdrdao tables of contents, read by us before libcdio sees anything of an image:
// libcdio's own parsers write outside their tables on some sheets, so a sheet they are given has
// always passed through here and been written out again in a form they read safely.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestra::platform::image {

inline constexpr std::size_t kMaxSheetBytes = 1 << 20;
inline constexpr std::int64_t kSectorBytes = 2352;
// libcdio reads a cue sheet in lines of at most 4095 bytes; a CD-Text value stays well inside that.
inline constexpr std::size_t kMaxTextBytes = 1000;

struct SheetIndex {
    int number = 0;           // 0..99
    std::int64_t sector = 0;  // from the start of the data file
};

// CD-Text and the codes beside it as a sheet gives them, by cue keyword (TITLE, PERFORMER,
// SONGWRITER, COMPOSER, ARRANGER, MESSAGE, GENRE, DISC_ID, UPC_EAN; ISRC for a track, CATALOG for
// the disc): the sheet's own bytes, in whatever character set it was written.
using SheetText = std::map<std::string, std::string>;

struct SheetTrack {
    int number = 0;  // 1..99
    bool audio = true;
    bool preEmphasis = false;
    bool copyPermitted = false;
    bool fourChannel = false;
    std::vector<SheetIndex> indexes;  // in order; one of them is 01
    SheetText text;
    std::int64_t Start() const;  // the sector of INDEX 01
};

struct Sheet {
    std::string dataFile;  // as the sheet names it
    std::vector<SheetTrack> tracks;
    std::optional<std::int64_t> end;  // sector past the last track, when the sheet says
    SheetText text;                   // the disc's
    // The sheet is valid UTF-8, so its texts are too (pure ASCII counts); else they are taken as
    // ISO-8859-1, as libcdio reads a cue sheet's text.
    bool textUtf8 = false;
};

// A parsed sheet, or why the text is none (`error` names the line where it can).
struct ParseResult {
    std::optional<Sheet> sheet;
    std::string error;
};

ParseResult ParseCueSheet(const std::string& text);
ParseResult ParseTocFile(const std::string& text);
// By the file name's extension (.toc, else cue).
ParseResult ParseSheet(const std::string& fileName, const std::string& text);

// Empty when the sheet's tracks can be read from a data file of `dataBytes` bytes, else why not.
// A data file that ends inside the tracks is accepted (the image is cut short): see CutInfo.
std::string CheckAgainstData(const Sheet& sheet, std::int64_t dataBytes);

// The sheet as libcdio is given it: one BINARY file `binPath`, the tracks and indexes that start
// inside the data's `dataSectors`, and the CD-Text of the disc and of those tracks. Of the user's
// text only the numbers and the CD-Text values reach it, each value quoted on a line of its own,
// cut to kMaxTextBytes, without the bytes that end a value for libcdio (quote, tab, CR, LF, NUL);
// a catalog number that is not 13 digits and an ISRC that is not 12 letters and digits are left out.
std::string NormalizedCue(const Sheet& sheet, const std::string& binPath, std::int64_t dataSectors);

// The sector just past the last track: what the sheet says, else the data's end (never before the
// last index).
std::int64_t SheetEnd(const Sheet& sheet, std::int64_t dataSectors);

}  // namespace kestra::platform::image
