// The checksums of a ripped track and the disc identifiers, against values of an implementation
// none of us wrote.

#include "platform/accuraterip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tools/disc_image.h"

namespace kestra::platform::accuraterip {
namespace {

using discimage::Content;
using discimage::TrackSpec;

struct ChecksumCase {
    const char* name;
    std::vector<TrackSpec> disc;
    int track;  // 1-based
    std::uint32_t v1;
    std::uint32_t v2;
    std::uint32_t crc32;
    std::uint32_t peak;
};

const std::vector<TrackSpec> kFiveTracks = {{20, Content::Music},
                                            {1, Content::Noise},
                                            {5, Content::Chord},
                                            {13, Content::Tone},
                                            {12, Content::Noise}};
const std::vector<TrackSpec> kOneTrack = {{25, Content::Music}};
const std::vector<TrackSpec> kShortEnds = {{1, Content::Noise}, {5, Content::Music}};

// The tracks, written as WAV files, went through Debian 12's whipper 0.10.0 tool
// `accuraterip-checksum --accuraterip-v1|--accuraterip-v2 FILE TRACK TOTAL`; CRC32 and peak are
// Python's zlib.crc32 of the data bytes and the largest |sample| of struct.unpack('<h').
// A first track of 1 sector and a last one of 5 have no sample inside the counted part.
const ChecksumCase kChecksums[] = {
    {"first", kFiveTracks, 1, 0x5F0CA135, 0x60FECE63, 0x0386079b, 23140},
    {"middle_of_1_sector", kFiveTracks, 2, 0x47AE06F1, 0x47AF5920, 0xb50f875e, 9819},
    {"middle_of_5_sectors", kFiveTracks, 3, 0x234B5908, 0x236C7A2F, 0xe032c04f, 23794},
    {"middle", kFiveTracks, 4, 0xF94E631B, 0xFA2D159C, 0x6bdf5d33, 16384},
    {"last", kFiveTracks, 5, 0xA0DC7A72, 0xA11C84D1, 0x5b1399f1, 9829},
    {"only", kOneTrack, 1, 0x5F0CA135, 0x60FECE63, 0x749f540b, 23140},
    {"first_of_1_sector", kShortEnds, 1, 0, 0, 0x83d67c7c, 9820},
    {"last_of_5_sectors", kShortEnds, 2, 0, 0, 0x5b016a98, 22058},
};

class ChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

TrackChecksummer SummerFor(const ChecksumCase& c, std::size_t bytes) {
    TrackPlace place{c.track == 1, c.track == static_cast<int>(c.disc.size())};
    return TrackChecksummer(static_cast<std::int64_t>(bytes / 4), place);
}

TEST_P(ChecksumTest, SumsOfTheWholeTrackAreTheIndependentOnes) {
    const ChecksumCase& c = GetParam();
    std::vector<std::uint8_t> audio = discimage::TrackAudio(c.disc[c.track - 1], c.track - 1);
    TrackChecksummer summer = SummerFor(c, audio.size());
    summer.Feed(audio.data(), audio.size());
    TrackChecksums sums = summer.Result();
    EXPECT_EQ(sums.v1, c.v1);
    EXPECT_EQ(sums.v2, c.v2);
    EXPECT_EQ(sums.crc32, c.crc32);
    EXPECT_EQ(sums.peak, c.peak);
    EXPECT_EQ(sums.samples, static_cast<std::int64_t>(audio.size() / 4));
}

// The ripping layer feeds what each read gives: chunks that split samples must not change a sum.
TEST_P(ChecksumTest, ChunksThatSplitSamplesGiveTheSameSums) {
    const ChecksumCase& c = GetParam();
    std::vector<std::uint8_t> audio = discimage::TrackAudio(c.disc[c.track - 1], c.track - 1);
    TrackChecksummer summer = SummerFor(c, audio.size());
    const std::size_t steps[] = {1, 3, 2351, 7, 2, 5000};
    std::size_t at = 0;
    for (std::size_t k = 0; at < audio.size(); ++k) {
        std::size_t n = std::min(steps[k % std::size(steps)], audio.size() - at);
        summer.Feed(audio.data() + at, n);
        at += n;
    }
    TrackChecksums sums = summer.Result();
    EXPECT_EQ(sums.v1, c.v1);
    EXPECT_EQ(sums.v2, c.v2);
    EXPECT_EQ(sums.crc32, c.crc32);
}

INSTANTIATE_TEST_SUITE_P(Tracks, ChecksumTest, ::testing::ValuesIn(kChecksums),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChecksumPeakTest, TheMostNegativeSampleIsFullScale) {
    const std::uint8_t sample[4] = {0x00, 0x80, 0x01, 0x00};  // left −32768, right 1
    TrackChecksummer summer(1, {});
    summer.Feed(sample, sizeof sample);
    EXPECT_EQ(summer.Result().peak, 32768u);
}

DiscToc Toc(const std::vector<std::int32_t>& starts, std::int32_t leadOut, int dataTrack = 0) {
    DiscToc toc;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const auto number = static_cast<std::uint8_t>(i + 1);
        toc.tracks.push_back({starts[i], number, number == dataTrack ? kTrackData : std::uint8_t{0}});
    }
    toc.leadOut = leadOut;
    return toc;
}

std::vector<std::int32_t> EveryNth(int count, std::int32_t step) {
    std::vector<std::int32_t> starts;
    for (int i = 0; i < count; ++i) {
        starts.push_back(i * step);
    }
    return starts;
}

struct IdCase {
    const char* name;
    DiscToc toc;
    const char* path;
};

// The enhanced CD is a published record (freedb's c60af50d, its database address confirmed against
// a Windows ripper's request in whipper's test suite); the others are whipper 0.10.0's
// Table.accuraterip_path() for the same table.
const IdCase kIds[] = {
    {"enhanced_cd_of_12_audio_tracks",
     Toc({0, 15537, 31691, 50866, 66466, 81202, 99409, 115920, 133093, 149847, 161560, 177682, 207106},
         210385, 13),
     "a/5/d/dBAR-012-0013bd5a-00b8d489-c60af50d.bin"},
    // Recoil's "Liquid": ten audio tracks, then a data track of 52066 sectors in a second session;
    // the identifiers as dBpoweramp and EAC compute them (ARver's doc/data_track.md).
    {"enhanced_cd_of_10_audio_tracks",
     Toc({0, 12617, 40337, 63075, 93260, 117965, 151715, 184190, 215110, 247305, 281585}, 333651, 11),
     "9/1/4/dBAR-010-00164419-00b9f6e2-9e11600b.bin"},
    {"one_track", Toc({0}, 13000), "8/c/2/dBAR-001-000032c8-00006591-0200ad01.bin"},
    {"ninety_nine_tracks", Toc(EveryNth(99, 3300), 99 * 3300 + 1234),
     "a/6/5/dBAR-099-00f9456a-4190df59-9c111463.bin"},
};

class DiscIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(DiscIdTest, EntryPathIsThePublishedOne) {
    EXPECT_EQ(EntryPath(IdsOf(GetParam().toc)), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Tocs, DiscIdTest, ::testing::ValuesIn(kIds),
                         [](const auto& info) { return std::string(info.param.name); });

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// A published entry: dBAR-020-002e5023-029d8e49-040eaa14.bin from whipper's test suite, one
// pressing whose track 1 slot is empty (confidence 0, checksum 00000000) and whose other tracks
// have confidence 2 (track 2: af8c44c5).
const std::string kTwentyTracks = FromHex(
    "1423502e00498e9d0214aa0e040000000000d4bafdc502c5448caf3633996d02726b6eed71420cf4023fb0145ba72763"
    "4d02ce11bf4710501bfe029c6f5845971fcbe8021cce80d90e2d8d4d02bbe0fd059393f19c020e19605e726b6c9c02b4"
    "556eebaf259f9f029f87d36d8e80df98023b69e0a99888536702cc12424fc747958e0260709e96be5505170256f98d96"
    "2f6dc7f502f66d800c806a80150281efc8bd1c96b3b802b7cb2a7d54136da10274f477af506c026b024c5f618a99431c"
    "a9");
const DiscIds kTwentyTrackIds{20, 0x002e5023, 0x029d8e49, 0x040eaa14};

// An empty slot (no checksum, or no confidence) is no checksum of the track: it never matches,
// whatever the rip's sums are, and a track whose every slot is empty is not in the database.
TEST(JudgeTest, EmptySlotsProveNothing) {
    struct Case {
        const char* name;
        std::vector<Pressing> entry;
        int track;
        TrackChecksums sums;
        Verdict verdict;
        int confidence;
    };
    const std::vector<Pressing> published = ParseEntry(kTwentyTracks, kTwentyTrackIds);
    const Case cases[] = {
        {"silence_against_the_published_empty_slot", published, 1, {0, 0}, Verdict::NotInDatabase, 0},
        {"published_track_2_matches", published, 2, {0xaf8c44c5, 0x12345678}, Verdict::Accurate, 2},
        {"silence_against_a_filled_slot", published, 2, {0, 0}, Verdict::Differs, 0},
        {"no_confidence_with_a_checksum",
         {{kTwentyTrackIds, {{0, 0x1234abcd}}}},
         1,
         {0x1234abcd, 0},
         Verdict::NotInDatabase,
         0},
        {"zero_checksum_with_confidence",
         {{kTwentyTrackIds, {{5, 0}}}},
         1,
         {0, 0},
         Verdict::NotInDatabase,
         0},
        {"an_empty_slot_beside_a_filled_one",
         {{kTwentyTrackIds, {{0, 0}}}, {kTwentyTrackIds, {{4, 0x0badcafe}}}},
         1,
         {0, 0},
         Verdict::Differs,
         0},
    };
    ASSERT_EQ(published.size(), 1u);
    for (const Case& c : cases) {
        const TrackVerdict verdict = Judge(c.entry, c.track, c.sums);
        EXPECT_EQ(verdict.verdict, c.verdict) << c.name;
        EXPECT_EQ(verdict.confidence, c.confidence) << c.name;
    }
}

}  // namespace
}  // namespace kestra::platform::accuraterip
