/*
 * Runs kestra-cli on a three-track image in a temporary home. drives must list the image last with
 * its index, and toc must print the same rows whether it is given the sheet's path or that index.
 * toc of an unknown drive, or with no drive at all, must fail with a message on stderr and nothing
 * on stdout.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "tests/fixtures/run_cli.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;
using testing::TempHome;

using testing::CliRun;

// A C locale for the decimal point.
CliRun RunCli(const QStringList& args) {
    // This RunCli hides testing::RunCli throughout the file, so every run below gets LC_ALL=C.
    return testing::RunCli(args, {{"LC_ALL", "C"}});
}

class CliDiscTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 20000 sectors at 75 a second are 266 s and 50 sectors, printed 04:26,50; 20000 * 2352
        // bytes are 44.86 MiB.
        image_ =
            home_.AddDisc("cli", {{20000, Content::Silence}, {4500, Content::Silence}, {75, Content::Noise}});
    }
    TempHome home_;
    discimage::Image image_;
};

TEST_F(CliDiscTest, DrivesListsTheImageWithItsIndex) {
    CliRun run = RunCli({"drives"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // Real drives, if the machine has any, come first.
    QString last = lines.last();
    // Indexes count from 0, so the image on the last of n lines has index n - 1.
    EXPECT_EQ(last, QString("%1\tDisc image cli.cue").arg(lines.size() - 1));
}

TEST_F(CliDiscTest, TocPrintsOneRowPerTrackByPathAndByIndex) {
    const QString expected =
        "01\tTrack\t01\t04:26,50\t   44.86 M\n"
        "02\tTrack\t02\t01:00,00\t   10.09 M\n"
        "03\tTrack\t03\t00:01,00\t    0.17 M\n";
    CliRun byPath = RunCli({"toc", QString::fromStdString(image_.cuePath)});
    ASSERT_EQ(byPath.status, 0) << byPath.err.toStdString();
    EXPECT_EQ(byPath.out, expected);

    CliRun drives = RunCli({"drives"});
    QString index = drives.out.split('\n', Qt::SkipEmptyParts).last().section('\t', 0, 0);
    CliRun byIndex = RunCli({"toc", index});
    ASSERT_EQ(byIndex.status, 0) << byIndex.err.toStdString();
    EXPECT_EQ(byIndex.out, expected);
}

TEST_F(CliDiscTest, TocOfAMissingDriveFailsOnStderr) {
    // The third index overflows any integer type, and the last run names no drive.
    for (const QStringList& args : {QStringList{"toc", "/nonexistent/disc.cue"}, QStringList{"toc", "7"},
                                    QStringList{"toc", "99999999999999999999"}, QStringList{"toc"}}) {
        CliRun run = RunCli(args);
        EXPECT_NE(run.status, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << args.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty()) << args.join(' ').toStdString();
    }
}

}  // namespace
}  // namespace kestra
