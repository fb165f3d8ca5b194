// Which names a ripped track's tag carries.
#include <gtest/gtest.h>

#include "rip/TrackTags.h"

namespace kestra {
namespace {

// One row of the table: the row's names as typed, the disc lookup (empty when none was found) and
// the tag expected from them.
struct TrackTagCase {
    const char* name;
    QString master;
    QString sub;
    TDiscInfo disc;
    TTagValues expected;
};

// Compares all seven fields the cases fill, so one EXPECT_TRUE checks a whole tag.
bool operator==(const TTagValues& a, const TTagValues& b) {
    return a.title == b.title && a.artist == b.artist && a.album == b.album && a.year == b.year &&
           a.genre == b.genre && a.track == b.track && a.total == b.total;
}

TEST(TrackTagValues, TakeTheRowsNamesAndTheDiscsLookup) {
    // The album carries spaces on both sides, and the expected tags hold it trimmed to Album.
    const TDiscInfo found{"Artist", " Album ", "1999", "Rock", {"One", "Two"}};
    const TrackTagCase cases[] = {
        {"names only, no lookup", "Band", "Song", {}, {"Song", "Band", "", "", "", 3, 12}},
        {"the lookup's album, year and genre",
         "Band",
         "Song",
         found,
         {"Song", "Band", "Album", "1999", "Rock", 3, 12}},
        // The row's names win: the user may have changed what the lookup put there.
        {"names as the row has them, trimmed",
         "  Other ",
         " Typed ",
         found,
         {"Typed", "Other", "Album", "1999", "Rock", 3, 12}},
        {"empty names", "", "", {}, {"", "", "", "", "", 3, 12}},
        {"CDDB's unknown year 0", "B", "S", {"A", "Al", "0", "", {}}, {"S", "B", "Al", "", "", 3, 12}},
        {"a year that is no year", "B", "S", {"A", "Al", "199x", "", {}}, {"S", "B", "Al", "", "", 3, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses track 3 of 12, so each expected tag ends with 3 and 12 whatever the
        // names.
        EXPECT_TRUE(TrackTagValues(c.master, c.sub, 3, 12, c.disc) == c.expected);
    }
}

}  // namespace
}  // namespace kestra
