/*
 * Checks the drive-list, handle and table-of-contents functions by reading the raw bytes of their
 * records, using disc images written into a temporary home folder. Each test builds a TempHome and
 * adds cue/bin images with given track lengths, often narrowing the drive list to them with
 * DriveListOverride. GetCDList then reports the drives, and GetCDHandle opens one by index.
 * ModifyCDParms switches the table's addressing, ReadTOC fills a TocRecord and CloseCDHandle
 * releases the handle. Offsets are read from bytes rather than fields, so the tests pin down the
 * layout itself.
 */
#include "platform/akrip.h"

#include <gtest/gtest.h>

#include <QString>
#include <cstring>
#include <filesystem>

#include "platform/akrip_internal.h"
#include "tests/disc/drive_override.h"
#include "tests/fixtures/temp_home.h"

namespace kestra::platform::akrip {
namespace {

using discimage::Content;
using discimage::TrackSpec;
using testing::DriveListOverride;
using testing::TempHome;

// Views any record as plain bytes, so the tests check offsets in the layout rather than the
// struct's field names.
const std::uint8_t* Bytes(const void* record) {
    return static_cast<const std::uint8_t*>(record);
}

// Reads four bytes, most significant first; for example the bytes 0, 0, 0x11, 0xA5 give 0x11A5 =
// 4517.
std::uint32_t BigEndianAt(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Fills the request with its own size, version 1 and the drive index as target, then asks for a
// handle; the tests treat 0 as a refused open.
std::uint32_t OpenIndex(std::uint8_t target) {
    HandleRequest request{};
    request.size = sizeof request;
    request.version = 1;
    request.target = target;
    return GetCDHandle(&request);
}

// The drive list as raw bytes: count at 1, then 121-byte entries (target at +1, text at +4).
TEST(DriveListTest, ImagesOfTheDataFolderFollowInNameOrderWithTheirIndexAsTarget) {
    // There is no DriveListOverride here, so the list may hold other drives besides the images;
    // only entries whose text begins with "Disc image" are compared, and at least two entries are
    // required.
    TempHome home;
    home.AddDisc("beta", {{75, Content::Tone}});
    home.AddDisc("alpha", {{75, Content::Tone}});
    DriveListRecord list{};
    list.capacity = 8;
    std::int32_t count = GetCDList(&list);
    const std::uint8_t* raw = Bytes(&list);
    // The returned count must equal the byte at offset 1 of the record.
    ASSERT_EQ(count, raw[1]);
    ASSERT_GE(count, 2);
    std::vector<std::string> images;
    for (int i = 0; i < count; ++i) {
        // Entries start at offset 2, so entry i begins at 2 + 121·i; entry 1, for example, begins
        // at byte 123.
        const std::uint8_t* entry = raw + 2 + 121 * i;
        EXPECT_EQ(entry[0], 0);
        EXPECT_EQ(entry[1], i);
        EXPECT_EQ(entry[2], 0);
        std::string text(reinterpret_cast<const char*>(entry + 4));
        // rfind at position 0 only tests for a prefix.
        if (text.rfind("Disc image", 0) == 0) {
            images.push_back(text);
        }
    }
    // "alpha" was added after "beta" yet comes first, so the order follows the names, not the
    // order of adding.
    EXPECT_EQ(images, (std::vector<std::string>{"Disc image alpha.cue", "Disc image beta.cue"}));
}

TEST(DriveListTest, FillsNoMoreEntriesThanTheCapacityAllows) {
    TempHome home;
    for (const char* name : {"a", "b", "c"}) {
        home.AddDisc(name, {{75, Content::Silence}});
    }
    DriveListRecord list{};
    // Fills the second entry's text with 'x', so any write past the capacity would show.
    std::memset(list.drives[1].identification, 'x', sizeof list.drives[1].identification);
    list.capacity = 1;
    // Three images exist, but a capacity of 1 caps both the returned count and the count field at
    // one.
    EXPECT_EQ(GetCDList(&list), 1);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.drives[1].identification[0], 'x');
}

TEST(DriveListTest, LongImageNameIsClippedWithoutSplittingACharacter) {
    TempHome home;
    std::string name;
    for (int i = 0; i < 40; ++i) {
        // Forty two-byte characters make an 80-byte name, so "Disc image " plus the name is well
        // past 64 bytes and must be clipped.
        name += "\xc3\xa9";  // é, two bytes
    }
    auto image = home.AddDisc(name, {{75, Content::Silence}});
    DriveListOverride drives({image.cuePath});
    DriveListRecord list{};
    list.capacity = 8;
    ASSERT_EQ(GetCDList(&list), 1);
    std::string text = list.drives[0].identification;
    EXPECT_LE(text.size(), 64u);
    // A round trip through QString replaces broken UTF-8 sequences, so any difference means a
    // character was cut in half at the clip.
    EXPECT_EQ(QString::fromUtf8(text).toUtf8().toStdString(), text) << "the text is not valid UTF-8";
    EXPECT_EQ(text.rfind("Disc image \xc3\xa9", 0), 0u);
}

class TocTest : public ::testing::Test {
protected:
    // Reads the table of drive 0 with the given addressing; fails the test when it cannot.
    TocRecord Read(bool sectors) {
        std::uint32_t handle = OpenIndex(0);
        EXPECT_NE(handle, 0u);
        // The addressing is set on the open handle before ReadTOC, because the table comes back in
        // whatever addressing is current at the call.
        if (sectors) {
            EXPECT_EQ(ModifyCDParms(handle, kCdParmTocAddressing, 0), 1);
        }
        TocRecord toc{};
        // EXPECT rather than ASSERT keeps the test going; on failure the caller gets the
        // zero-initialised table.
        EXPECT_EQ(ReadTOC(handle, &toc), 1);
        EXPECT_EQ(CloseCDHandle(handle), 1);
        return toc;
    }

    TempHome home_;
};

TEST_F(TocTest, OneTrackRunsUpToTheLeadOut) {
    auto image = home_.AddDisc("single", {{4500, Content::Silence}});
    DriveListOverride drives({image.cuePath});
    TocRecord toc = Read(true);
    const std::uint8_t* raw = Bytes(&toc);
    // Byte 2 holds the first track number and byte 3 the last; 8-byte descriptors follow from byte
    // 4, with the track number at +2 and the address at +4.
    EXPECT_EQ(raw[2], 1);
    EXPECT_EQ(raw[3], 1);
    EXPECT_EQ(raw[4 + 2], 1);
    EXPECT_EQ(BigEndianAt(raw + 4 + 4), 0u);
    // The second descriptor is the lead-out; since the one track starts at 0, its address equals
    // the track's 4500 sectors.
    EXPECT_EQ(raw[4 + 8 + 2], kLeadOutTrack);
    EXPECT_EQ(BigEndianAt(raw + 4 + 8 + 4), 4500u);
}

// Expected starts come from the image writer's own arithmetic, not from libcdio.
TEST_F(TocTest, TwelveTracksGiveTheImagesStartsBigEndianWithTheLeadOutLast) {
    std::vector<TrackSpec> tracks;
    for (int i = 0; i < 12; ++i) {
        // Lengths grow as 75·(i+1) + 13·i, giving 75, 163, 251 and so on, so every start differs
        // and a shifted entry cannot match by chance.
        tracks.push_back({75 * (i + 1) + 13 * i, Content::Silence});
    }
    auto image = home_.AddDisc("twelve", tracks);
    DriveListOverride drives({image.cuePath});
    TocRecord toc = Read(true);
    const std::uint8_t* raw = Bytes(&toc);
    ASSERT_EQ(raw[2], 1);
    ASSERT_EQ(raw[3], 12);
    // k runs up to 12 inclusive, so the thirteenth descriptor, the lead-out, is checked against
    // image.starts[12].
    for (int k = 0; k <= 12; ++k) {
        const std::uint8_t* entry = raw + 4 + 8 * k;
        EXPECT_EQ(entry[2], k < 12 ? k + 1 : kLeadOutTrack) << "entry " << k;
        // Bit 0x04 of the control byte at +1 marks a data track; every track here is audio.
        EXPECT_EQ(entry[1] & 0x04, 0) << "audio track flagged as data, entry " << k;
        EXPECT_EQ(BigEndianAt(entry + 4), static_cast<std::uint32_t>(image.starts[k])) << "entry " << k;
    }
}

// Before ModifyCDParms 36/0 the addresses are 0 M S F, counting the 150-sector pregap.
TEST_F(TocTest, AddressesAreMsfUntilSectorNumbersAreAskedFor) {
    // A first track of 4517 sectors puts the second track's start at sector 4517.
    auto image = home_.AddDisc("msf", {{4500 + 17, Content::Silence}, {75, Content::Silence}});
    DriveListOverride drives({image.cuePath});
    std::uint32_t handle = OpenIndex(0);
    ASSERT_NE(handle, 0u);
    struct Case {
        const char* step;
        std::int32_t value;  // -1: before any ModifyCDParms
        // The four raw address bytes expected in the second descriptor.
        std::uint8_t track2[4];
    };
    // Track 2 starts at sector 4517 = 1:00.17 of audio, 1:02.17 with the pregap.
    const Case cases[] = {
        {"before ModifyCDParms", -1, {0, 1, 2, 17}},
        {"parameter 36 = 0", 0, {0, 0, 0x11, 0xA5}},
        {"parameter 36 = 1", 1, {0, 1, 2, 17}},
    };
    // All cases share one handle and run in order, so the last case switches from sectors back to
    // MSF; 4517 + 150 = 4667 = 62·75 + 17 gives 0, 1, 2, 17, and 4517 = 0x11A5 gives the sector
    // bytes.
    for (const Case& c : cases) {
        if (c.value >= 0) {
            EXPECT_EQ(ModifyCDParms(handle, kCdParmTocAddressing, c.value), 1) << c.step;
        }
        TocRecord toc{};
        ASSERT_EQ(ReadTOC(handle, &toc), 1) << c.step;
        EXPECT_EQ(std::memcmp(toc.entries[1].address, c.track2, 4), 0) << c.step;
        bool sectors = c.value == 0;
        // When told which form the entry holds, AddressToSector must give 4517 from either form,
        // and 0 for the first track.
        EXPECT_EQ(AddressToSector(toc.entries[1], sectors), 4517) << c.step;
        EXPECT_EQ(AddressToSector(toc.entries[0], sectors), 0) << c.step;
    }
    CloseCDHandle(handle);
}

TEST_F(TocTest, VanishedImageReadsAsNoDiscAndCannotBeOpenedAgain) {
    auto image = home_.AddDisc("gone", {{300, Content::Silence}});
    DriveListOverride drives({image.cuePath});
    std::uint32_t handle = OpenIndex(0);
    ASSERT_NE(handle, 0u);
    // The result is not checked; sector addressing only fixes the table used for the comparison
    // below.
    ModifyCDParms(handle, kCdParmTocAddressing, 0);
    TocRecord toc{};
    ASSERT_EQ(ReadTOC(handle, &toc), 1);
    // The copy lets the failed read below be compared with it byte for byte.
    TocRecord before = toc;

    std::filesystem::remove(image.cuePath);
    std::filesystem::remove(image.binPath);
    // With both image files gone, the handle is still open but reading through it fails.
    EXPECT_EQ(ReadTOC(handle, &toc), 0);
    EXPECT_EQ(std::memcmp(&toc, &before, sizeof toc), 0) << "a failed read must leave the last table";
    // The image can no longer be opened, yet closing the stale handle still succeeds.
    EXPECT_EQ(OpenIndex(0), 0u);
    EXPECT_EQ(CloseCDHandle(handle), 1);
}

TEST(HandleTest, UnknownAndClosedHandlesAreRefusedAndNeverReused) {
    TempHome home;
    auto image = home.AddDisc("h", {{75, Content::Silence}});
    DriveListOverride drives({image.cuePath});
    TocRecord toc{};
    // With one image in the list, index 1 is past its end.
    EXPECT_EQ(OpenIndex(1), 0u) << "index past the list";
    EXPECT_EQ(ReadTOC(0, &toc), 0);
    EXPECT_EQ(ModifyCDParms(0, kCdParmTocAddressing, 0), 0);

    std::uint32_t first = OpenIndex(0);
    ASSERT_NE(first, 0u);
    // A valid handle with a null table is refused as well.
    EXPECT_EQ(ReadTOC(first, nullptr), 0);
    EXPECT_EQ(CloseCDHandle(first), 1);
    // Closing the same handle a second time fails, and so do reads on it afterwards.
    EXPECT_EQ(CloseCDHandle(first), 0);
    EXPECT_EQ(ReadTOC(first, &toc), 0);
    std::uint32_t second = OpenIndex(0);
    EXPECT_NE(second, 0u);
    // A handle opened after a close gets a new value, so a stale handle never reaches the new one.
    EXPECT_NE(second, first);
    CloseCDHandle(second);
}

TEST(HandleTest, NoDriveAtAllListsNothingAndOpensNothing) {
    // An empty override leaves the list with no drives at all.
    DriveListOverride none({});
    DriveListRecord list{};
    list.capacity = 8;
    EXPECT_EQ(GetCDList(&list), 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(OpenIndex(0), 0u);
    // A null request gets no handle.
    EXPECT_EQ(GetCDHandle(nullptr), 0u);
}

}  // namespace
}  // namespace kestra::platform::akrip
