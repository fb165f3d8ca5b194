// kestra-cli job, run as a program on a generated image.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "history/HistoryStore.h"
#include "tests/fixtures/run_cli.h"
#include "tests/fixtures/temp_home.h"
#include "tests/rip/rip_files.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::FileBytes;
using testing::RunCli;

// Each test gets a fresh home holding a three-track image and an empty output folder, then runs
// kestra-cli as a child against them.
class CliJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        image = home.AddDisc("cli", {{30, Content::Tone}, {90, Content::Music}, {45, Content::Noise}});
    }
    QString Cue() const { return QString::fromStdString(image.cuePath); }
    QString Out(const char* name) const { return out.filePath(name); }

    testing::TempHome home;  // KESTRA_HOME for the child too: its history is this one
    discimage::Image image;
    QTemporaryDir out;
};

TEST_F(CliJobTest, RipsTheListedTracksUnderTheWindowsNamesAndRecordsThem) {
    // Only tracks 1 and 3 are ripped, and each path is printed on its own line in track order;
    // Track.log is written beside them.
    const testing::CliRun run = RunCli({"job", Cue(), out.path(), "--mp3", "--tracks", "1,3"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, Out("Track 01.mp3") + "\n" + Out("Track 03.mp3") + "\n");
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files),
              QStringList({"Track 01.mp3", "Track 03.mp3", "Track.log"}));
    EXPECT_TRUE(run.err.contains("Track3: ")) << run.err.toStdString();  // the track's verdict
    EXPECT_TRUE(run.err.contains("Begin ripping Track3")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("End ripping Track3")) << run.err.toStdString();
    // The child shares this home, so the history read here holds the two output paths as keys, in
    // the same order.
    EXPECT_EQ(THistoryStore().ListHistoryKeys(), QStringList({Out("Track 01.mp3"), Out("Track 03.mp3")}));
}

TEST_F(CliJobTest, WithoutAListEveryTrackIsRippedAndWavHoldsTheImagesBytes) {
    ASSERT_EQ(RunCli({"job", Cue(), out.path()}).status, 0);
    for (int track = 0; track < 3; ++track) {
        // Indexes start at 0 for ReadTrackBytes and names start at 1, padded to two digits: index
        // 0 gives Track 01.wav.
        const QString name = Out(QStringLiteral("Track %1.wav").arg(track + 1, 2, 10, QChar('0')).toUtf8());
        EXPECT_EQ(testing::ReadWav(name.toStdString()).data, discimage::ReadTrackBytes(image, track));
    }
    EXPECT_EQ(THistoryStore().ListHistoryKeys().size(), 3);
}

TEST_F(CliJobTest, TheWorkersChangeNoByteOfTheFiles) {
    QTemporaryDir inline_;
    // The run with KESTRA_JOBS=0 is the reference; the run with three workers must write the same
    // MP3 bytes for every track.
    ASSERT_EQ(RunCli({"job", Cue(), inline_.path(), "--mp3"}, {{"KESTRA_JOBS", "0"}}).status, 0);
    ASSERT_EQ(RunCli({"job", Cue(), out.path(), "--mp3"}, {{"KESTRA_JOBS", "3"}}).status, 0);
    for (const char* name : {"Track 01.mp3", "Track 02.mp3", "Track 03.mp3"}) {
        EXPECT_EQ(FileBytes(Out(name)), FileBytes(inline_.filePath(name))) << name;
    }
}

TEST_F(CliJobTest, AFileAlreadyThereIsSkippedUnlessForced) {
    // printf writes the four bytes of mine, so a size of 4 below shows the file was left
    // untouched, and nothing was recorded.
    testing::RunCommand("printf mine > " + testing::Quoted(Out("Track 02.mp3").toStdString()));
    const testing::CliRun kept = RunCli({"job", Cue(), out.path(), "--mp3", "--tracks", "2"});
    EXPECT_EQ(kept.status, 0);
    EXPECT_TRUE(kept.err.contains("Track2 skipped: " + Out("Track 02.mp3") + " exists"))
        << kept.err.toStdString();
    EXPECT_EQ(FileBytes(Out("Track 02.mp3")).size(), 4u);
    EXPECT_TRUE(THistoryStore().ListHistoryKeys().isEmpty());

    // With --force the same track is ripped over the file and recorded; more than 1000 bytes means
    // an encoded track replaced the four.
    ASSERT_EQ(RunCli({"job", Cue(), out.path(), "--mp3", "--tracks", "2", "--force"}).status, 0);
    EXPECT_GT(FileBytes(Out("Track 02.mp3")).size(), 1000u);
    EXPECT_EQ(THistoryStore().ListHistoryKeys(), QStringList({Out("Track 02.mp3")}));
}

TEST_F(CliJobTest, BadArgumentsAndMissingTracksFailWithoutAFile) {
    // Each argument list must end with a nonzero status and leave no file in the output folder.
    for (const QStringList& args : {QStringList{"job", Cue()},                                 // no folder
                                    QStringList{"job", Cue(), out.path(), "--tracks", "1,x"},  // not a number
                                    QStringList{"job", Cue(), out.path(), "--tracks", "2,9"},  // no track 9
                                    QStringList{"job", Cue(), ""},  // would rip into any folder
                                    QStringList{"job", "/nonexistent.cue", out.path()}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_NE(RunCli(args).status, 0);
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
    }
}

// A number of encoders that is not one is refused, never quietly replaced by another.
TEST_F(CliJobTest, ABadKestraJobsIsRefusedWithAMessage) {
    // Out of range, negative, not a number, empty and trailing junk: each must exit with status 1
    // and name the value and the allowed range.
    for (const char* jobs : {"1000", "-1", "abc", "", "2x"}) {
        SCOPED_TRACE(jobs);
        const testing::CliRun run =
            RunCli({"job", Cue(), out.path(), "--mp3", "--tracks", "1"}, {{"KESTRA_JOBS", jobs}});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(
            run.err.contains("KESTRA_JOBS=" + QString(jobs) + " is not a number of encoders from 0 to 256"))
            << run.err.toStdString();
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
    }
}

// A disc image whose data file has a track's name: a job into the image's folder, through a linked
// folder or onto a hard link of it, must not replace the disc it reads, even when forced.
TEST_F(CliJobTest, AJobNeverWritesOverTheImageItReads) {
    // The image's data file is renamed to track 1's output name in its own folder, and the cue
    // sheet is rewritten to match so the image still reads.
    const QString folder = QFileInfo(Cue()).path();
    const QString data = QDir(folder).filePath("Track 01.wav");
    ASSERT_TRUE(QFile::rename(QString::fromStdString(image.binPath), data));
    QFile sheet(Cue());
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    QByteArray text = sheet.readAll();
    sheet.close();
    text.replace(QFileInfo(QString::fromStdString(image.binPath)).fileName().toUtf8(), "Track 01.wav");
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly | QIODevice::Truncate));
    sheet.write(text);
    sheet.close();
    const std::vector<std::uint8_t> disc = FileBytes(data);
    // Two more ways to reach the data: a symbolic link to the image's folder, and a hard link
    // named Track 01.wav inside the output folder.
    ASSERT_TRUE(QFile::link(folder, out.filePath("linked")));
    ASSERT_EQ(::link(data.toLocal8Bit().constData(), out.filePath("Track 01.wav").toLocal8Bit().constData()),
              0);

    // Each target must fail track 1 even with --force, name the disc image as the reason, and
    // leave the data bytes as they were.
    for (const QString& into : {folder, out.filePath("linked"), out.path()}) {
        SCOPED_TRACE(into.toStdString());
        const testing::CliRun run = RunCli({"job", Cue(), into, "--tracks", "1", "--force"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains("Track1 failed: Cannot create file")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("It is a file of the disc image being read")) << run.err.toStdString();
        EXPECT_TRUE(FileBytes(data) == disc);
    }
}

TEST_F(CliJobTest, AnErrorNamesTheTrackAndFailsTheCommand) {
    // A regular file stands where the output folder should be, so creating the track's file under
    // it must fail.
    QFile blocker(out.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const testing::CliRun run = RunCli({"job", Cue(), blocker.fileName(), "--mp3", "--tracks", "2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("kestra-cli: Track2 failed: Cannot create file")) << run.err.toStdString();
}

}  // namespace
}  // namespace kestra
