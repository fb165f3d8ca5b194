// kestra-cli mci: one reply line per command string, the drive chosen with --drive.

#include <gtest/gtest.h>

#include <QProcess>

#include "tests/fixtures/run_cli.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;

using testing::CliRun;

CliRun RunCli(const QStringList& args, const QString& audio) {
    return testing::RunCli(args, {{"KESTRA_AUDIO", audio}});
}

TEST(CliMciTest, PrintsOneReplyPerCommandForTheChosenDrive) {
    testing::TempHome home;
    home.AddDisc("a", {{150, Content::Tone}, {75, Content::Noise}, {75, Content::Noise}});
    discimage::Image second = home.AddDisc("b", {{150, Content::Sweep}, {75, Content::Chord}});
    // Real drives, if the machine has any, come before the images.
    CliRun drives = RunCli({"drives"}, "test");
    const int secondIndex = static_cast<int>(drives.out.split('\n', Qt::SkipEmptyParts).size()) - 1;
    const std::string rawPath = home.File("out.raw");

    CliRun run = RunCli(
        {"mci", "--drive", QString::number(secondIndex), "open cdaudio wait shareable",
         "status cdaudio number of tracks", "status cdaudio length track 2", "status cdaudio length track 3",
         "bogus", "play cdaudio from 2 wait", "status cdaudio position", "status cdaudio mode"},
        QString::fromStdString("raw:" + rawPath));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "\n2\n00:01:00\n\n\n\n02:00:01:00\nstopped\n");
    QFile raw(QString::fromStdString(rawPath));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    std::vector<std::uint8_t> expected = discimage::ReadTrackBytes(second, 1);
    EXPECT_EQ(raw.readAll(), QByteArray(reinterpret_cast<const char*>(expected.data()),
                                        static_cast<qsizetype>(expected.size())));
}

// A play still running when the program ends (no "wait") is stopped and waited for before anything
// its thread uses is torn down: the program exits 0 every time. The thread used to unregister from
// the drive-use registry after the end of the process had destroyed it (a use after free, 20 runs
// of 20 aborted with a heap corruption).
TEST(CliMciTest, APlayLeftRunningAtTheEndEndsWithTheProgram) {
    testing::TempHome home;
    home.AddDisc("long", {{60 * 75, Content::Music}, {75, Content::Tone}});
    CliRun drives = RunCli({"drives"}, "test");
    const QString index = QString::number(drives.out.split('\n', Qt::SkipEmptyParts).size() - 1);
    const QList<QStringList> endings = {{}, {"stop cdaudio", "close all"}};
    for (int run = 0; run < 10; ++run) {
        for (const QStringList& ending : endings) {
            QStringList args = {"mci", "--drive", index, "open cdaudio", "play cdaudio from 1"};
            args += ending;
            SCOPED_TRACE(args.join(' ').toStdString());
            CliRun result = RunCli(args, "test");
            ASSERT_EQ(result.status, 0) << result.err.toStdString();
            EXPECT_EQ(result.err, "");
        }
    }
}

TEST(CliMciTest, UsageErrorsExitNonZero) {
    for (const QStringList& args :
         {QStringList{"mci"}, QStringList{"mci", "--drive"},
          QStringList{"mci", "--drive", "x", "stop cdaudio"}, QStringList{"mci", "--drive", "0"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_EQ(RunCli(args, "test").status, 2);
    }
}

}  // namespace
}  // namespace kestra
