#include "platform/cdtext.h"

#include <cdio/cdtext.h>

#include "platform/akrip_internal.h"
#include "platform/utf8_text.h"

namespace kestra::platform::cdtext {
namespace {

// libcdio reads every cue sheet's text as ISO-8859-1. A sheet written in UTF-8 reaches it byte for
// byte (image_sheet), so each of its bytes came back as one character below U+0100: taking those
// characters as bytes again gives the sheet's own UTF-8.
std::string SheetBytes(const std::string& decoded) {
    std::optional<std::string> bytes = Latin1Bytes(decoded);
    return bytes && IsValidUtf8(*bytes) ? *bytes : decoded;
}

class Reader {
public:
    Reader(const cdtext_t* text, bool sheetUtf8) : text_(text), sheetUtf8_(sheetUtf8) {}

    std::string Field(cdtext_field_t field, track_t track) const {
        const char* value = cdtext_get_const(text_, field, track);
        if (!value) {
            return {};
        }
        const std::string decoded = ValidUtf8(value);
        return sheetUtf8_ ? SheetBytes(decoded) : decoded;
    }

private:
    const cdtext_t* text_;
    bool sheetUtf8_;
};

// The English block when there is one, else the first that was read (libcdio's default).
void SelectLanguage(cdtext_t* text) {
    cdtext_lang_t* languages = cdtext_list_languages_v2(text);
    if (!languages) {
        return;
    }
    for (int i = 0; i < 8; ++i) {
        if (languages[i] == CDTEXT_LANGUAGE_ENGLISH) {
            cdtext_set_language_index(text, i);
            return;
        }
    }
}

bool IsEmpty(const TrackText& track) {
    return track.title.empty() && track.performer.empty() && track.songwriter.empty();
}

}  // namespace

std::optional<DiscText> ReadCdText(const CdioPtr& cdio) {
    if (!cdio) {
        return std::nullopt;
    }
    cdtext_t* text = cdio_get_cdtext(cdio.get());
    if (!text) {
        return std::nullopt;
    }
    SelectLanguage(text);
    const image::PreparedImage* image = ImageOf(cdio);
    const Reader reader(text, image && image->GetSheet().textUtf8);
    DiscText disc;
    disc.title = reader.Field(CDTEXT_FIELD_TITLE, 0);
    disc.performer = reader.Field(CDTEXT_FIELD_PERFORMER, 0);
    disc.songwriter = reader.Field(CDTEXT_FIELD_SONGWRITER, 0);
    disc.genre = reader.Field(CDTEXT_FIELD_GENRE, 0);
    disc.discId = reader.Field(CDTEXT_FIELD_DISCID, 0);
    if (disc.genre.empty()) {
        // A disc may give the genre as a code only; 0 and 1 say "unused" and "not defined".
        const cdtext_genre_t code = cdtext_get_genre(text);
        if (code > CDTEXT_GENRE_UNDEFINED && code <= CDTEXT_GENRE_WORLD_MUSIC) {
            disc.genre = cdtext_genre2str(code);
        }
    }
    const track_t first = cdio_get_first_track_num(cdio.get());
    const track_t count = cdio_get_num_tracks(cdio.get());
    if (first != CDIO_INVALID_TRACK && count != CDIO_INVALID_TRACK) {
        for (int t = first; t < first + count && t <= 99; ++t) {
            const auto track = static_cast<track_t>(t);
            TrackText names{reader.Field(CDTEXT_FIELD_TITLE, track),
                            reader.Field(CDTEXT_FIELD_PERFORMER, track),
                            reader.Field(CDTEXT_FIELD_SONGWRITER, track)};
            if (!IsEmpty(names)) {
                disc.tracks[t] = std::move(names);
            }
        }
    }
    if (disc.title.empty() && disc.performer.empty() && disc.songwriter.empty() && disc.genre.empty() &&
        disc.tracks.empty()) {
        return std::nullopt;
    }
    return disc;
}

std::optional<DiscText> CdTextOfHandle(std::uint32_t handle) {
    std::optional<DriveInfo> drive = akrip::HandleDrive(handle);
    if (!drive) {
        return std::nullopt;
    }
    return ReadCdText(OpenDrive(*drive));
}

}  // namespace kestra::platform::cdtext
