/*
 * Builds one disc image per case in the temporary home's discs folder. The cases cover a bad first
 * track number, a FIFO, a folder, or a missing or unreadable file as data, unsupported FILE types,
 * an oversized sheet, and data that ends too soon. Each case checks that kestra-cli drives,
 * kestra-cli toc and TDriveToc give the same reason and row count. Sheets that only look unusual
 * must load. A mixed-mode sheet checks that the data track keeps its own row.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "disc/DriveToc.h"
#include "platform/drives.h"
#include "tests/fixtures/run_cli.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using testing::TempHome;

void WriteText(const std::string& path, const std::string& text) {
    // Binary mode and truncation write the text byte for byte, replacing any earlier content of
    // the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void WriteSectors(const std::string& path, int sectors) {
    // Each sector is 2352 bytes of 0x11, so 300 sectors give 4 s of data.
    WriteText(path, std::string(static_cast<std::size_t>(sectors) * 2352, '\x11'));
}

std::string Cue(const std::string& file, const std::string& tracks) {
    // Every sheet built here names one BINARY data file before its track lines.
    return "FILE \"" + file + "\" BINARY\n" + tracks;
}

// Track 2 starts at 00:02:00, which is sector 150.
const std::string kTwoTracks = "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n";

using testing::CliRun;

// A drive that blocks would hang the command: the time-out bounds it, and a killed run fails the case.
CliRun RunCli(const QStringList& args, const QString& folder = {}) {
    // Each run gets LC_ALL=C and the given folder, and 20000 is the bound passed to
    // testing::RunCli.
    return testing::RunCli(args, {{"LC_ALL", "C"}}, folder, 20000);
}

// One image in discs/ as a user might have it, and what every layer makes of it.
struct ImageCase {
    const char* name;
    // write gets the discs folder with its trailing separator and creates the image's files there.
    std::function<void(const std::string& discs)> write;
    const char* identification;  // the drive list's text
    int tocStatus;               // kestra-cli toc's exit status
    const char* message;         // a part of what toc and the window's status line say; may be empty
    int rows;                    // rows of the track list
    bool needsNonRoot = false;   // permissions do not hold back root
};

const ImageCase kImageCases[] = {
    {"FirstTrackIs66",
     [](const std::string& d) {
         WriteText(d + "x.cue", Cue("x.bin", "TRACK 66 AUDIO\nINDEX 01 00:00:00\n"));
         WriteSectors(d + "x.bin", 300);
     },
     "x.cue: track 66 follows no track 65", 1, "x.cue: track 66 follows no track 65", 0},
    {"DataIsAFifo",
     [](const std::string& d) {
         WriteText(d + "x.cue", Cue("x.bin", kTwoTracks));
         // Opening a FIFO for reading blocks until a writer appears, which is why the runs are
         // bounded. An ASSERT here returns only from this lambda.
         ASSERT_EQ(mkfifo((d + "x.bin").c_str(), 0600), 0);
     },
     "x.cue: x.bin is not a regular file", 1, "x.cue: x.bin is not a regular file", 0},
    {"DataIsAFolder",
     [](const std::string& d) {
         WriteText(d + "x.cue", Cue("x.bin", kTwoTracks));
         std::filesystem::create_directory(d + "x.bin");
     },
     "x.cue: x.bin is not a regular file", 1, "not a regular file", 0},
    {"DataMissing", [](const std::string& d) { WriteText(d + "x.cue", Cue("x.bin", kTwoTracks)); },
     "x.cue: x.bin is missing", 1, "x.cue: x.bin is missing", 0},
    {"DataUnreadable",
     [](const std::string& d) {
         WriteText(d + "x.cue", Cue("x.bin", kTwoTracks));
         WriteSectors(d + "x.bin", 300);
         // Mode 0 denies every read to a non-root user. Root is not held back, so this case sets
         // needsNonRoot.
         chmod((d + "x.bin").c_str(), 0);
     },
     "x.cue: x.bin cannot be read (permission denied)", 1, "permission denied", 0, true},
    {"WaveFile",
     [](const std::string& d) {
         WriteText(d + "x.cue", "FILE \"x.wav\" WAVE\n" + kTwoTracks);
         WriteSectors(d + "x.wav", 300);
     },
     "x.cue: FILE type WAVE is not supported (BINARY only)", 1, "WAVE is not supported", 0},
    {"SeveralFiles",
     [](const std::string& d) {
         // The second FILE line follows track 1 and b.bin is never written, so the reason must
         // name the extra FILE line.
         WriteText(d + "x.cue", Cue("a.bin", "TRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"b.bin\" BINARY\n"));
         WriteSectors(d + "a.bin", 300);
     },
     "x.cue: several FILE lines are not supported (one data file only)", 1, "several FILE lines", 0},
    {"SheetOver1MiB",
     [](const std::string& d) {
         std::string text = Cue("x.bin", kTwoTracks);
         // Padding with newlines puts the sheet 10 bytes over 1 MiB while its tracks stay valid.
         text.resize((1 << 20) + 10, '\n');
         WriteText(d + "x.cue", text);
         WriteSectors(d + "x.bin", 300);
     },
     "x.cue: larger than 1 MiB", 1, "larger than 1 MiB", 0},
    {"IndexPastTheData",
     [](const std::string& d) {
         WriteText(d + "x.cue", Cue("x.bin", "TRACK 01 AUDIO\nINDEX 01 00:02:00\n"));
         // Track 1 starts at sector 150, but the data holds only 100 sectors (1 s and 25 frames),
         // hence the 00:01:25 in the reason.
         WriteSectors(d + "x.bin", 100);
     },
     "x.cue: x.bin ends (at 00:01:25) before track 1 starts", 1, "before track 1 starts", 0},
    {"NamedDataBesideAnUnrelatedOne",
     [](const std::string& d) {
         // The sheet names Album.bin, not the file that shares its own base name; the two expected
         // rows show the named file is the one read.
         WriteText(d + "x.cue", Cue("Album.bin", kTwoTracks));
         WriteSectors(d + "Album.bin", 300);
         WriteSectors(d + "x.bin", 1000);  // libcdio alone would read this one
     },
     "Disc image x.cue", 0, "", 2},
    {"ByteOrderMarkAndCrLf",
     [](const std::string& d) {
         // A UTF-8 byte order mark and CRLF line ends must not stop the sheet from loading.
         WriteText(d + "x.cue",
                   "\xEF\xBB\xBF"
                   "FILE \"x.bin\" BINARY\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n");
         WriteSectors(d + "x.bin", 300);
     },
     "Disc image x.cue", 0, "", 1},
    {"TocFileDataBesideIt",
     [](const std::string& d) {
         WriteText(d + "x.toc",
                   "CD_DA\nTRACK AUDIO\nFILE \"data.bin\" 0 00:02:00\nTRACK AUDIO\nFILE \"data.bin\" "
                   "00:02:00\n");
         WriteSectors(d + "data.bin", 300);
     },
     "Disc image x.toc", 0, "", 2},
    {"TocWithAByteOffset",
     [](const std::string& d) {
         // The FILE line, the sheet's second, asks for a start at byte 44, which the reader
         // refuses.
         WriteText(d + "x.toc", "TRACK AUDIO\nFILE \"x.bin\" #44 0\n");
         WriteSectors(d + "x.bin", 300);
     },
     "x.toc: line 2: a byte offset (#) is not supported", 1, "byte offset", 0},
    {"DataCutShort",
     [](const std::string& d) {
         // Track 3 starts at sector 300, past the 100 sectors of data. The image is still listed
         // with all three rows, and the reason gives where the data stops.
         WriteText(d + "x.cue", Cue("x.bin", kTwoTracks + "TRACK 03 AUDIO\nINDEX 01 00:04:00\n"));
         WriteSectors(d + "x.bin", 100);
     },
     "Disc image x.cue", 0, "x.cue: x.bin is cut short at 00:01,25", 3},
};

class HostileImageTest : public ::testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override {
        if (GetParam().needsNonRoot && geteuid() == 0) {
            GTEST_SKIP() << "root reads any file";
        }
        GetParam().write(home_.Discs());
        // The list is rebuilt after the files exist, so TDriveToc in this process sees the new
        // image.
        platform::RefreshDriveList();
    }
    TempHome home_;
};

TEST_P(HostileImageTest, IsListedWithItsReasonAndNeverHandedToLibcdioBroken) {
    const ImageCase& c = GetParam();
    CliRun drives = RunCli({"drives"});
    ASSERT_EQ(drives.status, 0) << drives.err.toStdString();
    // Real drives, if the machine has any, come before the image.
    const QString line = drives.out.split('\n', Qt::SkipEmptyParts).value(-1 + drives.out.count('\n'));
    // section('\t', 1) keeps everything after the first tab, which is the drive's text.
    EXPECT_EQ(line.section('\t', 1), QString::fromUtf8(c.identification));

    CliRun toc = RunCli({"toc", line.section('\t', 0, 0)});
    EXPECT_EQ(toc.status, c.tocStatus) << toc.err.toStdString();
    // An empty message is contained in any text, so cases without one check no reason here.
    EXPECT_TRUE(toc.err.contains(QString::fromUtf8(c.message))) << toc.err.toStdString();
    EXPECT_EQ(toc.out.count('\n'), c.rows) << toc.out.toStdString();

    // The window's drive state: the same rows and the reason its status line shows.
    TDriveToc state(std::make_shared<TRealAkrip>());
    QStringList names = state.LoadDriveList();
    ASSERT_FALSE(names.isEmpty());
    TDriveToc::TocResult result = state.LoadDiscToc(static_cast<int>(names.size()) - 1);
    state.CloseDrive();
    EXPECT_EQ(static_cast<int>(result.rows.size()), c.rows);
    EXPECT_TRUE(result.reason.contains(QString::fromUtf8(c.message))) << result.reason.toStdString();
    // A sheet that gives no rows must come with a reason for the status line.
    if (c.rows == 0) {
        EXPECT_FALSE(result.reason.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Images, HostileImageTest, ::testing::ValuesIn(kImageCases),
                         [](const ::testing::TestParamInfo<ImageCase>& info) {
                             // Each instance is named after its case, so a failure names the sheet
                             // that caused it.
                             return std::string(info.param.name);
                         });

// A mixed disc's data track keeps its row, so row k + 1 stays track k + 1, and says it is data.
TEST(MixedImage, TheDataTrackRowSaysData) {
    TempHome home;
    // Track 3 is MODE1 data from sector 300, and the 450 written sectors leave it 150 sectors,
    // 00:02,00.
    WriteText(home.Discs() + "m.cue", Cue("m.bin", kTwoTracks + "TRACK 03 MODE1/2352\nINDEX 01 00:04:00\n"));
    WriteSectors(home.Discs() + "m.bin", 450);
    CliRun toc = RunCli({"toc", QString::fromStdString(home.Discs() + "m.cue")});
    ASSERT_EQ(toc.status, 0) << toc.err.toStdString();
    const QStringList rows = toc.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[1].startsWith("02\tTrack\t02\t00:02,00")) << rows[1].toStdString();
    // The data row keeps its number and length but shows Data in place of a title.
    EXPECT_TRUE(rows[2].startsWith("03\tTrack\tData\t00:02,00")) << rows[2].toStdString();
}

}  // namespace
}  // namespace kestra
