// Ripping disc images that are not what they should be: a data track, data cut short, data that is
// no regular file, a sheet libcdio must not see. Through kestra-cli and the ripping layer.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/cdrip.h"
#include "platform/drives.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

using testing::ReadWav;
using testing::TempHome;

constexpr int kSector = 2352;

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Sector s holds the byte s % 251 + 1 throughout, so any sector read is known by its bytes.
std::string Sectors(int count) {
    std::string data;
    for (int s = 0; s < count; ++s) {
        data.append(kSector, static_cast<char>(s % 251 + 1));
    }
    return data;
}

// Two audio tracks of 150 sectors, then a data track of 150.
const std::string kSheet =
    "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n"
    "TRACK 03 MODE1/2352\nINDEX 01 00:04:00\n";

struct RipCase {
    const char* name;
    std::function<void(const std::string& discs)> write;
    int track;
    int status;           // kestra-cli rip's exit status: 0, or not 0 (any)
    const char* message;  // a part of its output and error text
    int sectors;          // of audio in the WAV; -1: no file
    int readable;         // sectors of the WAV that are the image's bytes; the rest is silence
};

const RipCase kRipCases[] = {
    {"DataTrack",
     [](const std::string& d) { WriteText(d + "x.cue", kSheet), WriteText(d + "x.bin", Sectors(450)); }, 3, 1,
     "Track 3 is a data track", -1, 0},
    {"CutInsideTrack1",
     [](const std::string& d) { WriteText(d + "x.cue", kSheet), WriteText(d + "x.bin", Sectors(100)); }, 1, 0,
     "sectors 100 149", 150, 100},
    {"TrackWhollyPastTheCut",
     [](const std::string& d) { WriteText(d + "x.cue", kSheet), WriteText(d + "x.bin", Sectors(100)); }, 2, 0,
     "sectors 150 299", 150, 0},
    {"WholeTrackPresent",
     [](const std::string& d) { WriteText(d + "x.cue", kSheet), WriteText(d + "x.bin", Sectors(450)); }, 2, 0,
     "", 150, 150},
    {"DataIsAFifo",
     [](const std::string& d) {
         WriteText(d + "x.cue", kSheet);
         ASSERT_EQ(mkfifo((d + "x.bin").c_str(), 0600), 0);
     },
     1, 1, "", -1, 0},
    {"FirstTrackIs66",
     [](const std::string& d) {
         WriteText(d + "x.cue", "FILE \"x.bin\" BINARY\nTRACK 66 AUDIO\nINDEX 01 00:00:00\n");
         WriteText(d + "x.bin", Sectors(300));
     },
     1, 1, "", -1, 0},
};

class HostileImageRipTest : public ::testing::TestWithParam<RipCase> {
protected:
    void SetUp() override {
        GetParam().write(home_.Discs());
        platform::RefreshDriveList();
    }
    TempHome home_;
};

TEST_P(HostileImageRipTest, KestraCliRipsWhatCanBeReadAndSaysWhatCannot) {
    const RipCase& c = GetParam();
    const std::string out = home_.File("out.wav");
    QProcess process;
    process.start(KESTRA_BIN_DIR "/kestra-cli", {"rip", QString::fromStdString(home_.Discs() + "x.cue"),
                                                 QString::number(c.track), QString::fromStdString(out)});
    ASSERT_TRUE(process.waitForFinished(60000)) << "kestra-cli rip did not end";
    const QString said = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode() == 0, c.status == 0) << said.toStdString();
    EXPECT_TRUE(said.contains(c.message)) << said.toStdString();
    if (c.sectors < 0) {
        EXPECT_FALSE(std::filesystem::exists(out));
        return;
    }
    std::vector<std::uint8_t> data = ReadWav(out).data;
    ASSERT_EQ(data.size(), static_cast<std::size_t>(c.sectors) * kSector);
    const int first = (c.track - 1) * 150;
    for (int s = 0; s < c.sectors; ++s) {
        const std::uint8_t expected = s < c.readable ? static_cast<std::uint8_t>((first + s) % 251 + 1) : 0;
        ASSERT_EQ(data[static_cast<std::size_t>(s) * kSector], expected) << "sector " << s;
        ASSERT_EQ(data[static_cast<std::size_t>(s + 1) * kSector - 1], expected) << "sector " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, HostileImageRipTest, ::testing::ValuesIn(kRipCases),
                         [](const ::testing::TestParamInfo<RipCase>& info) {
                             return std::string(info.param.name);
                         });

// The ripping layer itself refuses a range that reaches into a data track, and one on an image it
// cannot open.
TEST(HostileImageRipLayer, OpenRipperRefusesDataTracksAndBrokenImages) {
    using namespace platform::cdrip;
    TempHome home;
    WriteText(home.Discs() + "a.cue", kSheet);
    WriteText(home.Discs() + "x.bin", Sectors(450));
    WriteText(home.Discs() + "b.cue", "FILE \"b.bin\" BINARY\nTRACK 66 AUDIO\nINDEX 01 00:00:00\n");
    WriteText(home.Discs() + "b.bin", Sectors(300));
    platform::RefreshDriveList();
    const auto drives = platform::ListDrives();
    ASSERT_GE(drives.size(), 2u);
    const int a = static_cast<int>(drives.size()) - 2;
    ASSERT_EQ(CR_Init(), 0);
    ASSERT_EQ(CR_SetActiveCDROM(a), 0);
    ASSERT_EQ(CR_ReadToc(), 0) << drives[a].source << " " << drives[a].identification;
    ASSERT_EQ(CR_GetNumTocEntries(), 3);
    EXPECT_EQ(CR_GetTocEntry(2).flags & 4, 4);
    std::int32_t size = 0;
    EXPECT_EQ(CR_OpenRipper(&size, 0, 299), 0);
    EXPECT_NE(CR_OpenRipper(&size, 250, 320), 0);
    EXPECT_NE(CR_OpenRipper(&size, 300, 449), 0);
    CR_CloseRipper();
    ASSERT_EQ(CR_SetActiveCDROM(a + 1), 0);
    EXPECT_NE(CR_ReadToc(), 0);
    EXPECT_NE(CR_OpenRipper(&size, 0, 10), 0);
}

}  // namespace
}  // namespace kestra
