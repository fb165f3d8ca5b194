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
