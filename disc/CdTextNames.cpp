/*
 * Turns a disc's CD-Text into the disc's details and the track rows' names. It walks the rows and
 * the table-of-contents entries together by index, and looks up each entry's track number in the
 * CD-Text's tracks.
 */
#include "disc/CdTextNames.h"

#include "disc/TrackList.h"
#include "platform/disc_toc.h"

namespace kestra {
namespace {

QString Name(const std::string& text) {
    return TrimControls(QString::fromStdString(text));
}

}  // namespace

TDiscInfo ApplyCdText(const platform::cdtext::DiscText& text, const TocRecord& toc,
                      std::vector<TrackRow>& rows) {
    TDiscInfo disc;
    disc.artist = Name(text.performer);
    disc.album = Name(text.title);
    disc.genre = Name(text.genre);
    // Stops at the shorter of the rows and the table, so a row past the table gets no title in the
    // result.
    for (std::size_t k = 0; k < rows.size() && k < std::size(toc.entries); ++k) {
        const auto found = text.tracks.find(toc.entries[k].trackNumber);
        const QString title = found == text.tracks.end() ? QString() : Name(found->second.title);
        disc.titles << title;
        // A data track's title is already in disc.titles, so the result keeps one title per
        // visited row.
        if (toc.entries[k].adrControl & platform::kTrackData) {
            continue;
        }
        const QString performer = found != text.tracks.end() && !Name(found->second.performer).isEmpty()
                                      ? Name(found->second.performer)
                                      : disc.artist;
        if (!performer.isEmpty()) {
            rows[k].masterName = performer;
        }
        if (!title.isEmpty()) {
            rows[k].subName = title;
        }
    }
    return disc;
}

}  // namespace kestra
