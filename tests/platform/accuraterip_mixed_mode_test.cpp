// The AccurateRip identifiers and slots of a mixed-mode CD, whose data track comes first: published
// discs against the values the database itself answers to.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/accuraterip.h"

namespace kestra::platform::accuraterip {
namespace {

// Track 1 is the data track; every other track is audio.
DiscToc MixedMode(const std::vector<std::int32_t>& starts, std::int32_t leadOut) {
    DiscToc toc;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        toc.tracks.push_back(
            {starts[i], static_cast<std::uint8_t>(i + 1), i == 0 ? kTrackData : std::uint8_t{0}});
    }
    toc.leadOut = leadOut;
    return toc;
}

// "Heroes of Might and Magic II" (MusicBrainz disc j2wJHXA1xXZj7Wkh_tKm4vLjqBk-): a data track and
// 42 audio tracks. Its table is ARver's tests/data/discs/ record (LBA less 150); the database holds
// its entry under dBAR-042-00b15696-110290c9-b6115d2b, which ARver's test suite fetched from it.
const DiscToc kHeroes =
    MixedMode({0,      123225, 131780, 140811, 149149, 168039, 177020, 187873, 199124, 208605, 218020,
               227022, 236795, 245688, 255373, 266624, 275002, 284153, 294053, 295851, 296466, 297222,
               301673, 302614, 306801, 307401, 308001, 308601, 313579, 314230, 314830, 315460, 316093,
               316829, 317429, 318029, 318694, 319294, 319914, 320557, 321157, 321757, 327754},
              333446);

// "Mortal Kombat Trilogy": a data track and 28 audio tracks; the identifiers as EAC computes them
// (ARver's doc/data_track.md, which lists the table in LBA).
const DiscToc kMortalKombat =
    MixedMode({0,      66578,  76352,  85813,  93610,  103898, 115916, 124593, 134056, 142766,
               151702, 160570, 169275, 178581, 188309, 196561, 206204, 214695, 223536, 225596,
               226234, 232518, 239297, 239781, 244839, 254114, 259916, 261072, 261524},
              261826);

TEST(MixedModeTest, SecondIdentifierWeighsEachAudioTrackByItsPlaceAmongTheAudio) {
    struct Case {
        const char* name;
        DiscToc toc;
        const char* path;
    };
    const Case cases[] = {
        // Weighed by the disc's track numbers the second identifier came out 11aed0d9, which the
        // database does not know.
        {"heroes_of_might_and_magic_2", kHeroes, "6/9/6/dBAR-042-00b15696-110290c9-b6115d2b.bin"},
        {"mortal_kombat_trilogy", kMortalKombat, "4/5/a/dBAR-028-00517a54-05a845d2-af0da31d.bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EntryPath(IdsOf(c.toc)), c.path) << c.name;
        EXPECT_EQ(IdsOf(c.toc).firstTrack, 2) << c.name;
    }
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// The database's reply for the disc (ARver's tests/data/responses/dBAR-042-...bin): one pressing,
// slot 1 empty, slot 2 4e78d45c, slot 42 85772fec, each of confidence 1.
const std::string kHeroesEntry = FromHex(
    "2a9656b100c99002112b5d11b6000000000000000000015cd4784eb174e934016434eee500fea89e01366fee56169e19"
    "6f01fca05f47fec91f4c016b741d4c91ceffaa013ce446a49ee0591401b59d7ef5215509ea0188dc30a8613e0d070144"
    "96abccdea416b7016b6d7c8087b2094c010d67accba89c6d4e01327e7c74cdce32800177d33fb26dde5107016eb37942"
    "3884c7f101008de3796aa5ebff0125f04230b151785e01b2a19c59d46285b801d250d7023559fa5a0000000000000000"
    "0001ff254af878a9bc5001b24a11f3da97930c019a22c20f9f2ceb7801b370512933ebde110000000000000000000000"
    "000000000000000000000000000000000163a565169e9b95f10000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001ec"
    "2f7785b1edf055");

// The disc's track n sits in slot n - 1: the first audio track (track 2) in the empty slot 1, the
// last one (track 43) in slot 42, which a slot per disc track number would not reach.
TEST(MixedModeTest, EachAudioTrackIsJudgedByItsOwnSlot) {
    struct Case {
        const char* name;
        int track;
        std::uint32_t v1;
        Verdict verdict;
    };
    const Case cases[] = {
        {"first_audio_track_has_the_empty_slot", 2, 0x4e78d45c, Verdict::NotInDatabase},
        {"second_audio_track_has_slot_2", 3, 0x4e78d45c, Verdict::Accurate},
        {"second_audio_track_differs", 3, 0x85772fec, Verdict::Differs},
        {"last_audio_track_has_slot_42", 43, 0x85772fec, Verdict::Accurate},
        {"the_data_track_has_none", 1, 0x4e78d45c, Verdict::NotInDatabase},
    };
    const std::vector<Pressing> entry = ParseEntry(kHeroesEntry, IdsOf(kHeroes));
    ASSERT_EQ(entry.size(), 1u);
    for (const Case& c : cases) {
        const TrackVerdict verdict = Judge(entry, c.track, {c.v1, 0x01234567});
        EXPECT_EQ(verdict.verdict, c.verdict) << c.name;
        EXPECT_EQ(verdict.confidence, c.verdict == Verdict::Accurate ? 1 : 0) << c.name;
    }
}

}  // namespace
}  // namespace kestra::platform::accuraterip
